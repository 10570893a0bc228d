// sitewrap-demo-server [--port N]: serves the demo site on 127.0.0.1 until SIGTERM or SIGINT.
// The first line on stdout is the base URL, so that scripts can wait for it and read it.

#include "DemoSite.h"
#include "TestHttpServer.h"

#include <glib-unix.h>
#include <glib.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

namespace {

struct MainLoopUnref {
    void operator()(GMainLoop* loop) const { g_main_loop_unref(loop); }
};

std::optional<uint16_t> parsePort(const char* text)
{
    unsigned value = 0;
    const char* end = text + std::strlen(text);
    const auto [stop, error] = std::from_chars(text, end, value);
    if (error != std::errc() || stop != end || value > 65535)
        return std::nullopt;
    return static_cast<uint16_t>(value);
}

int usage(const char* program)
{
    std::fprintf(stderr, "usage: %s [--port N]\n", program);
    return 2;
}

gboolean quitLoop(gpointer loop)
{
    g_main_loop_quit(static_cast<GMainLoop*>(loop));
    return G_SOURCE_REMOVE;
}

} // namespace

int main(int argc, char** argv)
{
    uint16_t port = 0;
    for (int index = 1; index < argc; ++index) {
        const std::string argument = argv[index];
        std::optional<uint16_t> parsed;
        if (argument == "--port" && index + 1 < argc)
            parsed = parsePort(argv[++index]);
        else if (argument.rfind("--port=", 0) == 0)
            parsed = parsePort(argument.c_str() + 7);
        if (!parsed)
            return usage(argv[0]);
        port = *parsed;
    }

    std::unique_ptr<GMainLoop, MainLoopUnref> loop(g_main_loop_new(nullptr, FALSE));
    // Installed before the server starts, so a signal sent as soon as the URL shows is not lost.
    g_unix_signal_add(SIGTERM, quitLoop, loop.get());
    g_unix_signal_add(SIGINT, quitLoop, loop.get());

    std::optional<TestHttpServer> server;
    try {
        server.emplace(demoSiteRoot(), port);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    registerDemoHandlers(*server);

    std::printf("%s\n", server->url("/").c_str());
    std::fflush(stdout);

    g_main_loop_run(loop.get());
    server.reset();
    return 0;
}
