#pragma once

#include "logic/stores/KVSettingsManager.h"

class KVUserDefaults;

// What the settings store reaches of the desktop: installed fonts, the engine's cookie policy and
// the global hot key. Used once, after the toolkit has started, to create the shared settings.
class KVDesktopPlatform {
public:
    static KVSettingsManager::Platform settingsPlatform(KVUserDefaults& defaults);
};
