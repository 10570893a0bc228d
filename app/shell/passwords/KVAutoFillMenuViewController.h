#pragma once

#include "engine/browsing/KVWebView.h"
#include "logic/passwords/KVAutoFillMenuDelegate.h"
#include "logic/passwords/KVAutoFillMenuModel.h"

#include <gtkmm/box.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/listbox.h>
#include <gtkmm/scrolledwindow.h>
#include <optional>
#include <vector>

// The autofill menu's content: one row per saved user name, a highlight that the arrow keys move,
// and the choice handed to the delegate.
class KVAutoFillMenuViewController {
public:
    KVAutoFillMenuViewController();

    KVAutoFillMenuViewController(const KVAutoFillMenuViewController&) = delete;
    KVAutoFillMenuViewController& operator=(const KVAutoFillMenuViewController&) = delete;

    Gtk::Widget& view() { return m_visualEffectView; }

    KVAutoFillMenuDelegate* delegate = nullptr;
    // The page the menu belongs to.
    KVWebView::WeakRef webView;

    void setItems(std::vector<KVCredentials> items);
    const std::vector<KVCredentials>& items() const { return m_model.items(); }
    std::optional<size_t> highlightedRow() const { return m_model.highlightedRow(); }

    void selectDown();
    void selectUp();
    // Tells the delegate about the highlighted row; nothing without one.
    void selectMenu();
    // Wide enough for the widest user name, 44 points a row, at most 480 high.
    KVAutoFillMenuModel::Size getSize();

private:
    void reloadData();
    void showHighlight();

    KVAutoFillMenuModel m_model;
    Glib::RefPtr<Gtk::CssProvider> m_style = Gtk::CssProvider::create();
    Gtk::Box m_visualEffectView;
    Gtk::ScrolledWindow m_scrollView;
    Gtk::ListBox m_tableView;
};
