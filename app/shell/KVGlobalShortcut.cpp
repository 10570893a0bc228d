/*
 * Binds the stored accelerator either with keybinder or, where keybinder is not supported, through
 * a portal object made on first need. Construction only starts watching the defaults; the first
 * binding waits for registerShortCut() or a change of the key. Both routes end in pressed(), which
 * posts the broadcast.
 */
#include "shell/KVGlobalShortcut.h"

#include "shell/KVGlobalShortcutsPortal.h"

#include "logic/base/KVBroadcasts.h"
#include "logic/shell/KVShortcutTrigger.h"
#include "logic/stores/KVUserDefaults.h"

#include <glib.h>
#include <keybinder.h>

KVGlobalShortcut::KVGlobalShortcut(KVUserDefaults& defaults)
    : m_defaults(defaults)
{
    // Static, so keybinder is set up once per process however many instances are made.
    static bool initialised = false;
    if (!initialised) {
        keybinder_init();
        initialised = true;
    }
    m_defaultsObservation = KVNotificationCenter::defaultCenter().addObserver(
        KVBroadcasts::userDefaultsDidChange, [this](const KVUserDefaultsChange& change) {
            if (change.defaults == &m_defaults && change.key == defaultsKey)
                registerShortCut();
        });
}

KVGlobalShortcut::~KVGlobalShortcut()
{
    unbind();
}

void KVGlobalShortcut::unbind()
{
    // Once m_portal exists, m_bound names a portal binding that keybinder knows nothing about.
    if (m_bound && !m_portal)
        keybinder_unbind(m_bound->c_str(), &KVGlobalShortcut::pressed);
    if (m_portal)
        m_portal->unbind();
    m_bound.reset();
}

bool KVGlobalShortcut::bindThroughPortal(const std::string& accelerator)
{
    if (!m_portal) {
        auto bus = KVGObjectRef<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
        if (!KVGlobalShortcutsPortal::offeredOn(bus.get()))
            return false;
        m_portal = std::make_unique<KVGlobalShortcutsPortal>(bus.get(), [] { pressed(nullptr, nullptr); });
    }
    // From here true means the portal route took charge, not that the key works: an inexpressible
    // accelerator has had its own warning, and the caller must not add the "no global hot keys"
    // message.
    auto trigger = KVShortcutTrigger::fromAccelerator(accelerator);
    if (!trigger) {
        g_warning("cannot bind the global hot key \"%s\": the desktop portal cannot express it", accelerator.c_str());
        return true;
    }
    m_portal->bind(*trigger);
    // Recorded when the request goes out; the portal answers later.
    m_bound = accelerator;
    return true;
}

void KVGlobalShortcut::registerShortCut()
{
    // Comes before the stored value is read, so clearing the shortcut also releases the old key.
    unbind();
    auto accelerator = m_defaults.stringForKey(defaultsKey);
    if (!accelerator || accelerator->empty())
        return;
    if (!keybinder_supported()) {
        if (bindThroughPortal(*accelerator))
            return;
        if (!m_unsupportedLogged)
            g_message("this desktop offers no global hot keys; \"%s\" is not bound", accelerator->c_str());
        m_unsupportedLogged = true;
        return;
    }
    if (!keybinder_bind(accelerator->c_str(), &KVGlobalShortcut::pressed, this)) {
        g_warning("cannot bind the global hot key \"%s\"", accelerator->c_str());
        return;
    }
    m_bound = *accelerator;
}

void KVGlobalShortcut::pressed(const char*, void*)
{
    KVNotificationCenter::defaultCenter().post(KVBroadcasts::showWindow);
}
