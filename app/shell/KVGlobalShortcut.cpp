#include "shell/KVGlobalShortcut.h"

#include "logic/base/KVBroadcasts.h"
#include "logic/stores/KVUserDefaults.h"

#include <glib.h>
#include <keybinder.h>

KVGlobalShortcut::KVGlobalShortcut(KVUserDefaults& defaults)
    : m_defaults(defaults)
{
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
    if (m_bound)
        keybinder_unbind(m_bound->c_str(), &KVGlobalShortcut::pressed);
    m_bound.reset();
}

void KVGlobalShortcut::registerShortCut()
{
    unbind();
    auto accelerator = m_defaults.stringForKey(defaultsKey);
    if (!accelerator || accelerator->empty())
        return;
    if (!keybinder_supported()) {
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
