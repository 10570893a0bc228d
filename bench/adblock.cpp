// Ad blocking costs: the time the engine takes to compile a 20,000-rule list (beside compiling the
// application's own small list, in the same run), and the load time of a page with 200
// sub-resources in a web view with the compiled list installed and in one without it, in turn.
// Then the real list: Debian's EasyList, converted here to the engine's format (the rules the
// format cannot say are counted and skipped). The target for every list: with the list compiled,
// blocking adds at most 5 % to the page-load time.
//
// The page's sub-resources match none of the rules, so both views load the same bytes and the
// difference is the cost of checking every request against the list. Each image sits in an element
// with an id and classes of its own, as on a real page, so page-by-page hiding has ids and classes
// to look up; one probe element per list carries a class the list hides on every page, and each
// round checks that it was hidden with the list and shown without. Two shapes of list are
// measured: site-specific element hiding matched on the page's address, as converted lists write
// it, and the same rules written with "if-domain" conditions, which the engine cannot set aside
// for pages of other sites and must weigh for every request.
//
// Every list is measured as the application installs a downloaded copy: its every-page hiding by id
// or class taken out of the compiled list and applied page by page by the application's web-process
// extension, which both views load. EasyList is also measured compiled whole, as the engine alone
// would take it, for comparison.
//
// Page loads are noisy on a shared machine: each list is measured over several rounds, the lists
// in turn, each round in fresh web processes; the figures are medians, with the load average.

#include "TestHttpServer.h"
#include "TestTemporaryHome.h"
#include "TestWait.h"
#include "easylist/EasyListConverter.h"
#include "engine/browsing/KVContentBlocker.h"
#include "page/TestPageView.h"
#include "logic/base/KVGObjectRef.h"
#include "logic/base/KVSignalConnection.h"
#include "logic/browsing/KVPageHiding.h"
#include "logic/browsing/KVWebProcessMessages.h"
#include "logic/stores/KVAtomicFile.h"
#include "logic/stores/KVBundle.h"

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
constexpr int rounds = 5;
constexpr int pairsPerRound = 10;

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
    WebKitWebView* view() const { return m_view.get(); }

    // Whether the element of `id` is hidden in the page shown; none when that cannot be told.
    std::optional<bool> hidden(const std::string& id)
    {
        auto answer = TestPageView::evaluateIn(m_view.get(), "getComputedStyle(document.getElementById('" + id + "')).display === 'none'");
        if (!answer || !answer->is_boolean())
            return std::nullopt;
        return answer->get<bool>();
    }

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

// The site with the 200-image page, and a probe element for each class in `probeClasses`
// ("probe-0", …).
class BenchSite {
public:
    explicit BenchSite(const std::vector<std::string>& probeClasses)
    {
        m_page = "<!DOCTYPE html><html><head><title>bench</title></head><body class=\"gallery page\">";
        for (size_t i = 0; i < probeClasses.size(); ++i)
            m_page += "<div id=\"probe-" + std::to_string(i) + "\" class=\"" + probeClasses[i] + "\">probe</div>";
        for (int i = 0; i < subresources; ++i) {
            std::string path = "/images/photo-" + std::to_string(i) + ".png";
            const std::string n = std::to_string(i);
            m_page += "<div class=\"tile tile-" + n + (i % 2 ? " odd" : " even") + "\" id=\"tile-" + n + "\"><img width=8 height=8 src=\"" + path + "\"></div>";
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

std::string loadAverage()
{
    auto text = KVAtomicFile::read("/proc/loadavg");
    if (!text)
        return "unknown";
    std::string value = *text;
    // The first three figures: the last 1, 5 and 15 minutes.
    size_t end = 0;
    for (int field = 0; field < 3 && end != std::string::npos; ++field)
        end = value.find(' ', end + (field ? 1 : 0));
    return value.substr(0, end);
}

// One list under measure: its compiled filter and element-hiding table, and the loads of its rounds.
struct Shape {
    std::string name;
    double targetPercent = 5;
    Compiled compiled;
    std::string table;
    // A class the list hides on every page, and its probe element's id.
    std::string probeClass;
    std::string probeId;
    bool probeHiddenEachRound = true;
    std::vector<double> off, on, ratios;
    std::vector<double> roundCosts;
    bool complete = true;
};

// Loads the page `pairs` times in each of two views of one web context, one with the list
// installed and one without, alternating which goes first, so both see the same machine load and
// neither pays for installing the list. The first pair starts each view's web process and is not
// counted. False when a load did not finish.
bool measureRound(Shape& shape, BenchSite& site, int pairs)
{
    KVGObjectRef<WebKitWebContext> context = KVGObjectRef<WebKitWebContext>::adopt(webkit_web_context_new_ephemeral());
    g_signal_connect(context.get(), "initialize-web-extensions", G_CALLBACK(+[](WebKitWebContext* context, gpointer) {
        webkit_web_context_set_web_extensions_directory(context, KVBundle::mainBundle().webExtensionsPath().c_str());
        webkit_web_context_set_web_extensions_initialization_user_data(context, g_variant_new_string("{}"));
    }), nullptr);
    LoadTimer without(context.get());
    LoadTimer with(context.get());
    webkit_user_content_manager_add_filter(with.contentManager(), shape.compiled.filter.get());
    webkit_web_view_send_message_to_page(with.view(), webkit_user_message_new(KVWebProcessMessages::pageHidingTable, g_variant_new_string(shape.table.c_str())),
                                         nullptr, nullptr, nullptr);

    size_t imagesBefore = site.imageRequests();
    std::vector<double> off, on;
    for (int pair = -1; pair < pairs; ++pair) {
        std::optional<double> unblocked, blocked;
        if (pair % 2 == 0) {
            unblocked = without.load(site.url());
            blocked = with.load(site.url());
        } else {
            blocked = with.load(site.url());
            unblocked = without.load(site.url());
        }
        if (!unblocked || !blocked) {
            std::printf("  %s: a page load did not finish; no figures\n", shape.name.c_str());
            return false;
        }
        if (pair < 0)
            continue;
        off.push_back(*unblocked);
        on.push_back(*blocked);
        shape.ratios.push_back(*blocked / *unblocked);
    }
    if (site.imageRequests() - imagesBefore != static_cast<size_t>(2 * (pairs + 1)))
        shape.complete = false;
    if (!shape.probeId.empty() && (with.hidden(shape.probeId) != true || without.hidden(shape.probeId) != false))
        shape.probeHiddenEachRound = false;
    double cost = (quantile(on, 0.5) / quantile(off, 0.5) - 1) * 100;
    shape.roundCosts.push_back(cost);
    std::printf("  round %zu %-30s off %6.1f ms   on %6.1f ms   %+6.1f %%   load average %s\n", shape.roundCosts.size(),
                shape.name.c_str(), quantile(off, 0.5), quantile(on, 0.5), cost, loadAverage().c_str());
    shape.off.insert(shape.off.end(), off.begin(), off.end());
    shape.on.insert(shape.on.end(), on.begin(), on.end());
    return true;
}

void report(const Shape& shape)
{
    double offMedian = quantile(shape.off, 0.5);
    double onMedian = quantile(shape.on, 0.5);
    double cost = (onMedian / offMedian - 1) * 100;
    double pairCost = (quantile(shape.ratios, 0.5) - 1) * 100;
    std::vector<double> rounds = shape.roundCosts;
    std::printf("%s\n  page     %d sub-resources, median of %zu loads each: blocking off %6.1f ms   blocking on %6.1f ms   %+.1f %%"
                "   target <= +%.0f %%: %s%s\n",
                shape.name.c_str(), subresources, shape.off.size(), offMedian, onMedian, cost, shape.targetPercent,
                cost <= shape.targetPercent ? "met" : "MISSED", shape.complete ? "" : "   (some loads skipped images: not comparable)");
    if (!shape.probeId.empty())
        std::printf("           %s hidden with the list and shown without it: %s\n", shape.probeClass.c_str(),
                    shape.probeHiddenEachRound ? "yes, every round" : "NO: the list did not hide on this page");
    std::printf("           median of the %zu pairs' own ratios %+.1f %%; rounds from %+.1f to %+.1f %%; middle half: off %.1f to %.1f ms,"
                " on %.1f to %.1f ms\n",
                shape.ratios.size(), pairCost, *std::min_element(rounds.begin(), rounds.end()),
                *std::max_element(rounds.begin(), rounds.end()), quantile(shape.off, 0.25), quantile(shape.off, 0.75),
                quantile(shape.on, 0.25), quantile(shape.on, 0.75));
}

enum class Installed { asTheApplicationDoes, whole };

// Compiles the list (as the application does, or whole) and prints the figures; none when the
// engine refused it.
std::optional<Shape> compileShape(const std::string& name, const std::string& list, size_t ruleCount, double targetPercent,
                                  double referenceMilliseconds, WebKitUserContentFilterStore* store, Installed installed,
                                  const std::string& tableFolder)
{
    std::string identifier = std::string(KVContentBlocker::contentBlockingRulesIdentifier) + "." + std::to_string(std::hash<std::string> {}(name));
    std::string engineRules = list;
    Shape shape;
    double splitting = 0;
    size_t taken = 0;
    if (installed == Installed::asTheApplicationDoes) {
        auto start = Clock::now();
        auto split = KVPageHiding::split(list);
        splitting = milliseconds(Clock::now() - start);
        if (!split) {
            std::printf("%s: the list could not be read; no figures\n", name.c_str());
            return std::nullopt;
        }
        shape.table = tableFolder + "/" + std::to_string(std::hash<std::string> {}(name));
        if (!KVAtomicFile::write(shape.table, split->table)) {
            std::printf("%s: the element-hiding table could not be written; no figures\n", name.c_str());
            return std::nullopt;
        }
        engineRules = std::move(split->engineRules);
        taken = split->taken;
        // A plain class selector of the table probes the hiding.
        for (size_t start = 0; start < split->table.size() && shape.probeClass.empty();) {
            size_t end = split->table.find('\n', start);
            std::string line = split->table.substr(start, end - start);
            start = end + 1;
            size_t tab = line.find('\t');
            std::string key = line.substr(0, tab);
            if (key.size() > 1 && key[0] == '.' && line.substr(tab + 1) == key
                && key.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-_", 1) == std::string::npos)
                shape.probeClass = key.substr(1);
        }
    }
    auto compiled = compile(store, identifier, engineRules);
    if (!compiled) {
        std::printf("%s: compiling failed; no figures\n", name.c_str());
        return std::nullopt;
    }
    std::printf("%s\n  compile  %zu rules (%.1f MiB): %8.1f ms   reference, the application's own list: %6.1f ms   (x%.0f)\n",
                name.c_str(), ruleCount, list.size() / (1024.0 * 1024.0), compiled->milliseconds, referenceMilliseconds,
                compiled->milliseconds / referenceMilliseconds);
    if (installed == Installed::asTheApplicationDoes)
        std::printf("           %zu every-page hiding selectors by id or class taken out for page-by-page hiding first, in %.1f ms\n", taken,
                    splitting);
    shape.name = name;
    shape.targetPercent = targetPercent;
    shape.compiled = std::move(*compiled);
    return shape;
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

// The real list, converted here, as the application installs it and compiled whole; none when it is
// not installed or did not compile.
std::vector<Shape> easyListShapes(double referenceMilliseconds, WebKitUserContentFilterStore* store, const std::string& tableFolder, bool& failed)
{
    auto path = easyListPath();
    if (!path) {
        std::printf("EasyList\n  not found: install webext-ublock-origin-firefox (Debian) or set SITEWRAP_EASYLIST; no figures\n");
        return {};
    }
    auto text = KVAtomicFile::read(*path);
    if (!text) {
        std::printf("EasyList\n  %s could not be read; no figures\n", path->c_str());
        failed = true;
        return {};
    }
    auto start = Clock::now();
    auto converted = EasyListConverter::convert(*text);
    double converting = milliseconds(Clock::now() - start);
    std::printf("EasyList (%s)\n  converted %zu rules in %.1f ms; %zu comments; %zu lines skipped:\n", path->c_str(), converted.rules,
                converting, converted.comments, converted.skippedTotal());
    for (const auto& [reason, count] : converted.skipped)
        std::printf("    %6zu  %s\n", count, reason.c_str());
    std::vector<Shape> shapes;
    for (auto [name, installed] : { std::pair { "EasyList", Installed::asTheApplicationDoes }, std::pair { "EasyList compiled whole", Installed::whole } }) {
        if (auto shape = compileShape(name, converted.json, converted.rules, 5, referenceMilliseconds, store, installed, tableFolder))
            shapes.push_back(std::move(*shape));
        else
            failed = true;
    }
    // The engine hides the same class when it takes the list whole.
    if (shapes.size() == 2)
        shapes[1].probeClass = shapes[0].probeClass;
    return shapes;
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
    std::printf("load average at the start: %s\n", loadAverage().c_str());

    std::vector<Shape> shapes;
    bool failed = false;
    for (auto [name, hiding] : { std::pair { "site hiding by page address", SiteHiding::byAddress },
                                 std::pair { "site hiding by if-domain", SiteHiding::byIfDomain } }) {
        if (auto shape = compileShape(name, generatedList(hiding), generatedRules, 5, reference->milliseconds, store.get(),
                                      Installed::asTheApplicationDoes, home.path()))
            shapes.push_back(std::move(*shape));
        else
            failed = true;
    }
    for (auto& shape : easyListShapes(reference->milliseconds, store.get(), home.path(), failed))
        shapes.push_back(std::move(shape));

    // Every list is measured in each round, in turn, so a machine whose load changes over the
    // minutes of the run weighs on each list alike.
    std::vector<std::string> probeClasses;
    for (auto& shape : shapes) {
        if (shape.probeClass.empty())
            continue;
        shape.probeId = "probe-" + std::to_string(probeClasses.size());
        probeClasses.push_back(shape.probeClass);
    }
    BenchSite site(probeClasses);
    std::printf("\npage loads: %d rounds of %d pairs (blocking off and on, in alternating order) per list\n", rounds, pairsPerRound);
    for (int round = 0; round < rounds; ++round)
        for (auto& shape : shapes)
            failed = !measureRound(shape, site, pairsPerRound) || failed;
    std::printf("\n");
    for (const auto& shape : shapes)
        if (!shape.off.empty())
            report(shape);
    std::printf("load average at the end: %s\n", loadAverage().c_str());
    return failed ? 1 : 0;
}
