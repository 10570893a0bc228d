/*
 * Lays out the find bar and links it with the search of the view on show. The link runs both ways:
 * the widgets' signals call the search's actions, and the search calls back to show, hide and
 * label the bar. Switching goes through bind, and while no search is bound the handlers do
 * nothing.
 */
#include "shell/KVFindBar.h"

#include "engine/browsing/KVWebViewSearch.h"

KVFindBar::KVFindBar()
{
    m_bar.get_style_context()->add_class("kv-find-bar");
    m_bar.set_size_request(-1, height);
    // Room at the sides only: the bar's height stays what the view gives up.
    m_bar.set_margin_start(6);
    m_bar.set_margin_end(6);
    m_searchField.set_width_chars(28);
    m_searchField.set_placeholder_text("Find in page");
    // A long count never pushes the buttons out of a narrow window.
    m_searchResult.set_ellipsize(Pango::ELLIPSIZE_END);
    m_searchResult.set_width_chars(10);
    m_searchResult.set_xalign(0.0);
    m_searchPrevious.set_image_from_icon_name("go-up-symbolic", Gtk::ICON_SIZE_MENU);
    m_searchPrevious.set_tooltip_text("Find Previous");
    m_searchNext.set_image_from_icon_name("go-down-symbolic", Gtk::ICON_SIZE_MENU);
    m_searchNext.set_tooltip_text("Find Next");
    m_steps.get_style_context()->add_class("linked");
    m_steps.pack_start(m_searchPrevious, Gtk::PACK_SHRINK);
    m_steps.pack_start(m_searchNext, Gtk::PACK_SHRINK);
    m_bar.pack_start(m_searchField, Gtk::PACK_SHRINK);
    m_bar.pack_start(m_steps, Gtk::PACK_SHRINK);
    m_bar.pack_start(m_searchResult, Gtk::PACK_EXPAND_WIDGET);
    m_bar.pack_end(m_searchDone, Gtk::PACK_SHRINK);
    m_bar.show_all();
    // Set after show_all, which it would otherwise turn into a no-op. The children are now
    // visible, so a plain show in showSearchBar brings up the whole bar.
    m_bar.set_no_show_all(true);
    m_bar.hide();
    showSearchResult("", false);

    // The connection is kept so that hideSearchBar can block it.
    m_searchChanged = m_searchField.signal_search_changed().connect([this] {
        if (m_search)
            m_search->searchTextAction(m_searchField.get_text());
    });
    // Enter steps on, as in every Linux browser's find bar.
    m_searchField.signal_activate().connect([this] {
        if (m_search)
            m_search->searchNextAction();
    });
    // The field's own Escape.
    m_searchField.signal_stop_search().connect([this] {
        if (m_search)
            m_search->searchDoneAction();
    });
    m_searchPrevious.signal_clicked().connect([this] {
        if (m_search)
            m_search->searchPreviousAction();
    });
    m_searchNext.signal_clicked().connect([this] {
        if (m_search)
            m_search->searchNextAction();
    });
    m_searchDone.signal_clicked().connect([this] {
        if (m_search)
            m_search->searchDoneAction();
    });
}

KVFindBar::~KVFindBar()
{
    // Makes the search let go of this bar while its widgets still exist.
    bind(nullptr);
}

void KVFindBar::bind(KVWebViewSearch* search)
{
    // Binding the same search again leaves the typed text and an open bar as they are.
    if (m_search == search)
        return;
    if (m_search)
        m_search->setSearchBar(nullptr);
    // Runs between the two searches, so the next one starts with an empty, hidden bar.
    hideSearchBar();
    m_search = search;
    if (m_search)
        m_search->setSearchBar(this);
}

void KVFindBar::showSearchBar()
{
    m_bar.show();
    m_searchField.grab_focus();
}

void KVFindBar::hideSearchBar()
{
    // Emptying the field is no new search: the view's search clears the page itself.
    m_searchChanged.block();
    // GTK delays search_changed while the field holds text but emits it at once when the field is
    // emptied, so the signal falls inside the block.
    m_searchField.set_text("");
    m_searchChanged.unblock();
    m_bar.hide();
}

void KVFindBar::showSearchResult(const std::string& label, bool stepsEnabled)
{
    m_searchResult.set_text(label);
    m_searchPrevious.set_sensitive(stepsEnabled);
    m_searchNext.set_sensitive(stepsEnabled);
}
