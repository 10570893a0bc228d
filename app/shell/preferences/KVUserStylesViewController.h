#pragma once

#include "shell/preferences/KVUserScriptsViewController.h"

// The user-styles tab: the same tab over the style rules, its texts highlighted as CSS.
class KVUserStylesViewController : public KVUserScriptsViewController {
public:
    using KVUserScriptsViewController::KVUserScriptsViewController;

    KVScriptsManager& getManager() override;
    std::string title() const override { return "User Styles"; }
    std::string languageId() const override { return "css"; }
};
