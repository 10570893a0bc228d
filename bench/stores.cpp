// Load and save times of large history and bookmark stores, beside the time the same bytes take
// to read and to write atomically without any JSON work, measured in the same run. With a display
// (xvfb-run -a build/bin/bench_stores), also what a browser window's start costs with 50,000
// history entries beside an empty history, and what opening its history menu then costs.

#include "logic/stores/KVAtomicFile.h"
#include "logic/stores/KVBookmarksManager.h"
#include "logic/stores/KVHistoryManager.h"
#include "shell/AppDelegate.h"
#include "shell/KVMainWindowController.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <glibmm/main.h>
#include <gtk/gtk.h>
#include <gtkmm/application.h>
#include <gtkmm/main.h>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int rounds = 7;

double medianMilliseconds(const std::function<void()>& work)
{
    std::vector<double> times;
    for (int round = 0; round < rounds; ++round) {
        auto start = Clock::now();
        work();
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

template<class Store>
void measure(const char* name, const std::string& path, double targetMilliseconds)
{
    std::string bytes = *KVAtomicFile::read(path);
    double load = medianMilliseconds([&] { KVManager::create<Store>(path); });
    auto store = KVManager::create<Store>(path);
    double save = medianMilliseconds([&] { store->save(); });
    double rawRead = medianMilliseconds([&] { KVAtomicFile::read(path); });
    double rawWrite = medianMilliseconds([&] { KVAtomicFile::write(path, bytes); });

    std::printf("%-10s %8.1f KiB  load %7.2f ms (raw read %6.2f ms, x%.1f)  save %7.2f ms (raw write %6.2f ms, x%.1f)",
                name, bytes.size() / 1024.0, load, rawRead, load / rawRead, save, rawWrite, save / rawWrite);
    if (targetMilliseconds > 0)
        std::printf("  target < %.0f ms: %s", targetMilliseconds, load < targetMilliseconds && save < targetMilliseconds ? "met" : "MISSED");
    std::printf("\n");
}

// What a background save of the large history costs the thread that browses: the call itself,
// and a visit recorded every millisecond while the worker serialises and writes (a visit waits while
// the values are serialised under the store's lock), beside a visit with no save running.
void measureBackgroundSave(const std::string& path)
{
    auto history = KVManager::create<KVHistoryManager>(path);
    int visit = 0;
    auto record = [&] {
        history->addUrlWithNameForDate("https://mail.example.com/new/" + std::to_string(visit), "New " + std::to_string(visit),
                                       "2026-12-18 10:00:00Z T");
        ++visit;
    };
    double alone = medianMilliseconds(record);
    std::vector<double> calls, longestVisits, whole;
    for (int round = 0; round < rounds; ++round) {
        std::atomic<bool> done = false;
        auto start = Clock::now();
        history->saveInBackground();
        calls.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        std::thread waiter([&] {
            history->waitForBackgroundSave();
            done = true;
        });
        double longest = 0;
        // A visit every millisecond, far more often than pages load, to catch the longest wait.
        while (!done) {
            auto before = Clock::now();
            record();
            longest = std::max(longest, std::chrono::duration<double, std::milli>(Clock::now() - before).count());
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        waiter.join();
        whole.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        longestVisits.push_back(longest);
    }
    for (auto* times : { &calls, &longestVisits, &whole })
        std::sort(times->begin(), times->end());
    std::printf("history background save %7.2f ms on the worker: the call returns in %.3f ms; the longest visit during it %.2f ms "
                "(a visit alone %.4f ms)\n",
                whole[whole.size() / 2], calls[calls.size() / 2], longestVisits[longestVisits.size() / 2], alone);
}

void drainEvents()
{
    auto context = Glib::MainContext::get_default();
    while (context->pending())
        context->iteration(false);
}

// A browser window as a new window command makes one: its controller with the menus, toolbar and
// tab controller, its first tab's view, shown, and the toolkit's work for it done.
double windowStartMilliseconds(Gtk::Application& application, AppDelegate& delegate, const KVBrowsingServices& services)
{
    auto start = Clock::now();
    auto controller = std::make_unique<KVMainWindowController>(application, delegate, services);
    controller->createFirstTab();
    controller->window().show();
    drainEvents();
    double elapsed = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    controller->window().hide();
    controller.reset();
    drainEvents();
    return elapsed;
}

void fillSharedHistory(size_t entries)
{
    auto& history = KVHistoryManager::sharedManager();
    history.clearHistory();
    for (size_t index = 0; index < entries; ++index)
        history.addUrlWithNameForDate("https://mail.example.com/message/" + std::to_string(index) + "?folder=inbox",
                                      "Message " + std::to_string(index) + " \u2014 Inbox with a subject long enough to be shortened in a menu",
                                      "2026-12-17 19:" + std::to_string(index % 60) + ":00+01:00 T");
}

// The window start with the shared history empty and with 50,000 entries, in alternating rounds
// so that a warming cache favours neither.
void measureWindowStart(const std::filesystem::path& folder)
{
    // The shared stores find their folders from these once, at first use.
    ::setenv("XDG_DATA_HOME", (folder / "data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (folder / "cache").c_str(), 1);
    int argc = 1;
    char name[] = "bench_stores";
    char* arguments[] = { name, nullptr };
    char** argv = arguments;
    if (!gtk_init_check(&argc, &argv)) {
        std::printf("window start: skipped, no display (run it as xvfb-run -a build/bin/bench_stores)\n");
        return;
    }
    Gtk::Main::init_gtkmm_internals();
    AppDelegate delegate;
    KVBrowsingServices services(KVBrowsingServices::sharedStores());
    services.desktop = KVNavigationPolicy::systemDesktop(nullptr);
    services.contentBlocker = KVWebViewController::sharedRuleList();
    auto application = Gtk::Application::create("com.sitewrap.bench.stores" + std::to_string(::getpid()), Gio::APPLICATION_NON_UNIQUE);
    application->signal_activate().connect([&] {
        application->hold();
        constexpr size_t large = 50000;
        std::vector<double> empty, full, menuOpening;
        // The first window pays for the engine's and the theme's first use; it is not counted.
        fillSharedHistory(0);
        windowStartMilliseconds(*application.get(), delegate, services);
        for (int round = 0; round < rounds; ++round) {
            fillSharedHistory(0);
            empty.push_back(windowStartMilliseconds(*application.get(), delegate, services));
            fillSharedHistory(large);
            full.push_back(windowStartMilliseconds(*application.get(), delegate, services));
            auto controller = std::make_unique<KVMainWindowController>(*application.get(), delegate, services);
            auto start = Clock::now();
            controller->mainMenu().historyMenu().show();
            drainEvents();
            menuOpening.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            controller->mainMenu().historyMenu().hide();
            controller.reset();
            drainEvents();
        }
        for (auto* times : { &empty, &full, &menuOpening })
            std::sort(times->begin(), times->end());
        double emptyMedian = empty[empty.size() / 2], fullMedian = full[full.size() / 2];
        std::printf("window start  empty history %7.2f ms  %zu history entries %7.2f ms  x%.2f  target <= x1.20: %s\n", emptyMedian, large,
                    fullMedian, fullMedian / emptyMedian, fullMedian / emptyMedian <= 1.2 ? "met" : "MISSED");
        std::printf("history menu opening with %zu entries (the %zu latest listed) %7.2f ms\n", large, KVMainMenu::recentHistoryItems,
                    menuOpening[menuOpening.size() / 2]);
        KVHistoryManager::sharedManager().clearHistory();
        application->release();
    });
    application->run(argc, argv);
}

} // namespace

int main()
{
    auto folder = std::filesystem::temp_directory_path() / ("sitewrap-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    std::string historyPath = (folder / "history.json").string();
    std::string bookmarkPath = (folder / "bookmark.json").string();

    {
        auto history = KVManager::create<KVHistoryManager>(historyPath);
        for (int index = 0; index < 50000; ++index)
            history->addUrlWithNameForDate("https://mail.example.com/message/" + std::to_string(index) + "?folder=inbox",
                                           "Message " + std::to_string(index) + " \u2014 Inbox",
                                           "2026-12-17 19:" + std::to_string(index % 60) + ":00+01:00 T");
        history->save();
        auto bookmarks = KVManager::create<KVBookmarksManager>(bookmarkPath);
        for (int index = 0; index < 5000; ++index)
            bookmarks->addBookMarkForUrl("Bookmark " + std::to_string(index), "https://example.com/page/" + std::to_string(index));
        bookmarks->save();
    }

    std::printf("median of %d rounds\n", rounds);
    measure<KVHistoryManager>("history", historyPath, 200);
    measure<KVBookmarksManager>("bookmarks", bookmarkPath, 0);
    measureBackgroundSave(historyPath);
    measureWindowStart(folder);
    std::filesystem::remove_all(folder);
    return 0;
}
