#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

// The allow-list, "whitelist.json" in the settings folder: URL patterns that keep a page inside
// the application (or, in block-list mode, send it out), and the switches that say how they are
// read. Every test reads the fields, so a change counts from the next navigation on; only
// `savePatterns` writes the file. Used on the main thread only.
class KVWhiteListManager {
public:
    static KVWhiteListManager& sharedManager();
    static std::string defaultPath();

    // A list on an explicit file, loaded at once.
    explicit KVWhiteListManager(std::string path);
    // A list with no file, held in memory only (a web process's copy of the application's list):
    // it allows everything until it is given a state.
    KVWhiteListManager();

    KVWhiteListManager(const KVWhiteListManager&) = delete;
    KVWhiteListManager& operator=(const KVWhiteListManager&) = delete;

    void loadPatterns();
    // Writes all four fields, compact, atomically; a failure is logged and the file stays as it was.
    void savePatterns();

    // The whole list as the file holds it, and the same read back the way the file is read, so a
    // copy of the list in another process judges exactly as this one does.
    nlohmann::json stateObject() const;
    void setStateObject(const nlohmann::json& object);

    // A copy, so a caller may change the list while it walks the patterns.
    std::vector<std::string> patterns() const { return m_patternsArray; }
    // Appends unless already present, so the list keeps its first order.
    void addPattern(const std::string& pattern);
    void removePattern(const std::string& pattern);
    void removeAllPatterns() { m_patternsArray.clear(); }

    bool allowAll() const { return m_allowAll; }
    bool allowPatterns() const { return m_allowPatterns; }
    bool allowSubdomains() const { return m_allowSubdomains; }
    void setAllowAll(bool value) { m_allowAll = value; }
    void setAllowPatterns(bool value) { m_allowPatterns = value; }
    void setAllowSubdomains(bool value) { m_allowSubdomains = value; }

    // `url` is a URL's absolute string, searched as it stands (case-sensitive).
    bool isUrlAllow(const std::string& url) const;

    // The last two domain labels of a URL's host, or of a dotted text with a path; none when there
    // are fewer than three labels (or the URL does not parse).
    static std::optional<std::string> mainDomain(const std::string& text);

    const std::string& path() const { return m_path; }

private:
    bool patternMatches(const std::string& pattern, const std::string& url) const;

    const std::string m_path;
    std::vector<std::string> m_patternsArray;
    bool m_allowAll = true;
    bool m_allowPatterns = false;
    bool m_allowSubdomains = false;
};
