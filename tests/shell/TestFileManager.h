/*
 * Hands bus method calls from a TestBusService to one recorder, which copies the arguments and
 * sends an empty reply. The methods declared in the introspection text take the same arguments, a
 * list of URIs and a startup id, so a single handler can unpack them all. Tests read the result
 * through calls().
 */
#pragma once

#include "TestBusService.h"

#include <string>
#include <vector>

// A file manager for tests: owns org.freedesktop.FileManager1 on the bus at `address` and speaks
// that interface, recording what it was asked to show. Gone, it leaves the name free again.
class TestFileManager {
public:
    struct Call {
        std::string method;
        std::vector<std::string> uris;
        std::string startupId;
    };

    explicit TestFileManager(const std::string& address)
        : m_service(address, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", introspection,
                    [this](const std::string& method, GVariant* parameters, GDBusMethodInvocation* invocation) {
                        called(method, parameters, invocation);
                    })
    {
    }

    // The callback given to the service captures this, so a copied object would have a callback
    // that still records into the first one.
    TestFileManager(const TestFileManager&) = delete;
    TestFileManager& operator=(const TestFileManager&) = delete;

    const std::vector<Call>& calls() const { return m_calls; }

private:
    static constexpr const char* introspection = R"xml(<node>
  <interface name="org.freedesktop.FileManager1">
    <method name="ShowFolders"><arg type="as" name="URIs" direction="in"/><arg type="s" name="StartupId" direction="in"/></method>
    <method name="ShowItems"><arg type="as" name="URIs" direction="in"/><arg type="s" name="StartupId" direction="in"/></method>
    <method name="ShowItemProperties"><arg type="as" name="URIs" direction="in"/><arg type="s" name="StartupId" direction="in"/></method>
  </interface>
</node>)xml";

    void called(const std::string& method, GVariant* parameters, GDBusMethodInvocation* invocation)
    {
        Call call;
        call.method = method;
        GVariantIter* uris = nullptr;
        const gchar* startupId = nullptr;
        // The iterator is allocated for us and must be freed below. The & in the format makes
        // startupId point into parameters, so it is copied into the call before this method
        // returns.
        g_variant_get(parameters, "(as&s)", &uris, &startupId);
        const gchar* uri = nullptr;
        while (g_variant_iter_next(uris, "&s", &uri))
            call.uris.push_back(uri);
        g_variant_iter_free(uris);
        call.startupId = startupId;
        m_calls.push_back(call);
        // These methods have no out arguments, so a null value makes an empty reply. The call is
        // already recorded when the reply goes out.
        g_dbus_method_invocation_return_value(invocation, nullptr);
    }

    // Declared before the service so that it is built first and destroyed last: the callback
    // writes into this vector.
    std::vector<Call> m_calls;
    TestBusService m_service;
};
