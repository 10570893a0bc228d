#pragma once

#include "logic/stores/KVManager.h"

#include <memory>
#include <optional>
#include <string>

// The one page zoom factor for every page and tab, "webpagezoom.json" under "currentzoomvalue".
class KVWebPageZoomManager : public KVManager {
public:
    static KVWebPageZoomManager& sharedManager();
    static std::string defaultPath();

    explicit KVWebPageZoomManager(std::string path);

    std::optional<double> zoomValue() const;
    // None removes the factor.
    void setZoomValue(std::optional<double> value);

protected:
    void loadValues() override;
};
