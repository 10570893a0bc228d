/*
 * Builds the about pane's wording in two steps: standard() fills a complete set of texts from
 * constants and the version string, and withEnterpriseTexts() lays the values of a parsed
 * dictionary over such a set. The long text is a list of runs kept in reading order, and
 * plainText() joins that same list, dropping styles and links. No state is held between calls.
 */
#include "logic/preferences/KVAboutTexts.h"

namespace {

struct Package {
    const char* name;
    const char* notice;
    const char* link;
};

// What the application is built with, as the build links it.
const Package packages[] = {
    { "GTK", "GNU Lesser General Public License 2.1 or later", "https://www.gtk.org/" },
    { "gtkmm and glibmm", "GNU Lesser General Public License 2.1 or later", "https://gtkmm.org/" },
    { "WebKitGTK", "GNU Lesser General Public License 2 and BSD licences", "https://webkitgtk.org/" },
    { "libsoup", "GNU Lesser General Public License 2 or later", "https://libsoup.org/" },
    { "GLib", "GNU Lesser General Public License 2.1 or later", "https://docs.gtk.org/glib/" },
    { "libplist", "GNU Lesser General Public License 2.1 or later", "https://libimobiledevice.org/" },
    { "JSON for Modern C++ (nlohmann-json)", "MIT License", "https://github.com/nlohmann/json" },
    { "OpenSSL", "Apache License 2.0", "https://www.openssl.org/" },
    { "keybinder", "MIT License", "https://github.com/kupferlauncher/keybinder" },
    { "GtkSourceView", "GNU Lesser General Public License 2.1 or later", "https://wiki.gnome.org/Projects/GtkSourceView" },
};

} // namespace

KVAboutTexts KVAboutTexts::standard(const std::string& shortVersion)
{
    KVAboutTexts texts;
    texts.paneTitle = productName;
    texts.title = productName;
    texts.detail = std::string(productName) + " Browser " + shortVersion;
    texts.copyright = "Copyright © 2026 Drevik. All rights reserved.";

    // Runs are shown and joined with nothing between them, so each text carries its own spaces and
    // line breaks.
    auto add = [&texts](std::string text, bool bold = false, std::string link = {}) { texts.text.push_back({ std::move(text), bold, std::move(link) }); };
    add("Rights\n", true);
    add("Tarvo is made by Drevik. You may use it and give away unchanged copies of it; "
        "the packages below keep their own licences, which their links lead to.\n\n");
    add("Built with\n", true);
    // Each package gives two runs, a bold linked name and a plain notice that ends the line, as in
    // "libsoup — GNU Lesser General Public License 2 or later".
    for (const Package& package : packages) {
        add(package.name, true, package.link);
        add(std::string(" — ") + package.notice + "\n");
    }
    add("\nIcons\n", true);
    add("The icons are the desktop's themed icons, from the Adwaita icon theme by the GNOME Project "
        "(Creative Commons Attribution-ShareAlike 3.0): ");
    add("gitlab.gnome.org/GNOME/adwaita-icon-theme", false, "https://gitlab.gnome.org/GNOME/adwaita-icon-theme");
    add("\n\n");
    add("Pages are shown by the WebKitGTK web engine.", true);
    return texts;
}

KVAboutTexts KVAboutTexts::withEnterpriseTexts(KVAboutTexts texts, const nlohmann::json& file)
{
    // contains() must come before file[key], since indexing a const json with a missing key is
    // undefined, and get() throws for a value that is not a string.
    auto text = [&file](const char* key) -> std::optional<std::string> {
        if (!file.is_object() || !file.contains(key) || !file[key].is_string())
            return std::nullopt;
        return file[key].get<std::string>();
    };
    if (auto value = text("appTitle"))
        texts.paneTitle = *value;
    if (auto value = text("aboutTitle"))
        texts.title = *value;
    // One plain run replaces the whole list, so the standard headings, notices and links go with
    // it. An empty string still counts as a value.
    if (auto value = text("aboutText"))
        texts.text = { Run { *value, false, {} } };
    if (auto value = text("browserDetailText"))
        texts.detail = *value;
    if (auto value = text("copyrightText"))
        texts.copyright = *value;
    return texts;
}

std::string KVAboutTexts::plainText() const
{
    std::string joined;
    for (const Run& run : text)
        joined += run.text;
    return joined;
}
