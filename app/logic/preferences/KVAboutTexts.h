#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

// What the about pane says: its title, the name and version lines, the legal line, and a longer
// text of regular and bold runs, some of them links. Written here once, so that any window can
// show it; an enterprise build replaces it by the texts its bundle carries.
struct KVAboutTexts {
    static constexpr const char* enterpriseFileName = "AboutApp.plist";
    static constexpr const char* productName = "Tarvo";

    struct Run {
        std::string text;
        bool bold = false;
        // Where the run leads when clicked; "" for plain text.
        std::string link;
        bool operator==(const Run&) const = default;
    };

    // The pane's name in the switcher.
    std::string paneTitle;
    // The large name at the top.
    std::string title;
    // "Tarvo Browser 1.2.3".
    std::string detail;
    std::string copyright;
    std::vector<Run> text;

    // The texts of every build but an enterprise one, for this short version string.
    static KVAboutTexts standard(const std::string& shortVersion);

    // `texts` with what the enterprise file (a dictionary) gives: "appTitle" the pane's title,
    // "aboutTitle" the title, "aboutText" the whole long text, "browserDetailText" the detail line,
    // "copyrightText" the legal line. A key that is missing or not text keeps what was there, so a
    // file that names only a few of them still leaves a complete pane.
    static KVAboutTexts withEnterpriseTexts(KVAboutTexts texts, const nlohmann::json& file);

    // The long text as one string, runs joined, for whoever shows it without styles.
    std::string plainText() const;
};
