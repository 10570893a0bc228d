/*
 * Keeps two lists of shared entries, the full one and the shown one, and answers the questions the
 * pane asks about them. A search rebuilds the shown list from the full one, and restoring copies
 * the full list back. Accounts are matched by host and user name, while removal goes by the entry
 * object itself. The static helpers hold no state and turn addresses and typed text into what a
 * row, a message or a saved URL needs.
 */
#include "logic/passwords/KVPasswordList.h"

#include "logic/browsing/KVURLParts.h"

#include <algorithm>
#include <glib.h>

namespace {

std::string lowered(const std::string& text)
{
    // Lowers by Unicode rules, so names with accents or in other scripts match too, not ASCII ones
    // alone.
    gchar* folded = g_utf8_strdown(text.c_str(), static_cast<gssize>(text.size()));
    std::string result(folded ? folded : "");
    g_free(folded);
    return result;
}

// The host as people read it: an international name in its own letters rather than its
// encoded ASCII form.
std::string readableHost(const std::string& url)
{
    std::string name = KVPasswordList::host(url);
    // The conversion gives null for a name it cannot decode; the encoded form is then kept.
    gchar* unicode = name.empty() ? nullptr : g_hostname_to_unicode(name.c_str());
    std::string readable = unicode ? unicode : name;
    g_free(unicode);
    return readable;
}

// Letters, digits, dots, hyphens and underscores, or an IP address: what a site's name can be.
bool plausibleHost(const std::string& name)
{
    if (name.empty())
        return false;
    // An IPv6 address contains colons, which the character test below would refuse, so addresses
    // are recognised first.
    if (g_hostname_is_ip_address(name.c_str()))
        return true;
    return std::all_of(name.begin(), name.end(), [](char c) { return g_ascii_isalnum(c) || c == '.' || c == '-' || c == '_'; });
}

bool sameAccount(const KVPasswordList::Entry& a, const KVPasswordList::Entry& b)
{
    return KVPasswordList::host(a.url) == KVPasswordList::host(b.url) && a.userName == b.userName;
}

} // namespace

KVPasswordList::EntryRef KVPasswordList::append(Entry entry)
{
    auto ref = std::make_shared<Entry>(std::move(entry));
    m_credentials.push_back(ref);
    // During a search the new entry joins only the full list; the next search or restore() brings
    // it into view.
    if (!m_searching)
        m_shown.push_back(ref);
    return ref;
}

bool KVPasswordList::remove(const EntryRef& entry)
{
    // The pointers are compared, not the texts, so an equal entry held elsewhere is not found.
    auto all = std::find(m_credentials.begin(), m_credentials.end(), entry);
    auto shown = std::find(m_shown.begin(), m_shown.end(), entry);
    // This is settled before the erasing, which invalidates the iterators it compares.
    bool found = all != m_credentials.end() || shown != m_shown.end();
    if (all != m_credentials.end())
        m_credentials.erase(all);
    if (shown != m_shown.end())
        m_shown.erase(shown);
    return found;
}

KVPasswordList::EntryRef KVPasswordList::findSameAccount(const Entry& like) const
{
    // Walking backwards makes the entry appended last win when several match.
    for (auto it = m_credentials.rbegin(); it != m_credentials.rend(); ++it) {
        if (sameAccount(**it, like))
            return *it;
    }
    return nullptr;
}

std::optional<std::size_t> KVPasswordList::shownRowOf(const Entry& like) const
{
    // Rows are walked from the top, so the first match wins here, unlike in findSameAccount.
    for (std::size_t row = 0; row < m_shown.size(); ++row) {
        if (sameAccount(*m_shown[row], like))
            return row;
    }
    return std::nullopt;
}

void KVPasswordList::search(const std::string& text)
{
    std::string query = lowered(trimmed(text));
    // A box holding only blanks counts as empty and ends the search.
    if (query.empty()) {
        restore();
        return;
    }
    m_searching = true;
    m_shown.clear();
    for (const auto& entry : m_credentials) {
        // Hosts are matched in their readable form, so an international name is found by typing
        // its own letters.
        if (lowered(readableHost(entry->url)).find(query) != std::string::npos || lowered(entry->userName).find(query) != std::string::npos)
            m_shown.push_back(entry);
    }
}

void KVPasswordList::restore()
{
    m_searching = false;
    m_shown = m_credentials;
}

bool KVPasswordList::alreadyExists(const std::string& url, const std::string& userName, const Entry* except) const
{
    const std::string newHost = host(url);
    for (const auto& entry : m_credentials) {
        // An entry being edited is passed as `except`, so it does not count as its own duplicate.
        // User names must match exactly, case included.
        if (entry.get() == except || entry->userName != userName)
            continue;
        if (entry->url == url || host(entry->url) == newHost)
            return true;
    }
    return false;
}

std::string KVPasswordList::host(const std::string& url)
{
    return KVURLParts::host(url).value_or("");
}

std::string KVPasswordList::rowHost(const std::string& url)
{
    std::string name = readableHost(url);
    return name.empty() ? " " : name;
}

std::string KVPasswordList::rowInitial(const std::string& url)
{
    std::string name = readableHost(url);
    if (name.empty())
        return " ";
    // One character, which in UTF-8 may be several bytes.
    const char* next = g_utf8_find_next_char(name.c_str(), nullptr);
    // Stepping to the next character is meaningful only in valid UTF-8; otherwise the first byte
    // is used.
    if (!g_utf8_validate(name.c_str(), static_cast<gssize>(name.size()), nullptr) || !next)
        return name.substr(0, 1);
    return name.substr(0, static_cast<std::size_t>(next - name.c_str()));
}

std::string KVPasswordList::rowUserName(const std::string& userName)
{
    return userName.empty() ? " " : userName;
}

std::string KVPasswordList::trimmed(const std::string& text)
{
    static constexpr char blanks[] = " \t\n\r\v\f";
    auto first = text.find_first_not_of(blanks);
    if (first == std::string::npos)
        return "";
    auto last = text.find_last_not_of(blanks);
    // For " ab " the first non-blank is at 1 and the last at 2, so 2 - 1 + 1 = 2 characters are
    // kept.
    return text.substr(first, last - first + 1);
}

std::string KVPasswordList::emptyValuesText(const std::vector<std::pair<std::string, std::string>>& labelledValues)
{
    std::string names;
    for (const auto& [label, value] : labelledValues) {
        if (!value.empty())
            continue;
        // The separator goes in only after a first name, so a single empty value reads "Website
        // cannot be empty".
        if (!names.empty())
            names += ", ";
        names += label;
    }
    return names.empty() ? "" : names + " cannot be empty";
}

std::optional<std::string> KVPasswordList::websiteURL(const std::string& typed)
{
    std::string url = typed.rfind("http", 0) == 0 ? typed : "https://" + typed;
    auto name = KVURLParts::host(url);
    // Blanks are looked for in the whole URL, since the host test says nothing about the path.
    if (!name || !plausibleHost(*name) || url.find_first_of(" \t\n\r") != std::string::npos)
        return std::nullopt;
    return url;
}
