#pragma once

#include "engine/browsing/KVUserQuestions.h"

#include <gtkmm/filechoosernative.h>
#include <set>

// The shell's answer to the engine's questions: each one a sheet on its view's window, and the
// application's own windows brought forward.
class KVDialogQuestions : public KVUserQuestions {
public:
    void ask(GtkWidget* about, const Question& question, std::function<void(int answer)> onAnswer) override;
    void chooseSaveLocation(GtkWidget* about, const std::string& folder, const std::string& proposedName,
                            std::function<void(std::optional<std::string> path)> onChosen) override;
    void askForCredentials(GtkWidget* about, const std::string& host,
                           std::function<void(std::optional<Credentials> credentials)> onAnswer) override;
    void chooseFiles(GtkWidget* about, bool multiple, GtkFileFilter* filter,
                     std::function<void(std::optional<std::vector<std::string>> paths)> onChosen) override;
    void askScriptDialog(GtkWidget* about, const ScriptDialog& dialog, std::function<void(ScriptDialogAnswer answer)> onAnswer) override;
    void presentActiveWindow() override;
    void bringApplicationForward() override;

private:
    // A native dialog is not kept by the toolkit while it is shown; these are, until they answer.
    std::set<Glib::RefPtr<Gtk::FileChooserNative>> m_saveDialogs;
    // Lets the dialog go once the toolkit has finished with its response.
    void release(Gtk::FileChooserNative* dialog);
};
