/*
 * Filters saved credentials for a field, computes the menu's size and moves the highlight. The
 * highlight is either absent or an index into the current items, and each method that changes it
 * keeps it so, which lets highlightedItem index without a check.
 */
#include "logic/passwords/KVAutoFillMenuModel.h"

#include <algorithm>
#include <cmath>

std::vector<KVCredentials> KVAutoFillMenuModel::itemsForField(const std::vector<KVCredentials>& saved, const std::string& typed,
                                                              KVAutoFillFieldType field)
{
    std::vector<KVCredentials> items;
    for (const auto& credentials : saved) {
        if (!credentials.username().starts_with(typed))
            continue;
        if (field == KVAutoFillFieldType::username && credentials.username() == typed)
            continue;
        items.push_back(credentials);
    }
    return items;
}

KVAutoFillMenuModel::Size KVAutoFillMenuModel::sizeFor(const std::vector<double>& rowWidths)
{
    double widest = minimumWidth;
    for (double width : rowWidths)
        widest = std::max(widest, std::ceil(width));
    // Three rows give 8 + 3 * 44 = 140; eleven would give 492 and are cut to 480. The border is
    // added to the width after the minimum, so the narrowest menu is 188 wide.
    const double height = std::min<double>(border + rowHeight * static_cast<double>(rowWidths.size()), maximumHeight);
    return { static_cast<int>(widest) + border, static_cast<int>(height) };
}

void KVAutoFillMenuModel::setItems(std::vector<KVCredentials> items)
{
    // The highlight must go with the old items, or its index could lie past the end of a shorter
    // list.
    m_items = std::move(items);
    m_highlighted.reset();
}

const KVCredentials* KVAutoFillMenuModel::highlightedItem() const
{
    return m_highlighted ? &m_items[*m_highlighted] : nullptr;
}

void KVAutoFillMenuModel::selectDown()
{
    if (m_items.empty())
        return;
    if (!m_highlighted)
        m_highlighted = 0;
    else if (*m_highlighted + 1 < m_items.size())
        ++*m_highlighted;
}

void KVAutoFillMenuModel::selectUp()
{
    if (!m_highlighted || *m_highlighted == 0)
        m_highlighted.reset();
    else
        --*m_highlighted;
}

void KVAutoFillMenuModel::highlightRow(size_t row)
{
    // A row past the end is ignored and the old highlight stays.
    if (row < m_items.size())
        m_highlighted = row;
}
