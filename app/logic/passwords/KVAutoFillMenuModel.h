#pragma once

#include "shared/KVCredentials.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

// The field a menu of saved user names is shown for.
enum class KVAutoFillFieldType {
    username = 0,
    password = 1,
};

// What the autofill menu shows and which row is highlighted, apart from any widget: which saved
// credentials fit what was typed, how the highlight moves, and how large the menu is.
class KVAutoFillMenuModel {
public:
    static constexpr int minimumWidth = 180;
    static constexpr int rowHeight = 44;
    // The menu's frame around its rows, both ways together.
    static constexpr int border = 8;
    static constexpr int maximumHeight = 480;

    struct Size {
        int width = 0;
        int height = 0;
        bool operator==(const Size&) const = default;
    };

    // The credentials to offer when a field gets the menu, in the order given: those whose user
    // name starts with `typed` (all of them when nothing is typed). The user-name field leaves
    // out the name already typed in full; the password field keeps it, since its password is what
    // is wanted there. An open menu narrows the same way as a user name is typed.
    static std::vector<KVCredentials> itemsForField(const std::vector<KVCredentials>& saved, const std::string& typed,
                                                    KVAutoFillFieldType field);

    // The menu's size for rows whose widest content (text and padding) measures `rowWidths`
    // points: wide enough for every row and never narrower than `minimumWidth`, 44 points a row,
    // and no higher than `maximumHeight` (the list scrolls beyond that).
    static Size sizeFor(const std::vector<double>& rowWidths);

    // New items drop the highlight: the rows under it are other ones now.
    void setItems(std::vector<KVCredentials> items);
    const std::vector<KVCredentials>& items() const { return m_items; }

    std::optional<size_t> highlightedRow() const { return m_highlighted; }
    const KVCredentials* highlightedItem() const;
    // Next row; from no highlight the first one; stays on the last.
    void selectDown();
    // Previous row; from the first row the highlight goes away.
    void selectUp();
    void highlightRow(size_t row);

private:
    std::vector<KVCredentials> m_items;
    std::optional<size_t> m_highlighted;
};
