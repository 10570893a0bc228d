#pragma once

#include <gtkmm/button.h>
#include <string>

class KVUserDefaults;

// A button that shows a user default's key combination and, once clicked, records the next one
// pressed into it. Escape gives up recording and keeps the old combination; Backspace or Delete
// alone clear it. The default keeps GTK accelerator syntax, so whoever binds the key reads it as
// written.
class KVShortcutRecorder : public Gtk::Button {
public:
    KVShortcutRecorder(KVUserDefaults& defaults, std::string key);

    bool recording() const { return m_recording; }
    // What a key press while recording does; true when it was taken. Public for the tests, which
    // press keys through it as the toolkit does.
    bool recordKey(guint keyval, Gdk::ModifierType state);
    void showStoredShortcut();

protected:
    void on_clicked() override;
    bool on_key_press_event(GdkEventKey* event) override;
    bool on_focus_out_event(GdkEventFocus* event) override;

private:
    void stopRecording();

    KVUserDefaults& m_defaults;
    const std::string m_key;
    bool m_recording = false;
};
