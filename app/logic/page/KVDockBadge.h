#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// The unread badge's rules: which pages are polled, what a poll's answer does to the badge and to
// the tab's `dockLabel`, which answers are announced, and how an announcement reads. It keeps the
// one piece of state the rules need between polls: the webmail rows already announced.
class KVDockBadge {
public:
    static constexpr const char* defaultWebmailHost = "mail.google.com";
    static constexpr const char* defaultSocialHost = "www.facebook.com";

    // What the page answered. None stands for a script error, a missing counting element or an
    // answer of another shape.
    using Result = std::variant<std::monostate, std::string, std::vector<std::string>>;

    // A page may answer anything: past these bounds the answer is refused (as a failed poll) and
    // logged without its content.
    static constexpr size_t maxAnswerBytes = 256 * 1024;
    static constexpr size_t maxDescriptions = 500;
    static constexpr size_t maxTextBytes = 2048;
    // The descriptions kept to recognise a row announced before; the oldest go first.
    static constexpr size_t maxRemembered = 2000;
    // A first poll of a full inbox would otherwise bury the desktop: past this many new rows in one
    // poll, the rest are remembered as announced without a notification of their own.
    static constexpr size_t maxNotificationsPerPoll = 5;

    enum class Site { none, webmail, social };
    struct Hosts {
        std::string webmail = defaultWebmailHost;
        std::string social = defaultSocialHost;
    };
    // The webmail host must match exactly; the social one with or without its leading "www.".
    // Hosts compare without regard to ASCII case.
    static Site siteForHost(const std::string& host, const Hosts& hosts);

    // The answer the page's JSON stands for: a string, or an array holding only strings; none for
    // anything else (null and undefined included) and for an answer past the bounds.
    static Result resultFromJSON(std::string_view json);

    // The two user defaults, both true when unset.
    struct Switches {
        bool dockBadge = true;
        bool userNotifications = true;
    };

    struct Notification {
        std::string title;
        std::string subTitle;
        std::string informativeText;
        bool operator==(const Notification&) const = default;
    };

    // What one applied answer does.
    struct Outcome {
        // The text the application icon shows; "" and "0" clear its badge.
        std::string badgeText;
        // The selected tab's new `dockLabel`; none clears it.
        std::optional<std::string> dockLabel;
        std::vector<Notification> notifications;
    };

    // The answer of one poll against the selected tab's `dockLabel`; none when nothing at all
    // changes (a successful poll while the badge is switched off). `activeHost` is the polled
    // page's host, the text of a count announcement.
    std::optional<Outcome> apply(const Result& result, const std::optional<std::string>& dockLabel, const Switches& switches,
                                 const std::string& activeHost);

    // The announcement of `text`: none when the text is none or the current `dockLabel`.
    // Split at ",": fewer than three parts is a count ("<text> New Messages." over the host); three
    // parts give title, subtitle and text from parts 1, 2 and 3; four or more from parts 1, 2 and 4.
    static std::optional<Notification> notificationFor(const std::optional<std::string>& text, const std::optional<std::string>& dockLabel,
                                                       const std::string& activeHost);

    // A text read as an integer the way the badge reads counts: leading blanks, a sign, then digits
    // up to the first other character; 0 when there are none; clamped to the int range.
    static int integerValue(const std::string& text);

    // What the desktop's launcher shows for a badge text: its count, and whether it shows at all
    // ("", "0" and texts that read as no positive count do not).
    struct LauncherCount {
        int64_t count = 0;
        bool visible = false;
        bool operator==(const LauncherCount&) const = default;
    };
    static LauncherCount launcherCountFor(const std::string& badgeText);

    // The descriptions announced so far; none until the first webmail answer.
    const std::optional<std::vector<std::string>>& gmNotifications() const { return m_gmNotifications; }

private:
    Outcome applyCount(const std::string& count, const std::optional<std::string>& dockLabel, const Switches& switches,
                       const std::string& activeHost);
    Outcome applyRows(const std::vector<std::string>& rows, const std::optional<std::string>& dockLabel, const Switches& switches,
                      const std::string& activeHost);
    Outcome clear();

    std::optional<std::vector<std::string>> m_gmNotifications;
};
