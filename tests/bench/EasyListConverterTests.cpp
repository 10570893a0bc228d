/*
 * Feeds filter-list text to the converter and compares the JSON it returns, together with its
 * counters for rules, skipped lines and comments. The first test runs one filter at a time through
 * a table, so a failing row points at a single kind of filter. The second converts a small list in
 * one go, because the order of the resulting rules and the treatment of comment and blank lines
 * show up just when several lines meet.
 */
#include "easylist/EasyListConverter.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using nlohmann::json;

// One line each: the rules it becomes, or the reason it is skipped.
TEST(EasyListConverter, TurnsEachKindOfFilterIntoTheEnginesRuleOrCountsWhyNot)
{
    // A row fills in either `rule` or `skipped` and leaves the other null. The loop below picks
    // its branch by testing `rule`, so a row with both null would build a map key from a null
    // pointer.
    struct Case {
        const char* what;
        const char* line;
        const char* rule;    // JSON, when converted
        const char* skipped; // the reason, when not
    };
    // The leading `||` becomes a prefix that accepts the host itself or a subdomain of it, dots
    // are escaped, and a closing `^` is dropped: `||ads.example.com^` ends in `ads\.example\.com`.
    // Inside a pattern the same `^` turns into a character class instead, as in `/img^size=`. An
    // option that excludes a type is written out as the remaining ones, so `$~image` gives nine
    // resource types.
    const Case cases[] = {
        { "a domain anchor with a separator", "||ads.example.com^",
          R"({"trigger":{"url-filter":"^[^:]+://+([^:/]+\\.)?ads\\.example\\.com"},"action":{"type":"block"}})", nullptr },
        { "a path with a wildcard and a separator inside", "/banner/*/img^size=",
          R"({"trigger":{"url-filter":"/banner/.*/img[^a-zA-Z0-9_.%-]size="},"action":{"type":"block"}})", nullptr },
        { "start and end anchors", "|https://x.example/ad.js|",
          R"({"trigger":{"url-filter":"^https://x\\.example/ad\\.js$"},"action":{"type":"block"}})", nullptr },
        { "third-party and resource types", "||track.example^$script,image,third-party",
          R"({"trigger":{"load-type":["third-party"],"resource-type":["image","script"],"url-filter":"^[^:]+://+([^:/]+\\.)?track\\.example"},"action":{"type":"block"}})",
          nullptr },
        { "an excluded resource type names all the others", "/promo.$~image",
          R"({"trigger":{"resource-type":["document","font","media","ping","popup","raw","script","style-sheet","websocket"],"url-filter":"/promo\\."},"action":{"type":"block"}})",
          nullptr },
        { "domains in the options", "/ad-frame.$domain=a.example|b.example",
          R"({"trigger":{"if-domain":["*a.example","*b.example"],"url-filter":"/ad-frame\\."},"action":{"type":"block"}})", nullptr },
        { "excluded domains", "/ad-frame.$domain=~a.example",
          R"({"trigger":{"unless-domain":["*a.example"],"url-filter":"/ad-frame\\."},"action":{"type":"block"}})", nullptr },
        { "match-case", "/AdServer.$match-case",
          R"({"trigger":{"url-filter":"/AdServer\\.","url-filter-is-case-sensitive":true},"action":{"type":"block"}})", nullptr },
        { "an exception", "@@||cdn.example^$script",
          R"({"trigger":{"resource-type":["script"],"url-filter":"^[^:]+://+([^:/]+\\.)?cdn\\.example"},"action":{"type":"ignore-previous-rules"}})",
          nullptr },
        { "generic element hiding", "##.ad-banner",
          R"({"trigger":{"url-filter":".*"},"action":{"type":"css-display-none","selector":".ad-banner"}})", nullptr },
        { "element hiding for some sites: one rule per site, on the page's address", "a.example,b.example##div[id^=\"ad-\"]",
          R"([{"trigger":{"url-filter":"^[^:]+://+([^:/]+\\.)?a\\.example[:/]"},"action":{"type":"css-display-none","selector":"div[id^=\"ad-\"]"}},
              {"trigger":{"url-filter":"^[^:]+://+([^:/]+\\.)?b\\.example[:/]"},"action":{"type":"css-display-none","selector":"div[id^=\"ad-\"]"}}])",
          nullptr },
        { "element hiding except on a site", "~a.example##.sponsor",
          R"({"trigger":{"unless-domain":["*a.example"],"url-filter":".*"},"action":{"type":"css-display-none","selector":".sponsor"}})",
          nullptr },
        { "mixed included and excluded domains", "a.example,~b.a.example##.ad", nullptr, "element hiding: domains not expressible" },
        { "an element hiding exception", "a.example#@#.ad", nullptr, "element hiding exception" },
        { "extended element hiding", "a.example#?#div:-abp-has(.ad)", nullptr, "extended element hiding or snippet" },
        { "a scriptlet", "a.example##+js(noeval)", nullptr, "element hiding: not plain CSS" },
        { "a regular expression", "/^https?:\\/\\/[a-z]{8}\\.com\\//$script", nullptr, "regular expression" },
        { "an option the engine lacks", "||ads.example^$csp=script-src 'none'", nullptr, "option csp" },
        { "a redirect", "||ads.example/ad.js$script,redirect=noop.js", nullptr, "option redirect" },
        { "an entity domain", "/ad.$domain=google.*", nullptr, "option domain: not expressible" },
        { "a pattern that matches everything", "*$third-party", nullptr, "matches every address" },
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.what);
        auto result = EasyListConverter::convert(row.line);
        if (row.rule) {
            json expected = json::parse(row.rule);
            // A row with one rule is written as a bare object, while the converter returns an
            // array. Wrapping it gives both kinds of row the same comparison, and makes
            // `expected.size()` the number of rules: 1 here, 2 for the row with two sites.
            if (!expected.is_array())
                expected = json::array({ expected });
            EXPECT_EQ(result.rules, expected.size());
            EXPECT_EQ(result.skippedTotal(), 0u);
            // Comparing parsed values ignores key order and spacing but not the order inside
            // arrays: `$script,image` has to come out as `image`, then `script`.
            EXPECT_EQ(json::parse(result.json), expected);
        } else {
            EXPECT_EQ(result.rules, 0u);
            // The whole map is compared, so a second reason, or the same line counted twice, fails
            // the row as well.
            EXPECT_EQ(result.skipped, (std::map<std::string, size_t> { { row.skipped, 1 } }));
            EXPECT_EQ(json::parse(result.json), json::array());
        }
    }
}

TEST(EasyListConverter, PutsExceptionsAfterWhatTheyOverrideAndSkipsComments)
{
    // Seven lines with CRLF endings. The bracketed header and the `!` line count as comments,
    // three lines become rules and the `#@#` line is skipped. That makes six; the blank line
    // enters none of the counters.
    const char* list = "[Adblock Plus 2.0]\r\n"
                       "! Title: EasyList\r\n"
                       "@@||good.example^\r\n"
                       "##.ad\r\n"
                       "\r\n"
                       "||ads.example^\r\n"
                       "a.example#@#.ad\r\n";
    auto result = EasyListConverter::convert(list);
    EXPECT_EQ(result.comments, 2u);
    EXPECT_EQ(result.rules, 3u);
    EXPECT_EQ(result.skippedTotal(), 1u);
    auto rules = json::parse(result.json);
    ASSERT_EQ(rules.size(), 3u);
    // The exception stands first among the filters in the input yet comes out last, and the
    // blocking rule moves ahead of the hiding rule that preceded it.
    EXPECT_EQ(rules[0]["action"]["type"], "block");
    EXPECT_EQ(rules[1]["action"]["type"], "css-display-none");
    EXPECT_EQ(rules[2]["action"]["type"], "ignore-previous-rules") << "an exception only overrides the rules before it";
}
