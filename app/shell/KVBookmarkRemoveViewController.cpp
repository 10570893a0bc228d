/*
 * Fills a combo box with the bookmark names and removes the chosen one from the store. A
 * successful removal closes the pop-over and then posts a broadcast, which tells the rest of the
 * application about the change.
 */
#include "shell/KVBookmarkRemoveViewController.h"

#include "logic/base/KVBroadcasts.h"
#include "logic/base/KVNotificationCenter.h"
#include "logic/stores/KVBookmarksManager.h"

KVBookmarkRemoveViewController::KVBookmarkRemoveViewController(Gtk::Widget& anchor, KVBookmarksManager& bookmarks)
    : m_bookmarks(bookmarks)
    , m_popover(anchor)
{
    for (const auto& name : m_bookmarks.bookmarks())
        m_comboBookmarks.append(name);
    // With no bookmarks nothing is selected, and the row number stays at -1.
    if (!m_bookmarks.bookmarks().empty())
        m_comboBookmarks.set_active(0);
    m_buttons.set_halign(Gtk::ALIGN_END);
    m_buttons.pack_start(m_cancel, Gtk::PACK_SHRINK);
    m_buttons.pack_start(m_remove, Gtk::PACK_SHRINK);
    m_content.set_border_width(12);
    m_content.pack_start(m_title, Gtk::PACK_SHRINK);
    m_content.pack_start(m_comboBookmarks, Gtk::PACK_SHRINK);
    m_content.pack_start(m_buttons, Gtk::PACK_SHRINK);
    m_popover.add(m_content);
    m_content.show_all();
    m_remove.signal_clicked().connect([this] { removeClick(); });
    m_cancel.signal_clicked().connect([this] { cancelClick(); });
}

void KVBookmarkRemoveViewController::removeClick()
{
    int selected = m_comboBookmarks.get_active_row_number();
    // Covers the empty list and a list whose selected row has just been removed: both report -1.
    if (selected < 0)
        return;
    // Read before the row goes, because removing the active row also clears the active text.
    std::string name = m_comboBookmarks.get_active_text();
    m_comboBookmarks.remove_text(selected);
    m_bookmarks.removeBookmark(name);
    m_popover.popdown();
    KVNotificationCenter::defaultCenter().post(KVBroadcasts::showBookmark);
}
