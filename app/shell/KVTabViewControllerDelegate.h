#pragma once

#include <memory>
#include <optional>
#include <string>

class KVWebViewController;

// What a window's tab controller tells its window controller. Every operation is optional.
class KVTabViewControllerDelegate {
public:
    virtual ~KVTabViewControllerDelegate() = default;

    virtual void needChangeUrl(const std::optional<std::string>& /*url*/) { }
    virtual void changeSecureStatus(bool /*secure*/) { }
    virtual void changeLoadStatus(bool /*loading*/) { }
    // Open this controller in a window of its own; the window takes it over.
    virtual void needCreateWindowForController(std::unique_ptr<KVWebViewController> /*controller*/) { }
    virtual void newTabWasCreated() { }
    // A tab opened or closed, or a tab's page changed its address.
    virtual void tabsChanged() { }
    virtual void editUrl() { }
    virtual void setToolbarVisible(bool /*visible*/) { }
    // A window opened only for a page that went to another application closes again.
    virtual void closeWindowAfterSendingOut() { }
};
