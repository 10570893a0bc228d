#pragma once

#include "logic/page/KVScriptsManager.h"

#include <string>

// The user-style rules, "userstyles.json" in the settings folder. The same store as the user
// scripts; its rules' texts are CSS, injected through `wrapCss`.
class KVStylesManager : public KVScriptsManager {
public:
    static KVStylesManager& sharedManager();
    static std::string defaultPath();

    explicit KVStylesManager(std::string jsonPath);

    // A script that adds `css` to the page as a style sheet, through a page's own GM_addStyle,
    // PRO_addStyle or addStyle when it has one. The CSS travels in a template literal; its line
    // feeds become line continuations, so its lines join into one, and every backslash, backquote
    // and "${" is escaped, so no CSS can end the literal or run as code.
    static std::string wrapCss(const std::string& css);
};
