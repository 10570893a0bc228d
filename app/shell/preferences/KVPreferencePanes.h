#pragma once

#include "shell/preferences/KVPreferencePane.h"
#include "shell/preferences/KVPreferencesContext.h"

#include <memory>
#include <vector>

// Every pane of the preferences window, in the order the window lists them.
std::vector<std::unique_ptr<KVPreferencePane>> makePreferencePanes(const KVPreferencesContext& context);
