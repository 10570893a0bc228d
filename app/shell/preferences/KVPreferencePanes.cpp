/*
 * Constructs the pane controllers for the preferences window and returns them as owning pointers.
 * The order of the calls matters: KVSettingsTabViewController adds its stack children in this
 * order, and its first show opens on the first of them. It also uses each title as the name of a
 * stack child, so two panes must not share a title. Some panes take the whole context, the others
 * just the stores or the service they work with.
 */
#include "shell/preferences/KVPreferencePanes.h"

#include "logic/stores/KVBundle.h"
#include "logic/stores/KVTarvoManager.h"
#include "shell/preferences/KVAboutViewController.h"
#include "shell/preferences/KVAppearenceViewController.h"
#include "shell/preferences/KVBehaviorViewController.h"
#include "shell/preferences/KVGeneralSettingsViewController.h"
#include "shell/preferences/KVPasswordsViewController.h"
#include "shell/preferences/KVScriptsAndStylesViewController.h"
#include "shell/preferences/KVShortcutViewController.h"
#include "shell/preferences/KVStyleViewController.h"
#include "shell/preferences/KVWhiteListViewController.h"

std::vector<std::unique_ptr<KVPreferencePane>> makePreferencePanes(const KVPreferencesContext& context)
{
    const auto& stores = context.stores;
    std::vector<std::unique_ptr<KVPreferencePane>> panes;
    panes.push_back(std::make_unique<KVGeneralSettingsViewController>(context));
    panes.push_back(std::make_unique<KVAppearenceViewController>(context));
    panes.push_back(std::make_unique<KVStyleViewController>(context));
    panes.push_back(std::make_unique<KVBehaviorViewController>(stores.behavior, stores.settings, stores.defaults));
    panes.push_back(std::make_unique<KVWhiteListViewController>(stores.whiteList, stores.behavior));
    panes.push_back(std::make_unique<KVShortcutViewController>(stores.shortcuts));
    panes.push_back(std::make_unique<KVPasswordsViewController>(context.credentials));
    panes.push_back(std::make_unique<KVScriptsAndStylesViewController>(context));
    // The version, the resource path and the build kind are read here, once, as the list is built.
    panes.push_back(std::make_unique<KVAboutViewController>(KVBundle::mainBundle().shortVersion(), KVTarvoManager::mainResourcePath(),
                                                            KVTarvoManager::enterpriseBuild()));
    return panes;
}
