#pragma once

#include "engine/browsing/KVTabViewItem.h"
#include "engine/browsing/KVWebViewController.h"
#include "shell/KVFindBar.h"

#include <functional>
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <memory>

// One tab: the browsing view it shows and its button in the tab bar (icon, title, close button
// on the side the settings name). The view sits in a page of its own that is always shown: the
// view itself stays hidden until it first paints, and a notebook never brings a hidden page to
// the front, so a new tab would otherwise be left behind the one the user came from.
class KVTab : public KVTabViewItem {
public:
    KVTab(std::function<void(KVTab&)> select, std::function<void(KVTab&)> close);
    ~KVTab() override;

    std::string label() const override { return m_label.get_text(); }
    void setLabel(const std::string& label) override;
    void setIcon(const Glib::RefPtr<Gdk::Pixbuf>& icon) override;

    void setViewController(std::unique_ptr<KVWebViewController> controller);
    KVWebViewController* viewController() const { return m_controller.get(); }
    std::unique_ptr<KVWebViewController> takeViewController();

    // What the tab shows in the page area: the holder of the tab's browsing view.
    Gtk::Box& page() { return m_page; }
    Gtk::Button& button() { return m_button; }
    // The find bar over the view, bound to the search of the view the tab shows.
    KVFindBar& findBar() { return m_findBar; }
    void setSelected(bool selected);
    void setCloseButtonOnRightSide(bool right);

private:
    void detachView();

    std::unique_ptr<KVWebViewController> m_controller;
    // Declared after the controller so it goes first, once the view has been taken out of it.
    Gtk::Box m_page { Gtk::ORIENTATION_VERTICAL };
    KVFindBar m_findBar;
    Gtk::Button m_button;
    Gtk::Box m_content { Gtk::ORIENTATION_HORIZONTAL, 4 };
    Gtk::Image m_icon;
    Gtk::Label m_label;
    Gtk::Button m_close;
};
