#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The commands a key of a browser window can give.
enum class KVKeyCommand {
    hideApplication,
    quit,
    newTab,
    newWindow,
    closeTab,
    print,
    reload,
    reloadIgnoringCache,
    stopLoading,
    zoomIn,
    zoomOut,
    actualSize,
    toggleBookmarkBar,
    goBack,
    goForward,
    goHome,
    nextTab,
    previousTab,
    editUrl,
    toggleFullScreen,
    find,
    findNext,
    findPrevious,
    showPreferences,
};

// A key as the window heard it: the key's name in the toolkit's naming ("r", "Left", "F5",
// "Page_Down", "KP_Add"; letters in lower case) and the modifiers held.
struct KVKeyPress {
    std::string key;
    bool control = false;
    bool shift = false;
    bool alt = false;

    bool operator==(const KVKeyPress&) const = default;
};

// Which command each key combination means. One table holds the design's key equivalents, shown
// in the menu beside their items, and the keys a Linux browser user types without thinking, which
// the window's key handler gives to the same commands.
class KVKeyBindings {
public:
    enum class Kind {
        // The design's key equivalent that the menu shows beside its item.
        shownInMenu,
        // A key of the design that its menu does not show.
        hiddenInMenu,
        // A Linux browser habit, in addition to the design's keys.
        linuxHabit,
    };

    // When the key acts. Most keys act before the focused widget or the page hears of them, as menu
    // accelerators do. Keys that a text field or a page has a use for (Escape closes a page's own
    // dialogs, the find bar and the autofill menu; Ctrl+arrows move by words) act only when the
    // focused widget and the page have left them unused.
    enum class Turn {
        beforeThePage,
        whenThePageLeftIt,
    };

    struct Binding {
        // In the toolkit's accelerator syntax: "<Control><Shift>r", "<Alt>Left", "F5".
        const char* accelerator;
        KVKeyCommand command;
        Kind kind;
        Turn turn;
    };

    static const std::vector<Binding>& bindings();

    // The command a key means at this turn; none for a key of the menu's own accelerators (the
    // menu acts on those itself) and for a key with no meaning.
    static std::optional<KVKeyCommand> commandForKey(const KVKeyPress& press, Turn turn);
    // The accelerator the menu shows beside a command's item; none when it shows none.
    static std::optional<std::string> menuAccelerator(KVKeyCommand command);

    // An accelerator of the table as a key press; none when it does not parse.
    static std::optional<KVKeyPress> parse(std::string_view accelerator);
    // The press with the toolkit's variants folded: Shift+Tab arrives as "ISO_Left_Tab", and an
    // upper-case letter is the same key as its lower-case one.
    static KVKeyPress normalized(KVKeyPress press);
};
