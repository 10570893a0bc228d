#include "TestWait.h"
#include "engine/browsing/KVNavigationPolicy.h"
#include "logic/base/KVGObjectRef.h"
#include "shell/KVDialogQuestions.h"

#include <filesystem>
#include <glibmm/miscutils.h>
#include <gtest/gtest.h>
#include <gtkmm/button.h>
#include <gtkmm/messagedialog.h>
#include <gtkmm/window.h>
#include <optional>

using namespace std::chrono_literals;

namespace {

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
    KVDialogQuestions dialogs;
    for (const Case& row : cases) {
        SCOPED_TRACE(row.how);
        Gtk::Window window;
        Gtk::Window otherWindow;
        KVGObjectRef<WebKitWebView> view = KVGObjectRef<WebKitWebView>::adopt(WEBKIT_WEB_VIEW(webkit_web_view_new()));
        gtk_container_add(GTK_CONTAINER(window.gobj()), GTK_WIDGET(view.get()));
        window.show_all();
        otherWindow.show_all();

        bool opened = false;
        KVNavigationPolicy::systemDesktop(&dialogs).askToOpen(nullptr, "Mail Reader", [&] { opened = true; });
        ASSERT_TRUE(testWaitUntilIterating([] { return shownDialog() != nullptr; }, 10s));
        Gtk::MessageDialog* withoutWindow = shownDialog();
        EXPECT_EQ(withoutWindow->get_transient_for(), nullptr);
        withoutWindow->response(GTK_RESPONSE_DELETE_EVENT);
        ASSERT_TRUE(testWaitUntilIterating([] { return shownDialog() == nullptr; }, 10s));
        EXPECT_FALSE(opened);

        // The engine names the view; the shell finds its window.
        KVNavigationPolicy::systemDesktop(&dialogs).askToOpen(view.get(), "Mail Reader", [&] { opened = true; });
        ASSERT_TRUE(testWaitUntilIterating([] { return shownDialog() != nullptr; }, 10s));
        Gtk::MessageDialog& dialog = *shownDialog();
        EXPECT_EQ(dialog.property_text().get_value(), "Open Mail Reader?");
        EXPECT_EQ(dialog.property_secondary_text().get_value(), "A website wants to open this application.");
        EXPECT_EQ(dialog.get_title(), Glib::get_application_name());
        EXPECT_EQ(buttonTitles(dialog), (std::vector<std::string> { "Open", "Cancel" }));
        EXPECT_EQ(dialog.get_transient_for(), &window);
        EXPECT_TRUE(dialog.get_modal());
        // Modal to its own window only: the other window is outside its group.
        EXPECT_EQ(dialog.get_group(), window.get_group());
        EXPECT_NE(otherWindow.get_group(), window.get_group());
        EXPECT_EQ(dialog.get_default_widget(), buttonTitled(dialog, "Open"));
        EXPECT_FALSE(opened);

        if (row.click) {
            Gtk::Button* button = buttonTitled(dialog, *row.click);
            ASSERT_TRUE(button);
            button->clicked();
        } else {
            dialog.response(GTK_RESPONSE_DELETE_EVENT);
        }
        ASSERT_TRUE(testWaitUntilIterating([] { return shownDialog() == nullptr; }, 10s));
        EXPECT_EQ(opened, row.opens);
        gtk_container_remove(GTK_CONTAINER(window.gobj()), GTK_WIDGET(view.get()));
    }
}

namespace {

GtkFileChooser* shownFileChooser()
{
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
    char* made = g_dir_make_tmp("sitewrap-save-XXXXXX", nullptr);
    ASSERT_TRUE(made);
    const std::string folder = made;
    g_free(made);
    struct Case {
        const char* how;
        int response;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        { "saved", GTK_RESPONSE_ACCEPT, folder + "/report.pdf" },
        { "cancelled", GTK_RESPONSE_CANCEL, std::nullopt },
    };
    KVDialogQuestions dialogs;
    for (const Case& row : cases) {
        SCOPED_TRACE(row.how);
        Gtk::Window window;
        KVGObjectRef<WebKitWebView> view = KVGObjectRef<WebKitWebView>::adopt(WEBKIT_WEB_VIEW(webkit_web_view_new()));
        gtk_container_add(GTK_CONTAINER(window.gobj()), GTK_WIDGET(view.get()));
        window.show_all();

        bool answered = false;
        std::optional<std::string> chosen;
        dialogs.chooseSaveLocation(GTK_WIDGET(view.get()), folder, "report.pdf", [&](std::optional<std::string> path) {
            answered = true;
            chosen = std::move(path);
        });
        ASSERT_TRUE(testWaitUntilIterating([] { return shownFileChooser() != nullptr; }, 10s));
        GtkFileChooser* chooser = shownFileChooser();
        EXPECT_EQ(gtk_file_chooser_get_action(chooser), GTK_FILE_CHOOSER_ACTION_SAVE);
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
        ASSERT_TRUE(testWaitUntilIterating([&] { return answered; }, 10s));
        EXPECT_EQ(chosen, row.expected);
        ASSERT_TRUE(testWaitUntilIterating([] { return shownFileChooser() == nullptr; }, 10s));
        gtk_container_remove(GTK_CONTAINER(window.gobj()), GTK_WIDGET(view.get()));
    }
    std::filesystem::remove_all(folder);
}
