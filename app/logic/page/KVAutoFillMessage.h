#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

// One "autoFill" message of a page, checked against the page-script contract. The texts it
// carries are what the user typed, passwords included: they are never written to the log.
class KVAutoFillMessage {
public:
    enum class Event {
        onLoginFound,
        onUsernameChange,
        onPasswordChange,
        onUsernameFocused,
        onPasswordFocused,
        onUsernameBlurred,
        onPasswordBlurred,
        onKeyUp,
    };

    // Where the field lies, as a point of the web view.
    struct Position {
        double left = 0;
        double top = 0;
        bool operator==(const Position&) const = default;
    };

    Event event = Event::onLoginFound;
    // onLoginFound: the form's current values.
    std::string username;
    std::string password;
    // onUsernameChange and onPasswordChange: the field's new text.
    std::string text;
    // The change and focus events.
    std::optional<Position> position;
    // onKeyUp: -1 up, 1 down, 13 choose, 27 dismiss; the receiver ignores other codes.
    long long keyCode = 0;

    // None, with a log line naming the event but none of its values, for a body that is not an
    // array, names no known event, or lacks an element of the right type.
    static std::optional<KVAutoFillMessage> fromMessageBody(const nlohmann::json& body);

    // Page scripts measure in CSS pixels; the web view draws them `factor` times as large.
    void scalePosition(double factor);
};
