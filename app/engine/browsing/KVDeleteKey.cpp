/*
 * Holds back a plain BackSpace press, asks the page by script whether a text field has the focus,
 * and then either delivers the key again or goes back a page. keyPressed sends the question with a
 * copy of the event, and `answered` acts on the reply once the engine returns it. The
 * m_redelivering flag links the two, letting the second delivery pass straight through to the
 * engine.
 */
#include "engine/browsing/KVDeleteKey.h"

#include "engine/browsing/KVWebView.h"
#include "logic/base/KVGObjectRef.h"

namespace {

// A world of our own: the page's scripts neither see nor change what the test reads.
constexpr const char* scriptWorld = "sitewrap-keys";

using KVGdkEvent = KVOwned<GdkEvent, gdk_event_free>;

// Travels through the asynchronous script call. The weak pointer shows whether the KVDeleteKey
// still exists, and the event is an owned copy, since GTK's own is only good during the signal.
struct Pending {
    KVWeakPtr<KVDeleteKey> key;
    KVGdkEvent event;
};

} // namespace

const char* KVDeleteKey::focusScript()
{
    // The active element is examined first, then the node where the selection starts, each
    // together with its direct children. For example, a div with contenteditable="" counts, as the
    // empty value means true, while an input of type "checkbox" does not, as its type is not in
    // textTypes. A document without focus answers false at once.
    return R"JS((function () {
    if (!document.hasFocus())
        return false;
    const textTypes = ["text", "email", "number", "password", "search", "tel", "url"];
    const trueLooking = (value) => value === "" || value === true || (typeof value === "string" && ["true", "plaintext-only"].includes(value.toLowerCase()));
    const isTextField = (node) => {
        if (!node)
            return false;
        const tag = typeof node.tagName === "string" && node.tagName ? node.tagName.toLowerCase() : "";
        const type = typeof node.type === "string" && node.type ? node.type.toLowerCase() : "";
        const editable = typeof node.getAttribute === "function" ? node.getAttribute("contenteditable") : node.contentEditable;
        if (tag === "input" && textTypes.includes(type))
            return true;
        if (tag === "textarea" && type)
            return true;
        return editable !== null && editable !== undefined && trueLooking(editable) && (tag === "input" || tag === "div");
    };
    const examine = (start) => {
        if (isTextField(start))
            return true;
        for (const child of (start && start.childNodes) || [])
            if (isTextField(child))
                return true;
        return false;
    };
    const selection = window.getSelection();
    const anchor = selection ? selection.anchorNode : null;
    const active = document.activeElement;
    if (!active)
        return examine(anchor);
    return examine(active) || examine(anchor);
})())JS";
}

KVDeleteKey::KVDeleteKey(KVWebView& view)
    : m_view(view)
    , m_connection(view.webView(), "key-press-event", G_CALLBACK(keyPressed), this)
{
}

gboolean KVDeleteKey::keyPressed(GtkWidget* widget, GdkEventKey* event, gpointer self)
{
    // While a held key is being delivered again this handler must let it through; otherwise it
    // would ask the page again and the key would never reach the text field.
    auto* key = static_cast<KVDeleteKey*>(self);
    if (key->m_redelivering || event->keyval != GDK_KEY_BackSpace)
        return FALSE;
    // Without page JavaScript the page cannot be asked: the engine's own handling stays (a text
    // field edits, elsewhere nothing happens).
    if (!webkit_settings_get_enable_javascript(webkit_web_view_get_settings(WEBKIT_WEB_VIEW(widget))))
        return FALSE;
    // With a modifier it is another command (Ctrl+BackSpace deletes a word), the engine's.
    GdkModifierType modifiers = gtk_accelerator_get_default_mod_mask();
    // The default mask covers keys such as Shift, Control and Alt but not Caps Lock or Num Lock,
    // so a lock that is on does not turn BackSpace into another command.
    if (event->state & modifiers)
        return FALSE;
    auto* pending = new Pending { key->m_weakFactory.weak(), KVGdkEvent(gdk_event_copy(reinterpret_cast<GdkEvent*>(event))) };
    const char* script = focusScript();
    webkit_web_view_evaluate_javascript(
        WEBKIT_WEB_VIEW(widget), script, -1, scriptWorld, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            // Takes ownership first, so the copied event is freed on each of the returns below.
            std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
            KVGError error;
            auto value = KVGObjectRef<JSCValue>::adopt(webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, error.out()));
            KVDeleteKey* key = pending->key.get();
            if (!key)
                return;
            if (error) {
                g_warning("Error getting text input element focus state: %s", error->message);
                return;
            }
            // Only a real boolean true counts as a text field; a missing value or one of another
            // type is treated as false. After a script error this line is not reached, so the key
            // neither edits nor goes back.
            key->answered(pending->event.get(), value && jsc_value_is_boolean(value.get()) && jsc_value_to_boolean(value.get()));
        },
        pending);
    // The key is stopped here before the answer is known. Letting it go on as well would make a
    // text field delete twice, once now and once on redelivery.
    return TRUE;
}

void KVDeleteKey::answered(GdkEvent* held, bool textField)
{
    if (textField) {
        // gtk_main_do_event handles the event before it returns, so the flag covers just this one
        // key and later presses are asked about again.
        m_redelivering = true;
        gtk_main_do_event(held);
        m_redelivering = false;
        return;
    }
    if (m_view.deleteKeyDisable)
        return;
    // The engine has no key of its own for going back on this system; this is the one the
    // setting switches off.
    if (webkit_web_view_can_go_back(m_view.webView()))
        webkit_web_view_go_back(m_view.webView());
}
