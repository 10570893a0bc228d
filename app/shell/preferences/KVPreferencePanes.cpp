#include "shell/preferences/KVPreferencePanes.h"

std::vector<std::unique_ptr<KVPreferencePane>> makePreferencePanes(const KVPreferencesContext&)
{
    std::vector<std::unique_ptr<KVPreferencePane>> panes;
    return panes;
}
