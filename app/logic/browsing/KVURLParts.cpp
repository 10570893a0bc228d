#include "logic/browsing/KVURLParts.h"

#include <glib.h>
#include <memory>

namespace {

using URIHandle = std::unique_ptr<GUri, decltype(&g_uri_unref)>;

URIHandle parse(const std::string& text)
{
    return URIHandle(g_uri_parse(text.c_str(), GUriFlags(G_URI_FLAGS_ENCODED | G_URI_FLAGS_PARSE_RELAXED), nullptr), g_uri_unref);
}

} // namespace

std::optional<std::string> KVURLParts::scheme(const std::string& text)
{
    URIHandle uri = parse(text);
    if (!uri)
        return std::nullopt;
    return std::string(g_uri_get_scheme(uri.get()));
}

std::optional<std::string> KVURLParts::host(const std::string& text)
{
    URIHandle uri = parse(text);
    if (!uri || !g_uri_get_host(uri.get()))
        return std::nullopt;
    return std::string(g_uri_get_host(uri.get()));
}
