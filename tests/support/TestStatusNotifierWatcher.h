#pragma once

#include "TestBusService.h"
#include "logic/base/KVGObjectRef.h"

#include <chrono>
#include <gio/gio.h>
#include <optional>
#include <string>
#include <vector>

// The desktop's tray for tests: owns org.kde.StatusNotifierWatcher on the bus at `address` and
// speaks that interface as a panel's watcher does, recording every item that registers; and it
// calls the items back the way a tray host does (clicks, property reads, their dbusmenu).
// Calls wait for their reply while running this thread's main context, so the program under
// test may live in the same process. Gone, it leaves the name free again.
class TestStatusNotifierWatcher {
public:
    struct Item {
        std::string busName;
        std::string objectPath;
    };
    struct Reply {
        KVGVariant value;
        std::string error; // empty when the call succeeded
    };

    explicit TestStatusNotifierWatcher(const std::string& address);
    ~TestStatusNotifierWatcher();
    TestStatusNotifierWatcher(const TestStatusNotifierWatcher&) = delete;
    TestStatusNotifierWatcher& operator=(const TestStatusNotifierWatcher&) = delete;

    const std::vector<Item>& items() const { return m_items; }
    // How often an item said its icon changed (NewIcon).
    int newIcons() const { return m_newIcons; }

    // A method of `interface` at `path` of the item's connection.
    Reply call(const Item& item, const std::string& path, const char* interface, const char* method, GVariant* parameters,
               std::chrono::milliseconds timeout = std::chrono::seconds(20));
    Reply callItem(const Item& item, const char* method, GVariant* parameters);
    // A property of the item (org.kde.StatusNotifierItem), unwrapped.
    Reply itemProperty(const Item& item, const char* property);
    // A method of the item's menu (com.canonical.dbusmenu at the path its Menu property names).
    Reply callMenu(const Item& item, const char* method, GVariant* parameters);

private:
    void called(const std::string& method, GVariant* parameters, GDBusMethodInvocation* invocation);
    GVariant* property(const std::string& name) const;

    std::vector<Item> m_items;
    int m_newIcons = 0;
    guint m_iconSubscription = 0;
    TestBusService m_service;
};
