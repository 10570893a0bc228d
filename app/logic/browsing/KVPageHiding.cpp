#include "logic/browsing/KVPageHiding.h"

#include <nlohmann/json.hpp>

namespace {

using nlohmann::json;

bool identifierCharacter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_'
        || static_cast<unsigned char>(c) >= 0x80;
}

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

// A rule the engine would put in its every-page style sheet: display-none with no condition.
bool everyPageHiding(const json& rule)
{
    if (!rule.is_object() || !rule.contains("trigger") || !rule.contains("action"))
        return false;
    const json& trigger = rule["trigger"];
    const json& action = rule["action"];
    return trigger.is_object() && trigger.size() == 1 && trigger.contains("url-filter") && trigger["url-filter"] == ".*" && action.is_object()
        && action.value("type", "") == "css-display-none" && action.contains("selector") && action["selector"].is_string();
}

} // namespace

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
        // Only whole names: "#a\:b" was refused above; what follows must start another part.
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
    json list = json::parse(rules, nullptr, false);
    if (!list.is_array())
        return std::nullopt;
    for (const auto& rule : list)
        if (!rule.is_object())
            return std::nullopt;

    Split result;
    json kept = json::array();
    bool markerPlaced = false;
    // An exception only undoes the rules before it; a hiding rule after one keeps its place.
    bool exceptionSinceMarker = false;
    for (auto& rule : list) {
        if (rule["action"].is_object() && rule["action"].value("type", "") == "ignore-previous-rules" && markerPlaced)
            exceptionSinceMarker = true;
        if (!everyPageHiding(rule) || exceptionSinceMarker) {
            kept.push_back(std::move(rule));
            continue;
        }
        std::string selectors = rule["action"]["selector"].get<std::string>();
        std::vector<std::string> left;
        for (std::string_view selector : selectorList(selectors)) {
            auto key = keyOf(selector);
            if (!key || selector.find_first_of("\t\n") != std::string_view::npos) {
                left.emplace_back(selector);
                continue;
            }
            result.table += *key + "\t" + std::string(selector) + "\n";
            ++result.taken;
        }
        if (!markerPlaced && left.size() < selectorList(selectors).size()) {
            kept.push_back({ { "trigger", { { "url-filter", ".*" } } }, { "action", { { "type", "css-display-none" }, { "selector", markerSelector } } } });
            markerPlaced = true;
        }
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
        if (tab == std::string_view::npos || tab == 0 || tab + 1 == line.size())
            continue;
        m_selectors[std::string(line.substr(0, tab))].emplace_back(line.substr(tab + 1));
        ++m_count;
    }
}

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
