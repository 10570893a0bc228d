/*
 * Checks how a whitelist manager judges URLs, reads and writes its JSON file, and hands its state
 * to another instance. Most tests go through ListFile, which writes given contents to a file in a
 * temporary home and builds a manager from it. Changes then stay in memory until savePatterns is
 * called. Two starting points recur: a file holding "{}" gives false flags and no patterns, while
 * contents that cannot be used give a list that admits everything.
 */
#include "TestTemporaryHome.h"
#include "logic/browsing/KVWhiteListManager.h"
#include "logic/stores/KVAtomicFile.h"

#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

// The path is built from the home, so the home must stay declared first.
struct ListFile {
    TestTemporaryHome home;
    std::string path = home.path() + "/whitelist.json";

    std::unique_ptr<KVWhiteListManager> load(const std::string& contents)
    {
        // The stream is a temporary that flushes and closes at the end of this statement, so the
        // manager on the next line reads the complete contents. Truncating lets one ListFile serve
        // many loads.
        std::ofstream(path, std::ios::trunc) << contents;
        return std::make_unique<KVWhiteListManager>(path);
    }
    // A missing file and an empty one both come back as an empty string; where the difference
    // matters, ask KVAtomicFile::read directly.
    std::string written() const { return KVAtomicFile::read(path).value_or(""); }
};

struct MatchCase {
    const char* what;
    std::vector<std::string> patterns;
    bool allowAll;
    // Chooses what a match means: true admits only URLs that match a pattern, false refuses those
    // that match and admits the rest. It has no effect while allowAll is true.
    bool allowPatterns;
    bool allowSubdomains;
    const char* url;
    bool allowed;
};

} // namespace

TEST(KVWhiteListManager, PatternsArePiecesFoundInOrderAtTheirFirstOccurrence)
{
    const MatchCase cases[] = {
        { "allow all ignores the patterns", { "nothing-like-it" }, true, true, false, "https://example.com/", true },
        { "allow-list without patterns refuses", {}, false, true, false, "https://example.com/", false },
        { "block-list without patterns admits", {}, false, false, false, "https://example.com/", true },
        { "plain substring", { "example.com" }, false, true, false, "https://www.example.com/a", true },
        { "substring anywhere, even in the query", { "example.com" }, false, true, false, "https://other.net/?ref=example.com", true },
        { "letter case counts", { "example.com" }, false, true, false, "https://EXAMPLE.COM/", false },
        { "other site", { "example.com" }, false, true, false, "https://example.org/", false },
        { "scheme and subdomain wildcard", { "https://*.example.com/*" }, false, true, false, "https://mail.example.com/inbox", true },
        { "wildcard wants the dot before the domain", { "https://*.example.com/*" }, false, true, false, "https://example.com/inbox", false },
        { "wildcard pattern keeps the scheme", { "https://*.example.com/*" }, false, true, false, "http://mail.example.com/inbox", false },
        { "first a lies before the first b", { "b*a" }, false, true, false, "xaxbxa", false },
        { "pieces in order", { "b*a" }, false, true, false, "xbxa", true },
        { "a piece may overlap the one before", { "abc*bcd" }, false, true, false, "abcd", true },
        { "a piece may start where the one before starts", { "ab*a" }, false, true, false, "xab", true },
        { "empty pattern matches everything", { "" }, false, true, false, "https://anything.net/", true },
        { "only stars match everything", { "**" }, false, true, false, "https://anything.net/", true },
        { "a later pattern can match", { "nomatch.org", "example.com" }, false, true, false, "https://example.com/", true },
        { "subdomains widen a URL piece to its domain", { "https://mail.example.com/x" }, false, true, true, "https://www.example.com/", true },
        { "without subdomains the same URL fails", { "https://mail.example.com/x" }, false, true, false, "https://www.example.com/", false },
        { "a two-label piece is searched as it is", { "example.com" }, false, true, true, "https://www.example.com/", true },
        { "a two-label piece still has to occur", { "example.com" }, false, true, true, "https://example.org/", false },
        // The first piece widens to "example.com/"; the second must still be found as written.
        { "only the first piece widens", { "www.example.com/*news.example.com" }, false, true, true, "https://example.com/?next=www.example.com", false },
        { "the second piece as written", { "www.example.com/*news.example.com" }, false, true, true, "https://example.com/?next=news.example.com", true },
        { "block-list sends a match out", { "ads." }, false, false, false, "https://ads.example.com/", false },
        { "block-list lets the rest in", { "ads." }, false, false, false, "https://example.com/", true },
        { "localhost with its port", { "localhost:8080" }, false, true, false, "http://localhost:8080/page", true },
        { "localhost on another port", { "localhost:8080" }, false, true, false, "http://localhost:9090/page", false },
    };
    ListFile file;
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.what);
        // A fresh list for each case, since addPattern accumulates and patterns of an earlier case
        // would affect the next verdict.
        auto list = file.load("{}");
        for (const auto& pattern : testCase.patterns)
            list->addPattern(pattern);
        list->setAllowAll(testCase.allowAll);
        list->setAllowPatterns(testCase.allowPatterns);
        list->setAllowSubdomains(testCase.allowSubdomains);
        EXPECT_EQ(list->isUrlAllow(testCase.url), testCase.allowed) << testCase.url;
    }
}

TEST(KVWhiteListManager, MainDomainIsTheLastTwoLabelsOfAHostOrOfADottedText)
{
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        { "https://mail.example.com/x", "example.com" },
        { "http://a.b.c.example.org", "example.org" },
        { "https://mail.example.com:8080/a.b.c", "example.com" },
        { "https://example.com/", std::nullopt },
        { "https://localhost/", std::nullopt },
        { "https://", std::nullopt },
        { "www.example.com/news", "example.com/news" },
        { "a.b.c", "b.c" },
        { "example.com", std::nullopt },
        { "a..b", ".b" },
        // The scheme test is case-sensitive, so this is split as plain text.
        { "HTTPS://mail.example.com", "example.com" },
        { "HTTPS://mail.example.com/a.b.c", "b.c" },
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(KVWhiteListManager::mainDomain(text), expected) << text;
}

TEST(KVWhiteListManager, AnUnreadableFileLetsEverythingIn)
{
    ListFile file;
    // The first two do not parse; the other two are valid JSON but not objects. Both kinds fall
    // back to the open default, unlike "{}", which gives allowAll false.
    for (const char* contents : { "", "{", "[\"example.com\"]", "\"text\"" }) {
        SCOPED_TRACE(contents);
        auto list = file.load(contents);
        EXPECT_TRUE(list->allowAll());
        EXPECT_FALSE(list->allowPatterns());
        EXPECT_FALSE(list->allowSubdomains());
        EXPECT_TRUE(list->patterns().empty());
        EXPECT_TRUE(list->isUrlAllow("https://anywhere.net/"));
    }
    // This name is never written in the temporary home, so the manager starts with no file at all
    // and must take the same default.
    KVWhiteListManager missing(file.home.path() + "/no-such-file.json");
    EXPECT_TRUE(missing.allowAll());
    EXPECT_TRUE(missing.patterns().empty());
}

TEST(KVWhiteListManager, AReadFileTakesEachValueByItsTruthAndKeepsPatternsOnce)
{
    ListFile file;
    // The number 1 counts as true. In the list, the 7 is dropped because it is not a string, and
    // the second "a.com" adds nothing, which leaves three patterns in file order.
    auto list = file.load(R"({"allowPatterns": true, "allowSubdomains": 1, "pattern": ["a.com", "b.com", "a.com", 7, "c.com"]})");
    // A file that parses answers for itself: a missing "allowAll" is false, not the open default.
    EXPECT_FALSE(list->allowAll());
    EXPECT_TRUE(list->allowPatterns());
    EXPECT_TRUE(list->allowSubdomains());
    EXPECT_EQ(list->patterns(), (std::vector<std::string> { "a.com", "b.com", "c.com" }));

    // A string is not taken as true, even "yes", and a lone string under "pattern" is not taken as
    // a list of one. The file still counts as read, so the open default does not apply.
    auto wrongList = file.load(R"({"allowAll": "yes", "pattern": "a.com"})");
    EXPECT_FALSE(wrongList->allowAll());
    EXPECT_TRUE(wrongList->patterns().empty());
}

TEST(KVWhiteListManager, PatternsKeepTheirFirstOrderWithoutDuplicates)
{
    ListFile file;
    auto list = file.load("{}");
    for (const char* pattern : { "c", "a", "b", "a", "c" })
        list->addPattern(pattern);
    EXPECT_EQ(list->patterns(), (std::vector<std::string> { "c", "a", "b" }));
    list->removePattern("a");
    // Removing a pattern that is not in the list changes nothing.
    list->removePattern("not there");
    EXPECT_EQ(list->patterns(), (std::vector<std::string> { "c", "b" }));
    // A removed pattern leaves no trace of its old place: added again, it goes to the end.
    list->addPattern("a");
    EXPECT_EQ(list->patterns(), (std::vector<std::string> { "c", "b", "a" }));
    list->removeAllPatterns();
    EXPECT_TRUE(list->patterns().empty());
}

TEST(KVWhiteListManager, SavingWritesTheFourKeysCompactAndOnlyWhenAsked)
{
    ListFile file;
    auto list = file.load("{}");
    list->setAllowAll(false);
    list->setAllowPatterns(true);
    list->setAllowSubdomains(true);
    list->addPattern("https://*.example.com/*");
    list->addPattern("localhost:8080");
    // Five changes have been made, yet the file still holds what load wrote; none of the setters
    // saves by itself.
    EXPECT_EQ(file.written(), "{}");

    list->savePatterns();
    std::string text = file.written();
    // Compact means a single line, without even a closing newline.
    EXPECT_EQ(text.find('\n'), std::string::npos);
    // Both sides are compared as parsed values, so the order of the keys is free, while the order
    // of the patterns counts.
    EXPECT_EQ(nlohmann::json::parse(text), nlohmann::json::parse(R"({"allowAll": false, "allowPatterns": true,
        "allowSubdomains": true, "pattern": ["https://*.example.com/*", "localhost:8080"]})"));

    // A second manager on the same path shows that what was written can be read back into the same
    // flags, patterns and verdicts.
    KVWhiteListManager reread(file.path);
    EXPECT_FALSE(reread.allowAll());
    EXPECT_TRUE(reread.allowPatterns());
    EXPECT_TRUE(reread.allowSubdomains());
    EXPECT_EQ(reread.patterns(), list->patterns());
    EXPECT_TRUE(reread.isUrlAllow("https://mail.example.com/inbox"));
    EXPECT_FALSE(reread.isUrlAllow("https://example.org/"));
}

TEST(KVWhiteListManager, AFailedSaveLeavesNothingBehind)
{
    TestTemporaryHome home;
    // The parent folder does not exist, so the file cannot be created there. Saving must not
    // create the folder or throw, and the pattern must survive in memory.
    std::string path = home.path() + "/missing-folder/whitelist.json";
    KVWhiteListManager list(path);
    list.addPattern("example.com");
    list.savePatterns();
    EXPECT_FALSE(KVAtomicFile::read(path).has_value());
    EXPECT_EQ(list.patterns(), (std::vector<std::string> { "example.com" }));
}

TEST(KVWhiteListManager, ACopyGivenTheStateJudgesAsTheListItCameFrom)
{
    ListFile file;
    auto list = file.load("{}");
    list->setAllowAll(false);
    list->setAllowPatterns(true);
    list->setAllowSubdomains(true);
    list->addPattern("https://mail.example.com/*");
    list->addPattern("127.0.0.1");

    // Built without a path, so its state can come only from setStateObject.
    KVWhiteListManager copy;
    // A copy that has heard nothing yet keeps every page in, as an unreadable file does.
    EXPECT_TRUE(copy.isUrlAllow("https://anywhere.net/"));
    // The state travels as one JSON object with the flags and the patterns, read by the same rules
    // as the file.
    copy.setStateObject(list->stateObject());
    // The expected verdict is the source list's own, so this loop checks that the two agree, not
    // which URLs are admitted.
    for (const char* url : { "https://www.example.com/a", "http://127.0.0.1:80/", "http://127.0.0.2/", "https://example.org/" })
        EXPECT_EQ(copy.isUrlAllow(url), list->isUrlAllow(url)) << url;
    EXPECT_EQ(copy.patterns(), list->patterns());

    // A state is read as the file is: what is missing is false, what has the wrong type is dropped.
    copy.setStateObject(nlohmann::json::parse(R"({"allowAll": "yes", "pattern": ["a.com", 3, "a.com"]})"));
    // The two flags below were true and the list had two patterns before this call. A new state
    // replaces the old one entirely, so keys it lacks become false instead of keeping their value.
    EXPECT_FALSE(copy.allowAll());
    EXPECT_FALSE(copy.allowPatterns());
    EXPECT_FALSE(copy.allowSubdomains());
    EXPECT_EQ(copy.patterns(), std::vector<std::string> { "a.com" });

    // It has no file: saving it writes nothing anywhere.
    copy.savePatterns();
    // The source list was changed but never saved, so the file would differ from "{}" only if the
    // copy had written to it.
    EXPECT_EQ(file.written(), "{}");
}
