#pragma once

#include "engine/browsing/KVBrowsingServices.h"
#include "engine/downloads/KVDownloadOrigins.h"

#include <functional>
#include <memory>
#include <string>

class KVDownloadQueue;
class KVUserQuestions;

// The composition root: the application's start-up creates the shared instances here, each after
// the ones it uses, and keeps what the windows hand down to the objects they create. Only the app
// profile comes later (AppDelegate creates it once the first window has its first tab, because
// creating it applies an enterprise profile to that window).
class KVApplicationServices {
public:
    // What the services ask of the application's windows.
    struct Windows {
        std::function<void()> showWindowToolbar;
        // A finished PDF whose view is gone opens in a new tab of the window the user works in.
        std::function<void(const std::string& path)> openPDFInActiveWindow;
    };

    // After the toolkit has started and before the first window; the engine's questions go to
    // `questions`, which outlive the services.
    KVApplicationServices(KVUserQuestions& questions, Windows windows);
    ~KVApplicationServices();

    KVApplicationServices(const KVApplicationServices&) = delete;
    KVApplicationServices& operator=(const KVApplicationServices&) = delete;

    const KVBrowsingServices& browsing() const { return m_browsing; }
    KVDownloadQueue& downloadQueue() { return *m_downloadQueue; }

    // Where the unfinished downloads are kept over a restart.
    static std::string downloadsStateFile();

private:
    KVBrowsingServices m_browsing;
    std::unique_ptr<KVDownloadQueue> m_downloadQueue;
    KVDownloadOrigins m_downloadOrigins;
};
