#pragma once

#include "logic/base/KVGObjectRef.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <webkit2/webkit2.h>

// The engine side of ad blocking: the rule list compiled under "ContentBlockingRules" in a
// content-filter store of the application's data folder, reused in this and later launches, and
// installed into or taken out of a web view's user content manager.
//
// A view's first page waits only for a list that is already compiled, or, when the store has
// none, for the compile of the application's own small list. The downloaded copy, which may be
// tens of thousands of rules, is compiled in the background under a second identifier and swapped
// into every view holding the list once it compiles; the digest of the text the stored list was
// compiled from is kept beside the store, so an unchanged copy is never compiled again.
//
// A downloaded copy's every-page hiding by id or class is taken out before it is compiled and
// written as a table (KVPageHiding) into a folder beside the store, named by the copy's digest;
// each view holding the list tells its web process which table goes with it.
class KVContentBlocker {
public:
    static constexpr const char* contentBlockingRulesIdentifier = "ContentBlockingRules";
    // Where a newer copy is compiled while views go on using the previous list.
    static constexpr const char* updatingRulesIdentifier = "ContentBlockingRules.update";

    // Answers true when the list was added, false when none could be compiled.
    using Completion = std::function<void(bool added)>;
    using RulesSource = std::function<std::optional<std::string>()>;
    // Told, on the main thread, the end of each background compile of a downloaded copy.
    using UpdateHandler = std::function<void(bool compiled)>;

    static KVContentBlocker& sharedBlocker();
    // "<settings folder>/ContentRuleLists".
    static std::string defaultStorePath();
    // Where the element-hiding tables of the lists in `storePath` are kept; web processes read it.
    static std::string pageHidingFolder(const std::string& storePath);

    // A store in `storePath`; `fallbackSource` gives the text compiled when the store has no list,
    // `downloadedSource` the copy that replaces it in the background when it differs.
    explicit KVContentBlocker(const std::string& storePath, RulesSource fallbackSource = fallbackRulesString,
                              RulesSource downloadedSource = downloadedRulesString);

    KVContentBlocker(const KVContentBlocker&) = delete;
    KVContentBlocker& operator=(const KVContentBlocker&) = delete;

    // The downloaded copy when it exists and is UTF-8 text nested no deeper than
    // KVJsonReader::maxDepth, otherwise the application's own list on the same terms; none when
    // neither can be read.
    static std::optional<std::string> rulesString();
    static std::optional<std::string> downloadedRulesString();
    static std::optional<std::string> fallbackRulesString();

    // Adds the list held for this launch to `view`'s content manager; before there is one, looks it
    // up, compiling the fallback first when the store has none. The completion runs once, on the
    // main thread, after the view has the list (and its page has been told the list's element-hiding
    // table) or compiling failed. Once `cancellable` is cancelled nothing is added and the completion
    // does not run, so an owner that goes away cancels and is never called back. The first answer
    // of a launch goes on to check the downloaded copy.
    void addContentBlocker(WebKitWebView* view, GCancellable* cancellable, Completion completion);

    // Takes the list out of `view` at once, and out of the views a newer list is swapped into; the
    // compiled list stays in the store.
    void removeContentBlocker(WebKitWebView* view);

    // Tells the new web process of a view that holds the list which element-hiding table goes with
    // it. The list itself stays in the view's content manager, which the engine hands on.
    void webProcessReplaced(WebKitWebView* view);

    // Compiles the downloaded copy in the background when it differs from the text the stored list
    // was compiled from, and swaps it in when it compiles; a failed compile keeps the previous list.
    // Nothing waits for it. Before the launch's first list is in place it does nothing, as that
    // first answer checks the copy itself.
    void useDownloadedCopy();

    // Whether a downloaded copy is being compiled now.
    bool isUpdating() const;
    void setUpdateHandler(UpdateHandler handler);

    // The digest of the text the stored list was compiled from, kept beside the store.
    std::string digestPath() const;
    // The element-hiding table of the list views get now; empty when it has none.
    std::string pageHidingTable() const;

    WebKitUserContentFilterStore* store() const;

private:
    struct State;
    std::shared_ptr<State> m_state;
};
