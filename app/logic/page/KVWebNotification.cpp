/*
 * Turns the JSON message a page posts into a notification ready to show, or into nothing and a log
 * line. The title, the options and the text are checked in turn, and a wrong type in one of them
 * refuses the whole message, while an unusable icon costs only the icon. The subtitle comes from
 * the page's address, so the message has no say in it. Log lines give types and lengths, not the
 * page's own text.
 */
#include "logic/page/KVWebNotification.h"

#include "logic/base/KVGObjectRef.h"
#include "logic/browsing/KVURLParts.h"

#include <algorithm>
#include <cctype>
#include <glib.h>
#include <memory>

namespace {

// Each refusal gives an empty string, which the caller stores as no icon.
std::string fetchableIconUrl(const nlohmann::json& icon)
{
    if (!icon.is_string()) {
        g_message("notification icon dropped: it is of type %s", icon.type_name());
        return {};
    }
    const std::string& url = icon.get_ref<const std::string&>();
    // The limit counts bytes and is inclusive: 2048 pass, 2049 do not.
    if (url.size() > KVWebNotification::maximumIconUrlLength) {
        g_message("notification icon dropped: its address is %zu bytes long", url.size());
        return {};
    }
    // A relative address such as "/icon.png" has no scheme, so the parse gives null and the icon
    // is dropped. Schemes compare without regard to case, so "HTTPS" passes.
    KVGChars scheme(g_uri_parse_scheme(url.c_str()));
    if (!scheme || (g_ascii_strcasecmp(scheme.get(), "http") != 0 && g_ascii_strcasecmp(scheme.get(), "https") != 0)
        || KVURLParts::host(url).value_or("").empty()) {
        g_message("notification icon dropped: it is no http or https address");
        return {};
    }
    return url;
}

} // namespace

std::optional<KVWebNotification> KVWebNotification::fromMessageBody(const nlohmann::json& body, const std::string& pageUrl)
{
    if (!body.is_array()) {
        g_message("notification ignored: the message is of type %s, not [title, options]", body.type_name());
        return std::nullopt;
    }
    // This must precede body[0]: reading a missing element of a const JSON array is undefined.
    if (body.empty()) {
        g_message("notification ignored: the message is an empty array");
        return std::nullopt;
    }
    if (!body[0].is_string()) {
        g_message("notification ignored: its title is of type %s", body[0].type_name());
        return std::nullopt;
    }

    KVWebNotification notification;
    notification.title = body[0].get<std::string>();
    // ["Hi"] and ["Hi", null] both give a title alone; elements after the second are not looked
    // at.
    if (body.size() >= 2 && !body[1].is_null()) {
        const nlohmann::json& options = body[1];
        if (!options.is_object()) {
            g_message("notification ignored: its options are of type %s", options.type_name());
            return std::nullopt;
        }
        if (auto text = options.find("body"); text != options.end() && !text->is_null()) {
            if (!text->is_string()) {
                g_message("notification ignored: its body is of type %s", text->type_name());
                return std::nullopt;
            }
            notification.message = text->get<std::string>();
        }
        if (auto icon = options.find("icon"); icon != options.end() && !icon->is_null())
            notification.iconUrl = fetchableIconUrl(*icon);
    }
    notification.subTitle = hostOfUrl(pageUrl);
    notification.identifier = newIdentifier();
    return notification;
}

std::string KVWebNotification::newIdentifier()
{
    KVGChars uuid(g_uuid_string_random());
    std::string identifier(uuid.get());
    // GLib writes the UUID in lower case. The lambda takes unsigned char because toupper is
    // undefined for negative values.
    std::transform(identifier.begin(), identifier.end(), identifier.begin(), [](unsigned char c) { return std::toupper(c); });
    return identifier;
}

std::string KVWebNotification::hostOfUrl(const std::string& url)
{
    return KVURLParts::host(url).value_or("");
}

std::string KVWebNotification::bodyText() const
{
    // Without a host the text stands alone, so it does not start with an empty line.
    if (subTitle.empty())
        return message;
    return subTitle + "\n" + message;
}
