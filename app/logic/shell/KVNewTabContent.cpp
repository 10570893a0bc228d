/*
 * A URL outranks the home page setting, and isHtml counts only with a URL.
 */
#include "logic/shell/KVNewTabContent.h"

KVNewTabContent::Content KVNewTabContent::decide(bool hasUrl, bool isHtml, bool openDefaultLinkInNewTab)
{
    if (hasUrl)
        return isHtml ? Content::htmlDocument : Content::givenUrl;
    return openDefaultLinkInNewTab ? Content::homePage : Content::empty;
}
