#include "logic/shell/KVLaunchHandOver.h"

#include <glib.h>
#include <gtest/gtest.h>

// What a launch passes to the running instance: addresses as they are, file names as file
// addresses (relative ones against the launch's own folder, which the instance does not share),
// and no hand-over at all when an option needs the toolkit's own command-line handling.
TEST(KVLaunchHandOver, ArgumentsBecomeTheAddressesTheRunningInstanceOpensOrNoHandOverForAnOption)
{
    char* folder = g_get_current_dir();
    std::string here = std::string("file://") + folder;
    g_free(folder);
    using Request = KVLaunchHandOver::Request;
    struct Row {
        const char* name;
        std::vector<std::string> arguments;
        const char* startupId;
        std::optional<Request> expected;
    };
    const Row rows[] = {
        { "no arguments: the reopen event", {}, nullptr, Request {} },
        { "an address stays as it is", { "http://127.0.0.1:8080/page?a=1#top" }, nullptr, Request { { "http://127.0.0.1:8080/page?a=1#top" }, {} } },
        { "two addresses in their order", { "https://example.org/b", "mailto:someone@example.org" }, nullptr,
          Request { { "https://example.org/b", "mailto:someone@example.org" }, {} } },
        { "an absolute file name", { "/tmp/some page.html" }, nullptr, Request { { "file:///tmp/some%20page.html" }, {} } },
        { "a relative file name is read against this launch's folder", { "page.html" }, nullptr,
          Request { { here + "/page.html" }, {} } },
        { "the startup id travels along", { "https://example.org/" }, "launcher-42_TIME1234",
          Request { { "https://example.org/" }, "launcher-42_TIME1234" } },
        { "an empty startup id is none", {}, "", Request {} },
        { "a startup id that is not UTF-8 is dropped, as the toolkit drops it", {}, "bad\xff", Request {} },
        { "a toolkit option: no hand-over", { "--gapplication-service" }, nullptr, std::nullopt },
        { "an option after an address: no hand-over", { "https://example.org/", "--help" }, nullptr, std::nullopt },
        { "a lone dash: no hand-over", { "-" }, nullptr, std::nullopt },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto request = KVLaunchHandOver::requestOf(row.arguments, row.startupId);
        ASSERT_EQ(request.has_value(), row.expected.has_value());
        if (request) {
            EXPECT_EQ(request->uris, row.expected->uris);
            EXPECT_EQ(request->startupId, row.expected->startupId);
        }
    }
}

// The running instance answers at the path the toolkit derives from its id; a dash is not allowed
// in an object path.
TEST(KVLaunchHandOver, TheRunningInstanceIsAskedAtThePathItsIdNames)
{
    const std::pair<const char*, const char*> rows[] = {
        { "com.Drevik.Mail", "/com/Drevik/Mail" },
        { "org.example.site-app.Tool-2", "/org/example/site_app/Tool_2" },
        { "a.b", "/a/b" },
    };
    for (const auto& [id, path] : rows)
        EXPECT_EQ(KVLaunchHandOver::objectPathFor(id), path) << id;
}
