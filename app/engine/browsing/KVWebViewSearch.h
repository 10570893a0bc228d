#pragma once

#include "engine/browsing/KVSearchBar.h"
#include "logic/base/KVWeakPtr.h"
#include "logic/browsing/KVFindState.h"

#include <functional>
#include <string>

class KVWebView;

// The in-page find of one browsing view: the find bar's actions search the page through its
// script, and the bar shows the count the page answers, following KVFindState's rules.
class KVWebViewSearch {
public:
    // `view` answers the controller's current view, none before it has one.
    explicit KVWebViewSearch(std::function<KVWebView*()> view);
    ~KVWebViewSearch();

    KVWebViewSearch(const KVWebViewSearch&) = delete;
    KVWebViewSearch& operator=(const KVWebViewSearch&) = delete;

    // The bar of the tab that shows the view; none while the view is in no tab.
    void setSearchBar(KVSearchBar* bar);

    // The design's spelling of "begin", kept because the menu command and the bar's callers know it.
    void biginSearch();
    void searchTextAction(const std::string& text);
    void searchNextAction();
    void searchPreviousAction();
    void searchDoneAction();
    // A new page finished loading in the view: an open bar searches it for the same text, so its
    // count is the new page's, not the last one's.
    void pageLoaded();

    bool findTextMode() const { return m_findTextMode; }
    const KVFindState& state() const { return m_state; }

private:
    void show(const KVFindState::Display& display);

    std::function<KVWebView*()> m_view;
    KVSearchBar* m_bar = nullptr;
    bool m_findTextMode = false;
    KVFindState m_state;
    std::string m_searchText;
    // Counts searches, so an answer to an older text that arrives late is not shown.
    uint64_t m_searchGeneration = 0;
    KVWeakFactory<KVWebViewSearch> m_weakFactory { this };
};
