#pragma once

#include "logic/shell/KVLaunchPlan.h"

#include <optional>
#include <string>
#include <vector>

// The address the first window's first tab loads at start-up, decided before the window exists.
// The engine's web process takes longer to start than the rest of start-up together, so the first
// page is asked for first and the window, its menus and the toolkit's own start-up are built while
// the engine comes up. None where the address is not known that early: in menu-bar mode the pop-over
// loads the page later, an enterprise profile (applied once the window exists) may change the
// home page, and a stored address that does not parse is only shown as the tab's label.
class KVFirstPage {
public:
    // `homeUrl` is the home page as a new tab would load it (KVTypedAddress::homeUrl); `restoredUrls`
    // the first stored window's pages, none when nothing is stored.
    static std::optional<std::string> address(const KVLaunchPlan::Plan& plan, const std::optional<std::string>& homeUrl,
                                              const std::optional<std::vector<std::string>>& restoredUrls);
};
