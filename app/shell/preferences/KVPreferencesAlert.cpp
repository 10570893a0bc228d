/*
 * Forwards to KVAlert with a single OK button and an empty last argument, so callers get no answer
 * back.
 */
#include "shell/preferences/KVPreferencesAlert.h"

#include "shell/KVAlert.h"

void KVPreferencesAlert::show(Gtk::Window& parent, const std::string& text)
{
    KVAlert::beginSheetModalForWindow(&parent, messageText, text, { { buttonTitle, GTK_RESPONSE_OK } }, GTK_RESPONSE_OK,
                                      GTK_RESPONSE_OK, {});
}
