#include "engine/browsing/KVContentBlocker.h"

#include "engine/browsing/AdsContentBlockRefresh.h"
#include "logic/base/KVGWeakRef.h"
#include "logic/browsing/KVPageHiding.h"
#include "logic/browsing/KVWebProcessMessages.h"
#include "logic/stores/KVAtomicFile.h"
#include "logic/stores/KVBundle.h"
#include "logic/stores/KVFileManager.h"
#include "logic/stores/KVJsonReader.h"

#include <algorithm>
#include <filesystem>
#include <glib.h>
#include <thread>
#include <utility>
#include <vector>

namespace {

using Filter = KVOwned<WebKitUserContentFilter, webkit_user_content_filter_unref>;

Filter retained(WebKitUserContentFilter* filter)
{
    return Filter(filter ? webkit_user_content_filter_ref(filter) : nullptr);
}

// The engine's bytes over `text` itself: a downloaded list runs to megabytes, and is compiled
// twice (update, then the fixed identifier) from the one buffer.
KVGBytes bytesTaking(std::string text)
{
    auto* owned = new std::string(std::move(text));
    return KVGBytes(g_bytes_new_with_free_func(owned->data(), owned->size(), [](gpointer data) { delete static_cast<std::string*>(data); }, owned));
}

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
    return std::move(text).optional();
}

std::string digestOf(const std::string& text)
{
    KVGChars digest(g_compute_checksum_for_data(G_CHECKSUM_SHA256, reinterpret_cast<const guchar*>(text.data()), text.size()));
    return digest.get();
}

void removeBothLists(WebKitWebView* view)
{
    WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(view);
    webkit_user_content_manager_remove_filter_by_id(manager, KVContentBlocker::contentBlockingRulesIdentifier);
    webkit_user_content_manager_remove_filter_by_id(manager, KVContentBlocker::updatingRulesIdentifier);
}

// Sent before the view's next load, so its next document already hides with the list's table.
void tellPage(WebKitWebView* view, const std::string& table)
{
    webkit_web_view_send_message_to_page(view, webkit_user_message_new(KVWebProcessMessages::pageHidingTable, g_variant_new_string(table.c_str())),
                                         nullptr, nullptr, nullptr);
}

void install(WebKitWebView* view, WebKitUserContentFilter* filter, const std::string& table)
{
    // A view asking twice (blocking turned off and on) holds one list, not two.
    removeBothLists(view);
    webkit_user_content_manager_add_filter(webkit_web_view_get_user_content_manager(view), filter);
    tellPage(view, table);
}

// One request to install the list; it holds the view, so the answer always has one to add to.
struct Install {
    KVGObjectRef<WebKitWebView> view;
    KVGObjectRef<GCancellable> cancellable;
    KVContentBlocker::Completion completion;

    void complete(WebKitUserContentFilter* filter, const std::string& table)
    {
        if (cancellable && g_cancellable_is_cancelled(cancellable.get()))
            return;
        if (filter)
            install(view.get(), filter, table);
        if (completion)
            completion(filter != nullptr);
    }
};

} // namespace

// Shared with the engine's callbacks, so a blocker that goes away leaves them something valid.
struct KVContentBlocker::State {
    KVGObjectRef<WebKitUserContentFilterStore> store;
    std::string storePath;
    RulesSource fallbackSource;
    RulesSource downloadedSource;
    UpdateHandler updateHandler;

    // The list every view of this launch gets once the first lookup or compile has answered, and
    // the element-hiding table that goes with it.
    Filter current;
    std::string currentTable;
    bool answered = false;
    // Requests that found no list wait for a single compile, however many views start at once.
    std::vector<Install> waitingForCompile;
    bool compiling = false;
    // The views that asked for the list and have not taken it out since: a newer list goes to
    // them. Weak, so a closed view is not kept alive by ad blocking.
    std::vector<std::unique_ptr<KVGWeakRef<WebKitWebView>>> holders;
    bool updating = false;
    bool checkAgain = false;
    // A copy the engine refused is not compiled again in this launch.
    std::string refusedDigest;

    struct Lookup {
        std::shared_ptr<State> state;
        Install install;
    };
    struct Update {
        std::shared_ptr<State> state;
        KVGBytes rules;
        std::string digest;
        // The element-hiding table taken out of the copy; empty when nothing was.
        std::string table;
    };

    static void lookedUp(GObject* source, GAsyncResult* result, gpointer data);
    static void compile(const std::shared_ptr<State>& state, Install install);
    static void compiled(GObject* source, GAsyncResult* result, gpointer data);
    static void firstAnswer(const std::shared_ptr<State>& state, WebKitUserContentFilter* filter, std::string table);
    static void checkDownloadedCopy(const std::shared_ptr<State>& state);
    static void compileUpdate(std::unique_ptr<Update> update, std::string rules);
    static void updateCompiled(GObject* source, GAsyncResult* result, gpointer data);
    static void storedUnderFixedIdentifier(GObject* source, GAsyncResult* result, gpointer data);
    static void updateListRemoved(GObject* source, GAsyncResult* result, gpointer data);
    static void updateEnded(std::unique_ptr<Update> update, bool compiled);

    void completeWaiting(WebKitUserContentFilter* filter);
    void hold(WebKitWebView* view);
    void release(WebKitWebView* view);
    void swapIntoHolders(WebKitUserContentFilter* filter);
    std::string digestPath() const { return storePath + ".source-sha256"; }
    std::string storedDigest() const { return KVAtomicFile::read(digestPath()).value_or(""); }
    void keepDigest(const std::string& digest) const;
    std::string tablePath(const std::string& digest) const { return pageHidingFolder(storePath) + "/" + digest; }
    // The table of the stored list, when it was compiled from a copy whose hiding was taken out.
    std::optional<std::string> storedTable() const;
    void removeTablesBut(const std::string& kept) const;
};

void KVContentBlocker::State::lookedUp(GObject* source, GAsyncResult* result, gpointer data)
{
    std::unique_ptr<Lookup> lookup(static_cast<Lookup*>(data));
    KVGError error;
    Filter filter(webkit_user_content_filter_store_load_finish(WEBKIT_USER_CONTENT_FILTER_STORE(source), result, error.out()));
    if (error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED))
        return;
    if (filter) {
        firstAnswer(lookup->state, filter.get(), lookup->state->storedTable().value_or(""));
        // The launch's list, should a newer one have been swapped in meanwhile: list and table agree.
        lookup->install.complete(lookup->state->current.get(), lookup->state->currentTable);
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

    // Only the application's own small list is compiled while a first page waits; the downloaded
    // copy follows in the background.
    std::optional<std::string> rules = state->fallbackSource ? state->fallbackSource() : std::nullopt;
    if (!rules) {
        g_warning("error:%s", "no content-blocking rules to compile");
        firstAnswer(state, nullptr, {});
        state->completeWaiting(nullptr);
        return;
    }

    state->compiling = true;
    std::string digest = digestOf(*rules);
    auto* pending = new Update { state, bytesTaking(std::move(*rules)), std::move(digest), {} };
    // Not cancellable: the compiled list serves every later view and launch, whoever asked first.
    webkit_user_content_filter_store_save(state->store.get(), contentBlockingRulesIdentifier, pending->rules.get(), nullptr, compiled,
                                          pending);
}

void KVContentBlocker::State::compiled(GObject* source, GAsyncResult* result, gpointer data)
{
    std::unique_ptr<Update> compile(static_cast<Update*>(data));
    KVGError error;
    Filter filter(webkit_user_content_filter_store_save_finish(WEBKIT_USER_CONTENT_FILTER_STORE(source), result, error.out()));
    if (error)
        g_warning("error:%s", error->message);
    else
        compile->state->keepDigest(compile->digest);
    compile->state->compiling = false;
    firstAnswer(compile->state, filter.get(), {});
    compile->state->completeWaiting(filter.get());
}

void KVContentBlocker::State::firstAnswer(const std::shared_ptr<State>& state, WebKitUserContentFilter* filter, std::string table)
{
    if (!state->current && filter) {
        state->current = retained(filter);
        state->currentTable = std::move(table);
    }
    if (state->answered)
        return;
    state->answered = true;
    // Reading and hashing a copy of several megabytes is left until the views that asked have
    // their answer and their first pages are on their way.
    g_idle_add_once(
        [](gpointer data) {
            std::unique_ptr<std::shared_ptr<State>> state(static_cast<std::shared_ptr<State>*>(data));
            checkDownloadedCopy(*state);
        },
        new std::shared_ptr<State>(state));
}

void KVContentBlocker::State::checkDownloadedCopy(const std::shared_ptr<State>& state)
{
    if (!state->answered)
        return;
    if (state->updating) {
        state->checkAgain = true;
        return;
    }
    std::optional<std::string> text = state->downloadedSource ? state->downloadedSource() : std::nullopt;
    if (!text)
        return;
    std::string digest = digestOf(*text);
    // A list an older version compiled whole has no table: it is compiled again, this time lighter.
    if ((digest == state->storedDigest() && state->storedTable()) || digest == state->refusedDigest)
        return;

    state->updating = true;
    auto update = std::make_unique<Update>(Update { state, {}, digest, {} });
    update->table = state->tablePath(digest);
    // Reading the whole list as JSON takes a while for a published one: off the main thread, which
    // only hands the text over and gets the engine's list back.
    std::thread([update = std::move(update), text = std::move(*text)]() mutable {
        std::string rules;
        if (auto split = KVPageHiding::split(text)) {
            if (auto written = KVAtomicFile::write(update->table, split->table); written) {
                rules = std::move(split->engineRules);
            } else {
                // Compiled whole, the list hides all the same, only more slowly.
                g_warning("Ads block list: the element-hiding table was not saved: %s", written.error().description.c_str());
                update->table.clear();
                rules = std::move(text);
            }
        } else {
            update->table.clear();
            rules = std::move(text);
        }
        struct Prepared {
            std::unique_ptr<Update> update;
            std::string rules;
        };
        g_idle_add_once(
            [](gpointer data) {
                std::unique_ptr<Prepared> prepared(static_cast<Prepared*>(data));
                compileUpdate(std::move(prepared->update), std::move(prepared->rules));
            },
            new Prepared { std::move(update), std::move(rules) });
    }).detach();
}

void KVContentBlocker::State::compileUpdate(std::unique_ptr<Update> update, std::string rules)
{
    update->rules = bytesTaking(std::move(rules));
    GBytes* bytes = update->rules.get();
    WebKitUserContentFilterStore* store = update->state->store.get();
    // Under its own identifier, so the stored list stays whole should this compile fail or the
    // application quit half-way.
    webkit_user_content_filter_store_save(store, updatingRulesIdentifier, bytes, nullptr, updateCompiled, update.release());
}

void KVContentBlocker::State::updateCompiled(GObject* source, GAsyncResult* result, gpointer data)
{
    std::unique_ptr<Update> update(static_cast<Update*>(data));
    KVGError error;
    Filter filter(webkit_user_content_filter_store_save_finish(WEBKIT_USER_CONTENT_FILTER_STORE(source), result, error.out()));
    if (!filter) {
        g_warning("Ads block list not compiled, the previous list stays: %s", error ? error->message : "no list");
        update->state->refusedDigest = update->digest;
        if (!update->table.empty() && update->table != update->state->currentTable) {
            std::error_code ignored;
            std::filesystem::remove(update->table, ignored);
        }
        updateEnded(std::move(update), false);
        return;
    }
    State& state = *update->state;
    state.current = retained(filter.get());
    state.currentTable = update->table;
    state.swapIntoHolders(filter.get());

    // The next launch looks up the fixed identifier; it is recompiled here, off every page's path,
    // and only then does the digest say the stored list is this copy.
    GBytes* rules = update->rules.get();
    webkit_user_content_filter_store_save(state.store.get(), contentBlockingRulesIdentifier, rules, nullptr,
                                          storedUnderFixedIdentifier, update.release());
}

void KVContentBlocker::State::storedUnderFixedIdentifier(GObject* source, GAsyncResult* result, gpointer data)
{
    std::unique_ptr<Update> update(static_cast<Update*>(data));
    KVGError error;
    Filter filter(webkit_user_content_filter_store_save_finish(WEBKIT_USER_CONTENT_FILTER_STORE(source), result, error.out()));
    if (!filter) {
        // The open views have the new list; the next launch starts from the previous one and
        // compiles this copy again.
        g_warning("Ads block list not stored for the next launch: %s", error ? error->message : "no list");
        updateEnded(std::move(update), true);
        return;
    }
    update->state->current = retained(filter.get());
    update->state->keepDigest(update->digest);
    update->state->removeTablesBut(update->table);
    WebKitUserContentFilterStore* store = update->state->store.get();
    webkit_user_content_filter_store_remove(store, updatingRulesIdentifier, nullptr, updateListRemoved, update.release());
}

void KVContentBlocker::State::updateListRemoved(GObject* source, GAsyncResult* result, gpointer data)
{
    std::unique_ptr<Update> update(static_cast<Update*>(data));
    KVGError error;
    webkit_user_content_filter_store_remove_finish(WEBKIT_USER_CONTENT_FILTER_STORE(source), result, error.out());
    // Left over, it costs disk space only: nothing looks it up.
    if (error)
        g_warning("Ads block list: the compiled update was not removed: %s", error->message);
    updateEnded(std::move(update), true);
}

void KVContentBlocker::State::updateEnded(std::unique_ptr<Update> update, bool compiled)
{
    std::shared_ptr<State> state = update->state;
    state->updating = false;
    if (state->updateHandler)
        state->updateHandler(compiled);
    if (std::exchange(state->checkAgain, false))
        checkDownloadedCopy(state);
}

void KVContentBlocker::State::completeWaiting(WebKitUserContentFilter* filter)
{
    // Taken out first: a completion may well ask for the list again.
    std::vector<Install> waiting = std::move(waitingForCompile);
    waitingForCompile.clear();
    for (auto& install : waiting)
        install.complete(filter, filter && filter == current.get() ? currentTable : std::string());
}

void KVContentBlocker::State::hold(WebKitWebView* view)
{
    release(view);
    holders.push_back(std::make_unique<KVGWeakRef<WebKitWebView>>(view));
}

void KVContentBlocker::State::release(WebKitWebView* view)
{
    std::erase_if(holders, [view](const auto& ref) {
        auto held = ref->get();
        return !held || held.get() == view;
    });
}

void KVContentBlocker::State::swapIntoHolders(WebKitUserContentFilter* filter)
{
    release(nullptr); // drops the views that are gone
    for (const auto& ref : holders) {
        if (auto view = ref->get())
            install(view.get(), filter, currentTable);
    }
}

std::optional<std::string> KVContentBlocker::State::storedTable() const
{
    std::string digest = storedDigest();
    if (digest.empty() || digest.find('/') != std::string::npos || !g_file_test(tablePath(digest).c_str(), G_FILE_TEST_IS_REGULAR))
        return std::nullopt;
    return tablePath(digest);
}

void KVContentBlocker::State::removeTablesBut(const std::string& kept) const
{
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(pageHidingFolder(storePath), error)) {
        if (entry.path() != kept && entry.is_regular_file(error))
            std::filesystem::remove(entry.path(), error);
    }
}

void KVContentBlocker::State::keepDigest(const std::string& digest) const
{
    // Without it the stored list is taken for an older one and compiled again: slow, not wrong.
    if (auto written = KVAtomicFile::write(digestPath(), digest); !written)
        g_warning("Ads block list digest not saved: %s", written.error().description.c_str());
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

std::string KVContentBlocker::pageHidingFolder(const std::string& storePath)
{
    return storePath + "-PageHiding";
}

KVContentBlocker::KVContentBlocker(const std::string& storePath, RulesSource fallbackSource, RulesSource downloadedSource)
    : m_state(std::make_shared<State>())
{
    for (const std::string& folder : { storePath, pageHidingFolder(storePath) })
        if (auto created = KVFileManager::createFolder(folder); !created)
            g_warning("error:%s", created.error().description.c_str());
    m_state->store = KVGObjectRef<WebKitUserContentFilterStore>::adopt(webkit_user_content_filter_store_new(storePath.c_str()));
    m_state->storePath = storePath;
    m_state->fallbackSource = std::move(fallbackSource);
    m_state->downloadedSource = std::move(downloadedSource);
}

std::optional<std::string> KVContentBlocker::rulesString()
{
    if (auto downloaded = downloadedRulesString())
        return downloaded;
    return fallbackRulesString();
}

std::optional<std::string> KVContentBlocker::downloadedRulesString()
{
    // A list never downloaded reads as none.
    return readRules(AdsContentBlockRefresh::destinationUrl());
}

std::optional<std::string> KVContentBlocker::fallbackRulesString()
{
    return readRules(KVBundle::mainBundle().resourcePath() + "/rules.json");
}

void KVContentBlocker::addContentBlocker(WebKitWebView* view, GCancellable* cancellable, Completion completion)
{
    m_state->hold(view);
    auto lookup = std::make_unique<State::Lookup>();
    lookup->state = m_state;
    lookup->install.view = KVGObjectRef<WebKitWebView>::retain(view);
    lookup->install.cancellable = KVGObjectRef<GCancellable>::retain(cancellable);
    lookup->install.completion = std::move(completion);
    if (m_state->answered && (m_state->current || !m_state->compiling)) {
        // The launch's list is known (or known to be missing): answered from the main loop, so no
        // caller is called back before it returns.
        g_idle_add_once(
            [](gpointer data) {
                std::unique_ptr<State::Lookup> lookup(static_cast<State::Lookup*>(data));
                lookup->install.complete(lookup->state->current.get(), lookup->state->currentTable);
            },
            lookup.release());
        return;
    }
    webkit_user_content_filter_store_load(m_state->store.get(), contentBlockingRulesIdentifier, cancellable, State::lookedUp,
                                          lookup.release());
}

void KVContentBlocker::removeContentBlocker(WebKitWebView* view)
{
    if (!view)
        return;
    m_state->release(view);
    removeBothLists(view);
    tellPage(view, {});
}

void KVContentBlocker::webProcessReplaced(WebKitWebView* view)
{
    bool holds = std::any_of(m_state->holders.begin(), m_state->holders.end(), [view](const auto& ref) {
        auto held = ref->get();
        return held && held.get() == view;
    });
    if (holds && m_state->current)
        tellPage(view, m_state->currentTable);
}

void KVContentBlocker::useDownloadedCopy()
{
    State::checkDownloadedCopy(m_state);
}

bool KVContentBlocker::isUpdating() const
{
    return m_state->updating;
}

void KVContentBlocker::setUpdateHandler(UpdateHandler handler)
{
    m_state->updateHandler = std::move(handler);
}

std::string KVContentBlocker::digestPath() const
{
    return m_state->digestPath();
}

std::string KVContentBlocker::pageHidingTable() const
{
    return m_state->currentTable;
}

WebKitUserContentFilterStore* KVContentBlocker::store() const
{
    return m_state->store.get();
}
