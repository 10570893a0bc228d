#include "shell/preferences/KVPreferencePanes.h"

#include "shell/preferences/KVAppearenceViewController.h"
#include "shell/preferences/KVGeneralSettingsViewController.h"
#include "shell/preferences/KVStyleViewController.h"

std::vector<std::unique_ptr<KVPreferencePane>> makePreferencePanes(const KVPreferencesContext& context)
{
    std::vector<std::unique_ptr<KVPreferencePane>> panes;
    panes.push_back(std::make_unique<KVGeneralSettingsViewController>(context));
    panes.push_back(std::make_unique<KVAppearenceViewController>(context));
    panes.push_back(std::make_unique<KVStyleViewController>(context));
    return panes;
}
