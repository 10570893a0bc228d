#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>
#include <webkit2/webkit2.h>

// What the engine needs from the windows it does not own: a question put to the user, and the
// application brought back in front of other programs. The engine decides what to ask and what an
// answer does; the shell shows it with its dialogs and windows.
class KVUserQuestions {
public:
    struct Button {
        std::string title;
        int answer;
    };
    struct Question {
        std::string message;
        // Shown under the message; none when empty.
        std::string informativeText;
        std::vector<Button> buttons;
        // Return chooses this one.
        int defaultAnswer;
        // Escape and closing the question give this one.
        int cancelAnswer;
    };

    virtual ~KVUserQuestions() = default;

    // Asks on the window that holds `about` (on no window when it has none) and returns at once;
    // only that window waits for the answer. `onAnswer` gets the answer of the chosen button.
    virtual void ask(GtkWidget* about, const Question& question, std::function<void(int answer)> onAnswer) = 0;
    // Asks where to save a file, on the window that holds `about`, starting in `folder` with
    // `proposedName`; a file that exists is replaced only when the user says so. Returns at once;
    // `onChosen` gets the chosen path, or none when the user cancelled.
    virtual void chooseSaveLocation(GtkWidget* about, const std::string& folder, const std::string& proposedName,
                                    std::function<void(std::optional<std::string> path)> onChosen) = 0;
    // The window the user last worked in takes the focus back, from a program this one started.
    virtual void presentActiveWindow() = 0;
    // Every window of the application comes to the front, the last used on top; without a shown
    // window, the application is activated as on a new launch.
    virtual void bringApplicationForward() = 0;
};
