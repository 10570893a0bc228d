/*
 * Reads the browsing settings from the user defaults; both host lookups go through one helper that
 * puts a built-in name in place of an unusable value.
 */
#include "logic/browsing/KVBrowsingDefaults.h"

#include "logic/stores/KVUserDefaults.h"

#include <glib.h>

namespace {

std::string hostOrDefault(const KVUserDefaults& defaults, const char* key, const char* fallback)
{
    if (auto stored = defaults.objectForKey(key)) {
        if (stored->is_string() && !stored->get_ref<const std::string&>().empty())
            return stored->get<std::string>();
        // Reached only when something is stored that is not text or is empty; a missing key takes
        // the fallback without a warning.
        g_warning("\"%s\" in the user defaults is not a host name; using %s", key, fallback);
    }
    return fallback;
}

} // namespace

std::string KVBrowsingDefaults::searchEngineHost(const KVUserDefaults& defaults)
{
    return hostOrDefault(defaults, searchEngineHostKey, defaultSearchEngineHost);
}

std::string KVBrowsingDefaults::webmailHost(const KVUserDefaults& defaults)
{
    return hostOrDefault(defaults, webmailHostKey, defaultWebmailHost);
}

bool KVBrowsingDefaults::developerExtras(const KVUserDefaults& defaults)
{
    return defaults.boolForKeyDefaultValue(developerExtrasKey, false);
}
