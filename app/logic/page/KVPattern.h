#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

// One URL pattern of a user-script or user-style rule. Its name is the pattern text and its key in
// the rule. The state is shown and stored but takes no part in matching.
class KVPattern {
public:
    KVPattern() = default;
    KVPattern(std::string name, int64_t state);
    virtual ~KVPattern() = default;

    // None for anything but an object with a string "name".
    static std::optional<KVPattern> initWithDictionary(const nlohmann::json& dictionary);
    nlohmann::json toDictionary() const;

    int64_t state() const { return m_state; }
    void setState(int64_t state) { m_state = state; }
    const std::string& name() const { return m_name; }
    void setName(std::string name) { m_name = std::move(name); }

    // The "state" member as the files have it: a whole number, or a truth value; 0 otherwise.
    static int64_t stateFromDictionary(const nlohmann::json& dictionary);

private:
    int64_t m_state = 0;
    std::string m_name;
};
