#pragma once

#include <cstdint>
#include <functional>
#include <gtkmm/box.h>
#include <gtkmm/checkbutton.h>
#include <gtkmm/entry.h>
#include <string>

// A table row of the rules and patterns tables: a checkbox and the row's name, editable in place.
// A click on the checkbox reports stateChanged(state, text, tag); an edit ends with Return or
// when the name loses the focus, and the delegate may refuse it, in which case editing goes on.
class KVCellView : public Gtk::Box {
public:
    static constexpr int rulesTag = 101;
    static constexpr int patternsTag = 102;

    struct Delegate {
        std::function<void(int64_t state, const std::string& text, int tag)> stateChanged;
        // True when `edited` becomes the row's name; false keeps the row in editing.
        std::function<bool(KVCellView& cell, const std::string& edited)> editingEnded;
    };

    KVCellView(int tag, Delegate delegate);

    Gtk::CheckButton& checkBox() { return m_checkBox; }
    Gtk::Entry& textField() { return m_textField; }
    int tag() const { return m_tag; }
    // The name the row stands for (what the text field shows when no edit is under way).
    const std::string& name() const { return m_name; }
    void setName(const std::string& name);
    void setState(int64_t state);
    void startEditing();
    // The name has the focus of its window (whether or not that window is active).
    bool isEditing() const { return m_textField.is_focus(); }
    // Ends an edit under way as the focus leaving would; false when it was refused.
    bool endEditing();

private:
    bool takeFocusBack();

    const int m_tag;
    Delegate m_delegate;
    std::string m_name;
    Gtk::CheckButton m_checkBox;
    Gtk::Entry m_textField;
    bool m_settingState = false;
    bool m_ending = false;
};
