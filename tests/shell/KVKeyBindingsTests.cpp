/*
 * Checks pure decisions about keys and hiding against tables of expected answers, without opening
 * a window. Key presses go through commandForKey together with the turn at which they are asked
 * about, the binding table's own accelerators go through parse, and commands go through
 * menuAccelerator. In all three an empty optional is a proper answer: no command, no valid
 * accelerator or nothing to show. The tests share no state and can run in any order.
 */
#include "logic/shell/KVHideDecision.h"
#include "logic/shell/KVKeyBindings.h"

#include <gtest/gtest.h>
#include <optional>
#include <set>
#include <string>

namespace {

using Turn = KVKeyBindings::Turn;
using Kind = KVKeyBindings::Kind;

// The flags come in the order control, shift, alt, so key("Left", false, false, true) is Alt+Left
// and key("R", true, true) is Ctrl+Shift+R.
KVKeyPress key(const char* name, bool control = false, bool shift = false, bool alt = false)
{
    return KVKeyPress { name, control, shift, alt };
}

} // namespace

// Keys as the toolkit reports them: Shift+Tab arrives as ISO_Left_Tab, Ctrl+Shift+R as an upper
// case R. The menu's own accelerators are the menu's to act on, so the key handler finds none.
TEST(KVKeyBindings, EachKeyMeansItsCommandAtItsTurn)
{
    // One press at one turn. An empty expected value means that the key handler must leave the key
    // to someone else.
    struct Row {
        const char* name;
        KVKeyPress press;
        Turn turn;
        std::optional<KVKeyCommand> expected;
    };
    // Several keys appear at both turns because the turn alone changes the answer: Escape means
    // nothing before the page and stopLoading once the page has left it. Modifiers have to match
    // as well: F5 reloads, Shift+F5 reloads past the cache and Ctrl+F5 has no command. Tab and
    // ISO_Left_Tab with Ctrl+Shift both select the previous tab, so either name for the key works.
    const Row rows[] = {
        { "Alt+Left goes back", key("Left", false, false, true), Turn::beforeThePage, KVKeyCommand::goBack },
        { "Alt+Right goes forward", key("Right", false, false, true), Turn::beforeThePage, KVKeyCommand::goForward },
        { "F5 reloads", key("F5"), Turn::beforeThePage, KVKeyCommand::reload },
        { "Ctrl+Shift+R reloads past the cache", key("R", true, true), Turn::beforeThePage, KVKeyCommand::reloadIgnoringCache },
        { "Shift+F5 reloads past the cache", key("F5", false, true), Turn::beforeThePage, KVKeyCommand::reloadIgnoringCache },
        { "Ctrl+Tab selects the next tab", key("Tab", true), Turn::beforeThePage, KVKeyCommand::nextTab },
        { "Ctrl+Shift+Tab selects the previous tab", key("ISO_Left_Tab", true, true), Turn::beforeThePage, KVKeyCommand::previousTab },
        { "Ctrl+Page_Down selects the next tab", key("Page_Down", true), Turn::beforeThePage, KVKeyCommand::nextTab },
        { "Ctrl+Page_Up selects the previous tab", key("Page_Up", true), Turn::beforeThePage, KVKeyCommand::previousTab },
        { "Ctrl+= zooms in", key("equal", true), Turn::beforeThePage, KVKeyCommand::zoomIn },
        { "Ctrl and the keypad plus zoom in", key("KP_Add", true), Turn::beforeThePage, KVKeyCommand::zoomIn },
        { "Ctrl and the keypad minus zoom out", key("KP_Subtract", true), Turn::beforeThePage, KVKeyCommand::zoomOut },
        { "F6 edits the address", key("F6"), Turn::beforeThePage, KVKeyCommand::editUrl },
        { "F11 switches full screen", key("F11"), Turn::beforeThePage, KVKeyCommand::toggleFullScreen },
        { "F3 finds the next match", key("F3"), Turn::beforeThePage, KVKeyCommand::findNext },
        { "Shift+F3 finds the previous match", key("F3", false, true), Turn::beforeThePage, KVKeyCommand::findPrevious },
        { "Ctrl+G is the menu's Find Next", key("g", true), Turn::beforeThePage, std::nullopt },
        { "Ctrl+Shift+G is the menu's Find Previous, also in capitals", key("G", true, true), Turn::beforeThePage, std::nullopt },
        { "Escape stops once the page has left it", key("Escape"), Turn::whenThePageLeftIt, KVKeyCommand::stopLoading },
        { "Escape is the page's first", key("Escape"), Turn::beforeThePage, std::nullopt },
        { "Ctrl+Left goes back once a text field has left it", key("Left", true), Turn::whenThePageLeftIt, KVKeyCommand::goBack },
        { "Ctrl+Left is a text field's first", key("Left", true), Turn::beforeThePage, std::nullopt },
        { "Ctrl+Right goes forward once a text field has left it", key("Right", true), Turn::whenThePageLeftIt, KVKeyCommand::goForward },
        { "a menu accelerator is the menu's", key("r", true), Turn::beforeThePage, std::nullopt },
        { "a menu accelerator is the menu's also later", key("r", true), Turn::whenThePageLeftIt, std::nullopt },
        { "Ctrl+Shift+Tab is not Ctrl+Tab", key("Tab", true, true), Turn::beforeThePage, KVKeyCommand::previousTab },
        { "Left alone is the page's", key("Left"), Turn::beforeThePage, std::nullopt },
        { "Alt+Shift+Left means nothing", key("Left", false, true, true), Turn::beforeThePage, std::nullopt },
        { "F5 with Ctrl means nothing", key("F5", true), Turn::beforeThePage, std::nullopt },
        { "Shift+Escape means nothing", key("Escape", false, true), Turn::whenThePageLeftIt, std::nullopt },
        { "a plain letter is typing", key("a"), Turn::whenThePageLeftIt, std::nullopt },
    };
    for (const Row& row : rows) {
        // Puts the row's name into a failure's message. EXPECT lets the loop go on, so one run
        // reports all the rows that differ.
        SCOPED_TRACE(row.name);
        EXPECT_EQ(KVKeyBindings::commandForKey(row.press, row.turn), row.expected);
    }
}

// An added key must not take a key the design gives to something else, and no key may mean two
// things: every accelerator of the table parses and appears once.
TEST(KVKeyBindings, NoKeyIsBoundTwiceAndTheAddedOnesLeaveTheDesignsKeysAlone)
{
    // Holds the parsed form, not the text, so two spellings of the same key press collide. The
    // modifiers are part of the entry: Ctrl+G and Ctrl+Shift+G count as two keys.
    std::set<std::tuple<std::string, bool, bool, bool>> seen;
    for (const auto& binding : KVKeyBindings::bindings()) {
        SCOPED_TRACE(binding.accelerator);
        auto press = KVKeyBindings::parse(binding.accelerator);
        // Has to be an ASSERT, because the next line reads through the optional.
        ASSERT_TRUE(press.has_value());
        // The second value that emplace returns is false when an equal entry is already in the
        // set, which is how a duplicate shows.
        EXPECT_TRUE(seen.emplace(press->key, press->control, press->shift, press->alt).second) << "bound twice";
    }
    // Three texts that must not parse: a modifier with no key after it, a modifier that the parser
    // does not accept, and a bracket that is never closed.
    EXPECT_EQ(KVKeyBindings::parse("<Control>"), std::nullopt);
    EXPECT_EQ(KVKeyBindings::parse("<Super>x"), std::nullopt);
    EXPECT_EQ(KVKeyBindings::parse("<Control"), std::nullopt);
}

// The menu shows the design's keys beside its items, one each, and no Linux habit among them;
// Open Location, an item of ours, shows the key every browser gives it.
TEST(KVKeyBindings, TheMenuShowsTheDesignsKeys)
{
    // The text is the accelerator exactly as the table writes it. An empty optional means that the
    // menu item shows no key.
    struct Row {
        KVKeyCommand command;
        std::optional<std::string> shown;
    };
    // A command may have working keys and still show none: reloadIgnoringCache answers to Shift+F5
    // in the test above but has nothing here. Where a command has several keys, the menu shows
    // one: goBack shows Ctrl+[ although Alt+Left works too, and zoomIn shows the plus although
    // Ctrl+= also zooms.
    const Row rows[] = {
        { KVKeyCommand::hideApplication, "<Control>h" }, { KVKeyCommand::quit, "<Control>q" },
        { KVKeyCommand::newTab, "<Control>t" }, { KVKeyCommand::newWindow, "<Control>n" },
        { KVKeyCommand::closeTab, "<Control>w" }, { KVKeyCommand::print, "<Control>p" },
        { KVKeyCommand::reload, "<Control>r" }, { KVKeyCommand::zoomIn, "<Control>plus" },
        { KVKeyCommand::zoomOut, "<Control>minus" }, { KVKeyCommand::actualSize, "<Control>0" },
        { KVKeyCommand::toggleBookmarkBar, "<Control><Shift>b" }, { KVKeyCommand::goBack, "<Control>bracketleft" },
        { KVKeyCommand::goForward, "<Control>bracketright" }, { KVKeyCommand::goHome, "<Control><Shift>h" },
        { KVKeyCommand::reloadIgnoringCache, std::nullopt }, { KVKeyCommand::stopLoading, std::nullopt },
        { KVKeyCommand::nextTab, std::nullopt }, { KVKeyCommand::editUrl, "<Control>l" },
        { KVKeyCommand::toggleFullScreen, std::nullopt }, { KVKeyCommand::find, "<Control>f" },
        { KVKeyCommand::findNext, "<Control>g" }, { KVKeyCommand::findPrevious, "<Control><Shift>g" },
        { KVKeyCommand::showPreferences, "<Control>comma" },
    };
    for (const Row& row : rows) {
        // The command has no printable name here, so a failure is traced by its number in the
        // enum.
        SCOPED_TRACE(static_cast<int>(row.command));
        EXPECT_EQ(KVKeyBindings::menuAccelerator(row.command), row.shown);
    }
}

// The argument says whether there is a tray icon. Without one a hidden window could not be called
// back, so the answer falls to minimising, which leaves the window within the user's reach.
TEST(KVHideDecision, WindowsAreHiddenOnlyWhereATrayIconBringsThemBack)
{
    EXPECT_EQ(KVHideDecision::wayToHide(true), KVHideDecision::Way::hideWindows);
    EXPECT_EQ(KVHideDecision::wayToHide(false), KVHideDecision::Way::minimiseWindows);
}
