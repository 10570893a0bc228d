/*
 * Pins down what a new tab loads for all eight combinations of having a URL, being marked as HTML
 * and the home page setting.
 */
#include "logic/shell/KVNewTabContent.h"

#include <gtest/gtest.h>

TEST(KVNewTabContent, ANewTabLoadsWhatItWasOpenedForOrTheHomePageWhenAskedFor)
{
    using Content = KVNewTabContent::Content;
    struct Row {
        const char* name;
        bool hasUrl;
        bool isHtml;
        bool openDefaultLinkInNewTab;
        Content expected;
    };
    // A URL settles the matter first: the HTML mark then chooses between document and link, and
    // the setting has no say. Without a URL the HTML mark is ignored and the setting alone chooses
    // between the home page and an empty tab. So false, true, true gives the home page, not a
    // document.
    const Row rows[] = {
        { "a link", true, false, false, Content::givenUrl },
        { "a link, home page setting on: the link wins", true, false, true, Content::givenUrl },
        { "an image page handed over as HTML", true, true, false, Content::htmlDocument },
        { "an image page, home page setting on", true, true, true, Content::htmlDocument },
        { "a blank tab, home page setting on", false, false, true, Content::homePage },
        { "a blank tab, home page setting off: empty", false, false, false, Content::empty },
        { "no URL but marked HTML: nothing to load as a document", false, true, false, Content::empty },
        { "no URL but marked HTML, home page setting on", false, true, true, Content::homePage },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(KVNewTabContent::decide(row.hasUrl, row.isHtml, row.openDefaultLinkInNewTab), row.expected);
    }
}
