/*
 * Chooses the first page by elimination: plans that settle it later give none, then the home page,
 * then the first restored address.
 */
#include "logic/shell/KVFirstPage.h"

#include <glib.h>

std::optional<std::string> KVFirstPage::address(const KVLaunchPlan::Plan& plan, const std::optional<std::string>& homeUrl,
                                                const std::optional<std::vector<std::string>>& restoredUrls)
{
    if (plan.menuBarMode || plan.profileLooks)
        return std::nullopt;
    if (plan.firstWindow == KVLaunchPlan::FirstWindow::goHome || !restoredUrls || restoredUrls->empty())
        return homeUrl;
    // The same test the tab controller makes before it loads a restored address.
    const std::string& first = restoredUrls->front();
    // Relaxed parsing still needs a scheme: "example.com" gives none, without falling back to the
    // home page.
    if (!g_uri_is_valid(first.c_str(), G_URI_FLAGS_PARSE_RELAXED, nullptr))
        return std::nullopt;
    return first;
}
