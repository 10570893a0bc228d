/*
 * Vets edits before the entry makes them: each handler works out the text that would result, asks
 * the formatter about it and stops the signal when the answer is no. The entry is held by
 * reference and must outlive this object.
 */
#include "shell/preferences/KVIntegerValueField.h"

#include "logic/preferences/KVIntegerValueFormatter.h"

#include <algorithm>
#include <gdk/gdk.h>

KVIntegerValueField::KVIntegerValueField(Gtk::Entry& entry, std::function<void()> refused)
    : m_entry(entry)
    , m_refused(std::move(refused))
{
    if (!m_refused)
        m_refused = [this] { gdk_display_beep(m_entry.get_display()->gobj()); };
    // Connected before the default handler, so a refused change never reaches the text.
    m_insert = m_entry.signal_insert_text().connect(sigc::mem_fun(*this, &KVIntegerValueField::insertText), false);
    m_delete = m_entry.signal_delete_text().connect(sigc::mem_fun(*this, &KVIntegerValueField::deleteText), false);
}

KVIntegerValueField::~KVIntegerValueField()
{
    m_insert.disconnect();
    m_delete.disconnect();
}

void KVIntegerValueField::insertText(const Glib::ustring& text, int* position)
{
    Glib::ustring result = m_entry.get_text();
    // Positions count characters, not bytes; without one the text goes at the end. Typing "x" at 1
    // in "12" tests "1x2".
    int at = position ? std::clamp(*position, 0, static_cast<int>(result.size())) : static_cast<int>(result.size());
    result.insert(at, text);
    if (!KVIntegerValueFormatter::isPartialStringValid(result.raw()))
        refuse("insert-text");
}

void KVIntegerValueField::deleteText(int start, int end)
{
    Glib::ustring result = m_entry.get_text();
    int length = static_cast<int>(result.size());
    // A negative end means "to the end of the text".
    if (end < 0 || end > length)
        end = length;
    // Clamped after `end` is settled, so the length erased is never negative: for "1234" with 1
    // and -1, `end` becomes 4 and "1" is tested.
    start = std::clamp(start, 0, end);
    result.erase(start, end - start);
    if (!KVIntegerValueFormatter::isPartialStringValid(result.raw()))
        refuse("delete-text");
}

void KVIntegerValueField::refuse(const char* signal)
{
    g_signal_stop_emission_by_name(m_entry.gobj(), signal);
    m_refused();
}
