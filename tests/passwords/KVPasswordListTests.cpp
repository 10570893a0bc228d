/*
 * Checks a list of saved accounts that keeps two views of shared entries: the full list in
 * credentialsArray() and the shown rows in tableViewArray(). A search narrows the shown rows,
 * restore() brings back the full list, and removal takes an entry out of both. Accounts are
 * matched by host and user name, so path, scheme and port do not tell two of them apart. The last
 * two tests cover static helpers for row texts and form values.
 */
#include "logic/passwords/KVPasswordList.h"

#include <gtest/gtest.h>

namespace {

std::vector<std::string> shownUsers(const KVPasswordList& list)
{
    std::vector<std::string> users;
    for (const auto& entry : list.tableViewArray())
        users.push_back(entry->userName);
    return users;
}

KVPasswordList sampleList()
{
    // "exam" is in the host for alice but only in the user name for Exam-Board. The others bring a
    // port, a URL without a host, and a host with non-ASCII letters.
    KVPasswordList list;
    list.append({ "https://example.com/login", "alice", "a" });
    list.append({ "https://mail.test.org/", "Exam-Board", "b" });
    list.append({ "http://other.net:8080/x", "carol", "c" });
    list.append({ "file:///nohost", "", "d" });
    list.append({ "https://\xC3\xA9t\xC3\xA9.example/", "erin", "e" });
    return list;
}

} // namespace

TEST(KVPasswordList, SearchMatchesHostOrUserNameIgnoringCaseAndTrimmedBlanks)
{
    // Host and user name are searched, not the rest of the URL, so "8080" and "login" find
    // nothing. "EXAM" finds alice and erin by host and Exam-Board by name. Case folding has to
    // reach beyond ASCII to find erin's accented host, and blanks alone count as no search.
    const struct {
        const char* text;
        std::vector<std::string> users;
    } rows[] = {
        { "EXAM", { "alice", "Exam-Board", "erin" } },
        { "  other.NET \n", { "carol" } },
        { "8080", {} },
        { "login", {} },
        { "\xC3\x89T\xC3\x89", { "erin" } },
        { "", { "alice", "Exam-Board", "carol", "", "erin" } },
        { " \t ", { "alice", "Exam-Board", "carol", "", "erin" } },
        { "\"*\"", {} },
        { std::string(10000, '*').c_str(), {} },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        KVPasswordList list = sampleList();
        list.search(row.text);
        EXPECT_EQ(shownUsers(list), row.users);
        // The search must not shorten the full list, or restore() could not bring the hidden
        // entries back.
        EXPECT_EQ(list.credentialsArray().size(), 5u);
    }
}

TEST(KVPasswordList, AnAccountAddedDuringASearchJoinsTheFullListOnlyUntilRestored)
{
    KVPasswordList list = sampleList();
    list.search("carol");
    // dave does not match "carol", so the entry stays out of the shown rows until restore() drops
    // the search; it then comes last, in the order of appending.
    list.append({ "https://new.example/", "dave", "e" });
    EXPECT_EQ(shownUsers(list), (std::vector<std::string> { "carol" }));
    list.restore();
    EXPECT_EQ(shownUsers(list), (std::vector<std::string> { "alice", "Exam-Board", "carol", "", "erin", "dave" }));
}

TEST(KVPasswordList, RemovingTakesTheSharedEntryOutOfBothLists)
{
    KVPasswordList list = sampleList();
    list.search("a");
    // A different path still leads to the stored entry. The password "a" shows that it is the
    // stored one, as the query carries an empty password.
    auto alice = list.findSameAccount({ "https://example.com/other", "alice", "" });
    ASSERT_TRUE(alice);
    EXPECT_EQ(alice->password, "a");
    EXPECT_TRUE(list.remove(alice));
    EXPECT_FALSE(list.remove(alice));
    EXPECT_EQ(shownUsers(list), (std::vector<std::string> { "Exam-Board", "carol", "erin" }));
    EXPECT_EQ(list.credentialsArray().size(), 4u);
    // carol follows Exam-Board, which is row 0. The scheme and port differ from the stored URL and
    // do not matter.
    EXPECT_EQ(list.shownRowOf({ "https://other.net/", "carol", "" }), 1u);
    EXPECT_EQ(list.shownRowOf({ "https://example.com/", "alice", "" }), std::nullopt);
}

TEST(KVPasswordList, ASecondAccountWithTheSameHostOrURLAndUserNameAlreadyExists)
{
    KVPasswordList list = sampleList();
    // The third entry appended. One row passes it as the entry to skip, and the account then does
    // not clash with itself.
    const KVPasswordList::Entry* carol = list.credentialsArray()[2].get();
    const struct {
        const char* url;
        const char* user;
        const KVPasswordList::Entry* except;
        bool exists;
    } rows[] = {
        { "https://example.com/login", "alice", nullptr, true },
        { "https://example.com/elsewhere", "alice", nullptr, true },
        { "http://example.com:81/", "alice", nullptr, true },
        { "https://example.com/login", "Alice", nullptr, false },
        { "https://www.example.com/login", "alice", nullptr, false },
        { "http://other.net:8080/x", "carol", carol, false },
        { "https://other.net/", "carol", nullptr, true },
        { "file:///elsewhere", "", nullptr, true },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.url) + " " + row.user);
        EXPECT_EQ(list.alreadyExists(row.url, row.user, row.except), row.exists);
    }
}

TEST(KVPasswordList, RowTextsShowABlankForAMissingHostOrUserName)
{
    // A single space stands in for a missing text. The initial is the first character, not the
    // first byte: the accented letter takes two bytes and must not be cut in half.
    const struct {
        const char* url;
        const char* user;
        const char* host;
        const char* initial;
        const char* userText;
    } rows[] = {
        { "https://example.com/", "alice", "example.com", "e", "alice" },
        { "https://\xC3\xA9t\xC3\xA9.example/", "", "\xC3\xA9t\xC3\xA9.example", "\xC3\xA9", " " },
        { "file:///nohost", "bob", " ", " ", "bob" },
        { "not a url", "", " ", " ", " " },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.url);
        EXPECT_EQ(KVPasswordList::rowHost(row.url), row.host);
        EXPECT_EQ(KVPasswordList::rowInitial(row.url), row.initial);
        EXPECT_EQ(KVPasswordList::rowUserName(row.user), row.userText);
    }
}

TEST(KVPasswordList, FormValuesAreCheckedAsTheFormTellsTheUser)
{
    // The labels of empty fields are joined in form order; an empty result means that nothing is
    // missing.
    const struct {
        std::vector<std::pair<std::string, std::string>> values;
        const char* text;
    } empties[] = {
        { { { "Website", "" }, { "User Name", "u" }, { "Password", "" } }, "Website, Password cannot be empty" },
        { { { "Website", "w" }, { "User Name", "" }, { "Password", "" } }, "User Name, Password cannot be empty" },
        { { { "User Name", "" }, { "Password", "p" } }, "User Name cannot be empty" },
        { { { "User Name", "u" }, { "Password", "p" } }, "" },
    };
    for (const auto& row : empties)
        EXPECT_EQ(KVPasswordList::emptyValuesText(row.values), row.text);

    EXPECT_EQ(KVPasswordList::trimmed(" \t a b \r\n"), "a b");
    EXPECT_EQ(KVPasswordList::trimmed(" \n "), "");

    const struct {
        const char* typed;
        std::optional<std::string> url;
    } websites[] = {
        { "example.com", "https://example.com" },
        { "http://example.com/login", "http://example.com/login" },
        { "https://example.com", "https://example.com" },
        { "httpbin.org", std::nullopt },  // starts with "http", so it is taken as it stands
        { "exa mple.com", std::nullopt },
        { "\"", std::nullopt },
        { "*", std::nullopt },
        { "\xC3\xA9t\xC3\xA9.example", "https://\xC3\xA9t\xC3\xA9.example" },
        { "127.0.0.1:8080/login", "https://127.0.0.1:8080/login" },
    };
    for (const auto& row : websites) {
        SCOPED_TRACE(row.typed);
        EXPECT_EQ(KVPasswordList::websiteURL(row.typed), row.url);
    }
}
