#pragma once

#include "logic/base/KVNotificationCenter.h"

#include <memory>
#include <optional>
#include <string>

class KVGlobalShortcutsPortal;
class KVUserDefaults;

// The application's system-wide hot key. It is kept in the user defaults under
// "globalShortcutKey" in GTK accelerator syntax (such as "<Control><Alt>s"), bound with keybinder
// on X11 and through the desktop portal's GlobalShortcuts interface where the window system keeps
// keys to itself, and follows every change of that value at once. Pressing it posts "showWindow".
class KVGlobalShortcut {
public:
    static constexpr const char* defaultsKey = "globalShortcutKey";

    explicit KVGlobalShortcut(KVUserDefaults& defaults);
    ~KVGlobalShortcut();

    KVGlobalShortcut(const KVGlobalShortcut&) = delete;
    KVGlobalShortcut& operator=(const KVGlobalShortcut&) = delete;

    // Binds the stored shortcut, replacing the one bound before; with none stored, unbinds.
    void registerShortCut();
    const std::optional<std::string>& boundAccelerator() const { return m_bound; }

private:
    static void pressed(const char* keystring, void* self);
    void unbind();
    bool bindThroughPortal(const std::string& accelerator);

    KVUserDefaults& m_defaults;
    std::optional<std::string> m_bound;
    KVNotificationCenter::Observation m_defaultsObservation;
    bool m_unsupportedLogged = false;
    std::unique_ptr<KVGlobalShortcutsPortal> m_portal;
};
