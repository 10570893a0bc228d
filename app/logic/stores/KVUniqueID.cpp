#include "logic/stores/KVUniqueID.h"

#include <algorithm>
#include <glib.h>

std::string KVUniqueID::problemWith(std::string_view id)
{
    // An empty id would put the files straight into Tarvo/, beside every other application's
    // folder; "." does the same and ".." or a '/' walk out of Tarvo/ altogether.
    if (id.empty())
        return "it is empty";
    if (id == "." || id == "..")
        return "it names the folder itself or its parent";
    if (id.find('/') != std::string_view::npos)
        return "it contains '/'";
    // A NUL would cut the path short wherever it passes through the C library.
    if (std::any_of(id.begin(), id.end(), [](char character) {
            auto byte = static_cast<unsigned char>(character);
            return byte < 0x20 || byte == 0x7f;
        }))
        return "it contains a NUL or another control character";
    // The id is read as UTF-8 text; bytes that are not would not name the same folder everywhere.
    if (!g_utf8_validate(id.data(), static_cast<gssize>(id.size()), nullptr))
        return "it is not UTF-8 text";
    if (id.size() > longestID)
        return "it is longer than " + std::to_string(longestID) + " bytes";
    return {};
}
