#pragma once

#include "logic/base/KVNotificationCenter.h"
#include "shell/KVDownloadTableViewDelegate.h"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/popover.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/stack.h>
#include <gtkmm/viewport.h>
#include <memory>
#include <vector>

class KVDownloadQueue;

// The downloads button of a browser window's toolbar and the pop-over it opens: the list of this
// session's downloads with "Clear". The button spins while a transfer runs.
class KVDownloadToolbarItem {
public:
    // `queue` outlives the item; without one the button stays hidden.
    explicit KVDownloadToolbarItem(KVDownloadQueue* queue);
    ~KVDownloadToolbarItem();
    KVDownloadToolbarItem(const KVDownloadToolbarItem&) = delete;
    KVDownloadToolbarItem& operator=(const KVDownloadToolbarItem&) = delete;

    Gtk::Button& downloadToolbarItemButton() { return m_button; }
    Gtk::Popover& downloadPopover() { return m_popover; }
    Gtk::ScrolledWindow& downloadScrollView() { return m_scrollView; }
    Gtk::Button& clearButton() { return m_clear; }
    // The list of the open pop-over; none before the first opening.
    KVDownloadTableViewDelegate* tableViewDownloadDelegate() { return m_tableViewDownloadDelegate.get(); }

    void downloadToolbarItemButtonClicked();
    void clearDownload();
    void resizeDownloadPopover(bool wide);
    // Some download has not ended.
    bool downloadWorking() const;
    void animateDownloadButton();
    void stopDownloadButtonAnimation();
    bool buttonAnimating() const { return m_buttonFace.get_visible_child() == &m_turningIcon; }

private:
    void popoverDidClose();
    void checkDownloadButtonAnimation();
    void applyPopoverSize(bool wide);
    bool drawTurningIcon(const Cairo::RefPtr<Cairo::Context>& context);

    KVDownloadQueue* m_queue;
    Gtk::Button m_button;
    Gtk::Stack m_buttonFace;
    Gtk::Image m_icon;
    // The button's icon turning about its upright axis, once every two seconds, while files transfer.
    Gtk::DrawingArea m_turningIcon;
    Glib::RefPtr<Gdk::Pixbuf> m_turningImage;
    guint m_turningTick = 0;

    Gtk::Popover m_popover;
    Gtk::Box m_popoverContent { Gtk::ORIENTATION_VERTICAL, 8 };
    Gtk::Box m_titleArea { Gtk::ORIENTATION_HORIZONTAL, 0 };
    Gtk::Label m_title { "Downloads" };
    Gtk::Button m_clear { "Clear" };
    Gtk::ScrolledWindow m_scrollView;
    Gtk::Viewport m_viewport;
    std::unique_ptr<KVDownloadTableViewDelegate> m_tableViewDownloadDelegate;
    std::vector<KVNotificationCenter::Observation> m_observations;
};
