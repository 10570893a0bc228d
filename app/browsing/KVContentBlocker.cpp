#include "browsing/KVContentBlocker.h"

#include "browsing/AdsContentBlockRefresh.h"
#include "stores/KVAtomicFile.h"
#include "stores/KVBundle.h"
#include "stores/KVFileManager.h"
#include "stores/KVJsonReader.h"

#include <glib.h>
#include <vector>

namespace {

struct FilterUnref {
    void operator()(WebKitUserContentFilter* filter) const { webkit_user_content_filter_unref(filter); }
};
using Filter = std::unique_ptr<WebKitUserContentFilter, FilterUnref>;

struct ErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
using Error = std::unique_ptr<GError, ErrorFree>;

// A rule list the engine may compile: UTF-8 text nested no deeper than any outside JSON the
// program takes. The engine parses the list itself, so the depth is checked on the text.
std::optional<std::string> readRules(const std::string& path)
{
    auto text = KVAtomicFile::read(path);
    if (!text || !g_utf8_validate(text->data(), static_cast<gssize>(text->size()), nullptr))
        return std::nullopt;
    if (KVJsonReader::nestingDepth(*text) > KVJsonReader::maxDepth) {
        g_warning("%s: the rule list nests deeper than %d levels; not used", path.c_str(), KVJsonReader::maxDepth);
        return std::nullopt;
    }
    return text;
}

// One request to install the list; it holds the manager, so the answer always has one to add to.
struct Install {
    KVGObjectRef<WebKitUserContentManager> manager;
    KVGObjectRef<GCancellable> cancellable;
    KVContentBlocker::Completion completion;

    void complete(WebKitUserContentFilter* filter)
    {
        if (cancellable && g_cancellable_is_cancelled(cancellable.get()))
            return;
        if (filter)
            webkit_user_content_manager_add_filter(manager.get(), filter);
        if (completion)
            completion(filter != nullptr);
    }
};

} // namespace

// Shared with the engine's callbacks, so a blocker that goes away leaves them something valid.
struct KVContentBlocker::State {
    KVGObjectRef<WebKitUserContentFilterStore> store;
    RulesSource rulesSource;
    // Requests that found no list wait for a single compile, however many views start at once.
    std::vector<Install> waitingForCompile;
    bool compiling = false;

    struct Lookup {
        std::shared_ptr<State> state;
        Install install;
    };

    static void lookedUp(GObject* source, GAsyncResult* result, gpointer data);
    static void compile(const std::shared_ptr<State>& state, Install install);
    static void compiled(GObject* source, GAsyncResult* result, gpointer data);
    void completeWaiting(WebKitUserContentFilter* filter);
};

void KVContentBlocker::State::lookedUp(GObject* source, GAsyncResult* result, gpointer data)
{
    std::unique_ptr<Lookup> lookup(static_cast<Lookup*>(data));
    GError* rawError = nullptr;
    Filter filter(webkit_user_content_filter_store_load_finish(WEBKIT_USER_CONTENT_FILTER_STORE(source), result, &rawError));
    Error error(rawError);
    if (error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED))
        return;
    if (filter) {
        lookup->install.complete(filter.get());
        return;
    }
    // Not found, or a stored list this engine cannot read: either way it is compiled anew.
    compile(lookup->state, std::move(lookup->install));
}

void KVContentBlocker::State::compile(const std::shared_ptr<State>& state, Install install)
{
    state->waitingForCompile.push_back(std::move(install));
    if (state->compiling)
        return;

    std::optional<std::string> rules = state->rulesSource ? state->rulesSource() : std::nullopt;
    if (!rules) {
        g_warning("error:%s", "no content-blocking rules to compile");
        state->completeWaiting(nullptr);
        return;
    }

    state->compiling = true;
    std::unique_ptr<GBytes, decltype(&g_bytes_unref)> text(g_bytes_new(rules->data(), rules->size()), g_bytes_unref);
    // Not cancellable: the compiled list serves every later view and launch, whoever asked first.
    webkit_user_content_filter_store_save(state->store.get(), contentBlockingRulesIdentifier, text.get(), nullptr, compiled,
                                          new std::shared_ptr<State>(state));
}

void KVContentBlocker::State::compiled(GObject* source, GAsyncResult* result, gpointer data)
{
    std::unique_ptr<std::shared_ptr<State>> state(static_cast<std::shared_ptr<State>*>(data));
    GError* rawError = nullptr;
    Filter filter(webkit_user_content_filter_store_save_finish(WEBKIT_USER_CONTENT_FILTER_STORE(source), result, &rawError));
    Error error(rawError);
    if (error)
        g_warning("error:%s", error->message);
    (*state)->compiling = false;
    (*state)->completeWaiting(filter.get());
}

void KVContentBlocker::State::completeWaiting(WebKitUserContentFilter* filter)
{
    // Taken out first: a completion may well ask for the list again.
    std::vector<Install> waiting = std::move(waitingForCompile);
    waitingForCompile.clear();
    for (auto& install : waiting)
        install.complete(filter);
}

KVContentBlocker& KVContentBlocker::sharedBlocker()
{
    static KVContentBlocker* blocker = new KVContentBlocker(defaultStorePath());
    return *blocker;
}

std::string KVContentBlocker::defaultStorePath()
{
    return KVFileManager::getSettingsPath() + "ContentRuleLists";
}

KVContentBlocker::KVContentBlocker(const std::string& storePath, RulesSource rulesSource)
    : m_state(std::make_shared<State>())
{
    std::string error;
    if (!KVFileManager::createFolder(storePath, &error))
        g_warning("error:%s", error.c_str());
    m_state->store = KVGObjectRef<WebKitUserContentFilterStore>::adopt(webkit_user_content_filter_store_new(storePath.c_str()));
    m_state->rulesSource = std::move(rulesSource);
}

std::optional<std::string> KVContentBlocker::rulesString()
{
    // A list never downloaded reads as none.
    if (auto downloaded = readRules(AdsContentBlockRefresh::destinationUrl()))
        return downloaded;
    return readRules(KVBundle::mainBundle().resourcePath() + "/rules.json");
}

void KVContentBlocker::addContentBlocker(WebKitUserContentManager* manager, GCancellable* cancellable, Completion completion)
{
    auto lookup = std::make_unique<State::Lookup>();
    lookup->state = m_state;
    lookup->install.manager = KVGObjectRef<WebKitUserContentManager>::retain(manager);
    lookup->install.cancellable = KVGObjectRef<GCancellable>::retain(cancellable);
    lookup->install.completion = std::move(completion);
    webkit_user_content_filter_store_load(m_state->store.get(), contentBlockingRulesIdentifier, cancellable, State::lookedUp,
                                          lookup.release());
}

void KVContentBlocker::removeContentBlocker(WebKitUserContentManager* manager)
{
    if (manager)
        webkit_user_content_manager_remove_filter_by_id(manager, contentBlockingRulesIdentifier);
}

WebKitUserContentFilterStore* KVContentBlocker::store() const
{
    return m_state->store.get();
}
