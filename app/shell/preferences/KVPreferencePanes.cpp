#include "shell/preferences/KVPreferencePanes.h"

#include "shell/preferences/KVPasswordsViewController.h"

std::vector<std::unique_ptr<KVPreferencePane>> makePreferencePanes(const KVPreferencesContext& context)
{
    std::vector<std::unique_ptr<KVPreferencePane>> panes;
    panes.push_back(std::make_unique<KVPasswordsViewController>(context.credentials));
    return panes;
}
