#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

// XML property lists (Info.plist, app profiles) read into and written from JSON values, so the
// rest of the program handles one kind of tree. Dates and data blobs have no JSON form: dates
// become their ISO text, data becomes null.
class KVPropertyList {
public:
    // None when the file cannot be read or is not a property list (a log line says which).
    static std::optional<nlohmann::json> readFile(const std::string& path);
    static std::optional<nlohmann::json> fromXml(const std::string& xml);

    // Booleans stay booleans, integers become <integer>, other numbers <real>, null is skipped.
    static std::string toXml(const nlohmann::json& value);
};
