/*
 * Puts questions to KVDialogQuestions and answers them on real GTK dialogs, so a display and a
 * running main loop are needed. Each test shows a window, asks with a callback, iterates the main
 * loop until the dialog is on screen, checks its texts, buttons and parent window, then answers
 * and checks what the callback received. The helpers find a dialog by searching the toplevel
 * windows, not through a handle from the shell. One question must therefore be gone before the
 * next is asked, which is why the cases end by waiting for the dialog to disappear.
 */
#include "TestKeyPress.h"
#include "TestWait.h"
#include "engine/browsing/KVNavigationPolicy.h"
#include "logic/base/KVGObjectRef.h"
#include "shell/KVDialogQuestions.h"

#include <filesystem>
#include <glibmm/miscutils.h>
#include <gtest/gtest.h>
#include <algorithm>
#include <gtkmm/button.h>
#include <gtkmm/checkbutton.h>
#include <gtkmm/entry.h>
#include <gtkmm/label.h>
#include <gtkmm/messagedialog.h>
#include <gtkmm/window.h>
#include <optional>

using namespace std::chrono_literals;

namespace {

// A shown window holding one web view: the page a question is about.
struct PageWindow {
    // Declared before the view because members are destroyed in reverse order: the view's
    // reference is released while the window still exists.
    Gtk::Window window;
    KVGObjectRef<WebKitWebView> view = KVGObjectRef<WebKitWebView>::adopt(WEBKIT_WEB_VIEW(webkit_web_view_new()));
    PageWindow()
    {
        gtk_container_add(GTK_CONTAINER(window.gobj()), GTK_WIDGET(view.get()));
        window.show_all();
    }
};

// Returns the first visible message dialog among the toplevels, or null when there is none. A
// dialog that is hidden but not yet destroyed counts as gone, so the same call serves to wait for
// both showing and closing.
Gtk::MessageDialog* shownDialog()
{
    for (Gtk::Window* window : Gtk::Window::list_toplevels())
        if (auto* dialog = dynamic_cast<Gtk::MessageDialog*>(window); dialog && dialog->get_visible())
            return dialog;
    return nullptr;
}

// The dialog's buttons as the user reads them, in their order.
std::vector<std::string> buttonTitles(Gtk::MessageDialog& dialog)
{
    std::vector<std::string> titles;
    for (Gtk::Widget* child : dialog.get_action_area()->get_children())
        if (auto* button = dynamic_cast<Gtk::Button*>(child))
            titles.push_back(button->get_label());
    return titles;
}

// The title must match exactly; null means that the dialog has no such button, so callers assert
// the result before clicking where the title comes from an optional.
Gtk::Button* buttonTitled(Gtk::MessageDialog& dialog, const std::string& title)
{
    for (Gtk::Widget* child : dialog.get_action_area()->get_children())
        if (auto* button = dynamic_cast<Gtk::Button*>(child); button && button->get_label() == title)
            return button;
    return nullptr;
}

} // namespace

// The engine's question for another application, shown by the shell: a sheet on the page's window
// with the engine's texts and buttons, whose answer decides whether the application opens.
TEST(KVDialogQuestions, TheQuestionForAnotherApplicationIsASheetOnThePagesWindow)
{
    // One way of ending the question and whether the application may open after it.
    struct Case {
        const char* how;
        // The button clicked; none closes the dialog as its window's close button would.
        std::optional<std::string> click;
        bool opens;
    };
    const Case cases[] = {
        { "Open clicked", "Open", true },
        { "Cancel clicked", "Cancel", false },
        { "the dialog closed", std::nullopt, false },
    };
    // Shared by all rows, so each later row also shows that an answered question leaves the object
    // ready for another.
    KVDialogQuestions dialogs;
    for (const Case& row : cases) {
        SCOPED_TRACE(row.how);
        PageWindow page;
        Gtk::Window& window = page.window;
        KVGObjectRef<WebKitWebView>& view = page.view;
        // Has no part in the question; it is there to show below that the sheet's modality does
        // not reach other windows.
        Gtk::Window otherWindow;
        otherWindow.show_all();

        bool opened = false;
        // With no view there is no window to attach to, so the question must still appear, as a
        // dialog without a parent. Closing it must count as a refusal.
        KVNavigationPolicy::systemDesktop(&dialogs).askToOpen(nullptr, "Mail Reader", [&] { opened = true; });
        ASSERT_TRUE(testWaitUntilIterating([] { return shownDialog() != nullptr; }, 10s));
        Gtk::MessageDialog* withoutWindow = shownDialog();
        EXPECT_EQ(withoutWindow->get_transient_for(), nullptr);
        withoutWindow->response(GTK_RESPONSE_DELETE_EVENT);
        // Without this wait shownDialog() could still return the first dialog, and the checks
        // meant for the sheet would run on it.
        ASSERT_TRUE(testWaitUntilIterating([] { return shownDialog() == nullptr; }, 10s));
        // Also the starting point for the second question, which sets the same flag.
        EXPECT_FALSE(opened);

        // The engine names the view; the shell finds its window.
        KVNavigationPolicy::systemDesktop(&dialogs).askToOpen(view.get(), "Mail Reader", [&] { opened = true; });
        ASSERT_TRUE(testWaitUntilIterating([] { return shownDialog() != nullptr; }, 10s));
        Gtk::MessageDialog& dialog = *shownDialog();
        EXPECT_EQ(dialog.property_text().get_value(), "Open Mail Reader?");
        EXPECT_EQ(dialog.property_secondary_text().get_value(), "A website wants to open this application.");
        EXPECT_EQ(dialog.get_title(), Glib::get_application_name());
        EXPECT_EQ(buttonTitles(dialog), (std::vector<std::string> { "Open", "Cancel" }));
        // The question was given the view alone, so this parent was found from the widget's place
        // in its window.
        EXPECT_EQ(dialog.get_transient_for(), &window);
        EXPECT_TRUE(dialog.get_modal());
        // Modal to its own window only: the other window is outside its group.
        EXPECT_EQ(dialog.get_group(), window.get_group());
        // GTK reports one shared default group for windows that were given none, so the inequality
        // shows that the page's window and its sheet have a group of their own.
        EXPECT_NE(otherWindow.get_group(), window.get_group());
        EXPECT_EQ(dialog.get_default_widget(), buttonTitled(dialog, "Open"));
        // Showing the question must not open anything by itself; the callback waits for the
        // answer.
        EXPECT_FALSE(opened);

        // "Open" and "Cancel" go through the real buttons, so their wiring to responses is tested
        // too. The row without a title sends the response GTK gives when a dialog's window is
        // closed.
        if (row.click) {
            Gtk::Button* button = buttonTitled(dialog, *row.click);
            ASSERT_TRUE(button);
            button->clicked();
        } else {
            dialog.response(GTK_RESPONSE_DELETE_EVENT);
        }
        ASSERT_TRUE(testWaitUntilIterating([] { return shownDialog() == nullptr; }, 10s));
        // Read after the dialog has gone, so a refusal is judged when the question is over and not
        // merely while its callback is still pending.
        EXPECT_EQ(opened, row.opens);
        // Destroying a GTK container destroys its children as well, so the view is taken out while
        // page.view still refers to it.
        gtk_container_remove(GTK_CONTAINER(window.gobj()), GTK_WIDGET(view.get()));
    }
}

namespace {

// The counterpart of shownDialog() for the save dialog, matched by GObject type through the C
// interface. The result is borrowed from GTK, and is null when no chooser is visible.
GtkFileChooser* shownFileChooser()
{
    // The caller owns the list but not the windows in it, so g_list_free releases the list cells
    // and leaves the windows alone.
    GList* windows = gtk_window_list_toplevels();
    GtkFileChooser* found = nullptr;
    for (GList* window = windows; window && !found; window = window->next)
        if (GTK_IS_FILE_CHOOSER_DIALOG(window->data) && gtk_widget_get_visible(GTK_WIDGET(window->data)))
            found = GTK_FILE_CHOOSER(window->data);
    g_list_free(windows);
    return found;
}

} // namespace

// Where a download goes when the user is asked: the desktop's save dialog on the page's window,
// opened in the downloads folder with the proposed name, that never replaces a file unasked.
TEST(KVDialogQuestions, TheSaveQuestionStartsInTheFolderWithTheNameAndAnswersWhatTheUserChose)
{
    // GLib replaces the X's to make a new, uniquely named folder. It returns null on failure,
    // which has to be ruled out before a std::string is built from the pointer.
    char* made = g_dir_make_tmp("sitewrap-save-XXXXXX", nullptr);
    ASSERT_TRUE(made);
    const std::string folder = made;
    g_free(made);
    struct Case {
        const char* how;
        int response;
        // The full path handed to the callback, or none when the user cancels.
        std::optional<std::string> expected;
    };
    // Accepting joins the folder and the proposed name. The folder is new and empty and nothing
    // here writes report.pdf, so the overwrite confirmation has no reason to step in.
    const Case cases[] = {
        { "saved", GTK_RESPONSE_ACCEPT, folder + "/report.pdf" },
        { "cancelled", GTK_RESPONSE_CANCEL, std::nullopt },
    };
    KVDialogQuestions dialogs;
    for (const Case& row : cases) {
        SCOPED_TRACE(row.how);
        PageWindow page;
        Gtk::Window& window = page.window;
        KVGObjectRef<WebKitWebView>& view = page.view;

        // Kept apart from the path because a cancelled question answers with no path, which looks
        // the same as chosen before any answer.
        bool answered = false;
        std::optional<std::string> chosen;
        dialogs.chooseSaveLocation(GTK_WIDGET(view.get()), folder, "report.pdf", [&](std::optional<std::string> path) {
            answered = true;
            chosen = std::move(path);
        });
        ASSERT_TRUE(testWaitUntilIterating([] { return shownFileChooser() != nullptr; }, 10s));
        GtkFileChooser* chooser = shownFileChooser();
        EXPECT_EQ(gtk_file_chooser_get_action(chooser), GTK_FILE_CHOOSER_ACTION_SAVE);
        // With this on, GTK asks before it accepts the name of an existing file.
        EXPECT_TRUE(gtk_file_chooser_get_do_overwrite_confirmation(chooser));
        // The chooser reads its folder in the background.
        EXPECT_TRUE(testWaitUntilIterating([&] { return KVGChars(gtk_file_chooser_get_current_folder(chooser)).get() != nullptr; }, 10s));
        KVGChars current(gtk_file_chooser_get_current_folder(chooser));
        EXPECT_STREQ(current.get(), folder.c_str());
        KVGChars name(gtk_file_chooser_get_current_name(chooser));
        EXPECT_STREQ(name.get(), "report.pdf");
        EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(chooser)), window.gobj());
        EXPECT_FALSE(answered);

        // As the user does it: the button, so the chooser checks the name before it answers.
        GtkWidget* button = gtk_dialog_get_widget_for_response(GTK_DIALOG(chooser), row.response);
        ASSERT_TRUE(button);
        gtk_button_clicked(GTK_BUTTON(button));
        // Waits for the callback before the path is compared; otherwise the cancelled row would
        // pass on the initial empty value.
        ASSERT_TRUE(testWaitUntilIterating([&] { return answered; }, 10s));
        EXPECT_EQ(chosen, row.expected);
        ASSERT_TRUE(testWaitUntilIterating([] { return shownFileChooser() == nullptr; }, 10s));
        gtk_container_remove(GTK_CONTAINER(window.gobj()), GTK_WIDGET(view.get()));
    }
    std::filesystem::remove_all(folder);
}

namespace {

// Collects the widgets of one type below root, root included, depth first with a parent before its
// children. A match is searched further if it is a container. get_children() leaves out a
// container's internal children, so those are not found.
template<class Widget>
std::vector<Widget*> descendants(Gtk::Widget& root)
{
    std::vector<Widget*> found;
    if (auto* match = dynamic_cast<Widget*>(&root))
        found.push_back(match);
    if (auto* container = dynamic_cast<Gtk::Container*>(&root))
        for (Gtk::Widget* child : container->get_children())
            for (Widget* below : descendants<Widget>(*child))
                found.push_back(below);
    return found;
}

// Buttons are containers, so their captions can be among the texts. Visibility is the label's own
// flag: a visible label inside a hidden parent is still listed.
std::vector<std::string> labelTexts(Gtk::Widget& root)
{
    std::vector<std::string> texts;
    for (Gtk::Label* label : descendants<Gtk::Label>(root))
        if (label->get_visible())
            texts.push_back(label->get_text());
    return texts;
}

// A key pressed and released in `window`, delivered as the toolkit delivers the display's: to the
// window's focused widget, through its key handlers and bindings.
void pressKey(Gtk::Window& window, guint keyval, GdkModifierType state = GdkModifierType(0))
{
    testPressKey(GTK_WIDGET(window.gobj()), keyval, state);
}

// Sends one key press per char, so "ann" gives three. The text must be plain ASCII, since a
// multi-byte UTF-8 letter would be split into several keys.
void typeText(Gtk::Window& window, const std::string& text)
{
    for (char letter : text)
        pressKey(window, gdk_unicode_to_keyval(letter));
}

bool contains(const std::vector<std::string>& texts, const std::string& text)
{
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

} // namespace

// The sign-in sheet on the page's window: the host in its words, a user name and a hidden
// password that Tab moves between in a loop, and what was typed given for Log In (or Return), none
// for Cancel or closing.
TEST(KVDialogQuestions, TheSignInSheetGivesWhatWasTypedForLogIn)
{
    using Credentials = KVUserQuestions::Credentials;
    // How the sheet is ended: a title in click comes first, then pressReturn, and with neither the
    // sheet is closed.
    struct Case {
        const char* how;
        std::optional<std::string> click;
        bool pressReturn;
        bool expectedAnswer;
    };
    const Case cases[] = {
        { "Log In clicked", "Log In", false, true },
        { "Return in the password field", std::nullopt, true, true },
        { "Cancel clicked", "Cancel", false, false },
        { "the sheet closed", std::nullopt, false, false },
    };
    KVDialogQuestions dialogs;
    for (const Case& row : cases) {
        SCOPED_TRACE(row.how);
        PageWindow page;
        Gtk::Window& window = page.window;
        KVGObjectRef<WebKitWebView>& view = page.view;

        // The outer optional says whether the callback ran, the inner one whether it brought
        // credentials. Cancel therefore leaves a set outer value holding an empty inner one, which
        // differs from no answer yet.
        std::optional<std::optional<Credentials>> answer;
        dialogs.askForCredentials(GTK_WIDGET(view.get()), "intranet.example", [&](std::optional<Credentials> given) { answer = std::move(given); });
        ASSERT_TRUE(testWaitUntilIterating([] { return shownDialog() != nullptr; }, 10s));
        Gtk::MessageDialog& dialog = *shownDialog();
        EXPECT_EQ(dialog.property_text().get_value(), "Authentication Required");
        EXPECT_EQ(dialog.property_secondary_text().get_value(), "To view this page, you must login to this area on intranet.example");
        EXPECT_EQ(buttonTitles(dialog), (std::vector<std::string> { "Log In", "Cancel" }));
        EXPECT_EQ(dialog.get_default_widget(), buttonTitled(dialog, "Log In"));
        EXPECT_EQ(dialog.get_transient_for(), &window);
        EXPECT_TRUE(dialog.get_modal());
        std::vector<std::string> labels = labelTexts(dialog);
        EXPECT_TRUE(contains(labels, "Username"));
        EXPECT_TRUE(contains(labels, "Password"));
        std::vector<Gtk::Entry*> entries = descendants<Gtk::Entry>(dialog);
        // Must hold before both entries are indexed below.
        ASSERT_EQ(entries.size(), 2u);
        // The grid lists its children last first; the fields go by their names.
        Gtk::Entry& user = *(entries[0]->get_name() == "user" ? entries[0] : entries[1]);
        Gtk::Entry& password = *(entries[0]->get_name() == "user" ? entries[1] : entries[0]);
        // If no entry were called "user", the choice above would fall back on position, so both
        // names are confirmed before anything is typed.
        ASSERT_EQ(user.get_name(), "user");
        ASSERT_EQ(password.get_name(), "password");
        EXPECT_TRUE(user.get_visibility());
        EXPECT_FALSE(password.get_visibility());
        // Keys go to the focused widget, so typing before the focus has settled could lose letters
        // or put them elsewhere.
        ASSERT_TRUE(testWaitUntilIterating([&] { return dialog.get_focus() == &user; }, 10s)) << "the user name has the focus first, not " << (dialog.get_focus() ? G_OBJECT_TYPE_NAME(dialog.get_focus()->gobj()) : "none") << " " << (dialog.get_focus() ? dialog.get_focus()->get_name() : "");

        // Typed as keys, so Tab goes through the dialog's own key handling.
        typeText(dialog, "ann");
        pressKey(dialog, GDK_KEY_Tab);
        EXPECT_EQ(dialog.get_focus(), &password);
        typeText(dialog, "s3cret");
        // From the last field Tab must wrap to the first and not move on to the buttons.
        pressKey(dialog, GDK_KEY_Tab);
        EXPECT_EQ(dialog.get_focus(), &user) << "Tab from the password goes back to the user name";
        // Shift+Tab arrives as a key value of its own together with the Shift modifier, so both
        // are sent. It leaves the focus on the password, where the row that presses Return needs
        // it.
        pressKey(dialog, GDK_KEY_ISO_Left_Tab, GDK_SHIFT_MASK);
        EXPECT_EQ(dialog.get_focus(), &password) << "Shift+Tab from the user name goes to the password";
        // The fields hold exactly the typed letters: the Tab keys moved the focus and inserted
        // nothing.
        EXPECT_EQ(user.get_text(), "ann");
        EXPECT_EQ(password.get_text(), "s3cret");
        EXPECT_FALSE(answer);

        if (row.click) {
            Gtk::Button* button = buttonTitled(dialog, *row.click);
            ASSERT_TRUE(button);
            button->clicked();
        } else if (row.pressReturn) {
            pressKey(dialog, GDK_KEY_Return);
        } else {
            dialog.response(GTK_RESPONSE_DELETE_EVENT);
        }
        ASSERT_TRUE(testWaitUntilIterating([&] { return answer.has_value(); }, 10s));
        // Compares the inner optional, and stops the test on a mismatch because the credentials
        // are dereferenced next.
        ASSERT_EQ(answer->has_value(), row.expectedAnswer);
        if (row.expectedAnswer) {
            EXPECT_EQ((*answer)->user, "ann");
            EXPECT_EQ((*answer)->password, "s3cret");
        }
        ASSERT_TRUE(testWaitUntilIterating([] { return shownDialog() == nullptr; }, 10s));
        gtk_container_remove(GTK_CONTAINER(window.gobj()), GTK_WIDGET(view.get()));
    }
}

// A page's dialog: "Tarvo" over the page's words, OK (and Cancel but for an alert), a prompt's
// entry with its default text, and the box that stops the page's dialogs when it is offered.
TEST(KVDialogQuestions, APagesDialogShowsItsWordsAndGivesTheAnswer)
{
    using Kind = KVUserQuestions::ScriptDialog::Kind;
    // A dialog as the page asks for it, what the user does with it, and the answer due. tickStop
    // matters just where the dialog offers the box.
    struct Case {
        const char* how;
        KVUserQuestions::ScriptDialog dialog;
        const char* click;
        bool tickStop;
        std::vector<std::string> expectedButtons;
        KVUserQuestions::ScriptDialogAnswer expected;
    };
    // The last two rows show the same dialog and differ in the tick alone, so stopDialogs must
    // come from the box and not from the offer.
    const Case cases[] = {
        { "alert", { Kind::Alert, "Saved <b>now</b>", "", false }, "OK", false, { "OK" }, { true, "", false } },
        { "confirm OK", { Kind::Confirm, "Delete?", "", false }, "OK", false, { "OK", "Cancel" }, { true, "", false } },
        { "confirm Cancel", { Kind::Confirm, "Delete?", "", false }, "Cancel", false, { "OK", "Cancel" }, { false, "", false } },
        { "prompt OK", { Kind::Prompt, "Name?", "Ann", false }, "OK", false, { "OK", "Cancel" }, { true, "Ann", false } },
        { "alert stopped", { Kind::Alert, "Again", "", true }, "OK", true, { "OK" }, { true, "", true } },
        { "alert offered, not stopped", { Kind::Alert, "Again", "", true }, "OK", false, { "OK" }, { true, "", false } },
    };
    KVDialogQuestions dialogs;
    for (const Case& row : cases) {
        SCOPED_TRACE(row.how);
        Gtk::Window window;
        // A plain label takes the place of the web view: the question is given a widget and finds
        // the window from it.
        Gtk::Label content("page");
        window.add(content);
        window.show_all();
        std::optional<KVUserQuestions::ScriptDialogAnswer> answer;
        dialogs.askScriptDialog(GTK_WIDGET(content.gobj()), row.dialog, [&](KVUserQuestions::ScriptDialogAnswer given) { answer = given; });
        ASSERT_TRUE(testWaitUntilIterating([] { return shownDialog() != nullptr; }, 10s));
        Gtk::MessageDialog& dialog = *shownDialog();
        EXPECT_EQ(dialog.property_text().get_value(), "Tarvo");
        EXPECT_EQ(dialog.property_secondary_text().get_value(), row.dialog.message);
        // The words come from the page and must be shown literally: in the first row the user
        // reads the tags of "Saved <b>now</b>" and no bold text.
        EXPECT_FALSE(dialog.property_secondary_use_markup().get_value());
        EXPECT_EQ(buttonTitles(dialog), row.expectedButtons);
        EXPECT_EQ(dialog.get_transient_for(), &window);
        std::vector<Gtk::Entry*> entries = descendants<Gtk::Entry>(dialog);
        // The entry belongs to prompts alone; alerts and confirms must have none.
        ASSERT_EQ(entries.size(), row.dialog.kind == Kind::Prompt ? 1u : 0u);
        if (!entries.empty()) {
            EXPECT_EQ(entries[0]->get_text(), row.dialog.defaultText);
        }
        std::vector<Gtk::CheckButton*> boxes = descendants<Gtk::CheckButton>(dialog);
        ASSERT_EQ(boxes.size(), row.dialog.offerToStop ? 1u : 0u);
        if (!boxes.empty()) {
            EXPECT_EQ(boxes[0]->get_label(), "Don't show more dialogs from this page");
            boxes[0]->set_active(row.tickStop);
        }
        buttonTitled(dialog, row.click)->clicked();
        ASSERT_TRUE(testWaitUntilIterating([&] { return answer.has_value(); }, 10s));
        EXPECT_EQ(answer->confirmed, row.expected.confirmed);
        // The prompt's entry is left untouched, so OK returns its default "Ann"; the alert and
        // confirm rows give an empty text.
        EXPECT_EQ(answer->text, row.expected.text);
        EXPECT_EQ(answer->stopDialogs, row.expected.stopDialogs);
        ASSERT_TRUE(testWaitUntilIterating([] { return shownDialog() == nullptr; }, 10s));
        window.remove();
    }
}
