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
    struct Credentials {
        std::string user;
        std::string password;
    };
    // Asks for a user name and password to sign in on `host`, as a sheet on the window that holds
    // `about`. Returns at once; `onAnswer` gets what was typed, or none when the user cancelled.
    virtual void askForCredentials(GtkWidget* about, const std::string& host,
                                   std::function<void(std::optional<Credentials> credentials)> onAnswer) = 0;
    // Asks which files to open for the page, on the window that holds `about`: several when
    // `multiple`, only those `filter` admits when it is given (the view's filter, kept alive by the
    // caller until the answer). Returns at once; `onChosen` gets the chosen paths, or none when the
    // user cancelled.
    virtual void chooseFiles(GtkWidget* about, bool multiple, GtkFileFilter* filter,
                             std::function<void(std::optional<std::vector<std::string>> paths)> onChosen) = 0;

    struct ScriptDialog {
        enum class Kind { Alert, Confirm, Prompt, BeforeUnload };
        Kind kind = Kind::Alert;
        // The page's own words.
        std::string message;
        // A prompt's entry starts with this.
        std::string defaultText;
        // Offers to stop the page's further dialogs.
        bool offerToStop = false;
    };
    struct ScriptDialogAnswer {
        // OK (or Leave) rather than Cancel.
        bool confirmed = false;
        // What a prompt's entry held when OK was chosen.
        std::string text;
        // The user asked not to be shown this page's dialogs any more.
        bool stopDialogs = false;
    };
    // Shows a page's alert, confirm, prompt or leave-page question, modal to the window that holds
    // `about` only. Returns at once; `onAnswer` gets the answer.
    virtual void askScriptDialog(GtkWidget* about, const ScriptDialog& dialog, std::function<void(ScriptDialogAnswer answer)> onAnswer) = 0;
    // The window the user last worked in takes the focus back, from a program this one started.
    virtual void presentActiveWindow() = 0;
    // Every window of the application comes to the front, the last used on top; without a shown
    // window, the application is activated as on a new launch.
    virtual void bringApplicationForward() = 0;
};
