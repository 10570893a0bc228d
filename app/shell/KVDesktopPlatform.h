#pragma once

class KVUserDefaults;

// Connects the settings store to the desktop: installed fonts, the engine's cookie policy and the
// global hot key. Called once, after the toolkit has started and before the settings are first used.
class KVDesktopPlatform {
public:
    static void install(KVUserDefaults& defaults);
};
