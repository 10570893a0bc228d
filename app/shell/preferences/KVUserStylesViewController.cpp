/*
 * Points the inherited rules tab at the user-styles store.
 */
#include "shell/preferences/KVUserStylesViewController.h"

#include "logic/page/KVStylesManager.h"

KVScriptsManager& KVUserStylesViewController::getManager()
{
    return stores().userStyles;
}
