/*
 * Reads single parts of a URL through GLib, parsing the text anew on each call; text that is no
 * absolute URI yields none.
 */
#include "logic/browsing/KVURLParts.h"

#include "logic/base/KVGObjectRef.h"

#include <glib.h>

namespace {

KVGUri parse(const std::string& text)
{
    return KVGUri(g_uri_parse(text.c_str(), GUriFlags(G_URI_FLAGS_ENCODED | G_URI_FLAGS_PARSE_RELAXED), nullptr));
}

} // namespace

std::optional<std::string> KVURLParts::scheme(const std::string& text)
{
    KVGUri uri = parse(text);
    if (!uri)
        return std::nullopt;
    return std::string(g_uri_get_scheme(uri.get()));
}

std::optional<int> KVURLParts::port(const std::string& text)
{
    KVGUri uri = parse(text);
    if (!uri || g_uri_get_port(uri.get()) < 0)
        return std::nullopt;
    return g_uri_get_port(uri.get());
}

std::optional<std::string> KVURLParts::host(const std::string& text)
{
    KVGUri uri = parse(text);
    if (!uri || !g_uri_get_host(uri.get()))
        return std::nullopt;
    return std::string(g_uri_get_host(uri.get()));
}
