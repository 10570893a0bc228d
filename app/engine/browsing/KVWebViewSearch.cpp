/*
 * Carries a find from the bar to the current page and its result back. A new text goes to the web
 * view, whose count arrives later in a callback; m_state turns it into a label and perhaps a
 * scroll target, which show() applies. The step actions search nothing, they move through the
 * matches m_state already knows. The view is looked up afresh on each use, since there may be
 * none.
 */
#include "engine/browsing/KVWebViewSearch.h"

#include "engine/browsing/KVWebView.h"

KVWebViewSearch::KVWebViewSearch(std::function<KVWebView*()> view)
    : m_view(std::move(view))
{
}

KVWebViewSearch::~KVWebViewSearch() = default;

void KVWebViewSearch::setSearchBar(KVSearchBar* bar)
{
    m_bar = bar;
    // A view that moves to another tab with its search open brings the bar along.
    if (m_bar && m_findTextMode)
        m_bar->showSearchBar();
}

void KVWebViewSearch::biginSearch()
{
    if (!m_bar || !m_view())
        return;
    // Asked again while the bar is open, the keyboard goes back into its field.
    m_findTextMode = true;
    m_bar->showSearchBar();
}

void KVWebViewSearch::show(const KVFindState::Display& display)
{
    if (m_bar)
        m_bar->showSearchResult(display.label, display.stepsEnabled);
    if (display.scrollTo)
        if (KVWebView* view = m_view())
            view->scrollTo(*display.scrollTo);
}

void KVWebViewSearch::searchTextAction(const std::string& text)
{
    KVWebView* view = m_view();
    if (!view)
        return;
    uint64_t generation = ++m_searchGeneration;
    m_searchText = text;
    if (text.empty()) {
        show(m_state.cleared());
        view->removeAllHighlights();
        return;
    }
    auto alive = m_weakFactory.weak();
    view->highlightAllOccurencesOfString(text, [this, alive, generation](std::optional<int64_t> count) {
        // The weak check comes first, as the counter belongs to this object. Typing "a" and then
        // "ab" gives generations 1 and 2, so a count for "a" arriving late carries 1 and is
        // dropped.
        if (!alive || generation != m_searchGeneration)
            return;
        show(m_state.searched(count));
    });
}

void KVWebViewSearch::searchNextAction()
{
    KVWebView* view = m_view();
    if (view && m_state.canStep())
        view->scrollTo(m_state.next());
}

void KVWebViewSearch::searchPreviousAction()
{
    KVWebView* view = m_view();
    if (view && m_state.canStep())
        view->scrollTo(m_state.previous());
}

void KVWebViewSearch::pageLoaded()
{
    if (m_findTextMode && !m_searchText.empty())
        searchTextAction(m_searchText);
}

void KVWebViewSearch::searchDoneAction()
{
    if (!m_findTextMode)
        return;
    // Raised here too, so a count still on its way cannot refill the closed bar.
    ++m_searchGeneration;
    m_searchText.clear();
    if (m_bar) {
        m_bar->hideSearchBar();
        m_bar->showSearchResult("", false);
    }
    m_state.cleared();
    if (KVWebView* view = m_view())
        view->removeAllHighlights();
    m_findTextMode = false;
}
