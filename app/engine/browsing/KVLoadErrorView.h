#pragma once

#include "engine/browsing/KVWebView.h"
#include "logic/base/KVSignalConnection.h"
#include "logic/browsing/KVLoadErrorPage.h"

#include <gio/gio.h>
#include <string>
#include <vector>

// Puts our own error page in a view whose page failed before it was shown (refused connection,
// unknown host, time-out, a refused certificate, a blocked port), and loads the failed address again by itself
// when the network comes back. Certificates the TLS library refuses are never excepted: there is
// no way on from the page but trying again.
class KVLoadErrorView {
public:
    // `view` outlives this.
    explicit KVLoadErrorView(KVWebView& view);

    KVLoadErrorView(const KVLoadErrorView&) = delete;
    KVLoadErrorView& operator=(const KVLoadErrorView&) = delete;

    // A main-frame load failed before its commit. True when the failure is answered here, so the
    // engine shows nothing of its own; a failure the user need not hear about leaves the page as it was.
    bool loadFailedBeforeCommit(const std::string& uri, const GError* error);

    // Whether the view shows our error page now, and for which address.
    bool showsErrorPage() const { return m_shown; }
    const std::string& failedUrl() const { return m_failedUrl; }

    // How the page speaks of the engine's error, and of the TLS library's certificate flags.
    static KVLoadErrorPage::Failure failureOf(const GError* error);
    static uint32_t certificateProblemsOf(GTlsCertificateFlags flags);

private:
    void show(KVLoadErrorPage::Failure failure, const std::string& uri, uint32_t certificateProblems, const std::string& detail);
    void networkChanged(bool available);

    static gboolean tlsFailed(WebKitWebView*, gchar* uri, GTlsCertificate*, GTlsCertificateFlags errors, gpointer self);
    static void loadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self);
    static void networkChangedCallback(GNetworkMonitor*, gboolean available, gpointer self);

    KVWebView& m_view;
    std::string m_failedUrl;
    // The address the latest load started with.
    std::string m_startedUrl;
    KVLoadErrorPage::Failure m_failure = KVLoadErrorPage::Failure::other;
    // Our page's own load is under way: its start is not a new navigation.
    bool m_pageLoading = false;
    bool m_shown = false;
    bool m_retrying = false;
    std::vector<KVSignalConnection> m_connections;
};
