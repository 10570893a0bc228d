#pragma once

#include "engine/browsing/KVUserQuestions.h"

#include <glibmm/main.h>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

// The save dialog of a test: it answers every save question with `answer` on the next turn of the
// main loop, as a dialog would, and writes down what it was asked. A file download asks nothing
// else: a sign-in, files to open or a page's dialog fail the test.
class SaveQuestions : public KVUserQuestions {
public:
    struct Asked {
        std::string folder;
        std::string proposedName;
    };
    std::vector<Asked> asked;
    // None cancels the dialog.
    std::optional<std::string> answer;
    int answered = 0;

    void ask(GtkWidget*, const Question& question, std::function<void(int answer)> onAnswer) override { onAnswer(question.cancelAnswer); }
    void chooseSaveLocation(GtkWidget*, const std::string& folder, const std::string& proposedName,
                            std::function<void(std::optional<std::string> path)> onChosen) override
    {
        asked.push_back({ folder, proposedName });
        Glib::signal_idle().connect_once([this, onChosen, chosen = answer] {
            onChosen(chosen);
            ++answered;
        });
    }
    void askForCredentials(GtkWidget*, const std::string&, std::function<void(std::optional<Credentials>)> onAnswer) override
    {
        ADD_FAILURE() << "a download asked for a sign-in";
        onAnswer(std::nullopt);
    }
    void chooseFiles(GtkWidget*, bool, GtkFileFilter*, std::function<void(std::optional<std::vector<std::string>>)> onChosen) override
    {
        ADD_FAILURE() << "a download asked for files to open";
        onChosen(std::nullopt);
    }
    void askScriptDialog(GtkWidget*, const ScriptDialog&, std::function<void(ScriptDialogAnswer)> onAnswer) override
    {
        ADD_FAILURE() << "a download showed a page's dialog";
        onAnswer({});
    }
    void presentActiveWindow() override { }
    void bringApplicationForward() override { }
};
