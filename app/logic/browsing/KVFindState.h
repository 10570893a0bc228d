#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The find bar's search position and what the bar shows. The page numbers its matches; this only
// decides which index it is asked to show next, and the label and buttons that go with a count.
class KVFindState {
public:
    // What the bar shows after a search, and the match the page should bring into view.
    struct Display {
        std::string label;
        bool stepsEnabled = false;
        std::optional<int64_t> scrollTo;

        bool operator==(const Display&) const = default;
    };

    static std::string resultLabel(int64_t count);

    // The field was emptied: nothing is searched and the page loses its marks.
    Display cleared();
    // The page counted `count` matches of a new search text; none when the count could not be
    // read, which counts as no match.
    Display searched(std::optional<int64_t> count);
    // The index the page scrolls to for "next" and "previous" (see the .cpp for their direction).
    int64_t next();
    int64_t previous();

    // Whether next and previous have anything to step through.
    bool canStep() const { return m_searchResultCount > 0; }
    int64_t searchIndex() const { return m_searchIndex; }
    int64_t searchResultCount() const { return m_searchResultCount; }

private:
    int64_t m_searchIndex = 0;
    int64_t m_searchResultCount = 0;
};
