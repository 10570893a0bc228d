#include "shell/KVDialogQuestions.h"

#include "shell/KVAlert.h"

#include <giomm/application.h>
#include <glibmm/main.h>
#include <gtkmm/application.h>
#include <gtkmm/filechoosernative.h>
#include <gtkmm/window.h>

void KVDialogQuestions::ask(GtkWidget* about, const Question& question, std::function<void(int answer)> onAnswer)
{
    GtkWidget* toplevel = about ? gtk_widget_get_toplevel(about) : nullptr;
    auto* parent = toplevel && GTK_IS_WINDOW(toplevel) ? Glib::wrap(GTK_WINDOW(toplevel)) : nullptr;
    KVAlert::beginSheetModalForWindow(parent, question.message, question.informativeText, question.buttons, question.defaultAnswer,
                                      question.cancelAnswer, std::move(onAnswer));
}

void KVDialogQuestions::chooseSaveLocation(GtkWidget* about, const std::string& folder, const std::string& proposedName,
                                           std::function<void(std::optional<std::string> path)> onChosen)
{
    GtkWidget* toplevel = about ? gtk_widget_get_toplevel(about) : nullptr;
    auto* parent = toplevel && GTK_IS_WINDOW(toplevel) ? Glib::wrap(GTK_WINDOW(toplevel)) : nullptr;
    Glib::RefPtr<Gtk::FileChooserNative> dialog = parent
        ? Gtk::FileChooserNative::create("Save", *parent, Gtk::FILE_CHOOSER_ACTION_SAVE, "_Save", "_Cancel")
        : Gtk::FileChooserNative::create("Save", Gtk::FILE_CHOOSER_ACTION_SAVE, "_Save", "_Cancel");
    dialog->set_modal(true);
    dialog->set_do_overwrite_confirmation(true);
    dialog->set_create_folders(true);
    if (!folder.empty())
        dialog->set_current_folder(folder);
    dialog->set_current_name(proposedName);
    m_saveDialogs.insert(dialog);
    Gtk::FileChooserNative* raw = dialog.get();
    dialog->signal_response().connect([this, raw, onChosen = std::move(onChosen)](int response) {
        std::optional<std::string> path;
        if (response == GTK_RESPONSE_ACCEPT) {
            std::string chosen = raw->get_filename();
            if (!chosen.empty())
                path = std::move(chosen);
        }
        // Released after the toolkit has finished with the dialog's response.
        for (auto kept = m_saveDialogs.begin(); kept != m_saveDialogs.end(); ++kept) {
            if (kept->get() == raw) {
                Glib::signal_idle().connect_once([this, dialog = *kept] { m_saveDialogs.erase(dialog); });
                break;
            }
        }
        onChosen(std::move(path));
    });
    dialog->show();
}

void KVDialogQuestions::presentActiveWindow()
{
    auto application = Glib::RefPtr<Gtk::Application>::cast_dynamic(Gio::Application::get_default());
    if (!application)
        return;
    if (Gtk::Window* window = application->get_active_window())
        window->present();
}

void KVDialogQuestions::bringApplicationForward()
{
    Glib::RefPtr<Gio::Application> application = Gio::Application::get_default();
    if (!application)
        return;
    if (auto toolkitApplication = Glib::RefPtr<Gtk::Application>::cast_dynamic(application)) {
        // The toolkit lists the most recently focused window first; presenting from the back
        // leaves that one on top.
        std::vector<Gtk::Window*> windows = toolkitApplication->get_windows();
        bool presented = false;
        for (auto window = windows.rbegin(); window != windows.rend(); ++window) {
            if ((*window)->get_visible()) {
                (*window)->present();
                presented = true;
            }
        }
        if (presented)
            return;
    }
    application->activate();
}
