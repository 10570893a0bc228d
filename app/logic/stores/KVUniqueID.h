#pragma once

#include <string>
#include <string_view>

// The per-application id names the settings folder "<application support>/Tarvo/<id>/". It comes
// from outside (an extended attribute or a file any tool may have written), so it is checked
// before it becomes a path: the runtime refuses to start with a bad one, and the creation tool
// refuses to write one.
class KVUniqueID {
public:
    // A folder name longer than this cannot be created on Linux file systems.
    static constexpr size_t longestID = 255;

    // Why `id` cannot name a folder inside Tarvo/, or "" when it can. The reason never quotes the
    // id: it may hold control characters that would garble a terminal or a log.
    static std::string problemWith(std::string_view id);
};
