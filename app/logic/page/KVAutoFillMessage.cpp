#include "logic/page/KVAutoFillMessage.h"

#include <array>
#include <cmath>
#include <glib.h>
#include <utility>

namespace {

using Event = KVAutoFillMessage::Event;

// What follows the event name in each message.
enum class Shape { credentials, textAndPosition, position, nothing, keyCode };

struct EventEntry {
    const char* name;
    Event event;
    Shape shape;
};

constexpr std::array<EventEntry, 8> events { {
    { "onLoginFound", Event::onLoginFound, Shape::credentials },
    { "onUsernameChange", Event::onUsernameChange, Shape::textAndPosition },
    { "onPasswordChange", Event::onPasswordChange, Shape::textAndPosition },
    { "onUsernameFocused", Event::onUsernameFocused, Shape::position },
    { "onPasswordFocused", Event::onPasswordFocused, Shape::position },
    { "onUsernameBlurred", Event::onUsernameBlurred, Shape::nothing },
    { "onPasswordBlurred", Event::onPasswordBlurred, Shape::nothing },
    { "onKeyUp", Event::onKeyUp, Shape::keyCode },
} };

bool isFiniteNumber(const nlohmann::json& value)
{
    return value.is_number() && std::isfinite(value.get<double>());
}

std::optional<KVAutoFillMessage::Position> positionFrom(const nlohmann::json& value)
{
    if (!value.is_object())
        return std::nullopt;
    auto left = value.find("left");
    auto top = value.find("top");
    if (left == value.end() || top == value.end() || !isFiniteNumber(*left) || !isFiniteNumber(*top))
        return std::nullopt;
    return KVAutoFillMessage::Position { left->get<double>(), top->get<double>() };
}

const nlohmann::json* element(const nlohmann::json& body, size_t index)
{
    return index < body.size() ? &body[index] : nullptr;
}

} // namespace

std::optional<KVAutoFillMessage> KVAutoFillMessage::fromMessageBody(const nlohmann::json& body)
{
    if (!body.is_array()) {
        g_message("autofill message ignored: it is of type %s, not an array", body.type_name());
        return std::nullopt;
    }
    if (body.empty() || !body[0].is_string()) {
        g_message("autofill message ignored: it does not start with an event name");
        return std::nullopt;
    }

    const std::string name = body[0].get<std::string>();
    const EventEntry* entry = nullptr;
    for (const auto& candidate : events) {
        if (name == candidate.name)
            entry = &candidate;
    }
    if (!entry) {
        // Only a name of the contract is echoed; anything else could be page text.
        g_message("autofill message ignored: unknown event");
        return std::nullopt;
    }

    KVAutoFillMessage message;
    message.event = entry->event;
    auto refuse = [&](const char* what) -> std::optional<KVAutoFillMessage> {
        g_message("autofill message %s ignored: %s", entry->name, what);
        return std::nullopt;
    };

    switch (entry->shape) {
    case Shape::credentials: {
        const nlohmann::json* form = element(body, 1);
        if (!form || !form->is_object())
            return refuse("no object with the form's values");
        auto username = form->find("username");
        auto password = form->find("password");
        if (username == form->end() || password == form->end() || !username->is_string() || !password->is_string())
            return refuse("the form's values are not two texts");
        message.username = username->get<std::string>();
        message.password = password->get<std::string>();
        break;
    }
    case Shape::textAndPosition: {
        const nlohmann::json* text = element(body, 1);
        if (!text || !text->is_string())
            return refuse("no text");
        message.text = text->get<std::string>();
        const nlohmann::json* position = element(body, 2);
        if (!position || !(message.position = positionFrom(*position)))
            return refuse("no position with numbers left and top");
        break;
    }
    case Shape::position: {
        const nlohmann::json* position = element(body, 1);
        if (!position || !(message.position = positionFrom(*position)))
            return refuse("no position with numbers left and top");
        break;
    }
    case Shape::nothing:
        break;
    case Shape::keyCode: {
        const nlohmann::json* code = element(body, 1);
        if (!code || !isFiniteNumber(*code) || std::trunc(code->get<double>()) != code->get<double>()
            || std::fabs(code->get<double>()) > 1e9)
            return refuse("the key code is not a whole number");
        message.keyCode = static_cast<long long>(code->get<double>());
        break;
    }
    }
    return message;
}

void KVAutoFillMessage::scalePosition(double factor)
{
    if (position) {
        position->left *= factor;
        position->top *= factor;
    }
}
