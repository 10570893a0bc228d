/*
 * Keeps the list of names and the row of buttons that shows it. New names are stored at once,
 * while the buttons follow in an idle call, so for a moment the row may still show the old names.
 * A click passes the button's own name to the callback.
 */
#include "shell/KVBookmarkView.h"

#include "shell/KVTabStyle.h"

#include <glibmm/main.h>
#include <sigc++/adaptors/track_obj.h>

KVBookmarkView::KVBookmarkView()
    : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, spacing)
{
    set_margin_start(spacing);
    set_size_request(-1, KVTabStyle::bookmarkBarHeight);
    get_style_context()->add_class("kv-bookmark-bar");
}

void KVBookmarkView::setBookmarks(std::vector<std::string> names)
{
    m_bookmarks = std::move(names);
    // Tied to this view: a bar that goes before the idle call is never touched.
    Glib::signal_idle().connect_once(sigc::track_obj([this] { reloadData(); }, *this));
}

void KVBookmarkView::reloadData()
{
    // Each button leaves the box before its owner destroys it. As this runs from the idle call, a
    // click that leads to new names does not destroy the button still handling it.
    for (auto& button : m_buttons)
        remove(*button);
    m_buttons.clear();
    for (const auto& name : m_bookmarks) {
        auto button = std::make_unique<Gtk::Button>(name);
        button->set_relief(Gtk::RELIEF_NONE);
        button->set_focus_on_click(false);
        // The name is copied, because the stored list can be replaced while this button is still
        // on show.
        button->signal_clicked().connect([this, name] {
            if (m_openBookmark)
                m_openBookmark(name);
        });
        pack_start(*button, Gtk::PACK_SHRINK);
        button->show();
        m_buttons.push_back(std::move(button));
    }
}

// The pointers are borrowed and hold only until the next reload, which destroys the buttons.
std::vector<Gtk::Button*> KVBookmarkView::buttons() const
{
    std::vector<Gtk::Button*> result;
    for (const auto& button : m_buttons)
        result.push_back(button.get());
    return result;
}
