#pragma once

#include <optional>
#include <string>
#include <string_view>

// The site a credential belongs to: the host, scheme and explicit port its URL named. A site
// lookup asks which saved records belong to the site of the page being filled; the answer has to
// stay within that site, so it is decided on these parts, never on a search through the record key
// (whose user name is free text and may look like another site).
class CredentialSite {
public:
    // None for a URL without host or scheme.
    static std::optional<CredentialSite> ofUrl(const std::string& url);

    // host, "_", scheme, and "_" with the port only when the URL named one.
    std::string serviceKey() const;

    // Whether the record saved under `recordKey` for `userName` belongs to this site: same scheme,
    // the same host or a subdomain of it, and, when this site names a port, that port; without a
    // port it also takes the host's explicit ports. A public suffix (com, co.uk, github.io) is
    // nobody's site, so it takes no subdomains. A key that does not end in "_" + the user name, or
    // whose remaining part is no service key, belongs to no site.
    bool includesRecord(std::string_view recordKey, std::string_view userName) const;

    const std::string& host() const { return m_host; }
    const std::string& scheme() const { return m_scheme; }
    const std::optional<std::string>& port() const { return m_port; }

private:
    CredentialSite(std::string host, std::string scheme, std::optional<std::string> port);

    std::string m_host;
    std::string m_scheme;
    std::optional<std::string> m_port;
    // Decided once per lookup rather than once per record.
    bool m_takesSubdomains = false;
    // host "_" scheme "_": a part of the key of every record this site includes.
    std::string m_keyFragment;
};
