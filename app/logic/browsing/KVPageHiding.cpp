/*
 * Takes display-none rules out of a JSON content-rule list and answers later, per page, which of
 * their selectors could apply. The split step writes each selector it can index as a "key, tab,
 * selector" line and leaves the rest in the engine's list; the constructor reads such lines back
 * into a map. Keys are "#id", ".class" or "@site", and lookups take newline-separated tokens of
 * the same form. A per-document object turns a page's ids and classes into tokens and remembers
 * those it has already looked up, so repeated calls return selectors for new names only.
 */
#include "logic/browsing/KVPageHiding.h"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace {

using nlohmann::json;

// Bytes from 0x80 up count as name characters, so a UTF-8 name is taken whole instead of being cut
// at its first non-ASCII letter.
bool identifierCharacter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_'
        || static_cast<unsigned char>(c) >= 0x80;
}

// Only A to Z change; the bytes of UTF-8 characters stay as they are. Table keys and lookup tokens
// both pass through here, so they meet whatever their case, while the stored selector keeps its
// own spelling.
std::string lowered(std::string_view text)
{
    std::string result(text);
    for (char& c : result)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return result;
}

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\n'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\n'))
        text.remove_suffix(1);
    return text;
}

// Calls `visit(position, character)` for each character outside brackets, parentheses and quotes.
template<typename Visit>
bool forEachTopLevel(std::string_view text, Visit visit)
{
    int depth = 0;
    char quote = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        // Escapes are not interpreted: a backslash anywhere, even inside quotes, ends the scan
        // with false. The visitor may have run by then, so callers must discard what it collected.
        if (c == '\\')
            return false;
        if (quote) {
            if (c == quote)
                quote = 0;
            continue;
        }
        if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '[' || c == '(') {
            ++depth;
        } else if (c == ']' || c == ')') {
            if (--depth < 0)
                return false;
        } else if (depth == 0) {
            visit(i, c);
        }
    }
    return depth == 0 && !quote;
}

enum class Hiding { none, everyPage, bySite };

// Display-none for every address: with no condition the engine puts it in its every-page style
// sheet; with only sites of the page ("if-domain") it weighs the sites for every request.
Hiding hidingOf(const json& rule)
{
    if (!rule.contains("trigger") || !rule.contains("action"))
        return Hiding::none;
    const json& trigger = rule["trigger"];
    const json& action = rule["action"];
    if (!trigger.is_object() || trigger.value("url-filter", json()) != ".*" || !action.is_object()
        || action.value("type", "") != "css-display-none" || !action.contains("selector") || !action["selector"].is_string())
        return Hiding::none;
    // The trigger's size is compared exactly, so a rule with any further condition stays with the
    // engine, which alone can weigh it.
    if (trigger.size() == 1)
        return Hiding::everyPage;
    if (trigger.size() != 2 || !trigger.contains("if-domain") || !trigger["if-domain"].is_array() || trigger["if-domain"].empty())
        return Hiding::none;
    for (const auto& site : trigger["if-domain"]) {
        // Sites are lower-case host names, "*" in front for the site and its subdomains.
        if (!site.is_string() || site.get<std::string>().empty())
            return Hiding::none;
        // Lookup tokens are lower-cased, so a site with a capital letter could never be found. The
        // check also keeps tabs and newlines, the table's separators, out of the key.
        for (char c : site.get<std::string>())
            if (!(identifierCharacter(c) || c == '.' || c == '*') || (c >= 'A' && c <= 'Z'))
                return Hiding::none;
    }
    return Hiding::bySite;
}

} // namespace

// The views point into the caller's text, which must outlive them. "a:is(.x,.y), .b" gives
// "a:is(.x,.y)" and ".b", as the inner comma is not at top level. Text that cannot be scanned
// comes back as a single entry.
std::vector<std::string_view> KVPageHiding::selectorList(std::string_view selectors)
{
    std::vector<std::string_view> list;
    size_t start = 0;
    bool readable = forEachTopLevel(selectors, [&](size_t position, char c) {
        if (c != ',')
            return;
        list.push_back(trimmed(selectors.substr(start, position - start)));
        start = position + 1;
    });
    if (!readable)
        return { trimmed(selectors) };
    list.push_back(trimmed(selectors.substr(start)));
    return list;
}

// An element can match only if it carries the subject's id and classes, so one of them is enough
// to find the selector. "#main > .ad.big" gives ".ad", ".y#x" gives "#x" because an id wins, and
// "div" or "#main a" gives none.
std::optional<std::string> KVPageHiding::keyOf(std::string_view selector)
{
    selector = trimmed(selector);
    // The subject is the last compound: after the last combinator outside brackets and parentheses.
    size_t subjectStart = 0;
    bool readable = forEachTopLevel(selector, [&](size_t position, char c) {
        if (c == ' ' || c == '>' || c == '+' || c == '~' || c == '\t' || c == '\n')
            subjectStart = position + 1;
    });
    if (!readable || selector.empty())
        return std::nullopt;
    std::string_view subject = selector.substr(subjectStart);

    std::optional<std::string> id, firstClass;
    forEachTopLevel(subject, [&](size_t position, char c) {
        if (c != '#' && c != '.')
            return;
        size_t end = position + 1;
        while (end < subject.size() && identifierCharacter(subject[end]))
            ++end;
        if (end == position + 1)
            return;
        // Escaped names ("#a\:b") were refused above, so the name ends where its characters do.
        std::string key = lowered(subject.substr(position, end - position));
        if (c == '#' && !id)
            id = key;
        else if (c == '.' && !firstClass)
            firstClass = key;
    });
    if (id)
        return id;
    return firstClass;
}

std::optional<KVPageHiding::Split> KVPageHiding::split(std::string_view rules)
{
    // With exceptions turned off, malformed JSON yields a discarded value, which is not an array
    // and so ends in none.
    json list = json::parse(rules, nullptr, false);
    if (!list.is_array())
        return std::nullopt;
    // Checked for the whole list before anything is moved, so a bad entry gives no result rather
    // than half a split.
    for (const auto& rule : list)
        if (!rule.is_object())
            return std::nullopt;

    Split result;
    json kept = json::array();
    bool markerPlaced = false;
    // An exception only undoes the rules before it; a hiding rule after one keeps its place.
    bool exceptionSinceMarker = false;
    for (auto& rule : list) {
        const json* action = rule.contains("action") ? &rule["action"] : nullptr;
        if (markerPlaced && action && action->is_object() && action->value("type", "") == "ignore-previous-rules")
            exceptionSinceMarker = true;
        // For "hide A, ignore-previous-rules, hide B", A goes to the table and B stays with the
        // engine. In the table, B would hang on the marker that the exception undoes, and would be
        // lost on the excepted pages.
        Hiding hiding = exceptionSinceMarker ? Hiding::none : hidingOf(rule);
        if (hiding == Hiding::none) {
            kept.push_back(std::move(rule));
            continue;
        }
        // A copy, because the list below holds views into it while the rule's own selector is
        // replaced further down.
        std::string selectors = rule["action"]["selector"].get<std::string>();
        std::vector<std::string_view> list = selectorList(selectors);
        std::vector<std::string> left;
        for (std::string_view selector : list) {
            // A tab or newline inside a selector would break the table's line format, so such a
            // selector stays in the engine's rule.
            if (selector.empty() || selector.find_first_of("\t\n") != std::string_view::npos) {
                left.emplace_back(selector);
                continue;
            }
            // The site is the key here, so even a bare "div" can be taken. A selector for two
            // sites writes two table lines but counts once as taken.
            if (hiding == Hiding::bySite) {
                for (const auto& site : rule["trigger"]["if-domain"])
                    result.table += "@" + site.get<std::string>() + "\t" + std::string(selector) + "\n";
                ++result.taken;
                continue;
            }
            auto key = keyOf(selector);
            if (!key) {
                left.emplace_back(selector);
                continue;
            }
            result.table += *key + "\t" + std::string(selector) + "\n";
            ++result.taken;
        }
        // Fewer left than listed means something was taken. The marker goes in once, at the place
        // of the first rule that gave up a selector, so exceptions further down act on it as they
        // would have on that rule.
        if (!markerPlaced && left.size() < list.size()) {
            kept.push_back({ { "trigger", { { "url-filter", ".*" } } }, { "action", { { "type", "css-display-none" }, { "selector", markerSelector } } } });
            markerPlaced = true;
        }
        // A rule can be divided: ".ad, div" puts ".ad" in the table and keeps "div" here. A rule
        // with nothing left is dropped.
        if (!left.empty()) {
            std::string joined;
            for (const auto& selector : left)
                joined += (joined.empty() ? "" : ", ") + selector;
            rule["action"]["selector"] = joined;
            kept.push_back(std::move(rule));
        }
    }
    result.engineRules = kept.dump();
    return result;
}

KVPageHiding::KVPageHiding(std::string_view table)
{
    size_t start = 0;
    while (start < table.size()) {
        size_t end = table.find('\n', start);
        std::string_view line = table.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        start = end == std::string_view::npos ? table.size() : end + 1;
        size_t tab = line.find('\t');
        // Lines without a tab, with an empty key or with an empty selector are skipped and not
        // counted.
        if (tab == std::string_view::npos || tab == 0 || tab + 1 == line.size())
            continue;
        m_selectors[std::string(line.substr(0, tab))].emplace_back(line.substr(tab + 1));
        ++m_count;
    }
}

std::string KVPageHiding::siteTokens(std::string_view host)
{
    std::string site = lowered(host);
    if (site.empty())
        return {};
    std::string tokens = "@" + site + "\n@*" + site;
    // "*example.com" stands for the site and every subdomain of it.
    for (size_t dot = site.find('.'); dot != std::string::npos; dot = site.find('.', dot + 1)) {
        std::string_view suffix = std::string_view(site).substr(dot + 1);
        if (!suffix.empty())
            tokens += "\n@*" + std::string(suffix);
    }
    return tokens;
}

KVPageHiding::Document::Document(std::shared_ptr<const KVPageHiding> table)
    : m_table(std::move(table))
{
}

// Each name is answered once per document: after classes "ad big", a call with "ad new" looks up
// only ".new". The caller therefore has to keep earlier answers. Names are marked as seen even
// when there is no table or no match.
std::string KVPageHiding::Document::selectorsFor(std::string_view ids, std::string_view classes)
{
    std::string fresh;
    auto take = [&](char kind, std::string_view name) {
        if (name.empty())
            return;
        std::string token = kind + lowered(name);
        if (m_seen.insert(token).second)
            fresh += (fresh.empty() ? "" : "\n") + token;
    };
    // Ids one per line; classes separated by any of HTML's white space.
    size_t start = 0;
    while (start <= ids.size()) {
        size_t end = std::min(ids.find('\n', start), ids.size());
        take('#', ids.substr(start, end - start));
        start = end + 1;
    }
    start = 0;
    while (start < classes.size()) {
        size_t end = classes.find_first_of(" \t\n\f\r", start);
        if (end == std::string_view::npos)
            end = classes.size();
        take('.', classes.substr(start, end - start));
        start = end + 1;
    }
    return m_table ? m_table->selectorsFor(fresh) : std::string();
}

// Selectors come one per line, in token order and then table order. A token given twice repeats
// its selectors, since duplicates are filtered only by the document object.
std::string KVPageHiding::selectorsFor(std::string_view tokens) const
{
    std::string answer;
    size_t start = 0;
    std::string key;
    while (start < tokens.size()) {
        size_t end = tokens.find('\n', start);
        std::string_view token = tokens.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        start = end == std::string_view::npos ? tokens.size() : end + 1;
        key = lowered(token);
        auto found = m_selectors.find(key);
        if (found == m_selectors.end())
            continue;
        for (const auto& selector : found->second) {
            if (!answer.empty())
                answer += '\n';
            answer += selector;
        }
    }
    return answer;
}
