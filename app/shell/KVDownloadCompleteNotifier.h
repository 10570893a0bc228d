#pragma once

#include "logic/base/KVNotificationCenter.h"

#include <set>
#include <string>

// Tells the desktop when a download has finished ("report.pdf — Download complete"); clicking the
// notification shows the file in the file manager. One per application, alive while it runs.
class KVDownloadCompleteNotifier {
public:
    // The application action the notification's click runs, with the file's path as target.
    static constexpr const char* revealActionName = "reveal-download";

    KVDownloadCompleteNotifier();
    ~KVDownloadCompleteNotifier();
    KVDownloadCompleteNotifier(const KVDownloadCompleteNotifier&) = delete;
    KVDownloadCompleteNotifier& operator=(const KVDownloadCompleteNotifier&) = delete;

    static std::string title(const std::string& fileName);

private:
    void notifyDownloadComplete(const std::string& fileName, const std::string& path);
    void revealDownload(const std::string& path) const;

    // The action sits on the session bus where any program of the user may call it; it shows
    // only files this run told the user about.
    std::set<std::string> m_notifiedPaths;
    KVNotificationCenter::Observation m_observation;
};
