/*
 * Offers a name for a given address and stores the two together when the user agrees. The address
 * is fixed at construction, so only the name can change while the pop-over is open. After storing,
 * the pop-over closes and a broadcast announces the new bookmark.
 */
#include "shell/KVBookmarkViewController.h"

#include "logic/base/KVBroadcasts.h"
#include "logic/base/KVNotificationCenter.h"
#include "logic/stores/KVBookmarksManager.h"

KVBookmarkViewController::KVBookmarkViewController(Gtk::Widget& anchor, KVBookmarksManager& bookmarks, const std::string& url,
                                                   const std::string& name)
    : m_bookmarks(bookmarks)
    , m_url(url)
    , m_popover(anchor)
{
    // A page without a title is offered under its address, so the field starts with something
    // usable.
    m_nameTextField.set_text(name.empty() ? url : name);
    m_nameTextField.set_activates_default(true);
    m_nameTextField.set_width_chars(32);
    m_buttons.set_halign(Gtk::ALIGN_END);
    m_buttons.pack_start(m_cancel, Gtk::PACK_SHRINK);
    m_buttons.pack_start(m_ok, Gtk::PACK_SHRINK);
    m_content.set_border_width(12);
    m_content.pack_start(m_title, Gtk::PACK_SHRINK);
    m_content.pack_start(m_nameTextField, Gtk::PACK_SHRINK);
    m_content.pack_start(m_buttons, Gtk::PACK_SHRINK);
    m_popover.add(m_content);
    m_content.show_all();
    m_ok.set_can_default(true);
    m_ok.grab_default();
    m_ok.signal_clicked().connect([this] { okClick(); });
    m_nameTextField.signal_activate().connect([this] { okClick(); });
    m_cancel.signal_clicked().connect([this] { cancelClick(); });
}

void KVBookmarkViewController::okClick()
{
    // The name is read now, not at construction, and passed on exactly as the field holds it.
    m_bookmarks.addBookMarkForUrl(m_nameTextField.get_text(), m_url);
    m_popover.popdown();
    KVNotificationCenter::defaultCenter().post(KVBroadcasts::showBookmark);
}
