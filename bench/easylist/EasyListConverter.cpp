/*
 * Rewrites a filter list, line by line, as one JSON array of trigger and action objects. convert
 * tells lines apart by their marker and passes the usable ones to elementHiding or networkFilter,
 * which return a Rule holding either converted rules or the reason for leaving the line out. Both
 * build their domain conditions through split and addDomains, and urlFilter turns an address
 * pattern into a regular expression. The results collect in three arrays that are joined last,
 * because a rule's place in the output decides which exceptions reach it.
 */
#include "easylist/EasyListConverter.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <vector>

namespace {

using nlohmann::json;

// The outcome for one line: with skipped unset, value is an array of one or more engine rules;
// with skipped set, value is null and must not be read as rules.
struct Rule {
    json value;
    std::optional<std::string> skipped;
};

// The reason ends up as a key in Result::skipped, so lines left out for the same cause need
// exactly the same text to be counted together.
Rule skip(std::string reason)
{
    return Rule { nullptr, std::move(reason) };
}

// The parts are views into text, so they are valid only as long as its characters are. Empty parts
// are kept: "a,,b" gives "a", "" and "b", and an empty text gives one empty part, so callers have
// to deal with empty entries themselves.
std::vector<std::string_view> split(std::string_view text, char separator)
{
    std::vector<std::string_view> parts;
    size_t start = 0;
    while (true) {
        size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos)
            return parts;
        start = end + 1;
    }
}

// Accepts printable ASCII only, 0x20 to 0x7e, so control characters such as a tab fail too. The
// cast matters where char is signed: a UTF-8 byte like 0xC3 would otherwise compare as a negative
// number.
bool ascii(std::string_view text)
{
    for (char c : text)
        if (static_cast<unsigned char>(c) > 0x7e || static_cast<unsigned char>(c) < 0x20)
            return false;
    return true;
}

// WebKit writes a domain condition with a leading "*" for "this domain and its subdomains".
// Answers false when positive and negative domains are mixed, which one trigger cannot hold.
bool addDomains(json& trigger, const std::vector<std::string_view>& domains)
{
    // Both lists are gathered before trigger is touched, so a false answer leaves it unchanged.
    // For example "~example.com" alone ends up as "*example.com" under "unless-domain".
    json positive = json::array(), negative = json::array();
    for (std::string_view domain : domains) {
        if (domain.empty())
            continue;
        bool negated = domain.front() == '~';
        if (negated)
            domain.remove_prefix(1);
        // Entity filters ("example.*") have no counterpart.
        if (domain.empty() || domain.back() == '*' || !ascii(domain))
            return false;
        (negated ? negative : positive).push_back("*" + std::string(domain));
    }
    if (!positive.empty() && !negative.empty())
        return false;
    if (!positive.empty())
        trigger["if-domain"] = positive;
    else if (!negative.empty())
        trigger["unless-domain"] = negative;
    return true;
}

Rule elementHiding(std::string_view domains, std::string_view selector)
{
    // The selector goes into the JSON as it stands, so this check is what keeps other bytes out of
    // it.
    if (selector.empty() || !ascii(selector))
        return skip("element hiding: not ASCII");
    json action = { { "type", "css-display-none" }, { "selector", std::string(selector) } };
    auto sites = split(domains, ',');
    // This branch needs named sites with no "~" among them. The test for empty domains comes first
    // because split would still return one empty site.
    if (!domains.empty() && std::none_of(sites.begin(), sites.end(), [](std::string_view site) { return site.starts_with('~'); })) {
        // One rule per site, matched on the page's address: the engine sets those aside for pages
        // of other sites, where an "if-domain" condition is weighed on every load.
        json rules = json::array();
        for (std::string_view site : sites) {
            // One site that cannot be expressed drops the whole line, including the rules already
            // built for the sites before it.
            if (site.empty() || site.back() == '*' || !ascii(site))
                return skip("element hiding: domains not expressible");
            std::string escaped;
            for (char c : site)
                escaped += c == '.' ? std::string("\\.") : std::string(1, c);
            rules.push_back({ { "trigger", { { "url-filter", "^[^:]+://+([^:/]+\\.)?" + escaped + "[:/]" } } }, { "action", action } });
        }
        return Rule { rules, std::nullopt };
    }
    // Reached by lines with no domain, which apply everywhere, and by lines with a "~" site, which
    // apply everywhere but there. A line that also names a site without "~" is refused by
    // addDomains.
    json trigger = { { "url-filter", ".*" } };
    if (!domains.empty() && !addDomains(trigger, sites))
        return skip("element hiding: domains not expressible");
    return Rule { json::array({ json { { "trigger", trigger }, { "action", action } } }), std::nullopt };
}

// The address pattern as the engine's restricted regular expression.
std::optional<std::string> urlFilter(std::string_view pattern)
{
    // Example: "||ads.example.com^" loses its "||" to the scheme and subdomain prefix and its "^"
    // to the loop below, and comes out as "^[^:]+://+([^:/]+\.)?ads\.example\.com".
    std::string regex;
    if (pattern.starts_with("||")) {
        regex = "^[^:]+://+([^:/]+\\.)?";
        pattern.remove_prefix(2);
    } else if (pattern.starts_with("|")) {
        regex = "^";
        pattern.remove_prefix(1);
    }
    // The end anchor is taken off before the trailing "^" and "*" are looked at, as it would hide
    // them, and is put back as "$" once the body is written.
    bool anchoredEnd = pattern.ends_with("|");
    if (anchoredEnd)
        pattern.remove_suffix(1);
    // A final separator also matches the end of the address, which the engine cannot say without
    // alternation: it is left out, so the rule matches a little more.
    while (pattern.ends_with("^"))
        pattern.remove_suffix(1);
    while (pattern.ends_with("*"))
        pattern.remove_suffix(1);
    if (!ascii(pattern))
        return std::nullopt;
    for (char c : pattern) {
        switch (c) {
        case '*':
            regex += ".*";
            break;
        // Inside a pattern "^" stands for one separator: any character except a letter, a digit or
        // one of "_", ".", "%" and "-".
        case '^':
            regex += "[^a-zA-Z0-9_.%-]";
            break;
        // These have a meaning in regular expressions but are plain text in a filter, so "ad.js?x"
        // becomes "ad\.js\?x".
        case '.': case '+': case '?': case '{': case '}': case '(': case ')': case '[': case ']': case '\\': case '$': case '|':
            regex += '\\';
            regex += c;
            break;
        default:
            regex += c;
        }
    }
    if (anchoredEnd)
        regex += "$";
    // Nothing is left to match on, so the rule would apply to every address; the caller turns this
    // into a skipped line.
    if (regex.empty() || regex == "^")
        return std::nullopt;
    return regex;
}

// Filter option names on the left, the engine's resource types on the right. Several options can
// share one type: "xmlhttprequest" and "other" both give "raw", "object" and "media" both give
// "media". Option names that are not listed here or handled by networkFilter cause the line to be
// skipped.
const std::map<std::string_view, std::vector<const char*>> resourceTypes = {
    { "script", { "script" } },
    { "image", { "image" } },
    { "stylesheet", { "style-sheet" } },
    { "font", { "font" } },
    { "media", { "media" } },
    { "object", { "media" } },
    { "subdocument", { "document" } },
    { "xmlhttprequest", { "raw" } },
    { "websocket", { "websocket" } },
    { "ping", { "ping" } },
    { "popup", { "popup" } },
    { "other", { "raw" } },
};

Rule networkFilter(std::string_view line)
{
    // The "@@" only changes the action written at the end; the rest of the line is parsed like a
    // blocking rule.
    bool exception = line.starts_with("@@");
    if (exception)
        line.remove_prefix(2);
    std::string_view pattern = line;
    std::string_view options;
    // Options follow the last "$" that is not part of a regular expression.
    if (size_t dollar = line.rfind('$'); dollar != std::string_view::npos && !(line.starts_with('/') && line.ends_with('/'))) {
        pattern = line.substr(0, dollar);
        options = line.substr(dollar + 1);
    }
    // The size test keeps a lone "/" from counting as both the opening and the closing slash.
    if (pattern.size() > 1 && pattern.starts_with('/') && pattern.ends_with('/'))
        return skip("regular expression");

    json trigger = json::object();
    // Sets, because two options may name the same engine type and it should appear once.
    std::set<std::string> included, excluded;
    for (std::string_view option : options.empty() ? std::vector<std::string_view> {} : split(options, ',')) {
        bool negated = option.starts_with('~');
        std::string_view name = negated ? option.substr(1) : option;
        if (auto type = resourceTypes.find(name); type != resourceTypes.end()) {
            for (const char* value : type->second)
                (negated ? excluded : included).insert(value);
        } else if (name == "third-party" || name == "3p") {
            trigger["load-type"] = json::array({ negated ? "first-party" : "third-party" });
        } else if (name == "first-party" || name == "1p") {
            trigger["load-type"] = json::array({ negated ? "third-party" : "first-party" });
        } else if (name == "match-case" && !negated) {
            trigger["url-filter-is-case-sensitive"] = true;
        } else if (name.starts_with("domain=") && !negated) {
            // The 7 is the length of "domain=". Domains are separated by "|" here, since the comma
            // already separates options.
            if (!addDomains(trigger, split(name.substr(7), '|')))
                return skip("option domain: not expressible");
        } else {
            // One unknown option drops the whole line, as ignoring it could make the rule match
            // more than its author wrote. The value after "=" is cut off so that lines with
            // different values count under one reason.
            return skip("option " + std::string(name.substr(0, name.find('='))));
        }
    }
    if (!excluded.empty()) {
        if (!included.empty())
            return skip("resource types both named and excluded");
        // "~script" becomes every type in the table except "script". The comparison is on engine
        // types, so "~xmlhttprequest" also leaves out what "other" stands for, as both are "raw".
        for (const auto& [name, values] : resourceTypes)
            for (const char* value : values)
                if (!excluded.count(value))
                    included.insert(value);
    }
    if (!included.empty())
        trigger["resource-type"] = json(std::vector<std::string>(included.begin(), included.end()));

    auto filter = urlFilter(pattern);
    if (!filter)
        return skip(pattern.empty() || pattern == "*" ? "matches every address" : "pattern not ASCII");
    trigger["url-filter"] = *filter;
    return Rule { json::array({ json { { "trigger", trigger }, { "action", { { "type", exception ? "ignore-previous-rules" : "block" } } } } }),
                  std::nullopt };
}

} // namespace

size_t EasyListConverter::Result::skippedTotal() const
{
    size_t total = 0;
    for (const auto& [reason, count] : skipped)
        total += count;
    return total;
}

EasyListConverter::Result EasyListConverter::convert(std::string_view list)
{
    Result result;
    json blocks = json::array(), hiding = json::array(), exceptions = json::array();
    // The lines are views into list, which has to stay alive until convert returns; the JSON
    // values hold their own strings.
    for (std::string_view line : split(list, '\n')) {
        // Trailing blanks and the "\r" of Windows line ends would otherwise become part of the
        // selector or the last option.
        while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
            line.remove_suffix(1);
        if (line.empty())
            continue;
        if (line.starts_with('!') || line.starts_with('[')) {
            ++result.comments;
            continue;
        }
        Rule rule;
        json* target = &blocks;
        // Only the first "#" of the line counts, and it must start a "##". In "example.com#@#.ad"
        // the first "#" is followed by "@", so the line falls through to the exception test below.
        if (size_t mark = line.find('#'); mark != std::string_view::npos && line.find("##", mark) == mark) {
            rule = elementHiding(line.substr(0, mark), line.substr(mark + 2));
            // uBlock's procedural selectors and scriptlets are not CSS.
            if (!rule.skipped && (line.find("+js(") != std::string_view::npos || line.find(":has-text(") != std::string_view::npos
                                  || line.find(":-abp-") != std::string_view::npos))
                rule = skip("element hiding: not plain CSS");
            target = &hiding;
        } else if (line.find("#@#") != std::string_view::npos) {
            rule = skip("element hiding exception");
        } else if (line.find("#?#") != std::string_view::npos || line.find("#$#") != std::string_view::npos
                   || line.find("#%#") != std::string_view::npos) {
            rule = skip("extended element hiding or snippet");
        } else {
            rule = networkFilter(line);
            if (line.starts_with("@@"))
                target = &exceptions;
        }
        if (rule.skipped) {
            ++result.skipped[*rule.skipped];
            continue;
        }
        // A line naming two sites adds two entries here and 2 to the rule count. Moving the
        // elements out leaves the array's size as it was, so it can still be read afterwards.
        for (auto& one : rule.value)
            target->push_back(std::move(one));
        result.rules += rule.value.size();
    }
    json all = std::move(blocks);
    for (auto& rule : hiding)
        all.push_back(std::move(rule));
    for (auto& rule : exceptions)
        all.push_back(std::move(rule));
    result.json = all.dump();
    return result;
}
