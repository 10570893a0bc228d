// Ad blocking costs: the time the engine takes to compile a 20,000-rule list (beside compiling the
// application's own small list, in the same run), and the load time of a page with 200
// sub-resources in a web view with the compiled list installed and in one without it, in turn.
// The target: with the list compiled, blocking adds at most 10 % to the page-load time.
// Then the real list: Debian's EasyList, converted here to the engine's format (the rules the
// format cannot say are counted and skipped), against the target of +5 %.
//
// The page's sub-resources match none of the rules, so both views load the same bytes and the
// difference is the cost of checking every request against the list. Two shapes of list are
// measured: site-specific element hiding matched on the page's address, as converted lists write
// it, and the same rules written with "if-domain" conditions, which the engine cannot set aside
// for pages of other sites and must weigh for every request.

#include "TestHttpServer.h"
#include "TestTemporaryHome.h"
#include "TestWait.h"
#include "easylist/EasyListConverter.h"
#include "engine/browsing/KVContentBlocker.h"
#include "logic/base/KVGObjectRef.h"
#include "logic/base/KVSignalConnection.h"
#include "logic/stores/KVAtomicFile.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <gtk/gtk.h>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>
#include <webkit2/webkit2.h>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int generatedRules = 20000;
constexpr int subresources = 200;
constexpr int rounds = 25;

using Filter = KVOwned<WebKitUserContentFilter, webkit_user_content_filter_unref>;

double milliseconds(Clock::duration duration)
{
    return std::chrono::duration<double, std::milli>(duration).count();
}

double quantile(std::vector<double> values, double q)
{
    std::sort(values.begin(), values.end());
    return values[static_cast<size_t>(q * (values.size() - 1) + 0.5)];
}

enum class SiteHiding { byAddress, byIfDomain };

// A list shaped like the converted EasyList: blocks of third-party ad hosts (40 %) and of ad
// paths (25 %), element hiding for single sites (20 %) and generic element hiding (15 %).
std::string generatedList(SiteHiding siteHiding)
{
    nlohmann::json rules = nlohmann::json::array();
    for (int i = 0; i < generatedRules; ++i) {
        const std::string n = std::to_string(i);
        int kind = i % 20;
        if (kind < 8) {
            rules.push_back({ { "trigger", { { "url-filter", "^https?://([^/]+\\.)?adhost" + n + "\\.example[:/]" },
                                             { "load-type", { "third-party" } } } },
                              { "action", { { "type", "block" } } } });
        } else if (kind < 13) {
            rules.push_back({ { "trigger", { { "url-filter", "/banner-" + n + "/" }, { "resource-type", { "image", "script" } } } },
                              { "action", { { "type", "block" } } } });
        } else if (kind < 17) {
            nlohmann::json trigger = siteHiding == SiteHiding::byAddress
                ? nlohmann::json { { "url-filter", "^https?://([^/:]*\\.)?site" + n + "\\.example[/:]" } }
                : nlohmann::json { { "url-filter", ".*" }, { "if-domain", { "*site" + n + ".example" } } };
            rules.push_back({ { "trigger", trigger }, { "action", { { "type", "css-display-none" }, { "selector", "#promo-" + n } } } });
        } else {
            rules.push_back({ { "trigger", { { "url-filter", ".*" } } },
                              { "action", { { "type", "css-display-none" }, { "selector", ".ad-unit-" + n } } } });
        }
    }
    return rules.dump();
}

struct Compiled {
    double milliseconds = 0;
    Filter filter;
};

// Compiles `rules` under `identifier`; none when the engine refused them.
std::optional<Compiled> compile(WebKitUserContentFilterStore* store, const std::string& identifier, const std::string& rules)
{
    struct Answer {
        bool done = false;
        WebKitUserContentFilter* filter = nullptr;
    } answer;
    KVGBytes bytes(g_bytes_new(rules.data(), rules.size()));
    auto start = Clock::now();
    webkit_user_content_filter_store_save(
        store, identifier.c_str(), bytes.get(), nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto* answer = static_cast<Answer*>(data);
            KVGError error;
            answer->filter = webkit_user_content_filter_store_save_finish(WEBKIT_USER_CONTENT_FILTER_STORE(source), result, error.out());
            if (error)
                std::fprintf(stderr, "compile failed: %s\n", error->message);
            answer->done = true;
        },
        &answer);
    if (!testWaitUntilIterating([&] { return answer.done; }, 300s) || !answer.filter)
        return std::nullopt;
    return Compiled { milliseconds(Clock::now() - start), Filter(answer.filter) };
}

// A web view in a window of its own, timing loads to their end.
class LoadTimer {
public:
    explicit LoadTimer(WebKitWebContext* context)
        : m_view(KVGObjectRef<WebKitWebView>::adopt(WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(context))))
        , m_window(gtk_offscreen_window_new())
    {
        gtk_window_set_default_size(GTK_WINDOW(m_window), 800, 600);
        gtk_container_add(GTK_CONTAINER(m_window), GTK_WIDGET(m_view.get()));
        gtk_widget_show_all(m_window);
        m_loadConnection = KVSignalConnection(m_view.get(), "load-changed", G_CALLBACK(loadChanged), this);
    }
    ~LoadTimer()
    {
        m_loadConnection.disconnect();
        gtk_widget_destroy(m_window);
    }

    WebKitUserContentManager* contentManager() const { return webkit_web_view_get_user_content_manager(m_view.get()); }

    std::optional<double> load(const std::string& url)
    {
        int before = m_finished;
        auto start = Clock::now();
        webkit_web_view_load_uri(m_view.get(), url.c_str());
        if (!testWaitUntilIterating([&] { return m_finished > before; }, 60s))
            return std::nullopt;
        return milliseconds(Clock::now() - start);
    }

private:
    static void loadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data)
    {
        if (event == WEBKIT_LOAD_FINISHED)
            ++static_cast<LoadTimer*>(data)->m_finished;
    }

    KVGObjectRef<WebKitWebView> m_view;
    KVSignalConnection m_loadConnection;
    GtkWidget* m_window;
    int m_finished = 0;
};

// The site with the 200-image page.
class BenchSite {
public:
    BenchSite()
    {
        m_page = "<!DOCTYPE html><html><head><title>bench</title></head><body>";
        for (int i = 0; i < subresources; ++i) {
            std::string path = "/images/photo-" + std::to_string(i) + ".png";
            m_page += "<img width=8 height=8 src=\"" + path + "\">";
            m_server.handle(path, [](const TestHttpRequest&) {
                return TestHttpResponse { .contentType = "image/png", .headers = { { "Cache-Control", "no-store" } },
                                          .body = std::string(512, 'x') };
            });
        }
        m_page += "</body></html>";
        m_server.handle("/page.html", [this](const TestHttpRequest&) {
            return TestHttpResponse { .headers = { { "Cache-Control", "no-store" } }, .body = m_page };
        });
    }

    std::string url() const { return m_server.url("/page.html"); }
    size_t imageRequests() const { return m_server.requestCount("/images/photo-0.png"); }

private:
    std::string m_page;
    TestHttpServer m_server;
};

// Compiles the list, then loads the page in turn with and without it; false when something failed.
bool measure(const char* shape, const std::string& list, size_t ruleCount, double targetPercent, double referenceMilliseconds,
             WebKitUserContentFilterStore* store, BenchSite& site)
{
    auto compiled = compile(store, std::string(KVContentBlocker::contentBlockingRulesIdentifier) + shape, list);
    if (!compiled) {
        std::printf("%s: compiling failed; no figures\n", shape);
        return false;
    }
    std::printf("%s\n  compile  %zu rules (%.1f MiB): %8.1f ms   reference, the application's own list: %6.1f ms   (x%.0f)\n", shape,
                ruleCount, list.size() / (1024.0 * 1024.0), compiled->milliseconds, referenceMilliseconds,
                compiled->milliseconds / referenceMilliseconds);

    // One web context, one view with the list installed once and one without, loading in turn,
    // so neither pays for installing the list and both see the same machine load.
    KVGObjectRef<WebKitWebContext> context = KVGObjectRef<WebKitWebContext>::adopt(webkit_web_context_new_ephemeral());
    LoadTimer without(context.get());
    LoadTimer with(context.get());
    webkit_user_content_manager_add_filter(with.contentManager(), compiled->filter.get());

    size_t imagesBefore = site.imageRequests();
    std::vector<double> off, on;
    // The first load of each view is not measured: it starts the view's web process. The order
    // alternates, so a machine that slows down or speeds up weighs on both sides alike.
    for (int round = -1; round < rounds; ++round) {
        std::optional<double> unblocked, blocked;
        if (round % 2 == 0) {
            unblocked = without.load(site.url());
            blocked = with.load(site.url());
        } else {
            blocked = with.load(site.url());
            unblocked = without.load(site.url());
        }
        if (!unblocked || !blocked) {
            std::printf("  a page load did not finish; no figures\n");
            return false;
        }
        if (round >= 0) {
            off.push_back(*unblocked);
            on.push_back(*blocked);
        }
    }

    double offMedian = quantile(off, 0.5);
    double onMedian = quantile(on, 0.5);
    double cost = (onMedian / offMedian - 1) * 100;
    bool complete = site.imageRequests() - imagesBefore == static_cast<size_t>(2 * (rounds + 1));
    std::printf("  page     %d sub-resources, median of %d loads: blocking off %6.1f ms   blocking on %6.1f ms   (x%.3f, %+.1f %%)"
                "   target <= +%.0f %%: %s%s\n",
                subresources, rounds, offMedian, onMedian, onMedian / offMedian, cost, targetPercent, cost <= targetPercent ? "met" : "MISSED",
                complete ? "" : "   (some loads skipped images: not comparable)");
    std::printf("           middle half of the loads: off %.1f to %.1f ms, on %.1f to %.1f ms\n", quantile(off, 0.25),
                quantile(off, 0.75), quantile(on, 0.25), quantile(on, 0.75));
    return true;
}

// Debian ships EasyList with uBlock Origin; SITEWRAP_EASYLIST names another copy.
std::optional<std::string> easyListPath()
{
    std::vector<std::string> candidates;
    if (const char* chosen = g_getenv("SITEWRAP_EASYLIST"))
        candidates.push_back(chosen);
    candidates.push_back("/usr/share/mozilla/extensions/{ec8030f7-c20a-464f-9b0e-13a3a9e97384}/uBlock0@raymondhill.net/assets/"
                         "thirdparties/easylist/easylist.txt");
    candidates.push_back("/usr/share/webext/ublock-origin/assets/thirdparties/easylist/easylist.txt");
    candidates.push_back("/usr/share/chromium/extensions/ublock-origin/assets/thirdparties/easylist/easylist.txt");
    for (const auto& path : candidates)
        if (g_file_test(path.c_str(), G_FILE_TEST_IS_REGULAR))
            return path;
    return std::nullopt;
}

// The real list, converted here; a list this size may add at most 5 % to a page's load.
bool measureEasyList(double referenceMilliseconds, WebKitUserContentFilterStore* store, BenchSite& site)
{
    auto path = easyListPath();
    if (!path) {
        std::printf("EasyList\n  not found: install webext-ublock-origin-firefox (Debian) or set SITEWRAP_EASYLIST; no figures\n");
        return true;
    }
    auto text = KVAtomicFile::read(*path);
    if (!text) {
        std::printf("EasyList\n  %s could not be read; no figures\n", path->c_str());
        return false;
    }
    auto start = Clock::now();
    auto converted = EasyListConverter::convert(*text);
    double converting = milliseconds(Clock::now() - start);
    std::printf("EasyList (%s)\n  converted %zu rules in %.1f ms; %zu comments; %zu lines skipped:\n", path->c_str(), converted.rules,
                converting, converted.comments, converted.skippedTotal());
    for (const auto& [reason, count] : converted.skipped)
        std::printf("    %6zu  %s\n", count, reason.c_str());
    return measure("EasyList", converted.json, converted.rules, 5, referenceMilliseconds, store, site);
}

} // namespace

int main(int argc, char* argv[])
{
    if (!gtk_init_check(&argc, &argv)) {
        std::printf("bench_adblock needs a display for its web views and found none: run it as\n"
                    "  xvfb-run -a bench_adblock\n");
        return 1;
    }

    TestTemporaryHome home;
    auto store = KVGObjectRef<WebKitUserContentFilterStore>::adopt(webkit_user_content_filter_store_new((home.path() + "/store").c_str()));
    auto ownRules = KVContentBlocker::fallbackRulesString();
    if (!ownRules) {
        std::printf("the application's own rules.json is missing; no figures\n");
        return 1;
    }
    auto reference = compile(store.get(), "Reference", *ownRules);
    if (!reference) {
        std::printf("the application's own rules.json does not compile; no figures\n");
        return 1;
    }

    BenchSite site;
    bool measured = measure("site hiding by page address", generatedList(SiteHiding::byAddress), generatedRules, 10,
                            reference->milliseconds, store.get(), site);
    measured = measure("site hiding by if-domain", generatedList(SiteHiding::byIfDomain), generatedRules, 10, reference->milliseconds,
                       store.get(), site)
        && measured;
    measured = measureEasyList(reference->milliseconds, store.get(), site) && measured;
    return measured ? 0 : 1;
}
