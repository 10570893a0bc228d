#include "logic/browsing/KVHomeURL.h"

#include "logic/base/KVGObjectRef.h"

#include <algorithm>
#include <glib.h>
#include <memory>

namespace {

bool isBlankOrControl(char character)
{
    auto byte = static_cast<unsigned char>(character);
    return byte <= 0x20 || byte == 0x7f;
}

// After parsing, an international host has become its ASCII (punycode) form, so a name outside
// these characters is a mistake, not a foreign script.
bool isHostNameCharacter(char character)
{
    return g_ascii_isalnum(character) || character == '-' || character == '.' || character == '_';
}

} // namespace

std::string KVHomeURL::problemWith(std::string_view url)
{
    if (url.empty())
        return "it is empty";
    if (!g_utf8_validate(url.data(), static_cast<gssize>(url.size()), nullptr))
        return "it is not UTF-8 text";
    std::string text(url);
    KVGUri uri(g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, nullptr));
    if (!uri)
        return "it is not an absolute address such as https://example.com/";
    // The parser keeps only letters, digits, '+', '-' and '.' in a scheme, so it may be shown.
    std::string scheme = g_uri_get_scheme(uri.get());
    if (scheme != "http" && scheme != "https")
        return "its scheme is " + scheme + ", not http or https";
    const char* host = g_uri_get_host(uri.get());
    if (!host || !*host)
        return "it names no host";
    // The parser would take a blank inside a host as part of the name; a URL has none anywhere.
    if (std::any_of(url.begin(), url.end(), isBlankOrControl))
        return "it contains a blank or a control character (a blank is written %20)";
    std::string_view name(host);
    if (name.find(':') != std::string_view::npos ? !g_hostname_is_ip_address(host)
                                                 : !std::all_of(name.begin(), name.end(), isHostNameCharacter))
        return "its host is not a host name or an IP address";
    return {};
}
