#pragma once

#include "logic/base/KVGObjectRef.h"
#include "logic/base/KVSignalConnection.h"
#include "logic/downloads/KVDownloadOperation.h"

#include <functional>
#include <string>
#include <webkit2/webkit2.h>

// A download the engine performs itself because only the page holds its content (a blob), seen by
// the queue as one of its operations. The engine waits for its destination until the queue starts
// the operation; the engine's end of the transfer is handed on through `ended`.
class KVEngineDownload : public KVDownloadOperation::EngineDownload {
public:
    // How the engine's transfer ended: written whole, or failed with the engine's reason.
    struct End {
        bool finished = false;
        std::string reason;
        bool cancelled = false;
    };

    explicit KVEngineDownload(WebKitDownload* download);
    ~KVEngineDownload() override;

    KVEngineDownload(const KVEngineDownload&) = delete;
    KVEngineDownload& operator=(const KVEngineDownload&) = delete;

    // Told once, on the main thread, when the engine reports the transfer's end.
    void setEnded(std::function<void(const End&)> ended) { m_onEnded = std::move(ended); }

    void setDestination(const std::string& path) override;
    void cancel() override;
    uint64_t receivedBytes() const override;
    int64_t expectedBytes() const override;

    WebKitDownload* download() const { return m_download.get(); }

private:
    static void finished(WebKitDownload*, gpointer self);
    static void failed(WebKitDownload*, GError* error, gpointer self);
    void end(End what);

    KVGObjectRef<WebKitDownload> m_download;
    std::function<void(const End&)> m_onEnded;
    bool m_destinationSet = false;
    bool m_over = false;
    KVSignalConnection m_finished;
    KVSignalConnection m_failed;
};
