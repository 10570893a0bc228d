#include "shell/KVDesktopPlatform.h"

#include "engine/browsing/KVWebManager.h"
#include "shell/KVGlobalShortcut.h"

#include <memory>
#include <pango/pangocairo.h>

namespace {

bool fontFamilyExists(const std::string& family)
{
    PangoFontFamily** families = nullptr;
    int count = 0;
    pango_font_map_list_families(pango_cairo_font_map_get_default(), &families, &count);
    KVGArray<PangoFontFamily*> owner(families);
    for (int index = 0; index < count; ++index)
        if (g_ascii_strcasecmp(pango_font_family_get_name(families[index]), family.c_str()) == 0)
            return true;
    return false;
}

} // namespace

KVSettingsManager::Platform KVDesktopPlatform::settingsPlatform(KVUserDefaults& defaults)
{
    return {
        .fontFamilyExists = fontFamilyExists,
        .applyCookiePolicy = [](KVSettingsManager::CookiePolicy policy) { KVWebManager::sharedManager().setCookiesAllow(policy); },
        .registerShortCut =
            [&defaults] {
                // Lives until the process ends; unbinding from a display that is closing gains nothing.
                static KVGlobalShortcut* shortcut = new KVGlobalShortcut(defaults);
                shortcut->registerShortCut();
            },
    };
}
