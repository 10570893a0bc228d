/*
 * Turns a pattern into its JSON object and back. Reading needs a string name, while a missing or
 * odd state falls back to 0, so a bad state does not cost the pattern. KVRule uses both directions
 * for its own name and state.
 */
#include "logic/page/KVPattern.h"

#include <cmath>
#include <glib.h>
#include <limits>

KVPattern::KVPattern(std::string name, int64_t state)
    : m_state(state)
    , m_name(std::move(name))
{
}

std::optional<KVPattern> KVPattern::initWithDictionary(const nlohmann::json& dictionary)
{
    if (!dictionary.is_object())
        return std::nullopt;
    auto name = dictionary.find("name");
    if (name == dictionary.end() || !name->is_string())
        return std::nullopt;
    return KVPattern(name->get<std::string>(), stateFromDictionary(dictionary));
}

nlohmann::json KVPattern::toDictionary() const
{
    return { { "name", m_name }, { "state", m_state } };
}

int64_t KVPattern::stateFromDictionary(const nlohmann::json& dictionary)
{
    auto state = dictionary.find("state");
    // A missing or null state is ordinary and gives 0 without the warning below.
    if (state == dictionary.end() || state->is_null())
        return 0;
    if (state->is_boolean())
        return state->get<bool>() ? 1 : 0;
    if (state->is_number_integer())
        return state->get<int64_t>();
    if (state->is_number_float()) {
        double value = state->get<double>();
        // Out of range or not a number: the only safe reading is "off".
        if (!std::isfinite(value) || std::fabs(value) >= 9.2e18)
            return 0;
        // Fractions are cut towards zero: 2.9 becomes 2 and -2.7 becomes -2. The limit above lies
        // just under 2^63 (about 9.22e18), so the cast fits.
        return static_cast<int64_t>(std::trunc(value));
    }
    g_warning("\"state\" holds a value of type %s where a number belongs; reading it as 0", state->type_name());
    return 0;
}
