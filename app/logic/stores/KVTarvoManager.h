#pragma once

#include "logic/stores/KVColor.h"

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

class KVBehaviorManager;
class KVSettingsManager;
class KVUserDefaults;
class KVWhiteListManager;

// The app profile the creation tool places in the bundle's resources: "TarvoCreationToolSettings"
// for an ordinary build, "EnterpriseSettings" for an enterprise build. It answers what kind of
// build this is, the application's name, the default window size and opacity, and, in an
// enterprise build, writes the profile's choices into the stores at every start.
//
// The profiles are read afresh on every query. A missing profile reads as empty; a profile that
// is not a property-list dictionary, or a key of the wrong type, reads as missing, with a log line.
class KVTarvoManager {
public:
    static constexpr const char* creationToolProfileFileName = "TarvoCreationToolSettings.plist";
    static constexpr const char* enterpriseProfileFileName = "EnterpriseSettings.plist";
    static constexpr const char* defaultAppName = "Default";

    struct Size {
        double width = 0;
        double height = 0;
        bool operator==(const Size&) const = default;
    };

    // What applying a profile does to the windows and menus; the application delegate provides it.
    // A hook left empty is skipped.
    struct Hooks {
        std::function<Size()> mainScreenSize;
        // The first window of the application's window list.
        std::function<void(bool floating)> setFirstWindowFloating;
        std::function<void(bool shadow)> setFirstWindowShadow;
        std::function<void(double opacity)> setFirstWindowOpacity;
        // The delegate's profile hooks, acting on the menus and the top window.
        std::function<void(const KVColor&)> setMainWindowColor;
        std::function<void(bool hidden)> setMainWindowTitle;
        std::function<void(bool hidden)> setMainWindowTitleIcon;
        std::function<void(bool hidden)> setMainWindowTitleBar;
        // Spelling kept on purpose: the callers know the hook by this name.
        std::function<void(bool show)> setStausBarOption;
        std::function<void(bool hide)> setHidePreferences;
        std::function<void(bool show)> setUserScriptStyleOption;
        std::function<void(bool show)> setMobileDesktopOption;
        std::function<void(bool hide)> setBookmark;
        std::function<void(Size)> setDefaultWindowSize;
    };

    struct Stores {
        KVSettingsManager& settings;
        KVWhiteListManager& whiteList;
        KVBehaviorManager& behavior;
        KVUserDefaults& userDefaults;
    };

    // Reads the running bundle's profiles and the shared stores; creating it applies an enterprise
    // profile, so the application's start-up creates it, with the delegate's hooks, once the first
    // window has its first tab. Asked for before that, the shared instance has no hooks, and a later
    // creation keeps it and says so in the log.
    static KVTarvoManager& createSharedManager(Hooks hooks);
    static KVTarvoManager& sharedManager();

    KVTarvoManager(std::string resourcePath, Stores stores, Hooks hooks);

    static std::string mainResourcePath();

    static bool tarvoCreationToolBuild(const std::string& resourcePath = mainResourcePath());
    static bool enterpriseBuild(const std::string& resourcePath = mainResourcePath());
    // The creation-tool profile when it says it made this build, otherwise the enterprise profile.
    static nlohmann::json settingDict(const std::string& resourcePath = mainResourcePath());
    static std::string appName(const std::string& resourcePath = mainResourcePath());
    // In a creation-tool build the profile's "defaultWindowSize"; otherwise, and when the profile
    // gives no usable size, the main screen's size.
    static Size tarvoCreationToolWindowSize(Size mainScreenSize, const std::string& resourcePath = mainResourcePath());
    static double alphaValue(const std::string& resourcePath = mainResourcePath());

    // Six hexadecimal digits, red, green and blue; text that does not begin with a hexadecimal
    // number (a leading "#", say) and an absent text give black.
    static KVColor colorWithHexColorString(const std::optional<std::string>& text);

    // "1200x800": the text before the first "x" and after it, each read as a number from its
    // start. None for an empty text or one without "x".
    static std::optional<Size> parseWindowSize(const std::string& text);

    // Applies an enterprise profile to the stores, the windows and the menus; does nothing in any
    // other build.
    void setDefaultSettings();

private:
    Size mainScreenSize() const;

    const std::string m_resourcePath;
    Stores m_stores;
    Hooks m_hooks;
};
