#include "logic/page/KVDockBadge.h"

#include "logic/stores/KVJsonReader.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <glib.h>

namespace {

std::string lowered(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

std::vector<std::string> splitAtCommas(const std::string& text)
{
    // Empty parts count: "a,,b,c" has four parts, as the webmail's descriptions are laid out.
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t comma = text.find(',', start);
        parts.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos)
            return parts;
        start = comma + 1;
    }
}

void eraseEvery(std::string& text, const std::string& piece)
{
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at))
        text.erase(at, piece.size());
}

} // namespace

KVDockBadge::Site KVDockBadge::siteForHost(const std::string& host, const Hosts& hosts)
{
    if (host.empty())
        return Site::none;
    const std::string shown = lowered(host);
    if (!hosts.webmail.empty() && shown == lowered(hosts.webmail))
        return Site::webmail;
    const std::string social = lowered(hosts.social);
    if (social.empty())
        return Site::none;
    const std::string socialWithoutWww = social.starts_with("www.") ? social.substr(4) : social;
    if (shown == social || shown == socialWithoutWww)
        return Site::social;
    return Site::none;
}

KVDockBadge::Result KVDockBadge::resultFromJSON(std::string_view json)
{
    if (json.size() > maxAnswerBytes) {
        g_message("dock badge: an answer of %zu bytes was refused", json.size());
        return {};
    }
    // Only a string or an array of strings is an answer: deeper text is not worth parsing.
    if (KVJsonReader::nestingDepth(json, 2) > 1) {
        g_message("dock badge: a nested answer was refused");
        return {};
    }
    auto parsed = KVJsonReader::parse(json);
    if (!parsed)
        return {};
    const nlohmann::json& value = *parsed;
    if (value.is_string()) {
        const auto& text = value.get_ref<const std::string&>();
        if (text.size() > maxTextBytes) {
            g_message("dock badge: a count of %zu bytes was refused", text.size());
            return {};
        }
        return text;
    }
    if (!value.is_array())
        return {};
    if (value.size() > maxDescriptions) {
        g_message("dock badge: an answer of %zu rows was refused", value.size());
        return {};
    }
    std::vector<std::string> rows;
    rows.reserve(value.size());
    for (const auto& element : value) {
        if (!element.is_string())
            return {};
        const auto& text = element.get_ref<const std::string&>();
        if (text.size() > maxTextBytes) {
            g_message("dock badge: a row of %zu bytes was refused", text.size());
            return {};
        }
        rows.push_back(text);
    }
    return rows;
}

std::optional<KVDockBadge::Outcome> KVDockBadge::apply(const Result& result, const std::optional<std::string>& dockLabel,
                                                       const Switches& switches, const std::string& activeHost)
{
    if (const auto* count = std::get_if<std::string>(&result)) {
        if (!switches.dockBadge)
            return std::nullopt;
        return applyCount(*count, dockLabel, switches, activeHost);
    }
    if (const auto* rows = std::get_if<std::vector<std::string>>(&result); rows && !rows->empty()) {
        if (!switches.dockBadge)
            return std::nullopt;
        return applyRows(*rows, dockLabel, switches, activeHost);
    }
    // A failed poll clears the badge whatever the switch says: a stale count would stay forever.
    return clear();
}

KVDockBadge::Outcome KVDockBadge::applyCount(const std::string& count, const std::optional<std::string>& dockLabel,
                                             const Switches& switches, const std::string& activeHost)
{
    Outcome outcome;
    outcome.badgeText = count;
    int now = integerValue(count);
    int before = dockLabel ? integerValue(*dockLabel) : 0;
    if (now > before && switches.userNotifications) {
        if (auto notification = notificationFor(count, dockLabel, activeHost))
            outcome.notifications.push_back(*notification);
    }
    outcome.dockLabel = count;
    return outcome;
}

KVDockBadge::Outcome KVDockBadge::applyRows(const std::vector<std::string>& rows, const std::optional<std::string>& dockLabel,
                                            const Switches& switches, const std::string& activeHost)
{
    Outcome outcome;
    // Rows are checked against what was announced before this poll, so two equal rows of one poll
    // are both new; before the first webmail answer every row is.
    const std::vector<std::string> known = m_gmNotifications.value_or(std::vector<std::string>());
    if (!m_gmNotifications)
        m_gmNotifications.emplace();
    size_t unshown = 0;
    for (std::string description : rows) {
        eraseEvery(description, "selected,");
        eraseEvery(description, "unread,");
        if (std::find(known.begin(), known.end(), description) != known.end())
            continue;
        if (switches.userNotifications) {
            if (auto notification = notificationFor(description, dockLabel, activeHost)) {
                if (outcome.notifications.size() < maxNotificationsPerPoll)
                    outcome.notifications.push_back(*notification);
                else
                    ++unshown;
            }
        }
        m_gmNotifications->push_back(std::move(description));
    }
    if (unshown)
        g_message("dock badge: %zu more new rows of one poll were not announced one by one", unshown);
    if (m_gmNotifications->size() > maxRemembered)
        m_gmNotifications->erase(m_gmNotifications->begin(), m_gmNotifications->end() - maxRemembered);
    outcome.badgeText = std::to_string(static_cast<int>(rows.size()));
    outcome.dockLabel = outcome.badgeText;
    return outcome;
}

KVDockBadge::Outcome KVDockBadge::clear()
{
    m_gmNotifications.emplace();
    return Outcome { "", std::nullopt, {} };
}

std::optional<KVDockBadge::Notification> KVDockBadge::notificationFor(const std::optional<std::string>& text,
                                                                      const std::optional<std::string>& dockLabel,
                                                                      const std::string& activeHost)
{
    if (!text || text == dockLabel)
        return std::nullopt;
    auto parts = splitAtCommas(*text);
    if (parts.size() < 3)
        return Notification { *text + " New Messages.", "", activeHost };
    return Notification { parts[0], parts[1], parts.size() == 3 ? parts[2] : parts[3] };
}

int KVDockBadge::integerValue(const std::string& text)
{
    size_t at = 0;
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at])))
        ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-'))
        negative = text[at++] == '-';
    long long value = 0;
    for (; at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])); ++at) {
        value = value * 10 + (text[at] - '0');
        if (value > static_cast<long long>(INT_MAX) + 1)
            break;
    }
    if (negative)
        value = -value;
    return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

KVDockBadge::LauncherCount KVDockBadge::launcherCountFor(const std::string& badgeText)
{
    int count = integerValue(badgeText);
    if (count <= 0)
        return {};
    return { count, true };
}
