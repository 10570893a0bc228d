#pragma once

#include "browsing/KVGObjectRef.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <webkit2/webkit2.h>

// The engine side of ad blocking: the rule list compiled once under "ContentBlockingRules" in a
// content-filter store of the application's data folder, reused in this and later launches, and
// installed into or taken out of a web view's user content manager.
class KVContentBlocker {
public:
    static constexpr const char* contentBlockingRulesIdentifier = "ContentBlockingRules";

    // Answers true when the list was added, false when none could be compiled.
    using Completion = std::function<void(bool added)>;
    using RulesSource = std::function<std::optional<std::string>()>;

    static KVContentBlocker& sharedBlocker();
    // "<settings folder>/ContentRuleLists".
    static std::string defaultStorePath();

    // A store in `storePath`; `rulesSource` gives the text to compile when the store has no list.
    explicit KVContentBlocker(const std::string& storePath, RulesSource rulesSource = rulesString);

    KVContentBlocker(const KVContentBlocker&) = delete;
    KVContentBlocker& operator=(const KVContentBlocker&) = delete;

    // The rules to compile: the downloaded copy when it exists and is UTF-8 text nested no deeper
    // than KVJsonReader::maxDepth, otherwise the application's own "rules.json" on the same terms;
    // none when neither can be read.
    static std::optional<std::string> rulesString();

    // Looks the list up, compiling it first when the store has none, and adds it to `manager`.
    // The completion runs once, on the main thread, after the manager has the list or compiling
    // failed. Once `cancellable` is cancelled nothing is added and the completion does not run,
    // so an owner that goes away cancels and is never called back.
    void addContentBlocker(WebKitUserContentManager* manager, GCancellable* cancellable, Completion completion);

    // Takes the list out of `manager` at once; the compiled list stays in the store.
    static void removeContentBlocker(WebKitUserContentManager* manager);

    WebKitUserContentFilterStore* store() const;

private:
    struct State;
    std::shared_ptr<State> m_state;
};
