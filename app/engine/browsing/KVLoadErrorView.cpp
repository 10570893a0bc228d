/*
 * Puts an error page in a view when a load fails, and reloads the failed address when the network
 * comes back. Failures arrive three ways, through loadFailedBeforeCommit, the TLS signal, or an
 * empty page committed for a blocked port, and all of them end in `show`. From there m_pageLoading
 * marks the error page as requested, and the next load start turns that into m_shown, which
 * networkChanged needs before it retries.
 */
#include "engine/browsing/KVLoadErrorView.h"

using Failure = KVLoadErrorPage::Failure;

KVLoadErrorView::KVLoadErrorView(KVWebView& view)
    : m_view(view)
{
    m_connections.emplace_back(view.webView(), "load-failed-with-tls-errors", G_CALLBACK(tlsFailed), this);
    m_connections.emplace_back(view.webView(), "load-changed", G_CALLBACK(loadChanged), this);
    // The network monitor is the process's shared default and not part of the view, so its signal
    // can come at any time, whatever the view is loading.
    m_connections.emplace_back(g_network_monitor_get_default(), "network-changed", G_CALLBACK(networkChangedCallback), this);
}

Failure KVLoadErrorView::failureOf(const GError* error)
{
    if (!error)
        return Failure::other;
    // Error codes are numbered separately in each domain, so a code means nothing until its domain
    // has matched. Domains are quarks registered at run time, which is why they are compared with
    // `if` and only the codes with `switch`.
    const GQuark domain = error->domain;
    const int code = error->code;
    if (domain == WEBKIT_NETWORK_ERROR)
        return code == WEBKIT_NETWORK_ERROR_CANCELLED ? Failure::cancelled : Failure::other;
    if (domain == WEBKIT_POLICY_ERROR) {
        switch (code) {
        case WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE:
            return Failure::interruptedByPolicy;
        case WEBKIT_POLICY_ERROR_CANNOT_SHOW_MIME_TYPE:
        case WEBKIT_POLICY_ERROR_CANNOT_SHOW_URI:
        case WEBKIT_POLICY_ERROR_CANNOT_USE_RESTRICTED_PORT:
            return Failure::cannotShow;
        default:
            return Failure::other;
        }
    }
    // The engine's media player takes over media content types under this code.
    if (domain == WEBKIT_PLUGIN_ERROR && code == WEBKIT_PLUGIN_ERROR_WILL_HANDLE_LOAD)
        return Failure::handledElsewhere;
    if (domain == G_IO_ERROR) {
        switch (code) {
        case G_IO_ERROR_CANCELLED:
            return Failure::cancelled;
        case G_IO_ERROR_CONNECTION_REFUSED:
            return Failure::connectionRefused;
        case G_IO_ERROR_TIMED_OUT:
            return Failure::timedOut;
        case G_IO_ERROR_NETWORK_UNREACHABLE:
            return Failure::offline;
        default:
            return Failure::other;
        }
    }
    // Resolver and TLS errors are sorted by domain alone: whatever the code, the first becomes an
    // unknown host and the second a certificate failure.
    if (domain == G_RESOLVER_ERROR)
        return Failure::unknownHost;
    if (domain == G_TLS_ERROR)
        return Failure::certificate;
    return Failure::other;
}

uint32_t KVLoadErrorView::certificateProblemsOf(GTlsCertificateFlags flags)
{
    struct Bit {
        GTlsCertificateFlags flag;
        uint32_t problem;
    };
    // Flags can be combined, and each one set adds its own problem. Flags 0x9, an unknown
    // authority (0x1) with an expired certificate (0x8), give unknownAuthority | expired. A flag
    // missing from this table adds nothing.
    static const Bit bits[] = {
        { G_TLS_CERTIFICATE_UNKNOWN_CA, KVLoadErrorPage::unknownAuthority },
        { G_TLS_CERTIFICATE_BAD_IDENTITY, KVLoadErrorPage::wrongHost },
        { G_TLS_CERTIFICATE_NOT_ACTIVATED, KVLoadErrorPage::notYetValid },
        { G_TLS_CERTIFICATE_EXPIRED, KVLoadErrorPage::expired },
        { G_TLS_CERTIFICATE_REVOKED, KVLoadErrorPage::revoked },
        { G_TLS_CERTIFICATE_INSECURE, KVLoadErrorPage::insecureAlgorithm },
        { G_TLS_CERTIFICATE_GENERIC_ERROR, KVLoadErrorPage::generic },
    };
    uint32_t problems = 0;
    for (const auto& bit : bits)
        if (flags & bit.flag)
            problems |= bit.problem;
    return problems;
}

bool KVLoadErrorView::loadFailedBeforeCommit(const std::string& uri, const GError* error)
{
    // A failure ends any retry under way, even one that shows no page, so a later network change
    // may try again.
    m_retrying = false;
    Failure failure = failureOf(error);
    if (!KVLoadErrorPage::showsPage(failure))
        return true;
    // The engine's words name the host at most, never the page's path or query.
    g_message("A page could not be loaded: %s", error ? error->message : "no reason given");
    show(failure, uri, 0, error ? error->message : "");
    return true;
}

gboolean KVLoadErrorView::tlsFailed(WebKitWebView*, gchar* uri, GTlsCertificate*, GTlsCertificateFlags errors, gpointer self)
{
    auto* errorView = static_cast<KVLoadErrorView*>(self);
    errorView->m_retrying = false;
    // Only the host is logged, which keeps the address's path and query out of the log.
    g_message("The certificate of %s was refused (flags 0x%x)", KVLoadErrorPage::hostOf(uri ? uri : "").c_str(), static_cast<unsigned>(errors));
    errorView->show(Failure::certificate, uri ? uri : "", certificateProblemsOf(errors), {});
    // TRUE tells the engine the failure has been dealt with, so its own handling does not follow
    // and replace the error page.
    return TRUE;
}

void KVLoadErrorView::show(Failure failure, const std::string& uri, uint32_t certificateProblems, const std::string& detail)
{
    KVLoadErrorPage::Content page = KVLoadErrorPage::content(failure, uri, certificateProblems, detail);
    m_failedUrl = uri;
    m_failure = failure;
    // The flags are set before the load is requested, so loadChanged can recognise the start that
    // belongs to the error page. m_shown stays false until then, and a network change in between
    // does not trigger a reload.
    m_pageLoading = true;
    m_shown = false;
    g_message("The error page \"%s\" stands in for the page", page.title.c_str());
    // The failed address stays the page's address, so reload, back and forward treat the error
    // page as the page that failed.
    webkit_web_view_load_alternate_html(m_view.webView(), page.html.c_str(), uri.c_str(), uri.c_str());
}

void KVLoadErrorView::loadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self)
{
    auto* errorView = static_cast<KVLoadErrorView*>(self);
    const char* uri = webkit_web_view_get_uri(errorView->m_view.webView());
    if (event == WEBKIT_LOAD_STARTED) {
        errorView->m_startedUrl = uri ? uri : "";
        // The mark moves on by one load. The first start after `show` finds m_pageLoading true, so
        // m_shown becomes true and the mark is cleared; the next start finds it false, so m_shown
        // becomes false again for an ordinary page.
        errorView->m_shown = errorView->m_pageLoading;
        errorView->m_pageLoading = false;
        return;
    }
    // The engine refuses a blocked port without a failure: the load just commits an empty page.
    if (event == WEBKIT_LOAD_COMMITTED && !errorView->m_pageLoading && g_strcmp0(uri, "about:blank") == 0
        && KVLoadErrorPage::usesBlockedPort(errorView->m_startedUrl)) {
        g_message("A page was not loaded: its address uses a blocked port");
        // The committed address is only about:blank here, so the one remembered at the start of
        // the load is used, both to test the port and to name the page that failed.
        errorView->show(Failure::blockedPort, errorView->m_startedUrl, 0, {});
    }
}

void KVLoadErrorView::networkChangedCallback(GNetworkMonitor*, gboolean available, gpointer self)
{
    static_cast<KVLoadErrorView*>(self)->networkChanged(available);
}

void KVLoadErrorView::networkChanged(bool available)
{
    if (!m_shown || !KVLoadErrorPage::retriesWhenOnline(m_failure, available, m_retrying))
        return;
    // Both are set before the reload because the monitor can signal several times in a row. With
    // m_shown false, a second signal returns above and does not restart the load.
    m_retrying = true;
    m_shown = false;
    // The engine reloads the address an error page stands for, not the page itself.
    webkit_web_view_reload(m_view.webView());
}
