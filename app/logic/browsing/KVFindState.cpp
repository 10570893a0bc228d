#include "logic/browsing/KVFindState.h"

std::string KVFindState::resultLabel(int64_t count)
{
    if (count <= 0)
        return "Not Found";
    return std::to_string(count) + " match";
}

KVFindState::Display KVFindState::cleared()
{
    m_searchIndex = 0;
    m_searchResultCount = 0;
    return { "", false, std::nullopt };
}

KVFindState::Display KVFindState::searched(std::optional<int64_t> count)
{
    int64_t found = count.value_or(0);
    if (found <= 0) {
        m_searchIndex = 0;
        m_searchResultCount = 0;
        return { resultLabel(0), false, std::nullopt };
    }
    m_searchResultCount = found;
    // A new search starts at the page's match 1, as the design has it, not at the first one.
    m_searchIndex = 1;
    return { resultLabel(found), true, m_searchIndex };
}

int64_t KVFindState::next()
{
    // "Next" walks the page's numbering downwards and wraps from the first match to the last.
    int64_t old = m_searchIndex;
    m_searchIndex = old <= 0 ? m_searchResultCount - 1 : old - 1;
    return m_searchIndex;
}

int64_t KVFindState::previous()
{
    m_searchIndex = m_searchIndex < m_searchResultCount - 1 ? m_searchIndex + 1 : 0;
    return m_searchIndex;
}
