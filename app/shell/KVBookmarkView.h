#pragma once

#include <functional>
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <memory>
#include <string>
#include <vector>

// The bookmark bar: one button per bookmark name, 8 points apart; a click opens the bookmark.
class KVBookmarkView : public Gtk::Box {
public:
    static constexpr int spacing = 8;

    KVBookmarkView();

    // Redraws on a later turn of the main loop, not within the call.
    void setBookmarks(std::vector<std::string> names);
    const std::vector<std::string>& bookmarks() const { return m_bookmarks; }
    void setOpenBookmark(std::function<void(const std::string&)> openBookmark) { m_openBookmark = std::move(openBookmark); }
    std::vector<Gtk::Button*> buttons() const;

private:
    void reloadData();

    std::vector<std::string> m_bookmarks;
    std::vector<std::unique_ptr<Gtk::Button>> m_buttons;
    std::function<void(const std::string&)> m_openBookmark;
};
