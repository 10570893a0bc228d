#include "KVBundleIdentifier.h"

#include <algorithm>
#include <glib.h>

namespace {

// GApplication refuses ids longer than this.
constexpr size_t longestIdentifier = 255;

} // namespace

std::string KVBundleIdentifier::forName(std::string_view name)
{
    std::string element;
    for (const char* character = name.data(); character < name.data() + name.size();
         character = g_utf8_next_char(character))
        element += g_ascii_isalnum(*character) ? *character : '_';

    // An element starting with a digit is not a valid id element; an empty one is not either.
    if (element.empty() || g_ascii_isdigit(element.front()))
        element.insert(element.begin(), '_');
    element.resize(std::min(element.size(), longestIdentifier - prefix.size()));
    return std::string(prefix) + element;
}
