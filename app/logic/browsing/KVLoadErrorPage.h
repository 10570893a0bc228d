#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The page of our own that stands in the view when its page could not be loaded: the host, what
// went wrong in plain words and a "Try Again" button that is a plain link, so it works on sites
// whose pages run no script.
class KVLoadErrorPage {
public:
    // What the engine reported, in the terms the page speaks about. The first three are no failure
    // a user needs to hear about: the load was stopped on purpose, or taken over by a download, a
    // navigation sent elsewhere, a plug-in or the media player.
    enum class Failure {
        cancelled,
        interruptedByPolicy,
        handledElsewhere,
        connectionRefused,
        unknownHost,
        timedOut,
        offline,
        certificate,
        cannotShow,
        // The address names a port of another protocol (mail, SSH, …) that no browser may talk to.
        blockedPort,
        other,
    };

    // The certificate's problems, one bit each as the TLS library reports them.
    enum CertificateProblem : uint32_t {
        unknownAuthority = 1 << 0,
        wrongHost = 1 << 1,
        notYetValid = 1 << 2,
        expired = 1 << 3,
        revoked = 1 << 4,
        insecureAlgorithm = 1 << 5,
        generic = 1 << 6,
    };

    struct Content {
        std::string title;
        std::string explanation;
        // One line per certificate problem, in the order of the bits.
        std::vector<std::string> reasons;
        std::string html;
    };

    static constexpr const char* tryAgainLabel = "Try Again";

    // Whether the view shows this page for the failure at all.
    static bool showsPage(Failure failure);
    // Whether a view showing the page loads its address again when the network comes back; a
    // certificate does not mend itself, and a load already under way is not started twice.
    static bool retriesWhenOnline(Failure failure, bool networkAvailable, bool retryUnderWay);

    // `url` is the address that failed; `detail` is the engine's own description, shown only for a
    // failure the page has no words of its own for.
    static Content content(Failure failure, const std::string& url, uint32_t certificateProblems = 0, const std::string& detail = {});

    // Whether the engine refuses to load `url` because of its port. The engine says nothing when it
    // does: the view just shows an empty page.
    static bool usesBlockedPort(const std::string& url);

    // The host the page names: the URL's host, or the URL itself when it has none.
    static std::string hostOf(const std::string& url);
    // Text made safe for HTML content and attribute values.
    static std::string escaped(const std::string& text);
    // Only addresses that load a page become the button's link; anything else could run as code.
    static bool mayLinkTo(const std::string& url);
};
