/*
 * Reads typed members out of a JSON object, giving nothing where the caller's default should
 * apply. member finds the value, and each reader then tests its type before converting, since
 * nlohmann's get throws on a mismatch. unsignedInteger builds on number and adds a range check. An
 * absent member passes silently, while one of the wrong type is logged.
 */
#include "logic/stores/KVJsonValue.h"

#include <cmath>
#include <glib.h>

namespace {

const nlohmann::json* member(const nlohmann::json& object, const std::string& key)
{
    // A parent that is no object, an absent key and an explicit null all give nullptr, so callers
    // need one test. The pointer leads into `object` and is valid only as long as that value is.
    if (!object.is_object())
        return nullptr;
    auto found = object.find(key);
    return found == object.end() || found->is_null() ? nullptr : &*found;
}

void logWrongType(const std::string& key, const nlohmann::json& value, const char* expected)
{
    g_warning("\"%s\" holds a %s where %s belongs; using the default", key.c_str(), value.type_name(), expected);
}

} // namespace

std::optional<bool> KVJsonValue::truth(const nlohmann::json& object, const std::string& key)
{
    const auto* value = member(object, key);
    if (!value)
        return std::nullopt;
    if (value->is_boolean())
        return value->get<bool>();
    if (value->is_number())
        return value->get<double>() != 0;
    logWrongType(key, *value, "a truth value");
    return std::nullopt;
}

std::optional<double> KVJsonValue::number(const nlohmann::json& object, const std::string& key)
{
    const auto* value = member(object, key);
    if (!value)
        return std::nullopt;
    if (value->is_number() && std::isfinite(value->get<double>()))
        return value->get<double>();
    if (value->is_boolean())
        return value->get<bool>() ? 1.0 : 0.0;
    logWrongType(key, *value, "a number");
    return std::nullopt;
}

std::optional<uint64_t> KVJsonValue::unsignedInteger(const nlohmann::json& object, const std::string& key, uint64_t maximum)
{
    auto value = number(object, key);
    if (!value)
        return std::nullopt;
    // Cutting comes before the range test, so 3.9 gives 3 and -0.5 gives 0, while -1 is refused.
    // The test must stay ahead of the cast below: converting a double outside uint64_t's range is
    // undefined.
    double whole = std::trunc(*value);
    if (whole < 0 || whole > static_cast<double>(maximum)) {
        g_warning("\"%s\" holds %g, outside 0 to %llu; using the default", key.c_str(), *value,
                  static_cast<unsigned long long>(maximum));
        return std::nullopt;
    }
    return static_cast<uint64_t>(whole);
}

std::optional<std::string> KVJsonValue::string(const nlohmann::json& object, const std::string& key)
{
    const auto* value = member(object, key);
    if (!value)
        return std::nullopt;
    if (value->is_string())
        return value->get<std::string>();
    logWrongType(key, *value, "a string");
    return std::nullopt;
}
