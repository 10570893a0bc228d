#pragma once

#include "logic/base/KVSignalConnection.h"
#include "logic/base/KVWeakPtr.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

class KVWebView;

// The Delete key (BackSpace on this keyboard) outside a text field: it goes back a page, unless
// the view's `deleteKeyDisable` keeps it from doing anything. In a text field it always edits.
// Whether a text field has the keyboard is the page's answer to a script, which arrives later:
// the key is held back and delivered again, marked so it is not asked about twice, when the
// answer is "a text field".
class KVDeleteKey {
public:
    // `view` outlives this object.
    explicit KVDeleteKey(KVWebView& view);

    KVDeleteKey(const KVDeleteKey&) = delete;
    KVDeleteKey& operator=(const KVDeleteKey&) = delete;

    // The script that answers whether keyboard input goes to a text field (true or false).
    static const char* focusScript();

private:
    static gboolean keyPressed(GtkWidget*, GdkEventKey* event, gpointer self);
    void answered(GdkEvent* held, bool textField);

    KVWebView& m_view;
    // Set while a held key is delivered again.
    bool m_redelivering = false;
    KVSignalConnection m_connection;
    KVWeakFactory<KVDeleteKey> m_weakFactory { this };
};
