/*
 * Scans a field's text once from left to right and converts it only if the scan accepts it, so
 * strtod never meets a decimal point, exponent or trailing text.
 */
#include "logic/preferences/KVIntegerValueFormatter.h"

#include <cmath>
#include <cstdlib>
#include <limits>

bool KVIntegerValueFormatter::isPartialStringValid(const std::string& text)
{
    if (text.empty())
        return true;
    std::size_t at = 0;
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t'))
        ++at;
    if (at < text.size() && (text[at] == '+' || text[at] == '-'))
        ++at;
    std::size_t digits = at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9')
        ++at;
    // For " -5" the digits start at 2 and the scan ends at 3, the size, so it passes; "12a" stops
    // at 2 and fails.
    return at > digits && at == text.size();
}

double KVIntegerValueFormatter::numberValue(const std::string& text)
{
    if (text.empty() || !isPartialStringValid(text))
        return 0;
    double value = std::strtod(text.c_str(), nullptr);
    // A field full of digits must not hand the store an infinity, which its file cannot hold.
    if (!std::isfinite(value))
        return std::copysign(std::numeric_limits<double>::max(), value);
    return value;
}
