#pragma once

#include <string>

class KVUserDefaults;

// The two hosts the browsing rules depend on (and whether the page inspector is offered), kept in the application's user defaults so that an
// administrator can point them elsewhere without a new build: the web search used for typed text
// that is no address, and the webmail service whose attachment links become downloads.
class KVBrowsingDefaults {
public:
    static constexpr const char* searchEngineHostKey = "SearchEngineHost";
    static constexpr const char* webmailHostKey = "WebmailAttachmentHost";
    static constexpr const char* defaultSearchEngineHost = "www.google.com";
    static constexpr const char* defaultWebmailHost = "mail.google.com";
    // The page inspector and its "Inspect Element" menu entry: for developers who ask, off for others.
    static constexpr const char* developerExtrasKey = "WebKitDeveloperExtras";

    // The stored host, or the default when none (or an empty or non-text value) is stored.
    static std::string searchEngineHost(const KVUserDefaults& defaults);
    static std::string webmailHost(const KVUserDefaults& defaults);
    static bool developerExtras(const KVUserDefaults& defaults);
};
