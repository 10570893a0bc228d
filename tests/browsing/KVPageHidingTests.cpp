/*
 * Checks how css-display-none rules are divided between the engine's rule list and a lookup table,
 * and how that table is then queried. Selectors are first reduced to keys; split() uses these to
 * write tab-separated table text and the JSON left for the engine. That text is loaded into a
 * KVPageHiding, which answers newline-separated keys built from a page's ids, classes or host.
 * Document adds a memory of what one page has already looked up. The cases feed split()'s real
 * output into the table, so the two must agree on the text format.
 */
#include "logic/browsing/KVPageHiding.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

// The default trigger matches every address and sets no other condition. Passing a trigger
// replaces it whole, so a caller that adds if-domain has to repeat url-filter.
nlohmann::json hiding(const std::string& selector, nlohmann::json trigger = { { "url-filter", ".*" } })
{
    return { { "trigger", trigger }, { "action", { { "type", "css-display-none" }, { "selector", selector } } } };
}

nlohmann::json rule(const std::string& type, const std::string& filter)
{
    return { { "trigger", { { "url-filter", filter } } }, { "action", { { "type", type } } } };
}

// Built by the same helper as the other rules, so it carries the unconditional trigger and can be
// compared as a whole JSON value.
const nlohmann::json marker = hiding(KVPageHiding::markerSelector);

} // namespace

TEST(KVPageHiding, ASelectorIsFoundByItsSubjectsIdElseItsFirstClass)
{
    struct Case {
        const char* selector;
        // In lower case whatever the selector's own spelling; nullopt means that no id or class
        // can stand for the selector.
        std::optional<std::string> key;
    };
    // An id wins even when a class is written before it: div.box#top-ad gives #top-ad, while
    // div.Sponsored.box, having no id, gives its first class.
    const Case cases[] = {
        { ".ad-banner", ".ad-banner" },
        { "#AD_300", "#ad_300" },
        { "div.Sponsored.box", ".sponsored" },
        { "div.box#top-ad", "#top-ad" },
        { "  .ad  ", ".ad" },
        // The subject is the last compound; an ancestor's class says nothing of the element hidden.
        { ".sidebar > div", std::nullopt },
        { ".sidebar .ad-slot", ".ad-slot" },
        { "#main ~ .promo", ".promo" },
        { ".a + #b", "#b" },
        // Names inside brackets, parentheses and quotes are not the element's own.
        { "a[href*=\".ads.example/\"]", std::nullopt },
        { "[class^=\"ad-\"]", std::nullopt },
        { "div:not(.content)", std::nullopt },
        { ".ad:not(.keep)", ".ad" },
        { "div[data-x=\"a b\"].ad", ".ad" },
        { ".ad::before", ".ad" },
        { "AD-SLOT", std::nullopt },
        // Escaped names are left to the engine.
        { ".a\\:b", std::nullopt },
        { "", std::nullopt },
        { "div[unclosed", std::nullopt },
    };
    for (const auto& row : cases)
        EXPECT_EQ(KVPageHiding::keyOf(row.selector), row.key) << row.selector;
}

TEST(KVPageHiding, ASelectorListSplitsAtItsOwnCommasOnly)
{
    using List = std::vector<std::string_view>;
    EXPECT_EQ(KVPageHiding::selectorList(".a, #b,div.c"), (List { ".a", "#b", "div.c" }));
    // Commas inside quotes or parentheses belong to a selector; cutting there would leave two
    // invalid halves.
    EXPECT_EQ(KVPageHiding::selectorList("a[title=\"x, y\"], :is(.p, .q)"), (List { "a[title=\"x, y\"]", ":is(.p, .q)" }));
    EXPECT_EQ(KVPageHiding::selectorList(".only"), (List { ".only" }));
}

TEST(KVPageHiding, EveryPageHidingByIdOrClassAndHidingBySiteLeaveTheEngineListForTheTableAndOneMarkerTakesTheirPlace)
{
    nlohmann::json list = nlohmann::json::array({
        rule("block", "/ads/"),
        hiding(".ad-banner"),
        hiding("#Top_Ad, a[href^=\"https://ads.example/\"], .promo > img"),
        // Hiding for the pages of named sites goes by site, whatever its selectors.
        hiding(".site-ad, div > img", { { "url-filter", ".*" }, { "if-domain", { "*example.com", "news.example" } } }),
        // Any other condition, or sites the engine would refuse, stay the engine's.
        hiding(".other-site-ad", { { "url-filter", ".*" }, { "unless-domain", { "*example.com" } } }),
        hiding(".third-party", { { "url-filter", ".*" }, { "if-domain", { "*example.com" } }, { "load-type", { "third-party" } } }),
        hiding(".odd-site", { { "url-filter", ".*" }, { "if-domain", { "Example.COM" } } }),
        hiding(".late-ad"),
        rule("ignore-previous-rules", "^https?://exempt\\.example/"),
        // After an exception, moving a rule ahead of it would change what the exception undoes.
        hiding(".after-exception"),
    });
    auto split = KVPageHiding::split(list.dump());
    ASSERT_TRUE(split);
    // Counts selectors, not rules or table lines: .ad-banner, #Top_Ad, .site-ad, div > img and
    // .late-ad make five, though the table has seven lines.
    EXPECT_EQ(split->taken, 5u);
    // Each line is a lower-case key, a tab and the selector as the list spelled it. A site rule
    // gives one line per selector and domain, here two times two, keyed by "@" and the domain. So
    // div > img can be taken there although it has no id or class key.
    EXPECT_EQ(split->table, ".ad-banner\t.ad-banner\n#top_ad\t#Top_Ad\n"
                            "@*example.com\t.site-ad\n@news.example\t.site-ad\n@*example.com\tdiv > img\n@news.example\tdiv > img\n"
                            ".late-ad\t.late-ad\n");

    // The marker stands where the first taken rule stood, and later ones such as .late-ad leave
    // nothing behind. The mixed rule stays with the two selectors that have no key.
    nlohmann::json expected = nlohmann::json::array({
        rule("block", "/ads/"),
        marker,
        hiding("a[href^=\"https://ads.example/\"], .promo > img"),
        hiding(".other-site-ad", { { "url-filter", ".*" }, { "unless-domain", { "*example.com" } } }),
        hiding(".third-party", { { "url-filter", ".*" }, { "if-domain", { "*example.com" } }, { "load-type", { "third-party" } } }),
        hiding(".odd-site", { { "url-filter", ".*" }, { "if-domain", { "Example.COM" } } }),
        rule("ignore-previous-rules", "^https?://exempt\\.example/"),
        hiding(".after-exception"),
    });
    EXPECT_EQ(nlohmann::json::parse(split->engineRules), expected);
}

TEST(KVPageHiding, AListWithNothingToTakeIsLeftAsItIsAndTextThatIsNoListIsNotSplit)
{
    // An attribute selector gives no key, so nothing is taken and no marker is added either.
    nlohmann::json list = nlohmann::json::array({ rule("block", "/ads/"), hiding("[id^=\"ad-\"]") });
    auto split = KVPageHiding::split(list.dump());
    ASSERT_TRUE(split);
    EXPECT_EQ(split->taken, 0u);
    EXPECT_EQ(split->table, "");
    EXPECT_EQ(nlohmann::json::parse(split->engineRules), list);

    // Cut-off JSON, an object, an array of non-objects and empty text give no result at all,
    // unlike a valid list with zero taken.
    for (const char* text : { "[{\"trigger\": ", "{\"trigger\": {}}", "[1, 2]", "" })
        EXPECT_FALSE(KVPageHiding::split(text)) << text;
}

TEST(KVPageHiding, TheTableAnswersTheSelectorsAPagesIdsAndClassesCallForWithoutRegardToCase)
{
    auto split = KVPageHiding::split(nlohmann::json::array({ hiding(".Ad, div.ad, #sky"), hiding(".other") }).dump());
    ASSERT_TRUE(split);
    // Neither appended line counts: one has no tab, the other an empty key. The size stays at
    // four, with .Ad and div.ad as two entries under the one key .ad.
    KVPageHiding table(split->table + "a line without a tab\n\tno key\n");
    EXPECT_EQ(table.size(), 4u);
    EXPECT_EQ(table.selectorsFor(".AD"), ".Ad\ndiv.ad");
    // Unknown keys add nothing, and the answer keeps the list's spelling, #sky, not the page's
    // #SKY.
    EXPECT_EQ(table.selectorsFor("#nothing\n.plain\n#SKY\n.other"), "#sky\n.other");
    EXPECT_EQ(table.selectorsFor(""), "");
    EXPECT_EQ(KVPageHiding().selectorsFor(".ad"), "");
}

TEST(KVPageHiding, APageBelongsToItsHostAndToEveryDomainAboveItAsASiteWithSubdomains)
{
    // The exact host comes first, then a starred token for the host itself and for each parent
    // domain down to the last label.
    EXPECT_EQ(KVPageHiding::siteTokens("WWW.Example.com"), "@www.example.com\n@*www.example.com\n@*example.com\n@*com");
    EXPECT_EQ(KVPageHiding::siteTokens("localhost"), "@localhost\n@*localhost");
    EXPECT_EQ(KVPageHiding::siteTokens(""), "");

    auto split = KVPageHiding::split(nlohmann::json::array({ hiding(".a", { { "url-filter", ".*" }, { "if-domain", { "*example.com" } } }),
                                                             hiding(".b", { { "url-filter", ".*" }, { "if-domain", { "news.example.com" } } }) })
                                         .dump());
    ASSERT_TRUE(split);
    KVPageHiding table(split->table);
    // The answer follows the order of the tokens, not of the table: @news.example.com finds .b
    // before @*example.com finds .a, though .a was listed first.
    EXPECT_EQ(table.selectorsFor(KVPageHiding::siteTokens("news.example.com")), ".b\n.a");
    EXPECT_EQ(table.selectorsFor(KVPageHiding::siteTokens("example.com")), ".a");
    // The rule for news.example.com has no star, so a subdomain's token @*news.example.com does
    // not match it.
    EXPECT_EQ(table.selectorsFor(KVPageHiding::siteTokens("sports.news.example.com")), ".a");
    // Tokens are cut at dots and compared whole, so a host that merely ends in the same letters
    // gets nothing.
    EXPECT_EQ(table.selectorsFor(KVPageHiding::siteTokens("notexample.com")), "");
}

TEST(KVPageHiding, ADocumentLooksUpEachIdAndClassOnceAsThePageHoldsThem)
{
    auto split = KVPageHiding::split(nlohmann::json::array({ hiding(".ad, #sky, .Banner-Top") }).dump());
    ASSERT_TRUE(split);
    // The document shares ownership of the table and keeps its own record of lookups, so the calls
    // below depend on their order.
    KVPageHiding::Document document(std::make_shared<const KVPageHiding>(split->table));
    // Class attributes split at any white space HTML knows; ids are whole lines.
    EXPECT_EQ(document.selectorsFor("main\nSKY", "box  ad\tbanner-top\n\fplain"), "#sky\n.ad\n.Banner-Top");
    // The earlier SKY also covers sky, since the record ignores case as the table does; other has
    // no entry.
    EXPECT_EQ(document.selectorsFor("sky", "ad other"), "") << "what was looked up once is not asked for again";
    EXPECT_EQ(document.selectorsFor("", ""), "");
    // Without a table the lookup answers with empty text.
    EXPECT_EQ(KVPageHiding::Document(nullptr).selectorsFor("sky", "ad"), "");
}
