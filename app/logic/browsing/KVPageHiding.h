#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

// Element hiding meant for every page (a rule whose trigger is "url-filter": ".*" and nothing
// else) runs to thousands of selectors in a published list. The engine gathers them into one style
// sheet that every document takes whole, and building its rules costs a page more than loading
// its own images. A selector whose subject names an id or a class can only match where the page
// holds that id or class, so those are taken out of the list the engine compiles and applied page
// by page instead: the web process looks up the ids and classes each document holds in a table
// and hides with just the selectors they call for. Hiding for the pages of named sites ("url-filter"
// ".*" and "if-domain" only) goes into the table too, by site: the engine would weigh every such
// rule for every request of every page, where the web process looks up the page's own site once.
//
// One marker rule takes their place in the list, at the first one's place. The engine's page-wide
// hiding, marker included, is dropped where an exception rule of the list exempts the page, so the
// web process reads the marker on each document and hides nothing where it is not in force.
class KVPageHiding {
public:
    // `head` is never drawn, so hiding its ::after changes nothing a user sees.
    static constexpr const char* markerSelector = "head::after";

    struct Split {
        // The list for the engine: the rules left, and the marker when any was taken.
        std::string engineRules;
        // One "key<TAB>selector" line per selector taken, the key being "#id" or ".class" in lower
        // case, or "@site" as the list names the site.
        std::string table;
        size_t taken = 0;
    };

    // None when `rules` is not a JSON list of rule objects; the engine then judges the text as it is.
    static std::optional<Split> split(std::string_view rules);

    // The key a selector can be found by: its subject's id, else its first class, in lower case
    // (a page in quirks mode matches both without regard to case). None when the subject names
    // neither, or names them in a form this does not read (escapes).
    static std::optional<std::string> keyOf(std::string_view selector);
    // The selectors of a comma-separated list, split where the comma is not inside brackets,
    // parentheses or quotes.
    static std::vector<std::string_view> selectorList(std::string_view selectors);

    // The keys of the sites a page of `host` belongs to: the host itself, and the host and every
    // domain above it as "*" sites, one per line.
    static std::string siteTokens(std::string_view host);

    KVPageHiding() = default;
    // Reads a table `split` wrote; lines of another shape are skipped.
    explicit KVPageHiding(std::string_view table);

    // The selectors the tokens call for ("#id" and ".class", one per line, as the page holds them),
    // one per line; empty when none.
    std::string selectorsFor(std::string_view tokens) const;
    size_t size() const { return m_count; }

    // One document's lookups: each id and class it holds is looked up once, however often it
    // appears, so the page's script hands over what it finds as it stands.
    class Document {
    public:
        explicit Document(std::shared_ptr<const KVPageHiding> table);
        // The selectors newly called for by `ids` (one per line) and `classes` (class attributes as
        // the page holds them, one per line), one per line; empty when none.
        std::string selectorsFor(std::string_view ids, std::string_view classes);

    private:
        std::shared_ptr<const KVPageHiding> m_table;
        std::unordered_set<std::string> m_seen;
    };

private:
    std::unordered_map<std::string, std::vector<std::string>> m_selectors;
    size_t m_count = 0;
};
