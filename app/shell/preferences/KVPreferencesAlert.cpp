#include "shell/preferences/KVPreferencesAlert.h"

#include "shell/KVAlert.h"

void KVPreferencesAlert::show(Gtk::Window& parent, const std::string& text)
{
    KVAlert::beginSheetModalForWindow(&parent, "Tarvo Error", text, { { "OK", 0 } }, 0, 0, [](int) { });
}
