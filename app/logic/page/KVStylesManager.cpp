/*
 * Keeps the user-style rules with the machinery of KVScriptsManager, on a file in the settings
 * folder, and turns CSS into a script that adds it to a page. No settings copy is passed to the
 * base, so a failed save has no second file to go to. wrapCss does not touch the store: it works
 * on the text it is given.
 */
#include "logic/page/KVStylesManager.h"

#include "logic/stores/KVFileManager.h"

#include <memory>

KVStylesManager& KVStylesManager::sharedManager()
{
    static std::unique_ptr<KVStylesManager> manager = std::make_unique<KVStylesManager>(defaultPath());
    return *manager;
}

std::string KVStylesManager::defaultPath()
{
    return KVFileManager::getSettingsPath() + "userstyles.json";
}

KVStylesManager::KVStylesManager(std::string jsonPath)
    : KVScriptsManager(std::move(jsonPath))
{
}

std::string KVStylesManager::wrapCss(const std::string& css)
{
    std::string literal;
    literal.reserve(css.size() + css.size() / 8 + 16);
    for (size_t i = 0; i < css.size(); ++i) {
        char c = css[i];
        switch (c) {
        case '\\':
            literal += "\\\\";
            break;
        case '`':
            literal += "\\`";
            break;
        // Only "${" would start a substitution in the template literal: "${x}" becomes "\${x}",
        // while a lone "$" stays as it is.
        case '$':
            literal += (i + 1 < css.size() && css[i + 1] == '{') ? "\\$" : "$";
            break;
        case '\n':
            literal += "\\\n";
            break;
        default:
            literal += c;
        }
    }

    // typeof on an undeclared name gives "undefined" instead of throwing, so each helper can be
    // tested for. The function keeps css, node and heads out of the page's globals.
    return "(function() {\n"
           "var css = `" + literal + "`;\n"
           "if (typeof GM_addStyle === \"function\") {\n"
           "  GM_addStyle(css);\n"
           "} else if (typeof PRO_addStyle === \"function\") {\n"
           "  PRO_addStyle(css);\n"
           "} else if (typeof addStyle === \"function\") {\n"
           "  addStyle(css);\n"
           "} else {\n"
           "  var node = document.createElement(\"style\");\n"
           "  node.type = \"text/css\";\n"
           "  node.appendChild(document.createTextNode(css));\n"
           "  var heads = document.getElementsByTagName(\"head\");\n"
           "  if (heads.length > 0) {\n"
           "    heads[0].appendChild(node);\n"
           "  } else {\n"
           "    document.documentElement.appendChild(node);\n"
           "  }\n"
           "}\n"
           "})();\n";
}
