/*
 * Sets up the WebKit context and website data that the application's views share, and answers for
 * them on user agents, cookies, caches and page painting. sharedManager builds the instance on
 * first use and prepares its web processes before handing it out. The constructor makes the
 * folders, then the data manager over them, then the context over the data manager. The cookie
 * policy is held twice, in the engine's cookie manager and in an atomic member, so that
 * cookieHeaderForUrl can read it from another thread.
 */
#include "engine/browsing/KVWebManager.h"

#include "engine/browsing/KVContentBlocker.h"
#include "engine/browsing/KVNavigationPolicy.h"
#include "logic/browsing/KVUserAgents.h"
#include "logic/browsing/KVWhiteListManager.h"
#include "logic/stores/KVBundle.h"
#include "logic/stores/KVFileManager.h"

#include <cstdlib>
#include <filesystem>
#include <glibmm/main.h>
#include <libsoup/soup.h>
#include <unistd.h>

KVPagePainting::Mode KVWebManager::pagePaintingOfThisMachine(const std::string& graphicsDevicesFolder)
{
    // A node counts only if this program may use it: Mesa falls back to emulating OpenGL when it
    // cannot open the device, as it does when there is none.
    std::vector<std::string> usable;
    // With an error code passed in, a folder that is missing or cannot be listed does not throw:
    // the loop runs zero times and modeFor gets an empty list.
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(graphicsDevicesFolder, error))
        if (::access(entry.path().c_str(), R_OK | W_OK) == 0)
            usable.push_back(entry.path().filename().string());
    // Only variables that are set go in, so modeFor can tell an unset one from one set to an empty
    // text.
    std::map<std::string, std::string> environment;
    for (const char* name : { "LIBGL_ALWAYS_SOFTWARE", "GALLIUM_DRIVER" })
        if (const char* value = std::getenv(name))
            environment[name] = value;
    return KVPagePainting::modeFor(usable, environment);
}

KVWebManager& KVWebManager::sharedManager()
{
    // Kept until the process ends: the engine must not be torn down after the toolkit has gone.
    static KVWebManager* manager = [] {
        auto* created = new KVWebManager(KVFileManager::getSettingsPath() + "WebsiteData",
                                         KVFileManager::cachesPathForBundleIdentifier(KVBundle::mainBundle().bundleIdentifier()));
        KVNavigationPolicy::prepareWebProcesses(created->webContext(), KVWhiteListManager::sharedManager(),
                                                KVBundle::mainBundle().webExtensionsPath());
        // Web processes read the ad-blocking list's element-hiding tables themselves.
        std::string pageHiding = KVContentBlocker::pageHidingFolder(KVContentBlocker::defaultStorePath());
        // The folder must exist before the first web process starts, because WebKit silently
        // leaves a missing path out of the sandbox. A failure is logged and start-up goes on.
        if (auto made = KVFileManager::createFolder(pageHiding); !made)
            g_warning("error:%s", made.error().description.c_str());
        // TRUE makes the folder read-only for web processes. WebKit treats adding a path after a
        // web process has started as a fatal error, so this stays ahead of the return that first
        // hands the context out.
        webkit_web_context_add_path_to_sandbox(created->webContext(), pageHiding.c_str(), TRUE);
        return created;
    }();
    return *manager;
}

// m_userAgents is built from m_webkitVersion, so the class must go on declaring the version first:
// members are initialised in declaration order, whatever the order of this list.
KVWebManager::KVWebManager(const std::string& websiteDataPath, const std::string& cachePath, const std::string& graphicsDevicesFolder)
    : m_webkitVersion(getWebkitVerion())
    , m_userAgents(KVUserAgents::generateUserAgents(m_webkitVersion))
    , m_pagePainting(pagePaintingOfThisMachine(graphicsDevicesFolder))
{
    for (const auto& folder : { websiteDataPath, cachePath }) {
        if (auto created = KVFileManager::createFolder(folder); !created)
            g_warning("error:%s", created.error().description.c_str());
    }
    m_dataManager = KVGObjectRef<WebKitWebsiteDataManager>::adopt(webkit_website_data_manager_new(
        "base-data-directory", websiteDataPath.c_str(), "base-cache-directory", cachePath.c_str(), nullptr));
    m_context = KVGObjectRef<WebKitWebContext>::adopt(webkit_web_context_new_with_website_data_manager(m_dataManager.get()));
    // Setting the directory is also what switches WebKit's favicon database on.
    webkit_web_context_set_favicon_database_directory(m_context.get(), (websiteDataPath + "/icondatabase").c_str());
}

void KVWebManager::applyPagePainting(WebKitSettings* settings) const
{
    if (m_pagePainting == KVPagePainting::Mode::withoutCompositing)
        webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
}

// Reads the version from the agent text of a throwaway settings object. It needs no view and no
// instance, which is why the constructor can call it while the members are still being
// initialised.
std::string KVWebManager::getWebkitVerion()
{
    KVGObjectRef<WebKitSettings> settings = KVGObjectRef<WebKitSettings>::adopt(webkit_settings_new());
    const char* agent = webkit_settings_get_user_agent(settings.get());
    if (auto version = KVUserAgents::webkitVersionFromUserAgent(agent ? agent : ""))
        return *version;
    // Reached when the agent text yields no version: the library's own release number stands in,
    // so 2, 44 and 1 give "2.44.1".
    return std::to_string(webkit_get_major_version()) + "." + std::to_string(webkit_get_minor_version()) + "."
        + std::to_string(webkit_get_micro_version());
}

std::string KVWebManager::userAgentNamed(const std::string& name) const
{
    auto found = m_userAgents.find(name);
    return found == m_userAgents.end() ? std::string() : found->second;
}

void KVWebManager::clearCache()
{
    auto types = static_cast<WebKitWebsiteDataTypes>(WEBKIT_WEBSITE_DATA_MEMORY_CACHE | WEBKIT_WEBSITE_DATA_DISK_CACHE);
    // A timespan of 0 clears entries of any age. The call returns before the work is done, and a
    // failure shows only in the log.
    webkit_website_data_manager_clear(m_dataManager.get(), types, 0, nullptr,
        [](GObject* manager, GAsyncResult* result, gpointer) {
            KVGError error;
            if (!webkit_website_data_manager_clear_finish(WEBKIT_WEBSITE_DATA_MANAGER(manager), result, error.out()))
                g_warning("%s", error->message);
        },
        nullptr);
}

void KVWebManager::setCookiesAllow(KVSettingsManager::CookiePolicy policy)
{
    m_cookiePolicy = policy;
    // This value stands if the policy holds a number that no case names.
    WebKitCookieAcceptPolicy acceptPolicy = WEBKIT_COOKIE_POLICY_ACCEPT_ALWAYS;
    switch (policy) {
    case KVSettingsManager::CookiePolicy::acceptAll:
        acceptPolicy = WEBKIT_COOKIE_POLICY_ACCEPT_ALWAYS;
        break;
    case KVSettingsManager::CookiePolicy::acceptNone:
        acceptPolicy = WEBKIT_COOKIE_POLICY_ACCEPT_NEVER;
        break;
    case KVSettingsManager::CookiePolicy::acceptMainDocumentDomain:
        acceptPolicy = WEBKIT_COOKIE_POLICY_ACCEPT_NO_THIRD_PARTY;
        break;
    }
    webkit_cookie_manager_set_accept_policy(webkit_website_data_manager_get_cookie_manager(m_dataManager.get()), acceptPolicy);
}

void KVWebManager::cookieHeaderForUrl(const std::string& url, std::function<void(std::string cookieHeader)> answer) const
{
    // The engine's objects live on the main thread: the question is carried there.
    auto manager = KVGObjectRef<WebKitCookieManager>::retain(webkit_website_data_manager_get_cookie_manager(m_dataManager.get()));
    // Read once, on the caller's thread: a policy change after this point does not alter a
    // question already under way.
    bool acceptNone = m_cookiePolicy == KVSettingsManager::CookiePolicy::acceptNone;
    // On the thread that owns the main context the function runs at once, so under acceptNone the
    // answer comes before this method returns. From another thread, while the main loop runs, it
    // is queued there.
    Glib::MainContext::get_default()->invoke([manager = std::make_shared<KVGObjectRef<WebKitCookieManager>>(std::move(manager)), url,
                                              acceptNone, answer = std::move(answer)]() mutable {
        if (acceptNone) {
            answer({});
            return false;
        }
        // The C callback carries a single pointer, so the answer moves to the heap; the callback's
        // unique_ptr takes it back and frees it on each path out.
        auto* pending = new std::function<void(std::string)>(std::move(answer));
        webkit_cookie_manager_get_cookies(
            manager->get(), url.c_str(), nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                std::unique_ptr<std::function<void(std::string)>> answer(static_cast<std::function<void(std::string)>*>(data));
                KVGError error;
                GList* cookies = webkit_cookie_manager_get_cookies_finish(WEBKIT_COOKIE_MANAGER(source), result, error.out());
                if (error) {
                    g_warning("the engine's cookies for a download could not be read: %s", error->message);
                    (*answer)({});
                    return;
                }
                // libsoup wants a singly linked list where the engine gives a doubly linked one.
                // Prepending turns a, b, c into c, b, a, and the reversal restores the order
                // without walking the list for each append.
                GSList* list = nullptr;
                for (GList* cookie = cookies; cookie; cookie = cookie->next)
                    list = g_slist_prepend(list, cookie->data);
                list = g_slist_reverse(list);
                KVGChars header(list ? soup_cookies_to_cookie_header(list) : nullptr);
                // Both lists point at the same cookies: only the nodes are freed here, and the
                // cookies themselves once, with the engine's list, after the header text has been
                // made.
                g_slist_free(list);
                g_list_free_full(cookies, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
                (*answer)(header ? header.get() : "");
            },
            pending);
        // Returning false keeps the function from being called again, when `answer` would already
        // have been moved from.
        return false;
    });
}
