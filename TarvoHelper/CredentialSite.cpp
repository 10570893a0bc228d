#include "CredentialSite.h"

#include "logic/base/KVGObjectRef.h"

#include <algorithm>
#include <glib.h>
#include <libpsl.h>

namespace {

// The newer of the list built into libpsl and the one the system keeps up to date. Without
// either, no host takes subdomains: a lookup then finds less, never another site's records.
const psl_ctx_t* publicSuffixList()
{
    static const KVOwned<psl_ctx_t, psl_free> list(psl_latest(nullptr));
    return list.get();
}

bool isPublicSuffix(const std::string& host)
{
    const psl_ctx_t* list = publicSuffixList();
    if (!list)
        return true;
    std::string lower = host;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return g_ascii_tolower(c); });
    return psl_is_public_suffix(list, lower.c_str()) != 0;
}

bool isIpLiteral(std::string_view host)
{
    return g_hostname_is_ip_address(std::string(host).c_str());
}

bool isPort(std::string_view text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The parts of a service key, read from the right: a scheme never contains "_" and never is all
// digits, so the last part is a port exactly when it is all digits, and the host keeps whatever
// "_" it has.
struct KeyParts {
    std::string_view host;
    std::string_view scheme;
    std::string_view port;
};

std::optional<KeyParts> splitServiceKey(std::string_view key)
{
    KeyParts parts;
    auto last = key.rfind('_');
    if (last == std::string_view::npos)
        return std::nullopt;
    if (isPort(key.substr(last + 1))) {
        parts.port = key.substr(last + 1);
        key = key.substr(0, last);
        last = key.rfind('_');
        if (last == std::string_view::npos)
            return std::nullopt;
    }
    parts.scheme = key.substr(last + 1);
    parts.host = key.substr(0, last);
    if (parts.host.empty() || parts.scheme.empty())
        return std::nullopt;
    return parts;
}

} // namespace

CredentialSite::CredentialSite(std::string host, std::string scheme, std::optional<std::string> port)
    : m_host(std::move(host))
    , m_scheme(std::move(scheme))
    , m_port(std::move(port))
    , m_takesSubdomains(!isIpLiteral(m_host) && !isPublicSuffix(m_host))
    , m_keyFragment(m_host + "_" + m_scheme + "_")
{
}

std::optional<CredentialSite> CredentialSite::ofUrl(const std::string& url)
{
    if (url.find('\0') != std::string::npos)
        return std::nullopt;
    KVGUri uri(g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, nullptr));
    if (!uri)
        return std::nullopt;
    const char* host = g_uri_get_host(uri.get());
    const char* scheme = g_uri_get_scheme(uri.get());
    if (!host || !host[0] || !scheme || !scheme[0])
        return std::nullopt;
    std::optional<std::string> port;
    if (int number = g_uri_get_port(uri.get()); number >= 0)
        port = std::to_string(number);
    return CredentialSite(host, scheme, std::move(port));
}

std::string CredentialSite::serviceKey() const
{
    std::string key = m_host + "_" + m_scheme;
    if (m_port)
        key += "_" + *m_port;
    return key;
}

bool CredentialSite::includesRecord(std::string_view recordKey, std::string_view userName) const
{
    // Every key of this site holds the fragment; the search rules out most of a large table at
    // the cost the lookup always had.
    if (recordKey.find(m_keyFragment) == std::string_view::npos)
        return false;
    if (recordKey.size() <= userName.size() || !recordKey.ends_with(userName) || recordKey[recordKey.size() - userName.size() - 1] != '_')
        return false;
    auto parts = splitServiceKey(recordKey.substr(0, recordKey.size() - userName.size() - 1));
    if (!parts || parts->scheme != m_scheme || (m_port && parts->port != *m_port))
        return false;
    if (parts->host == m_host)
        return true;
    std::string_view host = parts->host;
    return m_takesSubdomains && host.size() > m_host.size() + 1 && host.ends_with(m_host)
        && host[host.size() - m_host.size() - 1] == '.' && !isIpLiteral(host);
}
