/*
 * These tests drive real GTK windows: the preferences window with its panes, the error alert and
 * the about pane. Recording panes append to an event list owned by the test, and comparing that
 * list shows both which notifications came and in what order. Changes that reach the window system
 * or the main loop later are awaited with a time limit before they are checked. The about pane
 * reads its texts from a temporary folder, so each test decides whether a property list is there
 * to be found.
 */
#include "TestDisplay.h"
#include "TestKeyPress.h"
#include "TestWait.h"
#include "logic/stores/KVPropertyList.h"
#include "shell/preferences/KVAboutViewController.h"
#include "shell/preferences/KVPreferencesAlert.h"
#include "shell/preferences/KVSettingsTabViewController.h"

#include <filesystem>
#include <fstream>
#include <glib.h>
#include <gtest/gtest.h>
#include <gtkmm/button.h>
#include <gtkmm/messagedialog.h>

using namespace std::chrono_literals;

namespace {

// A pane of a fixed height that writes down when its view is made and when it appears and goes.
class RecordingPane : public KVPreferencePane {
public:
    // The event list is kept by reference, so it has to outlive the pane, including the pane's
    // destruction.
    RecordingPane(std::string title, int height, std::vector<std::string>& events)
        : m_title(std::move(title))
        , m_height(height)
        , m_events(events)
    {
    }

    std::string title() const override { return m_title; }
    // The view is built on the first call and kept by the pane, so "made" is recorded once however
    // often the window asks. A second "made" in a list would mean that the pane itself had been
    // replaced.
    Gtk::Widget& view() override
    {
        if (!m_view) {
            m_events.push_back(m_title + " made");
            m_view = std::make_unique<Gtk::Box>();
            m_view->set_size_request(320, m_height);
        }
        return *m_view;
    }
    void viewWillAppear() override { m_events.push_back(m_title + " appears"); }
    void viewWillDisappear() override { m_events.push_back(m_title + " goes"); }

private:
    std::string m_title;
    int m_height;
    std::vector<std::string>& m_events;
    std::unique_ptr<Gtk::Box> m_view;
};

// A bundle's resources folder of the test's own, removed with what it holds.
struct ResourceFolder {
    std::string path;
    ResourceFolder()
    {
        // GLib replaces the six X characters to get a unique folder name and returns a string the
        // caller must free, hence the copy into path before g_free.
        gchar* made = g_dir_make_tmp("sitewrap-about-XXXXXX", nullptr);
        path = made ? made : "";
        g_free(made);
    }
    ~ResourceFolder() { std::filesystem::remove_all(path); }
};

struct TwoPanes {
    // Declared before the window so that it is destroyed after it: a window that goes away while
    // open still makes its pane write "goes" here.
    std::vector<std::string> events;
    std::unique_ptr<KVSettingsTabViewController> window;

    TwoPanes()
    {
        std::vector<std::unique_ptr<KVPreferencePane>> panes;
        panes.push_back(std::make_unique<RecordingPane>("Short", 120, events));
        panes.push_back(std::make_unique<RecordingPane>("Tall", 480, events));
        window = std::make_unique<KVSettingsTabViewController>(std::move(panes));
    }

    // Showing a window only starts the process, so this runs the main loop until the window is
    // mapped. Frame positions and key presses are meaningful only after that.
    bool shown() { return testWaitUntilIterating([&] { return window->window().get_mapped(); }, 10s); }
};

// The window's outer top edge and its height, as the window system has them.
struct Frame {
    int top = 0;
    int height = 0;
};

// The window must be realized first, since get_window() returns null before that. The extents
// include the window manager's decorations, so the height can be larger than the height the pane
// asks for.
Frame frameOf(Gtk::Window& window)
{
    Gdk::Rectangle rectangle;
    window.get_window()->get_frame_extents(rectangle);
    return { rectangle.get_y(), rectangle.get_height() };
}

// GTK lists every toplevel of the process, so the result is narrowed to visible message dialogs
// that are transient for this parent. Other windows and alerts already hidden do not count.
std::vector<Gtk::MessageDialog*> alertsOver(Gtk::Window& parent)
{
    std::vector<Gtk::MessageDialog*> alerts;
    for (Gtk::Window* window : Gtk::Window::list_toplevels())
        if (auto* alert = dynamic_cast<Gtk::MessageDialog*>(window); alert && alert->get_visible() && alert->get_transient_for() == &parent)
            alerts.push_back(alert);
    return alerts;
}

} // namespace

TEST(KVSettingsTabViewController, ChangingToAPaneOfAnotherHeightKeepsTheWindowsTopEdge)
{
    // The test sets and reads back a position on the screen, which a Wayland client cannot do for
    // its own toplevel windows.
    TEST_NEEDS_X11(TestX11Only::placesWindows);
    TwoPanes panes;
    panes.window->show();
    ASSERT_TRUE(panes.shown());
    panes.window->window().move(200, 300);
    // The window manager carries out the move in its own time. Waiting for the top edge to reach
    // 300 gives the later comparisons a settled starting point.
    ASSERT_TRUE(testWaitUntilIterating([&] { return frameOf(panes.window->window()).top == 300; }, 10s));
    // Measured, not assumed, because decorations and the window's own controls add to the pane's
    // 120. The upper bound matters as well: were the short window already 480 high, the wait for
    // the tall one would succeed without any change.
    const int shortHeight = frameOf(panes.window->window()).height;
    ASSERT_GE(shortHeight, 120);
    ASSERT_LT(shortHeight, 480);

    // Taller, then back: the bottom edge moves both ways, the top edge stays.
    ASSERT_TRUE(panes.window->selectPane("Tall"));
    ASSERT_TRUE(testWaitUntilIterating([&] { return frameOf(panes.window->window()).height >= 480; }, 10s));
    EXPECT_EQ(frameOf(panes.window->window()).top, 300);

    ASSERT_TRUE(panes.window->selectPane("Short"));
    // Waits for the exact height measured at the start, so the window has to shrink back fully and
    // not merely become smaller than the tall one.
    ASSERT_TRUE(testWaitUntilIterating([&] { return frameOf(panes.window->window()).height == shortHeight; }, 10s))
        << frameOf(panes.window->window()).height;
    EXPECT_EQ(frameOf(panes.window->window()).top, 300);
}

TEST(KVSettingsTabViewController, APaneIsMadeWhenFirstShownAndToldWhenItGoes)
{
    TwoPanes panes;
    // Building the window with its panes must not ask any pane for its view.
    EXPECT_TRUE(panes.events.empty());
    panes.window->show();
    ASSERT_TRUE(panes.shown());
    EXPECT_EQ(panes.events, (std::vector<std::string> { "Short made", "Short appears" }));

    panes.events.clear();
    panes.window->selectPane("Tall");
    panes.window->selectPane("Short");
    // Made once only: the second visit finds the view it left.
    EXPECT_EQ(panes.events, (std::vector<std::string> { "Short goes", "Tall made", "Tall appears", "Tall goes", "Short appears" }));

    panes.events.clear();
    // GTK delivers a close request from the main loop, so the window is still visible when this
    // call returns and the hiding has to be awaited.
    panes.window->window().close();
    EXPECT_TRUE(testWaitUntilIterating([&] { return !panes.window->window().get_visible(); }, 5s));
    EXPECT_EQ(panes.events, (std::vector<std::string> { "Short goes" }));

    // Opened again it comes back on the pane it showed; a pane chosen while closed is told when
    // the window shows.
    panes.events.clear();
    // Nothing is recorded for the choice itself: "Short" was told it goes when the window closed,
    // and "Tall" is not on screen yet. Its view exists from the earlier visit, so showing adds
    // "appears" without "made".
    panes.window->selectPane("Tall");
    panes.window->show();
    EXPECT_EQ(panes.events, (std::vector<std::string> { "Tall appears" }));
    EXPECT_EQ(panes.window->selectedPane()->title(), "Tall");

    // Going away while open is closing too.
    panes.events.clear();
    // The list belongs to the fixture, not to the window, so it can still be read after the reset.
    panes.window.reset();
    EXPECT_EQ(panes.events, (std::vector<std::string> { "Tall goes" }));
}

TEST(KVSettingsTabViewController, EscapeAndControlWCloseTheWindow)
{
    struct Row {
        const char* name;
        guint key;
        // The modifiers have to match, not just the key: Escape closes the window alone but not
        // with Ctrl and Shift held, and W closes it only with Ctrl.
        GdkModifierType state;
        bool closes;
    };
    const Row rows[] = {
        { "Escape", GDK_KEY_Escape, GdkModifierType(0), true },
        { "Ctrl+W", GDK_KEY_w, GDK_CONTROL_MASK, true },
        { "W alone", GDK_KEY_w, GdkModifierType(0), false },
        { "Ctrl+Shift+Escape", GDK_KEY_Escape, GdkModifierType(GDK_CONTROL_MASK | GDK_SHIFT_MASK), false },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TwoPanes panes;
        panes.window->show();
        ASSERT_TRUE(panes.shown());
        panes.events.clear();
        testPressKey(GTK_WIDGET(panes.window->window().gobj()), row.key, row.state);
        // Visibility is read straight after the key press with no wait, so the window has to be
        // hidden by the time testPressKey returns.
        EXPECT_EQ(!panes.window->window().get_visible(), row.closes);
        EXPECT_EQ(panes.events, row.closes ? std::vector<std::string> { "Short goes" } : std::vector<std::string> {});
    }
}

TEST(KVSettingsTabViewController, TheWindowStaysOverTheBrowserWindowItWasOpenedFrom)
{
    // Declared before the panes, so both parents are still alive when the preferences window that
    // is transient for one of them is destroyed.
    Gtk::Window front, other;
    front.show();
    other.show();
    TwoPanes panes;
    panes.window->show(&front);
    EXPECT_EQ(panes.window->window().get_transient_for(), &front);
    // The same window is hidden and shown again, so its parent has to be set anew on each show and
    // not just when it first opens.
    panes.window->window().hide();
    panes.window->show(&other);
    EXPECT_EQ(panes.window->window().get_transient_for(), &other);
}

TEST(KVPreferencesAlert, SaysTarvoErrorWithTheTextAndOneOKButton)
{
    Gtk::Window parent;
    parent.show();
    // The second text would lose its tags or fail to parse if it were read as Pango markup; it has
    // to come out letter for letter.
    const std::string texts[] = { "Already Exist!", "\"quoted\" <b>not bold</b> & more", "*", std::string(10000, 'e') };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text.substr(0, 40));
        KVPreferencesAlert::show(parent, text);
        ASSERT_TRUE(testWaitUntilIterating([&] { return alertsOver(parent).size() == 1; }, 5s));
        Gtk::MessageDialog& alert = *alertsOver(parent).front();
        EXPECT_EQ(alert.property_text().get_value(), "Tarvo Error");
        EXPECT_EQ(alert.property_secondary_text().get_value(), text);
        EXPECT_FALSE(alert.property_secondary_use_markup().get_value());
        std::vector<std::string> buttons;
        for (Gtk::Widget* child : alert.get_action_area()->get_children())
            if (auto* button = dynamic_cast<Gtk::Button*>(child))
                buttons.push_back(button->get_label());
        EXPECT_EQ(buttons, std::vector<std::string> { "OK" });
        // The answer must take the alert off the screen before the next text, because each round
        // waits for exactly one alert over the same parent.
        alert.response(GTK_RESPONSE_OK);
        EXPECT_TRUE(testWaitUntilIterating([&] { return alertsOver(parent).empty(); }, 5s));
    }
}

TEST(KVAboutViewController, ShowsTheNameVersionLegalLineAndCreditsWithBoldRunsAndLinks)
{
    ResourceFolder folder;
    // Present but not an enterprise build: the file is not read.
    std::ofstream(folder.path + "/AboutApp.plist") << KVPropertyList::toXml({ { "aboutTitle", "Not shown" } });
    KVAboutViewController about("3.1.4", folder.path, false);
    about.view();
    EXPECT_EQ(about.title(), "Tarvo");
    EXPECT_EQ(about.titleField().get_text(), "Tarvo");
    EXPECT_EQ(about.detailField().get_text(), "Tarvo Browser 3.1.4");
    EXPECT_EQ(about.copyrightField().get_text(), about.texts().copyright);
    const std::string shown = about.textField().get_text();
    EXPECT_EQ(shown, about.texts().plainText());
    for (const char* package : { "WebKitGTK", "libsoup", "libplist", "OpenSSL", "GtkSourceView" })
        EXPECT_NE(shown.find(package), std::string::npos) << package;
    // For a label with markup, get_text() gives the words as displayed and get_label() gives the
    // source with its tags. Links and bold runs can therefore be checked only here.
    const std::string markup = about.textField().get_label();
    EXPECT_NE(markup.find("<a href=\"https://webkitgtk.org/\"><b>WebKitGTK</b></a>"), std::string::npos);
    EXPECT_NE(markup.find("<b>\nIcons\n</b>"), std::string::npos);
}

TEST(KVAboutViewController, AnEnterpriseBuildShowsTheTextsOfItsBundle)
{
    ResourceFolder folder;
    // Quotes, angle brackets and ampersands have to survive both the XML of the property list and
    // the label, where they must not be taken for markup. The long tail shows that nothing is cut
    // off.
    const std::string text = "For staff of \"Acme\" <only> & friends\n" + std::string(10000, 'a');
    std::ofstream(folder.path + "/AboutApp.plist") << KVPropertyList::toXml({
        { "appTitle", "Acme Mail" },
        { "aboutTitle", "Acme <Mail>" },
        { "aboutText", text },
        { "browserDetailText", "Acme Browser 9" },
        { "copyrightText", "© Acme & Co" },
    });
    KVAboutViewController about("1.0", folder.path, true);
    // Read before view() is called, so the pane's title must not depend on its widgets having been
    // built.
    EXPECT_EQ(about.title(), "Acme Mail");
    about.view();
    EXPECT_EQ(about.titleField().get_text(), "Acme <Mail>");
    EXPECT_EQ(about.detailField().get_text(), "Acme Browser 9");
    EXPECT_EQ(about.copyrightField().get_text(), "© Acme & Co");
    EXPECT_EQ(about.textField().get_text(), text);

    // Without the file an enterprise build keeps the standard texts.
    ResourceFolder empty;
    KVAboutViewController plain("1.0", empty.path, true);
    plain.view();
    EXPECT_EQ(plain.titleField().get_text(), "Tarvo");
    EXPECT_EQ(plain.detailField().get_text(), "Tarvo Browser 1.0");
}

TEST(KVSettingsTabViewController, APaneChosenBeforeTheWindowFirstShowsIsTheOneItOpensOn)
{
    std::vector<std::string> events;
    ResourceFolder folder;
    std::vector<std::unique_ptr<KVPreferencePane>> panes;
    panes.push_back(std::make_unique<RecordingPane>("General", 200, events));
    panes.push_back(std::make_unique<KVAboutViewController>("1.0", folder.path, false));
    KVSettingsTabViewController window(std::move(panes));
    // The window owns the panes once they are moved in, so this pointer is borrowed and valid only
    // while the window lives.
    auto* about = window.paneOfKind<KVAboutViewController>();
    ASSERT_NE(about, nullptr);
    EXPECT_EQ(window.paneOfKind<RecordingPane>()->title(), "General");
    ASSERT_TRUE(window.selectPane(*about));
    window.show();
    EXPECT_EQ(window.selectedPane(), about);
    // The pane may already be mapped when show() returns; if not, the main loop runs until it is.
    EXPECT_TRUE(about->view().get_mapped() || testWaitUntilIterating([&] { return about->view().get_mapped(); }, 10s));
    // The first pane was never on screen, so it was never made.
    EXPECT_TRUE(events.empty());
}
