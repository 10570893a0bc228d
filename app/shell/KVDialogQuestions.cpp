/*
 * Puts the engine's questions to the user and reports each answer through a callback, without
 * blocking the caller. Messages, sign-in and script dialogs become alert sheets with extra fields
 * where needed, while file choices use native choosers. Those choosers are kept in one shared set
 * from before they are shown until an idle call after their response. A choice that was cancelled
 * comes back as an empty optional, so it differs from an answer with empty text. The last two
 * methods raise windows and ask nothing.
 */
#include "shell/KVDialogQuestions.h"

#include "shell/KVAlert.h"

#include <giomm/application.h>
#include <glibmm/main.h>
#include "logic/browsing/KVSignInPrompt.h"

#include <gdk/gdkkeysyms.h>
#include <gtkmm/application.h>
#include <gtkmm/box.h>
#include <gtkmm/checkbutton.h>
#include <gtkmm/entry.h>
#include <gtkmm/filechoosernative.h>
#include <gtkmm/grid.h>
#include <gtkmm/label.h>
#include <gtkmm/window.h>

namespace {

// For a widget that is not inside a window the toolkit returns the topmost ancestor, possibly the
// widget itself, so the type is checked before the cast. Null means a dialog without a parent.
Gtk::Window* windowHolding(GtkWidget* about)
{
    GtkWidget* toplevel = about ? gtk_widget_get_toplevel(about) : nullptr;
    return toplevel && GTK_IS_WINDOW(toplevel) ? Glib::wrap(GTK_WINDOW(toplevel)) : nullptr;
}

// Tab from the last field goes back to the first, and Shift+Tab the other way, so the sheet's two
// fields take turns without passing through its buttons.
void loopTab(Gtk::Entry& from, Gtk::Entry& to, bool forward)
{
    // Connected ahead of the default handler, the final false, so that returning true stops the
    // toolkit from moving the focus itself. The other entry is held by reference and must live as
    // long as this one.
    from.signal_key_press_event().connect(
        [&to, forward](GdkEventKey* event) {
            bool shift = (event->state & GDK_SHIFT_MASK) != 0;
            // Shift+Tab commonly arrives as its own key, ISO_Left_Tab, so testing for Tab alone
            // would miss it.
            bool tab = event->keyval == GDK_KEY_Tab || event->keyval == GDK_KEY_ISO_Left_Tab || event->keyval == GDK_KEY_KP_Tab;
            // A forward loop wants Tab without Shift, a backward one wants it with Shift. For
            // example, with forward true and Shift held both sides are true, and the key is left
            // to the toolkit.
            if (!tab || shift == forward)
                return false;
            to.grab_focus();
            return true;
        },
        false);
}

} // namespace

void KVDialogQuestions::ask(GtkWidget* about, const Question& question, std::function<void(int answer)> onAnswer)
{
    GtkWidget* toplevel = about ? gtk_widget_get_toplevel(about) : nullptr;
    auto* parent = toplevel && GTK_IS_WINDOW(toplevel) ? Glib::wrap(GTK_WINDOW(toplevel)) : nullptr;
    KVAlert::beginSheetModalForWindow(parent, question.message, question.informativeText, question.buttons, question.defaultAnswer,
                                      question.cancelAnswer, std::move(onAnswer));
}

// The callback gets a path only when the user accepted and the chooser names a file; in all other
// cases it gets an empty optional.
void KVDialogQuestions::chooseSaveLocation(GtkWidget* about, const std::string& folder, const std::string& proposedName,
                                           std::function<void(std::optional<std::string> path)> onChosen)
{
    GtkWidget* toplevel = about ? gtk_widget_get_toplevel(about) : nullptr;
    auto* parent = toplevel && GTK_IS_WINDOW(toplevel) ? Glib::wrap(GTK_WINDOW(toplevel)) : nullptr;
    Glib::RefPtr<Gtk::FileChooserNative> dialog = parent
        ? Gtk::FileChooserNative::create("Save", *parent, Gtk::FILE_CHOOSER_ACTION_SAVE, "_Save", "_Cancel")
        : Gtk::FileChooserNative::create("Save", Gtk::FILE_CHOOSER_ACTION_SAVE, "_Save", "_Cancel");
    dialog->set_modal(true);
    // The chooser itself asks before an existing file is replaced, so the caller gets a path the
    // user has already agreed to.
    dialog->set_do_overwrite_confirmation(true);
    dialog->set_create_folders(true);
    if (!folder.empty())
        dialog->set_current_folder(folder);
    dialog->set_current_name(proposedName);
    // Kept before it is shown, since the local reference ends with this method.
    m_saveDialogs.insert(dialog);
    // The handler holds a plain pointer: a counted reference inside the dialog's own signal would
    // keep the dialog alive for good.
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
                // The idle call carries its own reference, so the dialog lasts until then. It also
                // uses this object, which has to be alive at that time.
                Glib::signal_idle().connect_once([this, dialog = *kept] { m_saveDialogs.erase(dialog); });
                break;
            }
        }
        onChosen(std::move(path));
    });
    dialog->show();
}

// Builds the two fields in a grid and hands it to the alert as its extra content. The handler
// reads the entries when the answer arrives, so they must still exist then.
void KVDialogQuestions::askForCredentials(GtkWidget* about, const std::string& host,
                                          std::function<void(std::optional<Credentials> credentials)> onAnswer)
{
    enum Answer { LogIn = 1, Cancel = 0 };
    auto* fields = new Gtk::Grid;
    fields->set_row_spacing(8);
    fields->set_column_spacing(8);
    auto* userLabel = Gtk::manage(new Gtk::Label(KVSignInPrompt::userNameLabel, Gtk::ALIGN_END));
    auto* passwordLabel = Gtk::manage(new Gtk::Label(KVSignInPrompt::passwordLabel, Gtk::ALIGN_END));
    auto* user = Gtk::manage(new Gtk::Entry);
    auto* password = Gtk::manage(new Gtk::Entry);
    user->set_name("user");
    password->set_name("password");
    password->set_visibility(false);
    password->set_input_purpose(Gtk::INPUT_PURPOSE_PASSWORD);
    for (Gtk::Entry* entry : { user, password }) {
        // Enter in either field triggers the sheet's default button, which is the log-in one.
        entry->set_activates_default(true);
        entry->set_width_chars(28);
        entry->set_hexpand(true);
    }
    // The user name is typed first, whatever order the toolkit would pick.
    user->signal_map().connect([user] { user->grab_focus(); });
    // Only the two ends of the loop need help: Tab in the password field and Shift+Tab in the user
    // field. The moves between the fields in the other direction are the toolkit's usual ones.
    loopTab(*password, *user, true);
    loopTab(*user, *password, false);
    fields->attach(*userLabel, 0, 0);
    fields->attach(*user, 1, 0);
    fields->attach(*passwordLabel, 0, 1);
    fields->attach(*password, 1, 1);
    KVAlert::beginSheetModalForWindow(windowHolding(about), KVSignInPrompt::message, KVSignInPrompt::informativeText(host),
                                      { { KVSignInPrompt::logInButton, LogIn }, { KVSignInPrompt::cancelButton, Cancel } }, LogIn, Cancel,
                                      fields, [user, password, onAnswer = std::move(onAnswer)](int answer) {
                                          if (answer != LogIn) {
                                              // Empty fields confirmed with the log-in button
                                              // still count as credentials; only this branch
                                              // reports none.
                                              onAnswer(std::nullopt);
                                              return;
                                          }
                                          onAnswer(Credentials { user->get_text(), password->get_text() });
                                      });
}

// Works like the save dialog, but with a list of paths: one entry at most unless multiple is set.
// An accepted but empty selection is reported like a cancel.
void KVDialogQuestions::chooseFiles(GtkWidget* about, bool multiple, GtkFileFilter* filter,
                                    std::function<void(std::optional<std::vector<std::string>> paths)> onChosen)
{
    Gtk::Window* parent = windowHolding(about);
    Glib::RefPtr<Gtk::FileChooserNative> dialog = parent
        ? Gtk::FileChooserNative::create("Open", *parent, Gtk::FILE_CHOOSER_ACTION_OPEN, "_Open", "_Cancel")
        : Gtk::FileChooserNative::create("Open", Gtk::FILE_CHOOSER_ACTION_OPEN, "_Open", "_Cancel");
    dialog->set_modal(true);
    dialog->set_select_multiple(multiple);
    // The wrapper takes its own reference, so the caller's one remains the caller's.
    if (filter)
        dialog->add_filter(Glib::wrap(filter, true));
    // The set is shared with the save dialogs, whatever its name says.
    m_saveDialogs.insert(dialog);
    Gtk::FileChooserNative* raw = dialog.get();
    dialog->signal_response().connect([this, raw, onChosen = std::move(onChosen)](int response) {
        std::optional<std::vector<std::string>> paths;
        if (response == GTK_RESPONSE_ACCEPT) {
            std::vector<std::string> chosen = raw->get_filenames();
            if (!chosen.empty())
                paths = std::move(chosen);
        }
        // This only schedules the removal, so the dialog is still valid while the callback runs.
        release(raw);
        onChosen(std::move(paths));
    });
    dialog->show();
}

// One sheet serves all kinds of script dialog: the kind decides on the second button and the text
// field, and the page's state decides on the check box.
void KVDialogQuestions::askScriptDialog(GtkWidget* about, const ScriptDialog& dialog, std::function<void(ScriptDialogAnswer answer)> onAnswer)
{
    enum Answer { Ok = 1, Cancel = 0 };
    std::vector<Button> buttons { { "OK", Ok } };
    // An alert has just the OK button, though Cancel is still passed below as the answer for a
    // dismissed sheet.
    if (dialog.kind != ScriptDialog::Kind::Alert)
        buttons.push_back({ "Cancel", Cancel });
    // Passed on even when it stays empty, as for a plain alert without the offer to stop.
    auto* accessory = new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 8);
    Gtk::Entry* entry = nullptr;
    if (dialog.kind == ScriptDialog::Kind::Prompt) {
        entry = Gtk::manage(new Gtk::Entry);
        entry->set_text(dialog.defaultText);
        entry->set_activates_default(true);
        accessory->pack_start(*entry, Gtk::PACK_SHRINK);
    }
    Gtk::CheckButton* stop = nullptr;
    if (dialog.offerToStop) {
        stop = Gtk::manage(new Gtk::CheckButton("Don't show more dialogs from this page"));
        accessory->pack_start(*stop, Gtk::PACK_SHRINK);
    }
    KVAlert::beginSheetModalForWindow(windowHolding(about), "Tarvo", dialog.message, buttons, Ok, Cancel, accessory,
                                      [entry, stop, onAnswer = std::move(onAnswer)](int answer) {
                                          ScriptDialogAnswer given;
                                          given.confirmed = answer == Ok;
                                          // The text counts only for a confirmed prompt. The check
                                          // box counts either way: a prompt cancelled with the box
                                          // ticked gives confirmed false, no text and stopDialogs
                                          // true.
                                          if (entry && given.confirmed)
                                              given.text = entry->get_text();
                                          given.stopDialogs = stop && stop->get_active();
                                          onAnswer(std::move(given));
                                      });
}

// Finds the kept reference by its raw pointer and drops it in an idle call; a dialog that is not
// in the set is ignored.
void KVDialogQuestions::release(Gtk::FileChooserNative* dialog)
{
    for (auto kept = m_saveDialogs.begin(); kept != m_saveDialogs.end(); ++kept) {
        if (kept->get() == dialog) {
            Glib::signal_idle().connect_once([this, dialog = *kept] { m_saveDialogs.erase(dialog); });
            return;
        }
    }
}

// Does nothing when there is no application, when it is not a GTK one, or when it has no active
// window.
void KVDialogQuestions::presentActiveWindow()
{
    auto application = Glib::RefPtr<Gtk::Application>::cast_dynamic(Gio::Application::get_default());
    if (!application)
        return;
    if (Gtk::Window* window = application->get_active_window())
        window->present();
}

// Raises all visible windows while keeping their order, and falls back to activating the
// application when there was none to raise.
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
        // With windows A, B and C, the latest first, and B hidden, C is presented and then A, so A
        // ends on top. Hidden windows are skipped because presenting would show them.
        for (auto window = windows.rbegin(); window != windows.rend(); ++window) {
            if ((*window)->get_visible()) {
                (*window)->present();
                presented = true;
            }
        }
        if (presented)
            return;
    }
    // Reached when no window was visible or the application is not a GTK one; what happens then is
    // up to its activate handler.
    application->activate();
}
