/*
 * Follows one WebKit download until it ends and reports the outcome through m_onEnded. Both ending
 * signals lead to end(), which sets m_over; after that, cancelling or choosing a destination does
 * nothing. The object holds its own reference to the download, so the byte counts stay readable
 * after the end.
 */
#include "engine/downloads/KVEngineDownload.h"

KVEngineDownload::KVEngineDownload(WebKitDownload* download)
    : m_download(KVGObjectRef<WebKitDownload>::retain(download))
    , m_finished(download, "finished", G_CALLBACK(finished), this)
    , m_failed(download, "failed", G_CALLBACK(failed), this)
{
}

KVEngineDownload::~KVEngineDownload()
{
    // Disconnected before the cancel below, because cancelling makes the engine emit "failed",
    // which would call into an object being destroyed.
    m_finished.disconnect();
    m_failed.disconnect();
    // An engine download nobody follows any more must not go on writing, nor wait for ever.
    if (!m_over)
        webkit_download_cancel(m_download.get());
}

void KVEngineDownload::setDestination(const std::string& path)
{
    if (m_destinationSet || m_over)
        return;
    m_destinationSet = true;
    // This engine interface takes the destination as a file URI.
    KVGChars uri(g_filename_to_uri(path.c_str(), nullptr, nullptr));
    if (!uri) {
        g_warning("an engine download's destination is no usable path; the download is cancelled");
        webkit_download_cancel(m_download.get());
        return;
    }
    // With overwriting off, a file already at the path makes the download fail instead of being
    // replaced.
    webkit_download_set_allow_overwrite(m_download.get(), FALSE);
    webkit_download_set_destination(m_download.get(), uri.get());
}

void KVEngineDownload::cancel()
{
    if (!m_over)
        webkit_download_cancel(m_download.get());
}

uint64_t KVEngineDownload::receivedBytes() const
{
    return webkit_download_get_received_data_length(m_download.get());
}

int64_t KVEngineDownload::expectedBytes() const
{
    WebKitURIResponse* response = webkit_download_get_response(m_download.get());
    guint64 length = response ? webkit_uri_response_get_content_length(response) : 0;
    // Zero stands for no response yet as well as no stated length, so both become -1, unknown.
    return length > 0 ? static_cast<int64_t>(length) : -1;
}

void KVEngineDownload::finished(WebKitDownload*, gpointer self)
{
    // The engine reports "finished" after a failure too; the failure has ended it already.
    auto* download = static_cast<KVEngineDownload*>(self);
    if (!download->m_over)
        download->end({ true, {}, false });
}

void KVEngineDownload::failed(WebKitDownload*, GError* error, gpointer self)
{
    bool cancelled = error && g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER);
    static_cast<KVEngineDownload*>(self)->end({ false, error ? error->message : "The download failed", cancelled });
}

void KVEngineDownload::end(End what)
{
    // Set before the callback runs, so a cancel() made from inside it no longer reaches the
    // engine.
    m_over = true;
    if (m_onEnded)
        m_onEnded(what);
}
