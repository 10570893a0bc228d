#pragma once

#include "logic/base/KVNotificationCenter.h"

#include <deque>
#include <functional>
#include <map>
#include <string>

// Which browsing view started each download, so that a finished PDF opens in one new tab: in the
// view's window when that view is still there, otherwise in the window the user works in. Every
// view hears that a download is complete; only this object acts on it, so a PDF never opens once
// per tab.
class KVDownloadOrigins {
public:
    // Opens the PDF file at the path in a new tab; false when the view it belongs to is gone.
    using OpenPDF = std::function<bool(const std::string& path)>;

    // `openInActiveWindow` serves downloads whose view is gone or unknown (one resumed after a
    // restart); none leaves them closed.
    explicit KVDownloadOrigins(OpenPDF openInActiveWindow);

    KVDownloadOrigins(const KVDownloadOrigins&) = delete;
    KVDownloadOrigins& operator=(const KVDownloadOrigins&) = delete;

    void rememberStarter(const std::string& downloadUUID, OpenPDF open);
    // What a complete download does: opens its file when it is a PDF (by the server's type or,
    // without a telling type, by the file's own content).
    void downloadComplete(const std::string& downloadUUID, const std::string& path, const std::string& mimeType);

    // Downloads that never complete (failed, cancelled, cleared) leave their starter behind; past
    // this many the oldest are forgotten.
    static constexpr size_t mostRemembered = 512;

private:
    OpenPDF m_openInActiveWindow;
    std::map<std::string, OpenPDF> m_starters;
    std::deque<std::string> m_order;
    KVNotificationCenter::Observation m_observation;
};
