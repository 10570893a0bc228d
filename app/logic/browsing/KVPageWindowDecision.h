#pragma once

#include "logic/browsing/KVNavigationType.h"

#include <optional>
#include <string>

// What becomes of a window a page asks for (a script's window.open, a link or form aimed at a new
// window, the engine's open-in-new-window commands): refused, loaded in the requesting tab, opened
// in a new tab or window, or handed to the tab controller as "Open Link In New Tab". An image given
// as a data URL is shown in a small page of its own. Plain values in, plain values out; the web view
// controller gathers the inputs from the engine and carries out the answer.
class KVPageWindowDecision {
public:
    // The context-menu action codes a web view carries.
    static constexpr long noAction = -1;
    static constexpr long openLink = 1;
    static constexpr long openLinkInNewTab = 2;
    static constexpr long openLinkInNewWindow = 3;
    static constexpr long openImageInNewTab = 4;
    static constexpr long openImageInNewWindow = 5;
    static constexpr long downloadLinkedFile = 6;
    static constexpr long downloadLinkedImage = 7;
    static constexpr long downloadImage = 8;

    using NavigationType = KVNavigationType;

    enum class Outcome {
        // No new view and nothing loads.
        refuse,
        // Nothing opens: the tab that should have posted the request is in no window.
        nothing,
        // The requesting view loads the image page, or else a copy of the action's request
        // (scheduled on the main loop, not inside the engine's callback).
        loadInCurrentTab,
        // A new browsing view, handed over with the delegate's new-tab operation; the engine then
        // performs the action's navigation in it.
        newTab,
        // The same, handed over with the new-window operation (a tab when tabs replace windows).
        newWindow,
        // The broadcast "Open Link In New Tab" with `postedUrl`, `postedIsHtml` and
        // `newViewActionCode`, plus the requesting view's window.
        postOpenLinkInNewTab,
    };

    struct Input {
        // The action's URL as an absolute string.
        std::string url;
        // The requesting web view's pending context-menu action.
        long contextualMenuAction = noAction;
        NavigationType navigationType = NavigationType::other;
        bool openAllLinksInCurrentTab = false;
        // Whether the requesting controller has a delegate that can take new tabs and windows.
        bool hasDelegate = true;
        bool hasLastCauseUIElement = false;
        bool requestingViewInWindow = true;
    };

    struct Decision {
        Outcome outcome = Outcome::refuse;
        // The page that shows an image given as a data URL; it loads as HTML without a base URL.
        std::optional<std::string> imagePage;
        // The requesting controller forgets the element that caused the request: at once, or (on a
        // refusal) half a second later.
        bool clearLastCauseUIElement = false;
        bool resetLastCauseUIElementLater = false;
        // The requesting web view's action code goes back to -1.
        bool resetActionCode = false;
        // The action code a new view starts with, or that the posted broadcast carries.
        long newViewActionCode = noAction;
        std::string postedUrl;
        bool postedIsHtml = false;

        bool operator==(const Decision&) const = default;
    };

    static Decision decide(const Input& input);

    // The image page for a data URL of an image: a centred picture 95 per cent of the page wide,
    // titled "Display - <subtype>". Both insertions are escaped, because the page's own text must
    // never become markup in a view that carries the application's script handlers.
    static std::string imagePageHtml(const std::string& title, const std::string& dataUrl);

    // The bytes of a PDF file to open in a new tab: none unless the file is readable, holds at least
    // four bytes and begins with "%PDF".
    static std::optional<std::string> readPdfFile(const std::string& path);

private:
    struct DataUrlPage {
        bool refused = false;
        std::optional<std::string> imagePage;
    };
    static DataUrlPage readDataUrl(const std::string& url);
};
