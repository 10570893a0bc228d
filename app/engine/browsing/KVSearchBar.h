#pragma once

#include <string>

// The find bar a view's search shows. The engine decides what it shows; the shell draws it over
// the top of the view and hands the user's typing and clicks back to the view's search.
class KVSearchBar {
public:
    virtual ~KVSearchBar() = default;

    // Puts the bar over the top of the view, which gives up that height, and the keyboard in the
    // bar's field.
    virtual void showSearchBar() = 0;
    // Takes the bar away, empties its field, and gives the view its full height back.
    virtual void hideSearchBar() = 0;
    virtual void showSearchResult(const std::string& label, bool stepsEnabled) = 0;
};
