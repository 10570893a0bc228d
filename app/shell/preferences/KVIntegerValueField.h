#pragma once

#include <functional>
#include <gtkmm/entry.h>
#include <sigc++/connection.h>

// Keeps a text field to whole numbers: a keystroke, paste or deletion that would leave text the
// integer formatter refuses is dropped, and the user hears the beep.
class KVIntegerValueField {
public:
    // `refused` is told of each dropped change; by default the display beeps.
    explicit KVIntegerValueField(Gtk::Entry& entry, std::function<void()> refused = {});
    ~KVIntegerValueField();

    KVIntegerValueField(const KVIntegerValueField&) = delete;
    KVIntegerValueField& operator=(const KVIntegerValueField&) = delete;

private:
    void insertText(const Glib::ustring& text, int* position);
    void deleteText(int start, int end);
    void refuse(const char* signal);

    Gtk::Entry& m_entry;
    std::function<void()> m_refused;
    sigc::connection m_insert;
    sigc::connection m_delete;
};
