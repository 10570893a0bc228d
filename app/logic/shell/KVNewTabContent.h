#pragma once

// What a new tab shows first. A tab opened for a link or a page loads that (an image the page
// handed over as HTML loads as a document of its own); a blank new tab loads the site's home page
// when the user asked for that, and otherwise stays empty for the address the user types.
class KVNewTabContent {
public:
    enum class Content {
        htmlDocument,
        givenUrl,
        homePage,
        empty,
    };

    static Content decide(bool hasUrl, bool isHtml, bool openDefaultLinkInNewTab);
};
