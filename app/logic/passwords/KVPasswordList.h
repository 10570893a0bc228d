#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

// The passwords pane's own copy of the saved accounts and the rules it applies to them: which
// accounts a search shows, what a row says, which new account would duplicate one, what an empty
// or unusable form is told. Entries are shared by the full list and the shown one, so a change
// to an entry shows in both.
class KVPasswordList {
public:
    struct Entry {
        std::string url;
        std::string userName;
        std::string password;
    };
    using EntryRef = std::shared_ptr<Entry>;

    // Every account, in the order received, new ones appended.
    const std::vector<EntryRef>& credentialsArray() const { return m_credentials; }
    // The accounts the list shows: all of them, or the last search's result.
    const std::vector<EntryRef>& tableViewArray() const { return m_shown; }

    EntryRef append(Entry entry);
    // Takes the entry out of both lists; false when it is in neither.
    bool remove(const EntryRef& entry);
    // The last entry of all with the same host and user name as `like`.
    EntryRef findSameAccount(const Entry& like) const;
    // Where an entry with the same host and user name as `like` is shown; none when it is not.
    std::optional<std::size_t> shownRowOf(const Entry& like) const;

    // The search box's text: trimmed; empty shows everything, otherwise the accounts whose host or
    // user name contains it, ignoring case.
    void search(const std::string& text);
    void restore();

    // True when another account than `except` has the same absolute URL, or the same host, and
    // the same user name.
    bool alreadyExists(const std::string& url, const std::string& userName, const Entry* except = nullptr) const;

    // The row's texts: the host (its first character for the icon) and the user name, " " for
    // an empty one.
    static std::string rowHost(const std::string& url);
    static std::string rowInitial(const std::string& url);
    static std::string rowUserName(const std::string& userName);
    static std::string host(const std::string& url);

    static std::string trimmed(const std::string& text);
    // "Website, Password cannot be empty" for the empty ones among the labelled values, in their
    // order; empty when none is.
    static std::string emptyValuesText(const std::vector<std::pair<std::string, std::string>>& labelledValues);
    // A typed website as the URL to save: "https://" in front unless it starts with "http"; none
    // when that does not read as an absolute URL with a host.
    static std::optional<std::string> websiteURL(const std::string& typed);

private:
    std::vector<EntryRef> m_credentials;
    std::vector<EntryRef> m_shown;
    bool m_searching = false;
};
