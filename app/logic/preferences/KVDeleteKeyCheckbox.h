#pragma once

#include <string>

// What the behaviour pane's "Delete key does not go back" checkbox shows. The setting only works
// while JavaScript is on, so the checkbox says so and shows a mixed state when it cannot act.
class KVDeleteKeyCheckbox {
public:
    enum class State { off, on, mixed };

    struct Appearance {
        std::string title;
        State state = State::off;

        bool operator==(const Appearance&) const = default;
    };

    static constexpr const char* plainTitle = "Don't send to previous page";

    // `setting`: the behaviour setting; `javaScript`: the site setting.
    static Appearance appearance(bool setting, bool javaScript);
    // The value a click stores, from the state the checkbox showed before it: mixed turns on.
    static bool valueAfterClick(State before);
};
