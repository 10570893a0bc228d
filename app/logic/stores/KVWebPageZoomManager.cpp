/*
 * Stores a single optional zoom factor in a JSON settings file. A store that loads empty is given
 * the factor 1.0 and saved at once, so later starts find a value. Reading filters out unusable
 * factors, while setting stores what it is given.
 */
#include "logic/stores/KVWebPageZoomManager.h"

#include "logic/stores/KVFileManager.h"
#include "logic/stores/KVJsonValue.h"

namespace {
constexpr const char* zoomKey = "currentzoomvalue";
}

KVWebPageZoomManager& KVWebPageZoomManager::sharedManager()
{
    static std::unique_ptr<KVWebPageZoomManager> manager = create<KVWebPageZoomManager>(defaultPath());
    return *manager;
}

std::string KVWebPageZoomManager::defaultPath()
{
    return KVFileManager::getSettingsPath() + "/webpagezoom.json";
}

KVWebPageZoomManager::KVWebPageZoomManager(std::string path)
    : KVManager(std::move(path))
{
}

void KVWebPageZoomManager::loadValues()
{
    // Only a brand-new (empty) store starts at natural size; a file holding other members keeps
    // having no factor.
    if (values().empty()) {
        setZoomValue(1.0);
        save();
    }
}

std::optional<double> KVWebPageZoomManager::zoomValue() const
{
    auto value = KVJsonValue::number(values(), zoomKey);
    // Zero and negative factors read as none: a stored 0 or -1 gives nullopt, 0.5 gives 0.5.
    if (value && *value <= 0)
        return std::nullopt;
    return value;
}

void KVWebPageZoomManager::setZoomValue(std::optional<double> value)
{
    if (value)
        values()[zoomKey] = *value;
    else
        values().erase(zoomKey);
}
