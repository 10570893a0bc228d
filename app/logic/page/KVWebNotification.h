#pragma once

#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

// One web notification of a page, as the desktop shows it: the page's title and text, the host
// of the page that sent it and an identifier of its own, so no notification replaces another.
class KVWebNotification {
public:
    std::string title;
    std::string subTitle;
    std::string message;
    std::string identifier;
    // The picture the page asked for (its "icon" option), an absolute http or https address; ""
    // when it gave none or one that cannot be fetched.
    std::string iconUrl;

    // How many notifications one view may show: this many at once, then one per interval.
    static constexpr unsigned burstPerView = 5;
    static constexpr std::chrono::seconds intervalPerView { 2 };
    static constexpr size_t maximumIconUrlLength = 2048;

    // The notification a "notifications" message body asks for: [title, options], where options
    // (optional, or null) is an object whose "body", when present, is the text. Any other shape
    // (not an array, a title that is not a string, options that are not an object, a body that
    // is not a string) is refused with a log line. An "icon" that is not an absolute http or https
    // address of a sane length is dropped with a log line; the notification still shows. `pageUrl`
    // gives the subtitle: its host.
    static std::optional<KVWebNotification> fromMessageBody(const nlohmann::json& body, const std::string& pageUrl);

    // A fresh UUID in its standard text form, upper-case.
    static std::string newIdentifier();
    // The host of `url`, or "" when it has none.
    static std::string hostOfUrl(const std::string& url);

    // The desktop's notification has no subtitle line: the host leads the body on a line of its own.
    std::string bodyText() const;
};
