#include "shell/preferences/KVPreferencePanes.h"

#include "shell/preferences/KVScriptsAndStylesViewController.h"

std::vector<std::unique_ptr<KVPreferencePane>> makePreferencePanes(const KVPreferencesContext& context)
{
    std::vector<std::unique_ptr<KVPreferencePane>> panes;
    panes.push_back(std::make_unique<KVScriptsAndStylesViewController>(context));
    return panes;
}
