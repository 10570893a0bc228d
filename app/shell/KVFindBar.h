#pragma once

#include "engine/browsing/KVSearchBar.h"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/searchentry.h>
#include <sigc++/connection.h>

class KVWebViewSearch;

// The find bar over the top of a tab's view: a search field, the match count, previous and next,
// and Done. It shows what the view's search tells it and forwards every action to that search.
class KVFindBar : public KVSearchBar {
public:
    static constexpr int height = 30;

    KVFindBar();
    ~KVFindBar() override;

    KVFindBar(const KVFindBar&) = delete;
    KVFindBar& operator=(const KVFindBar&) = delete;

    // The search of the view the tab shows; none leaves the bar hidden and unbound.
    void bind(KVWebViewSearch* search);

    Gtk::Box& widget() { return m_bar; }
    Gtk::SearchEntry& searchField() { return m_searchField; }
    Gtk::Label& searchResult() { return m_searchResult; }
    Gtk::Button& searchPrevious() { return m_searchPrevious; }
    Gtk::Button& searchNext() { return m_searchNext; }
    Gtk::Button& searchDone() { return m_searchDone; }

    void showSearchBar() override;
    void hideSearchBar() override;
    void showSearchResult(const std::string& label, bool stepsEnabled) override;

private:
    KVWebViewSearch* m_search = nullptr;
    Gtk::Box m_bar { Gtk::ORIENTATION_HORIZONTAL, 6 };
    Gtk::SearchEntry m_searchField;
    Gtk::Label m_searchResult;
    Gtk::Box m_steps { Gtk::ORIENTATION_HORIZONTAL, 0 };
    Gtk::Button m_searchPrevious;
    Gtk::Button m_searchNext;
    Gtk::Button m_searchDone { "Done" };
    sigc::connection m_searchChanged;
};
