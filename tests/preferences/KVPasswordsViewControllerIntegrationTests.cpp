/*
 * Runs the passwords pane against the real helper service and compares what the widgets show with
 * what the service holds. PasswordsPaneWorld starts the service, saves the seed accounts, then
 * builds the manager and the pane on top and puts the view in a window. Answers from the service
 * arrive through the main loop, so a test waits for the rows before it selects one, and waits
 * again after adding, editing or removing. An account counts as the same when host and user name
 * match. Timings are shortened so that clearing the clipboard and reporting a silent service can
 * be observed.
 */
#include "shell/preferences/KVPasswordsViewController.h"

#include "TarvoHelper/TarvoHelperTestService.h"
#include "TestLogCapture.h"
#include "TestWait.h"
#include "logic/base/KVBroadcasts.h"
#include "logic/base/KVNotificationCenter.h"
#include "logic/passwords/KVServiceManager.h"
#include "shell/AppDelegate.h"
#include "shell/preferences/KVSettingsTabViewController.h"

#include <csignal>
#include <gtest/gtest.h>
#include <gtkmm/clipboard.h>
#include <gtkmm/menuitem.h>
#include <gtkmm/messagedialog.h>
#include <gtkmm/window.h>

using namespace std::chrono_literals;

namespace {

using Record = TarvoHelperTestService::Record;
// The upper bound for waits that depend on the helper process. It is far longer than the shortened
// pane timings, so a slow start of the service does not fail a test.
constexpr auto waitLimit = 20s;

// A pane over the real TarvoHelper on a private bus, in a window of its own, with the accounts
// `seed` saved through the service's own interface before the pane first asks.
struct PasswordsPaneWorld {
    explicit PasswordsPaneWorld(const std::vector<Record>& seed = {}, KVPasswordsViewController::Timing timing = testTiming(),
                                const TarvoHelperTestService::Preparation& prepare = TarvoHelperTestService::installBuiltHelper)
        : service(prepare)
        , manager(service.address())
    {
        // A Record holds user, password, URL in that order, while save takes the password first.
        // All are strings, so a swap would compile unnoticed.
        for (const auto& [user, password, url] : seed)
            EXPECT_TRUE(service.save(password, user, url));
        pane = std::make_unique<KVPasswordsViewController>(manager, timing);
        window.add(pane->view());
        // No preferences window is around to announce the pane, so the world does it. Without this
        // call the pane would not hear the selection broadcasts, and the details page would stay
        // empty.
        pane->viewWillAppear();
        window.show_all();
    }
    ~PasswordsPaneWorld()
    {
        // Open alerts are answered before their pane goes. The loop relies on a response taking
        // the alert off the screen, because one that stayed visible would be found again.
        while (Gtk::MessageDialog* alert = shownAlert())
            alert->response(Gtk::RESPONSE_OK);
        // The view is taken out of the window while the pane still exists, and the pane is
        // destroyed after that.
        window.remove();
        pane.reset();
        // The condition never holds and the limit is zero: this is a turn of the main loop for
        // work the teardown has queued, not a wait for a result.
        testWaitUntilIterating([] { return false; }, 0ms);
    }

    static KVPasswordsViewController::Timing testTiming()
    {
        // Starts from the pane's own defaults and shortens just the two delays the tests sit
        // through.
        KVPasswordsViewController::Timing timing;
        timing.clipboardClearDelay = 200ms;
        timing.noAnswerDelay = 300ms;
        return timing;
    }

    // Each row's host and user name, as the list shows them.
    std::vector<std::pair<std::string, std::string>> rows()
    {
        std::vector<std::pair<std::string, std::string>> texts;
        for (Gtk::Widget* row : pane->passwordListTable().get_children()) {
            std::vector<std::string> labels;
            collectLabels(*row, labels);
            // The first label found in a row is the host and the second the user name. A row with
            // fewer labels gives empty strings, so a comparison fails instead of reading past the
            // end.
            texts.emplace_back(labels.size() > 0 ? labels[0] : "", labels.size() > 1 ? labels[1] : "");
        }
        return texts;
    }
    // Walks the widget tree depth first and appends label texts in child order, which is what
    // gives the positions used by rows() their meaning.
    static void collectLabels(Gtk::Widget& widget, std::vector<std::string>& labels)
    {
        if (auto* label = dynamic_cast<Gtk::Label*>(&widget))
            labels.push_back(label->get_text());
        if (auto* container = dynamic_cast<Gtk::Container*>(&widget)) {
            for (Gtk::Widget* child : container->get_children())
                collectLabels(*child, labels);
        }
    }
    // Returns the first icon met in a depth-first walk, or null when the row has none.
    static KVPasswordListIcon* rowIcon(Gtk::Widget& widget)
    {
        if (auto* icon = dynamic_cast<KVPasswordListIcon*>(&widget))
            return icon;
        if (auto* container = dynamic_cast<Gtk::Container*>(&widget)) {
            for (Gtk::Widget* child : container->get_children()) {
                if (auto* icon = rowIcon(*child))
                    return icon;
            }
        }
        return nullptr;
    }

    bool waitForRowCount(std::size_t count)
    {
        return testWaitUntilIterating([&] { return pane->passwordListTable().get_children().size() == count; }, waitLimit);
    }
    // Returns nothing because ASSERT_TRUE needs a void function. A missing row ends this helper,
    // not the calling test, which goes on with the selection unchanged.
    void selectRow(int index)
    {
        Gtk::ListBoxRow* row = pane->passwordListTable().get_row_at_index(index);
        ASSERT_TRUE(row);
        pane->passwordListTable().select_row(*row);
    }
    std::string page() { return pane->detailsTabView().get_visible_child_name(); }

    // Searches all top-level windows of the process, so it needs no world. A dialog can exist
    // while hidden, hence the check that it is visible.
    static Gtk::MessageDialog* shownAlert()
    {
        for (Gtk::Window* shown : Gtk::Window::list_toplevels()) {
            if (auto* alert = dynamic_cast<Gtk::MessageDialog*>(shown); alert && alert->get_visible())
                return alert;
        }
        return nullptr;
    }
    // The alert's message and informative text, and the alert gone after its one button.
    std::pair<std::string, std::string> answerAlert()
    {
        // On a timeout the caller gets the words "no alert" to compare, so the failure message
        // says what went wrong.
        if (!testWaitUntilIterating([] { return shownAlert() != nullptr; }, waitLimit))
            return { "no alert", "" };
        Gtk::MessageDialog* alert = shownAlert();
        // The texts are copied before the click, since the alert may be gone afterwards.
        std::pair<std::string, std::string> texts { alert->property_text().get_value(), alert->property_secondary_text().get_value() };
        auto* ok = dynamic_cast<Gtk::Button*>(alert->get_widget_for_response(Gtk::RESPONSE_OK));
        EXPECT_TRUE(ok);
        if (ok) {
            EXPECT_EQ(ok->get_label(), "OK");
            ok->clicked();
        }
        EXPECT_TRUE(testWaitUntilIterating([] { return shownAlert() == nullptr; }, waitLimit));
        return texts;
    }

    // Fills in the form and submits it, but does not wait for the outcome. The caller waits for an
    // alert or for a new row.
    void fillAdd(const std::string& website, const std::string& user, const std::string& password)
    {
        pane->addPasswordButton().clicked();
        EXPECT_EQ(page(), KVPasswordsViewController::detailsPageAdd);
        pane->addTFWebsite().set_text(website);
        pane->addTFUserName().set_text(user);
        pane->addTFPassword().set_text(password);
        pane->addButton().clicked();
    }

    // The order matters: the manager is built from the service's address and the pane from the
    // manager. Destruction runs the other way round, so the service goes last.
    TarvoHelperTestService service;
    KVServiceManager manager;
    Gtk::Window window;
    std::unique_ptr<KVPasswordsViewController> pane;
};

// Chosen for the searches: "exam" occurs in the first host and in the third user name but nowhere
// in bob's account, and "mail" occurs in bob's host alone. The paths and the port must not show up
// in the host column.
const std::vector<Record> threeAccounts {
    { "alice", "alice-pw", "https://example.com/login" },
    { "bob", "bob-pw", "https://mail.test.org/" },
    { "examiner", "ex-pw", "http://other.net:8080/" },
};

// For comparisons that should not depend on the order in which the accounts are listed.
std::vector<std::pair<std::string, std::string>> sortedRows(std::vector<std::pair<std::string, std::string>> rows)
{
    std::sort(rows.begin(), rows.end());
    return rows;
}

std::string bullets(int count)
{
    std::string dots;
    // One bullet character takes three bytes in UTF-8, so the string is three times as long in
    // bytes as count.
    for (int i = 0; i < count; ++i)
        dots += "\xE2\x80\xA2";
    return dots;
}

} // namespace

TEST(KVPasswordsViewController, ListsTheServiceAccountsWithHostInitialsAndSearchNarrowsThemKeepingTheSelection)
{
    PasswordsPaneWorld world(threeAccounts);
    ASSERT_TRUE(world.waitForRowCount(3));
    EXPECT_EQ(sortedRows(world.rows()), (std::vector<std::pair<std::string, std::string>> {
                                            { "example.com", "alice" }, { "mail.test.org", "bob" }, { "other.net", "examiner" } }));
    for (Gtk::Widget* row : world.pane->passwordListTable().get_children()) {
        auto* icon = PasswordsPaneWorld::rowIcon(*row);
        ASSERT_TRUE(icon);
        std::vector<std::string> labels;
        PasswordsPaneWorld::collectLabels(*row, labels);
        // The icon shows the first character of the host, not of the user name: "o" for other.net,
        // whose user is examiner.
        EXPECT_EQ(icon->nameFirstChar(), labels.at(0).substr(0, 1));
    }
    // Nothing is selected yet, so there is nothing to remove.
    EXPECT_FALSE(world.pane->removePasswordButton().get_sensitive());
    EXPECT_FALSE(world.pane->noAnswerLine().get_visible());

    // The list tells of its selection by broadcast, which the pane hears only while on screen.
    std::vector<int> heard;
    // This observer listens for the whole test, also while the pane is off screen, which shows
    // that the broadcast is sent even when the pane ignores it.
    auto observation = KVNotificationCenter::defaultCenter().addObserver(
        KVBroadcasts::passwordListSelectionChanged, [&](const KVPasswordListSelection& selection) {
            EXPECT_EQ(selection.list, &world.pane->passwordListTable());
            heard.push_back(selection.row);
        });
    auto rows = world.rows();
    // The position is looked up because the list order is not assumed. If the account were
    // missing, the index would equal the row count and selectRow would report it.
    int examiner = static_cast<int>(std::find(rows.begin(), rows.end(), std::pair<std::string, std::string> { "other.net", "examiner" }) - rows.begin());
    world.pane->viewWillDisappear();
    world.selectRow(examiner);
    EXPECT_EQ(world.page(), KVPasswordsViewController::detailsPageEmpty);
    // Cleared so that selecting the same row again below is a change and sends a new broadcast.
    world.pane->passwordListTable().unselect_all();
    world.pane->viewWillAppear();

    // Select the examiner, then search: upper case finds host and user name alike.
    world.selectRow(examiner);
    EXPECT_EQ(world.page(), KVPasswordsViewController::detailsPageDetails);
    EXPECT_TRUE(world.pane->removePasswordButton().get_sensitive());
    // One entry for the selection made off screen, -1 for the unselect, and one for the selection
    // made after the pane came back.
    EXPECT_EQ(heard, (std::vector<int> { examiner, -1, examiner }));

    // The surrounding white space is dropped and case is ignored, so this searches for "exam" and
    // finds example.com by host and examiner by user name.
    world.pane->searchField().set_text("  EXAM\n");
    ASSERT_TRUE(world.waitForRowCount(2));
    EXPECT_EQ(sortedRows(world.rows()), (std::vector<std::pair<std::string, std::string>> { { "example.com", "alice" }, { "other.net", "examiner" } }));
    ASSERT_TRUE(world.pane->passwordListTable().get_selected_row());
    // The selection follows the account, not the row number, which may change when the list is
    // narrowed.
    EXPECT_EQ(world.rows().at(world.pane->passwordListTable().get_selected_row()->get_index()).second, "examiner");
    EXPECT_EQ(world.pane->detailsTFUserName().get_label(), "examiner");

    world.pane->searchField().set_text("mail");
    ASSERT_TRUE(world.waitForRowCount(1));
    // The selected account is no longer in the list, so the selection is dropped and the details
    // page empties with it.
    EXPECT_EQ(world.pane->passwordListTable().get_selected_row(), nullptr);
    EXPECT_EQ(world.page(), KVPasswordsViewController::detailsPageEmpty);

    // An asterisk is an ordinary character here. Treated as a wildcard it would match all accounts
    // instead of none.
    world.pane->searchField().set_text(std::string(10000, '*'));
    ASSERT_TRUE(world.waitForRowCount(0));
    world.pane->searchField().set_text("");
    ASSERT_TRUE(world.waitForRowCount(3));
}

TEST(KVPasswordsViewController, AddsAnAccountThroughTheServiceWithHttpsInFront)
{
    PasswordsPaneWorld world(threeAccounts);
    ASSERT_TRUE(world.waitForRowCount(3));
    // The list is narrowed first, to show below that a successful add clears the search and brings
    // all four rows back.
    world.pane->searchField().set_text("bob");
    ASSERT_TRUE(world.waitForRowCount(1));

    world.fillAdd("  shop.example.net \n", " dave ", "d\"a*ve");
    // The search stays disabled until the add has finished.
    EXPECT_FALSE(world.pane->searchField().get_sensitive());
    ASSERT_TRUE(testWaitUntilIterating([&] { return world.service.all().size() == 4; }, waitLimit));
    EXPECT_EQ(world.service.passwordFor("dave", "https://shop.example.net/"), "d\"a*ve");
    // The lookup uses a trailing slash while the saved URL has none, so the service finds accounts
    // by site and not by the exact string.
    EXPECT_EQ(world.service.savedFor("https://shop.example.net/"), (std::vector<Record> { { "dave", "d\"a*ve", "https://shop.example.net" } }));
    // The service holding the account and the list showing it are separate events, so each has its
    // own wait.
    ASSERT_TRUE(world.waitForRowCount(4));
    EXPECT_EQ(world.rows().back(), (std::pair<std::string, std::string> { "shop.example.net", "dave" }));
    EXPECT_EQ(world.page(), KVPasswordsViewController::detailsPageEmpty);
    EXPECT_TRUE(world.pane->searchField().get_sensitive());
    EXPECT_EQ(world.pane->searchField().get_text(), "");
    EXPECT_EQ(world.pane->addTFUserName().get_text(), "");
}

TEST(KVPasswordsViewController, TakesArbitraryTextAsTextInEveryField)
{
    PasswordsPaneWorld world;
    ASSERT_TRUE(world.waitForRowCount(0));
    const std::string longName(10000, '*');
    world.fillAdd("example.com", longName, "\"'*");
    ASSERT_TRUE(world.waitForRowCount(1));
    EXPECT_EQ(world.service.passwordFor(longName, "https://example.com/"), "\"'*");
    // The label still holds the full 10,000 characters. Just its drawing is shortened, which the
    // width check below covers.
    EXPECT_EQ(world.rows().front(), (std::pair<std::string, std::string> { "example.com", longName }));
    world.selectRow(0);
    // Shown shortened in the list and the details: at its full length the name would widen the
    // window past what a Wayland display can draw, which ends the program there.
    int minimumWidth = 0;
    int naturalWidth = 0;
    world.window.get_preferred_width(minimumWidth, naturalWidth);
    EXPECT_LT(naturalWidth, 1500);
    world.pane->detailsEditButton().clicked();
    world.pane->editTFUserName().set_text("\"");
    world.pane->editSaveButton().clicked();
    ASSERT_TRUE(testWaitUntilIterating([&] { return world.pane->detailsTFUserName().get_label() == "\""; }, waitLimit));
    // One record remains: the user name was replaced, while the password and the URL came through
    // the edit unchanged.
    EXPECT_EQ(world.service.all(), (std::vector<Record> { { "\"", "\"'*", "https://example.com" } }));
    world.pane->searchField().set_text("\"");
    ASSERT_TRUE(world.waitForRowCount(1));
}

TEST(KVPasswordsViewController, RefusesFormsWithTheAlertsOfTheDesignAndLeavesTheServiceAsItWas)
{
    const struct {
        const char* name;
        const char* website;
        const char* user;
        const char* password;
        std::pair<std::string, std::string> alert;
    } rows[] = {
        { "empty user name and password", "example.org", " ", "\n", { "Empty Values!", "User Name, Password cannot be empty" } },
        { "everything empty", "", "", "", { "Empty Values!", "Website, User Name, Password cannot be empty" } },
        { "same host and user, another path", "example.com/elsewhere", "alice", "x",
          { "Already Exist!", "Account already exist. Please edit the same account or create a different account." } },
        { "same host and user, another scheme and port", "http://example.com:81/", "alice", "x",
          { "Already Exist!", "Account already exist. Please edit the same account or create a different account." } },
        { "no website", "exa mple.com", "carol", "x", { "Invalid Website!", "Please enter a valid website URL" } },
    };
    PasswordsPaneWorld world(threeAccounts);
    ASSERT_TRUE(world.waitForRowCount(3));
    // Taken before any form is sent, to show after the loop that no refused form reached the
    // service.
    const auto before = world.service.all();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        world.fillAdd(row.website, row.user, row.password);
        EXPECT_EQ(world.answerAlert(), row.alert);
        // The form stays open with what was typed, to be corrected or cancelled.
        EXPECT_EQ(world.page(), KVPasswordsViewController::detailsPageAdd);
        // The typed text is kept as it was, white space included, even though it was judged
        // without it.
        EXPECT_EQ(world.pane->addTFUserName().get_text(), row.user);
        world.pane->addCancelButton().clicked();
        EXPECT_EQ(world.page(), KVPasswordsViewController::detailsPageEmpty);
        EXPECT_TRUE(world.pane->searchField().get_sensitive());
    }
    EXPECT_EQ(world.service.all(), before);
    EXPECT_EQ(world.rows().size(), 3u);
}

TEST(KVPasswordsViewController, EditsAPasswordAndRenamesAUserKeepingOneRowWithoutLoggingEither)
{
    // Capturing starts before the world exists, so messages from loading the accounts are counted
    // too.
    TestLogCapture preferencesLog("Sitewrap-preferences");
    TestLogCapture passwordsLog("Sitewrap-passwords");
    PasswordsPaneWorld world(threeAccounts);
    ASSERT_TRUE(world.waitForRowCount(3));
    // Looks the row up anew on each call, because an edit may move it. An unknown user gives the
    // row count, which selectRow reports as missing.
    auto rowOf = [&](const std::string& user) {
        auto rows = world.rows();
        return static_cast<int>(std::find_if(rows.begin(), rows.end(), [&](const auto& row) { return row.second == user; }) - rows.begin());
    };

    world.selectRow(rowOf("alice"));
    world.pane->detailsEditButton().clicked();
    EXPECT_EQ(world.page(), KVPasswordsViewController::detailsPageEdit);
    EXPECT_EQ(world.pane->editTFWebsite().get_text(), "example.com");
    EXPECT_EQ(world.pane->editTFUserName().get_text(), "alice");
    EXPECT_EQ(world.pane->editTFPassword().get_text(), "alice-pw");
    // While the form is open, removing and searching are disabled, so the account being edited
    // cannot disappear or lose its selection.
    EXPECT_FALSE(world.pane->removePasswordButton().get_sensitive());
    EXPECT_FALSE(world.pane->searchField().get_sensitive());
    world.pane->editTFPassword().set_text("new secret");
    world.pane->editSaveButton().clicked();
    ASSERT_TRUE(testWaitUntilIterating([&] { return world.service.passwordFor("alice", "https://example.com/") == "new secret"; }, waitLimit));
    // The service has the new password first, and the pane returns to the details page on its own,
    // so this is a second wait.
    ASSERT_TRUE(testWaitUntilIterating([&] { return world.page() == KVPasswordsViewController::detailsPageDetails; }, waitLimit));
    // One bullet per character: "new secret" has ten, counting the space.
    EXPECT_EQ(world.pane->detailsTFPassword().get_label(), bullets(10));

    // A new user name on the same site: the old credential goes, the password stays, one row.
    world.pane->detailsEditButton().clicked();
    world.pane->editTFUserName().set_text("alice.renamed");
    world.pane->editSaveButton().clicked();
    // Waits for the count as well as the name, so a moment in which the old and the new credential
    // are both stored does not pass for the final state.
    ASSERT_TRUE(testWaitUntilIterating([&] { return world.service.savedFor("https://example.com/").size() == 1
                                                     && std::get<0>(world.service.savedFor("https://example.com/").front()) == "alice.renamed"; },
                                       waitLimit));
    EXPECT_EQ(world.service.passwordFor("alice.renamed", "https://example.com/"), "new secret");
    EXPECT_EQ(world.service.passwordFor("alice", "https://example.com/"), std::nullopt);
    ASSERT_TRUE(testWaitUntilIterating([&] { return world.pane->detailsTFUserName().get_label() == "alice.renamed"; }, waitLimit));
    EXPECT_EQ(world.page(), KVPasswordsViewController::detailsPageDetails);
    EXPECT_EQ(world.rows().size(), 3u);
    // The renamed account is still the selected one, wherever its row now lies.
    EXPECT_EQ(world.rows().at(world.pane->passwordListTable().get_selected_row()->get_index()),
              (std::pair<std::string, std::string> { "example.com", "alice.renamed" }));
    // The pane's own account list must agree with the rows, so the old entry was replaced and not
    // kept beside the new one.
    EXPECT_EQ(world.pane->accounts().credentialsArray().size(), 3u);

    // A user name that exists on another host only is free here.
    world.pane->detailsEditButton().clicked();
    world.pane->editTFUserName().set_text("bob");
    world.pane->editSaveButton().clicked();
    ASSERT_TRUE(testWaitUntilIterating([&] { return world.pane->detailsTFUserName().get_label() == "bob"; }, waitLimit));
    EXPECT_EQ(world.service.passwordFor("bob", "https://example.com/"), "new secret");
    EXPECT_EQ(PasswordsPaneWorld::shownAlert(), nullptr);
    world.pane->detailsEditButton().clicked();
    // The name examiner is free on this host too, so the blank password is the one thing wrong,
    // and the alert names nothing else.
    world.pane->editTFUserName().set_text("examiner");
    world.pane->editTFPassword().set_text(" ");
    world.pane->editSaveButton().clicked();
    EXPECT_EQ(world.answerAlert(), (std::pair<std::string, std::string> { "Empty Values!", "Password cannot be empty" }));
    world.pane->editCancelButton().clicked();
    // Cancelling goes back to the details and not to the empty page, because an account is still
    // selected.
    EXPECT_EQ(world.page(), KVPasswordsViewController::detailsPageDetails);

    // Checked after all the edits. The word "secret" stands for the new password and "alice-pw"
    // for the one it replaced.
    for (const auto* log : { &preferencesLog, &passwordsLog }) {
        EXPECT_EQ(log->count("secret"), 0u);
        EXPECT_EQ(log->count("alice-pw"), 0u);
    }
}

TEST(KVPasswordsViewController, RefusesRenamingOntoAnAccountOfTheSameHost)
{
    PasswordsPaneWorld world({ { "alice", "a", "https://example.com/login" }, { "bob", "b", "https://example.com/other" } });
    ASSERT_TRUE(world.waitForRowCount(2));
    world.selectRow(0);
    world.pane->detailsEditButton().clicked();
    // Row 0 may be either user, so the test picks whichever name the form does not show. The
    // rename then collides in both cases.
    std::string other = world.pane->editTFUserName().get_text() == "alice" ? "bob" : "alice";
    world.pane->editTFUserName().set_text(other);
    world.pane->editSaveButton().clicked();
    EXPECT_EQ(world.answerAlert(), (std::pair<std::string, std::string> {
                                       "Already Exist!", "Account already exist. Please edit the same account or create a different account." }));
    // Both records are as seeded. The differing paths did not make the two accounts distinct
    // enough to allow the rename.
    EXPECT_EQ(world.service.all(), (std::vector<Record> { { "alice", "a", "https://example.com/login" }, { "bob", "b", "https://example.com/other" } }));
}

TEST(KVPasswordsViewController, RemovesTheSelectedAccountAtTheService)
{
    PasswordsPaneWorld world(threeAccounts);
    ASSERT_TRUE(world.waitForRowCount(3));
    // Narrowed to bob, who becomes row 0 whatever his place in the full list. A removal that used
    // the row number against the full list could hit another account.
    world.pane->searchField().set_text("mail");
    ASSERT_TRUE(world.waitForRowCount(1));
    world.selectRow(0);
    ASSERT_TRUE(world.pane->removePasswordButton().get_sensitive());
    world.pane->removePasswordButton().clicked();
    // The pane is expected to drop the row itself, with the search still in place. The field is
    // emptied below to show that the other two accounts are still listed.
    ASSERT_TRUE(world.waitForRowCount(0));
    EXPECT_EQ(world.service.all(), (std::vector<Record> { { "alice", "alice-pw", "https://example.com/login" }, { "examiner", "ex-pw", "http://other.net:8080/" } }));
    EXPECT_EQ(world.page(), KVPasswordsViewController::detailsPageEmpty);
    EXPECT_FALSE(world.pane->removePasswordButton().get_sensitive());
    world.pane->searchField().set_text("");
    ASSERT_TRUE(world.waitForRowCount(2));
}

TEST(KVPasswordsViewController, ShowsThePasswordOnlyUnderThePointerAndCopiesThroughTheButtonsMenus)
{
    // The accented letter takes two bytes, so the password has seven bytes but six characters. Six
    // bullets show that characters are counted.
    PasswordsPaneWorld world({ { "alice", "s\xC3\xA9same", "https://example.com/login" } });
    ASSERT_TRUE(world.waitForRowCount(1));
    world.selectRow(0);
    EXPECT_EQ(world.pane->detailsTFHostName().get_text(), "example.com");
    EXPECT_EQ(world.pane->detailsIconView().nameFirstChar(), "e");
    EXPECT_EQ(world.pane->detailsTFPassword().get_label(), bullets(6));

    // The pointer events are built by hand and handed straight to the button, so the test needs no
    // real pointer. The event carries the button's own GDK window, which exists because the world
    // has shown the window.
    GdkEventCrossing crossing {};
    crossing.type = GDK_ENTER_NOTIFY;
    crossing.window = world.pane->detailsTFPassword().get_window()->gobj();
    world.pane->detailsTFPassword().event(reinterpret_cast<GdkEvent*>(&crossing));
    EXPECT_EQ(world.pane->detailsTFPassword().get_label(), "s\xC3\xA9same");
    crossing.type = GDK_LEAVE_NOTIFY;
    world.pane->detailsTFPassword().event(reinterpret_cast<GdkEvent*>(&crossing));
    EXPECT_EQ(world.pane->detailsTFPassword().get_label(), bullets(6));

    // Clicks the button and returns the labels of the menu it opened, or an empty list when none
    // opened.
    auto menuTitles = [&](Gtk::Button& button) {
        button.clicked();
        std::vector<std::string> titles;
        if (Gtk::Menu* menu = world.pane->openMenu()) {
            for (Gtk::Widget* item : menu->get_children())
                titles.push_back(dynamic_cast<Gtk::MenuItem*>(item)->get_label());
        }
        return titles;
    };
    // Acts on the menu opened last, so a button has to be clicked first, as menuTitles does.
    auto activate = [&](const std::string& title) {
        for (Gtk::Widget* item : world.pane->openMenu()->get_children()) {
            if (auto* menuItem = dynamic_cast<Gtk::MenuItem*>(item); menuItem && menuItem->get_label() == title)
                menuItem->activate();
        }
    };
    auto clipboard = Gtk::Clipboard::get();
    EXPECT_EQ(menuTitles(world.pane->detailsTFUserName()), (std::vector<std::string> { "Copy User Name" }));
    activate("Copy User Name");
    // This call runs the main loop until the clipboard answers, so timers of the pane can fire
    // while it waits.
    EXPECT_EQ(clipboard->wait_for_text(), "alice");
    EXPECT_EQ(menuTitles(world.pane->detailsTFWebsite()), (std::vector<std::string> { "Copy Website", "Open Website" }));
    activate("Copy Website");
    // The whole saved URL is copied, although the pane shows the host by itself elsewhere.
    EXPECT_EQ(clipboard->wait_for_text(), "https://example.com/login");
    EXPECT_EQ(menuTitles(world.pane->detailsTFPassword()), (std::vector<std::string> { "Copy Password" }));
    activate("Copy Password");
    EXPECT_EQ(clipboard->wait_for_text(), "s\xC3\xA9same");
    world.pane->openMenu()->popdown();

    // Still there when the delay has passed: cleared.
    EXPECT_TRUE(testWaitUntilIterating([&] { return clipboard->wait_for_text() != "s\xC3\xA9same"; }, waitLimit));
    EXPECT_EQ(clipboard->wait_for_text(), "");

    // Replaced in the meantime: left alone. A check of the test's own, queued after the pane's
    // with the same delay, runs after it and reads the clipboard after it did.
    world.pane->detailsTFPassword().clicked();
    activate("Copy Password");
    world.pane->openMenu()->popdown();
    // Done right after the copy, before the main loop has had a chance to run the pane's clearing
    // timer.
    clipboard->set_text("copied elsewhere");
    bool checked = false;
    Glib::signal_timeout().connect_once([&] { clipboard->request_text([&](const Glib::ustring&) { checked = true; }); },
                                        static_cast<unsigned>(PasswordsPaneWorld::testTiming().clipboardClearDelay.count()));
    ASSERT_TRUE(testWaitUntilIterating([&] { return checked; }, waitLimit));
    EXPECT_EQ(clipboard->wait_for_text(), "copied elsewhere");
}

TEST(KVPasswordsViewController, SaysWhenTheServiceDoesNotAnswerAndStaysUsable)
{
    // Frozen after start, the real helper takes the request and never answers it.
    {
        TarvoHelperTestService starter;
        ASSERT_TRUE(starter.save("pw", "alice", "https://example.com/"));
        // The account is saved while the helper still answers, and the process is frozen
        // afterwards.
        auto pid = starter.helperPid();
        ASSERT_TRUE(pid);
        ASSERT_EQ(::kill(*pid, SIGSTOP), 0);
        // Resumes the helper on every way out of this block, a failed ASSERT included. It is
        // declared after the service and so runs before the service is torn down, which then does
        // not face a stopped process.
        struct Thaw {
            pid_t pid;
            ~Thaw() { ::kill(pid, SIGCONT); }
        } thaw { *pid };
        // Put together by hand, because PasswordsPaneWorld starts the service and the pane in one
        // constructor and leaves no moment for freezing the helper between the two.
        KVServiceManager manager(starter.address());
        Gtk::Window window;
        KVPasswordsViewController pane(manager, PasswordsPaneWorld::testTiming());
        window.add(pane.view());
        window.show_all();
        // The request is still pending here, so it is the 300 ms delay running out that brings up
        // the line.
        ASSERT_TRUE(testWaitUntilIterating([&] { return pane.noAnswerLine().get_visible(); }, waitLimit));
        EXPECT_EQ(pane.noAnswerLine().get_text(), KVPasswordsViewController::noAnswerText);
        EXPECT_TRUE(pane.passwordListTable().get_children().empty());
        // The window goes on working: the search box takes text and the add form opens.
        pane.searchField().set_text("example");
        pane.addPasswordButton().clicked();
        EXPECT_EQ(pane.detailsTabView().get_visible_child_name(), KVPasswordsViewController::detailsPageAdd);
        pane.addCancelButton().clicked();
        // An answer that comes late still fills the list and takes the line away.
        ::kill(*pid, SIGCONT);
        pane.searchField().set_text("");
        ASSERT_TRUE(testWaitUntilIterating([&] { return pane.passwordListTable().get_children().size() == 1; }, waitLimit));
        EXPECT_FALSE(pane.noAnswerLine().get_visible());
        window.remove();
    }
    // No service at all: the request fails at once, with the same line.
    PasswordsPaneWorld world({}, PasswordsPaneWorld::testTiming(), [](const TestTemporaryHome&) {});
    // A second pane over the same manager, because the world's own pane uses the short delay and
    // could not tell a failed request from one that is merely late.
    KVPasswordsViewController::Timing patient = PasswordsPaneWorld::testTiming();
    // An hour is far beyond waitLimit, so when the line appears within the wait it comes from the
    // failed request and not from the timer.
    patient.noAnswerDelay = std::chrono::hours(1);
    KVPasswordsViewController pane(world.manager, patient);
    Gtk::Window window;
    window.add(pane.view());
    window.show_all();
    ASSERT_TRUE(testWaitUntilIterating([&] { return pane.noAnswerLine().get_visible(); }, waitLimit));
    EXPECT_TRUE(pane.passwordListTable().get_children().empty());
    window.remove();
}

// The save-password question sends people to the preferences for their passwords: the pane is there.
TEST(KVPasswordsViewController, IsAPaneOfThePreferencesWindowListingTheServiceAccounts)
{
    TarvoHelperTestService service;
    ASSERT_TRUE(service.save("pw", "alice", "https://example.com/"));
    KVServiceManager manager(service.address());
    AppDelegate application;
    KVSettingsTabViewController preferences(KVPreferencesContext { application, KVBrowsingServices::sharedStores(), manager });
    KVPasswordsViewController* pane = nullptr;
    // The pane is looked up by its title and then checked for its type. A missing title or a
    // different class leaves the pointer null, and the ASSERT below stops the test.
    for (const auto& candidate : preferences.panes()) {
        if (candidate->title() == "Passwords")
            pane = dynamic_cast<KVPasswordsViewController*>(candidate.get());
    }
    ASSERT_TRUE(pane);
    preferences.show();
    ASSERT_TRUE(preferences.selectPane("Passwords"));
    EXPECT_EQ(preferences.selectedPane(), pane);
    ASSERT_TRUE(testWaitUntilIterating([&] { return pane->passwordListTable().get_children().size() == 1; }, waitLimit));
    // Mapped means that the list is actually on screen, which holds just when its pane is the
    // selected one in the shown window.
    EXPECT_TRUE(pane->passwordListTable().get_mapped());
    EXPECT_FALSE(pane->noAnswerLine().get_visible());
}
