// Load and save times of large history and bookmark stores, beside the time the same bytes take
// to read and to write atomically without any JSON work, measured in the same run.

#include "stores/KVAtomicFile.h"
#include "stores/KVBookmarksManager.h"
#include "stores/KVHistoryManager.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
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
    std::filesystem::remove_all(folder);
    return 0;
}
