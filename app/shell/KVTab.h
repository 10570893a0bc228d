#pragma once

#include "browsing/KVTabViewItem.h"
#include "browsing/KVWebViewController.h"

#include <functional>
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <memory>

// One tab: the browsing view it shows and its button in the tab bar (icon, title, close button
// on the side the settings name).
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

    Gtk::Button& button() { return m_button; }
    void setSelected(bool selected);
    void setCloseButtonOnRightSide(bool right);

private:
    std::unique_ptr<KVWebViewController> m_controller;
    Gtk::Button m_button;
    Gtk::Box m_content { Gtk::ORIENTATION_HORIZONTAL, 4 };
    Gtk::Image m_icon;
    Gtk::Label m_label;
    Gtk::Button m_close;
};
