#pragma once

#include <optional>
#include <string>

// The hot key as the desktop portal's GlobalShortcuts interface wants it: the shortcut syntax of
// the XDG specification ("CTRL+ALT+s"), made from the GTK accelerator text the user defaults keep
// ("<Control><Alt>s").
class KVShortcutTrigger {
public:
    // None for text that is no accelerator: no key, or a modifier the portal cannot express.
    static std::optional<std::string> fromAccelerator(const std::string& accelerator);
};
