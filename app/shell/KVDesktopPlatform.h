#pragma once

#include "logic/stores/KVSettingsManager.h"

#include <functional>
#include <string>

class KVUserDefaults;

// What the application reaches of the desktop: for the settings store, installed fonts, the engine's
// cookie policy and the global hot key (used once, after the toolkit has started, to create the
// shared settings); and showing a file in the user's file manager.
class KVDesktopPlatform {
public:
    static KVSettingsManager::Platform settingsPlatform(KVUserDefaults& defaults);

    enum class Reveal {
        // The file manager on the session bus shows the file selected.
        shownInFileManager,
        // No file manager answered; the folder holding the file opened in its default handler.
        openedFolder,
        failed,
    };
    // Shows the file selected in the file manager (org.freedesktop.FileManager1), or opens its
    // folder when no file manager answers. `done`, when given, hears which on the main thread.
    static void revealFile(const std::string& path, std::function<void(Reveal)> done = {});
};
