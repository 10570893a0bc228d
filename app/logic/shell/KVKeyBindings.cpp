/*
 * Keeps one table of accelerators and answers two sides from it: menuAccelerator hands out the
 * text of shownInMenu rows, while commandForKey matches heard presses against the remaining rows
 * only. Table text goes through parse, which ends in normalized, and heard presses go through
 * normalized too, so both are compared in the same form. The table and its parsed copy are built
 * on first use and stay unchanged afterwards.
 */
#include "logic/shell/KVKeyBindings.h"

#include <algorithm>
#include <cctype>

namespace {

using Kind = KVKeyBindings::Kind;
using Turn = KVKeyBindings::Turn;
using Command = KVKeyCommand;

} // namespace

const std::vector<KVKeyBindings::Binding>& KVKeyBindings::bindings()
{
    // Lookups run from the top and the first match wins, so of two shownInMenu rows for one
    // command only the upper would reach the menu. The vector is never changed once built, so its
    // rows keep their addresses, which the pointers held by commandForKey rely on.
    static const std::vector<Binding> table {
        { "<Control>h", Command::hideApplication, Kind::shownInMenu, Turn::beforeThePage },
        { "<Control>q", Command::quit, Kind::shownInMenu, Turn::beforeThePage },
        { "<Control>t", Command::newTab, Kind::shownInMenu, Turn::beforeThePage },
        { "<Control>n", Command::newWindow, Kind::shownInMenu, Turn::beforeThePage },
        // Open Location is an item of ours, beside the design's; its key is every browser's.
        { "<Control>l", Command::editUrl, Kind::shownInMenu, Turn::beforeThePage },
        { "<Control>w", Command::closeTab, Kind::shownInMenu, Turn::beforeThePage },
        { "<Control>p", Command::print, Kind::shownInMenu, Turn::beforeThePage },
        { "<Control>r", Command::reload, Kind::shownInMenu, Turn::beforeThePage },
        { "<Control>plus", Command::zoomIn, Kind::shownInMenu, Turn::beforeThePage },
        { "<Control>minus", Command::zoomOut, Kind::shownInMenu, Turn::beforeThePage },
        { "<Control>0", Command::actualSize, Kind::shownInMenu, Turn::beforeThePage },
        { "<Control><Shift>b", Command::toggleBookmarkBar, Kind::shownInMenu, Turn::beforeThePage },
        { "<Control>bracketleft", Command::goBack, Kind::shownInMenu, Turn::beforeThePage },
        { "<Control>bracketright", Command::goForward, Kind::shownInMenu, Turn::beforeThePage },
        { "<Control><Shift>h", Command::goHome, Kind::shownInMenu, Turn::beforeThePage },
        { "<Control>f", Command::find, Kind::shownInMenu, Turn::beforeThePage },
        { "<Control>g", Command::findNext, Kind::shownInMenu, Turn::beforeThePage },
        { "<Control><Shift>g", Command::findPrevious, Kind::shownInMenu, Turn::beforeThePage },
        { "<Control>comma", Command::showPreferences, Kind::shownInMenu, Turn::beforeThePage },
        // The design's hidden Back and Forward items; in a text field these keys move by words.
        { "<Control>Left", Command::goBack, Kind::hiddenInMenu, Turn::whenThePageLeftIt },
        { "<Control>Right", Command::goForward, Kind::hiddenInMenu, Turn::whenThePageLeftIt },

        { "<Alt>Left", Command::goBack, Kind::linuxHabit, Turn::beforeThePage },
        { "<Alt>Right", Command::goForward, Kind::linuxHabit, Turn::beforeThePage },
        { "F5", Command::reload, Kind::linuxHabit, Turn::beforeThePage },
        { "<Control><Shift>r", Command::reloadIgnoringCache, Kind::linuxHabit, Turn::beforeThePage },
        { "<Shift>F5", Command::reloadIgnoringCache, Kind::linuxHabit, Turn::beforeThePage },
        { "<Control>Tab", Command::nextTab, Kind::linuxHabit, Turn::beforeThePage },
        { "<Control>Page_Down", Command::nextTab, Kind::linuxHabit, Turn::beforeThePage },
        { "<Control><Shift>Tab", Command::previousTab, Kind::linuxHabit, Turn::beforeThePage },
        { "<Control>Page_Up", Command::previousTab, Kind::linuxHabit, Turn::beforeThePage },
        { "<Control>equal", Command::zoomIn, Kind::linuxHabit, Turn::beforeThePage },
        { "<Control>KP_Add", Command::zoomIn, Kind::linuxHabit, Turn::beforeThePage },
        { "<Control>KP_Subtract", Command::zoomOut, Kind::linuxHabit, Turn::beforeThePage },
        { "F6", Command::editUrl, Kind::linuxHabit, Turn::beforeThePage },
        { "F11", Command::toggleFullScreen, Kind::linuxHabit, Turn::beforeThePage },
        { "F3", Command::findNext, Kind::linuxHabit, Turn::beforeThePage },
        { "<Shift>F3", Command::findPrevious, Kind::linuxHabit, Turn::beforeThePage },
        { "Escape", Command::stopLoading, Kind::linuxHabit, Turn::whenThePageLeftIt },
    };
    return table;
}

std::optional<KVKeyPress> KVKeyBindings::parse(std::string_view accelerator)
{
    KVKeyPress press;
    // Each pass takes one modifier off the front: "<Control><Shift>r" becomes "<Shift>r" with
    // control set, then "r" with shift set too. Modifiers may come in any order, but their names
    // are case-sensitive, and an unknown or unclosed one fails the whole accelerator.
    while (!accelerator.empty() && accelerator.front() == '<') {
        size_t end = accelerator.find('>');
        if (end == std::string_view::npos)
            return std::nullopt;
        std::string_view modifier = accelerator.substr(1, end - 1);
        if (modifier == "Control" || modifier == "Primary")
            press.control = true;
        else if (modifier == "Shift")
            press.shift = true;
        else if (modifier == "Alt")
            press.alt = true;
        else
            return std::nullopt;
        accelerator.remove_prefix(end + 1);
    }
    // Modifiers alone, such as "<Control>", name no key. What remains otherwise is not checked, so
    // a misspelt key name still parses.
    if (accelerator.empty())
        return std::nullopt;
    press.key = std::string(accelerator);
    return normalized(std::move(press));
}

KVKeyPress KVKeyBindings::normalized(KVKeyPress press)
{
    // Shift is set even if the press did not carry it, because the "<Control><Shift>Tab" row is
    // compared with shift held.
    if (press.key == "ISO_Left_Tab") {
        press.key = "Tab";
        press.shift = true;
    }
    // Only one-byte names are folded: "R" becomes "r", while "Left" and "F5" keep their case.
    // Shift stays as it was, so Ctrl+Shift+R remains distinct from Ctrl+R. The cast is needed
    // because tolower is undefined for negative char values.
    if (press.key.size() == 1)
        press.key[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(press.key[0])));
    return press;
}

std::optional<KVKeyCommand> KVKeyBindings::commandForKey(const KVKeyPress& heard, Turn turn)
{
    // Parsed once: the window asks twice for every key it hears, each letter typed into a page too.
    struct Parsed {
        KVKeyPress press;
        const Binding* binding;
    };
    static const std::vector<Parsed> keys = [] {
        std::vector<Parsed> parsed;
        // A row that does not parse is dropped silently, so its key would do nothing.
        for (const Binding& binding : bindings())
            if (auto press = parse(binding.accelerator); press && binding.kind != Kind::shownInMenu)
                parsed.push_back({ std::move(*press), &binding });
        return parsed;
    }();
    KVKeyPress press = normalized(heard);
    // All three modifiers must agree, so Ctrl+Alt+Left matches neither the Ctrl+Left nor the
    // Alt+Left row. Ctrl+Left gives nothing at beforeThePage and goBack at whenThePageLeftIt.
    for (const Parsed& key : keys)
        if (key.binding->turn == turn && key.press == press)
            return key.binding->command;
    return std::nullopt;
}

std::optional<std::string> KVKeyBindings::menuAccelerator(KVKeyCommand command)
{
    // goBack has three rows, but only "<Control>bracketleft" is shownInMenu, so that is its
    // answer; nextTab has no row of that kind and gives nothing.
    auto found = std::find_if(bindings().begin(), bindings().end(),
                              [command](const Binding& binding) { return binding.kind == Kind::shownInMenu && binding.command == command; });
    if (found == bindings().end())
        return std::nullopt;
    return std::string(found->accelerator);
}
