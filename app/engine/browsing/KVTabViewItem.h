#pragma once

#include <gdkmm/pixbuf.h>
#include <string>

// What a browsing view needs of the tab that shows it: its label and its icon.
class KVTabViewItem {
public:
    virtual ~KVTabViewItem() = default;
    virtual std::string label() const = 0;
    virtual void setLabel(const std::string& label) = 0;
    virtual void setIcon(const Glib::RefPtr<Gdk::Pixbuf>& icon) = 0;
};
