/*
 * Turns the two validators into file text and back, and into request headers for the next fetch.
 * Values from the constructor and from the file pass through the same filter, which makes an
 * unusable one empty; an empty value then means absent and is left out of both the file and the
 * headers.
 */
#include "logic/browsing/KVRuleListValidators.h"

#include <algorithm>

namespace {

constexpr std::string_view entityTagName = "ETag";
constexpr std::string_view lastModifiedName = "Last-Modified";
// Validators are short; anything longer is not one a server meant.
constexpr size_t longestValue = 1024;

std::string_view trimmed(std::string_view text)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

// Sent back verbatim as a header value, so no control character may pass.
std::string usable(std::string_view value)
{
    value = trimmed(value);
    if (value.size() > longestValue)
        return {};
    // The cast matters: where char is signed, bytes from 0x80 up would be negative and count as
    // control characters.
    if (std::any_of(value.begin(), value.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }))
        return {};
    return std::string(value);
}

} // namespace

KVRuleListValidators::KVRuleListValidators(std::string entityTag, std::string lastModified)
    : m_entityTag(usable(entityTag))
    , m_lastModified(usable(lastModified))
{
}

KVRuleListValidators KVRuleListValidators::fromFileText(std::string_view text)
{
    KVRuleListValidators validators;
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // Drops the line and its newline; a last line without one empties the text, which ends the
        // loop.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        // Only the first colon splits, so the colons of a time such as 07:28:00 stay in the value.
        size_t colon = line.find(':');
        if (colon == std::string_view::npos)
            continue;
        std::string_view name = trimmed(line.substr(0, colon));
        std::string value = usable(line.substr(colon + 1));
        // Names match exactly, including case; other names are ignored, and a repeated name takes
        // its last value, even an empty one.
        if (name == entityTagName)
            validators.m_entityTag = value;
        else if (name == lastModifiedName)
            validators.m_lastModified = value;
    }
    return validators;
}

std::string KVRuleListValidators::fileText() const
{
    std::string text;
    if (!m_entityTag.empty())
        text += std::string(entityTagName) + ": " + m_entityTag + "\n";
    if (!m_lastModified.empty())
        text += std::string(lastModifiedName) + ": " + m_lastModified + "\n";
    return text;
}

KVRuleListValidators::Headers KVRuleListValidators::conditionalHeaders(bool copyExists) const
{
    Headers headers;
    if (!copyExists)
        return headers;
    if (!m_entityTag.empty())
        headers.emplace_back("If-None-Match", m_entityTag);
    if (!m_lastModified.empty())
        headers.emplace_back("If-Modified-Since", m_lastModified);
    return headers;
}
