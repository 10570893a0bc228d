#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

// Reading one member of a store's JSON object by the stores' common rules: a truth value is a
// boolean or a number (true when non-zero); numbers are numbers. A member of the wrong type reads
// as missing, with a log line naming the file's key, so the store falls back to its default.
class KVJsonValue {
public:
    static std::optional<bool> truth(const nlohmann::json& object, const std::string& key);
    static std::optional<double> number(const nlohmann::json& object, const std::string& key);
    // A whole number from 0 to `maximum`; fractions are cut off, anything else reads as missing.
    static std::optional<uint64_t> unsignedInteger(const nlohmann::json& object, const std::string& key,
                                                   uint64_t maximum = UINT32_MAX);
    static std::optional<std::string> string(const nlohmann::json& object, const std::string& key);
};
