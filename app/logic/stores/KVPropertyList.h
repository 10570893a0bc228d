#pragma once

#include "logic/base/KVError.h"

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

// XML property lists (Info.plist, app profiles) read into and written from JSON values, so the
// rest of the program handles one kind of tree. Dates and data blobs have no JSON form: dates
// become their ISO text, data becomes null.
class KVPropertyList {
public:
    // None when the file cannot be read or is not a property list (a log line says which).
    static std::optional<nlohmann::json> readFile(const std::string& path);
    // An error for text that is not a property list or nests <dict> and <array> deeper than
    // KVJsonReader::maxDepth; its reason never quotes the text.
    static KVResult<nlohmann::json> fromXml(const std::string& xml);

    // How deeply <dict> and <array> elements nest in `xml`, counted without parsing and skipping
    // what libplist skips (comments, CDATA sections, processing instructions, the DOCTYPE); stops
    // counting once past `limit`. libplist builds any depth, but frees the tree (and this class
    // converts it) by recursion, which overflows the stack on a deep enough document.
    static int nestingDepth(std::string_view xml, int limit);

    // Booleans stay booleans, integers become <integer>, other numbers <real>, null is skipped.
    static std::string toXml(const nlohmann::json& value);
};
