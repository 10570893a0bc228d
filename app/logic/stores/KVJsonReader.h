#pragma once

#include "logic/base/KVError.h"

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

// The one reader of JSON that comes from outside the program: store files, the credential vault,
// page messages, rule lists, the user-scripts file. Text nested deeper than `maxDepth` is refused
// before any value is built: such a document parses, but copying or writing it later recurses once
// per level and overflows the stack.
class KVJsonReader {
public:
    static constexpr int maxDepth = 256;

    // The value `text` holds, or why there is none. The reason never
    // quotes the text itself.
    static KVResult<nlohmann::json> parse(std::string_view text);

    // How deeply arrays and objects nest in `text`, counted without parsing; stops counting once
    // past `limit`.
    static int nestingDepth(std::string_view text, int limit = maxDepth);
};
