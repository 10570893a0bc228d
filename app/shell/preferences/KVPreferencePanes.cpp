#include "shell/preferences/KVPreferencePanes.h"

#include "logic/stores/KVBundle.h"
#include "logic/stores/KVTarvoManager.h"
#include "shell/preferences/KVAboutViewController.h"

std::vector<std::unique_ptr<KVPreferencePane>> makePreferencePanes(const KVPreferencesContext&)
{
    std::vector<std::unique_ptr<KVPreferencePane>> panes;
    panes.push_back(std::make_unique<KVAboutViewController>(KVBundle::mainBundle().shortVersion(), KVTarvoManager::mainResourcePath(),
                                                            KVTarvoManager::enterpriseBuild()));
    return panes;
}
