/*
 * Opens the PDF of a completed download through one opener. rememberStarter() keeps an opener
 * under the download's id; the completion broadcast leads to downloadComplete(), which takes it
 * out, tests the file and calls it, turning to the active window's opener if there is none or it
 * answers false. m_starters and m_order hold the same ids, so adding or removing one must touch
 * both.
 */
#include "engine/downloads/KVDownloadOrigins.h"

#include "logic/base/KVBroadcasts.h"
#include "logic/base/KVGObjectRef.h"
#include "logic/downloads/KVDownloadOperation.h"

#include <algorithm>
#include <fstream>
#include <gio/gio.h>

namespace {

bool isPdf(const std::string& path, const std::string& mimeType)
{
    // Drops parameters: "application/pdf; charset=binary" compares as "application/pdf". Without a
    // semicolon the whole string stays.
    std::string type = mimeType.substr(0, mimeType.find(';'));
    if (type == "application/pdf")
        return true;
    // A server that names no useful type (or a generic one) leaves it to the file's content.
    if (!type.empty() && type != "application/octet-stream" && type != "binary/octet-stream" && type != "application/x-download"
        && type != "application/force-download")
        return false;
    char head[512] = {};
    std::ifstream file(path, std::ios::binary);
    file.read(head, sizeof head);
    gboolean uncertain = FALSE;
    // gcount() passes on just the bytes read, so a file shorter than the buffer is not judged by
    // its zero padding.
    KVGChars guessed(g_content_type_guess(path.c_str(), reinterpret_cast<const guchar*>(head), static_cast<gsize>(file.gcount()), &uncertain));
    KVGChars guessedType(guessed ? g_content_type_get_mime_type(guessed.get()) : nullptr);
    return guessedType && g_strcmp0(guessedType.get(), "application/pdf") == 0;
}

} // namespace

KVDownloadOrigins::KVDownloadOrigins(OpenPDF openInActiveWindow)
    : m_openInActiveWindow(std::move(openInActiveWindow))
    , m_observation(KVNotificationCenter::defaultCenter().addObserver(KVBroadcasts::downloadComplete, [this](const KVDownloadEvent& event) {
        if (event.operation)
            downloadComplete(event.operation->downloadUUID(), event.operation->path(), event.operation->mimeType());
    }))
{
}

void KVDownloadOrigins::rememberStarter(const std::string& downloadUUID, OpenPDF open)
{
    if (downloadUUID.empty() || !open)
        return;
    // A known id keeps its place in the queue and only its opener is replaced, so no id is queued
    // twice.
    if (m_starters.count(downloadUUID) == 0)
        m_order.push_back(downloadUUID);
    m_starters[downloadUUID] = std::move(open);
    while (m_order.size() > mostRemembered) {
        m_starters.erase(m_order.front());
        m_order.pop_front();
    }
}

void KVDownloadOrigins::downloadComplete(const std::string& downloadUUID, const std::string& path, const std::string& mimeType)
{
    OpenPDF starter;
    if (auto found = m_starters.find(downloadUUID); found != m_starters.end()) {
        // Taken out before the PDF test, so a completed download of another type gives up its
        // entry too.
        starter = std::move(found->second);
        m_starters.erase(found);
        m_order.erase(std::remove(m_order.begin(), m_order.end(), downloadUUID), m_order.end());
    }
    if (path.empty() || !isPdf(path, mimeType))
        return;
    if (starter && starter(path))
        return;
    if (m_openInActiveWindow)
        m_openInActiveWindow(path);
}
