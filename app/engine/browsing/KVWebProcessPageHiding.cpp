#include "engine/browsing/KVWebProcessPageHiding.h"

#include "logic/browsing/KVURLParts.h"
#include "logic/stores/KVAtomicFile.h"

#include <filesystem>

namespace {

constexpr const char* tableKey = "sitewrap-page-hiding";
// A published list's table is about a megabyte; a file past this is not one the application wrote.
constexpr size_t largestTable = 64 * 1024 * 1024;

// Runs once per document in the hiding world, which shares the document but none of the page's
// scripts: the page can neither see nor call `lookup`. Mutation records arrive before the
// document is drawn again, so an element is hidden before it is first seen. The ids and class
// attributes found go to `lookup` as they stand, which looks each name up once per document.
// `site` holds the selectors for the page's own site.
//
// The engine's marker rule hides `head::after` only where the list's page-wide hiding is in force.
// Reading it makes the engine style the whole document there and then, and rules added after that
// style it again; so the rules go in at once and the marker is read just before the document is
// drawn, when it is styled anyway, and the rules are switched off where the hiding is not in force
// (no frame is drawn in between). The engine may yet give an exempt document its page-wide hiding,
// on a later load that no exception covers, so an exempt document reads the marker again as new
// rules arrive; once in force, it stays.
const char* const pageScript = R"JS((function (lookup, site) {
  "use strict";
  let ids = [];
  let classes = [];
  let queued = site ? site.split("\n") : [];
  let inForce;
  let reading = false;
  let style = null;
  const inserted = [];
  function note(element) {
    const id = element.id;
    if (id) ids.push(id);
    let names = element.className;
    // An SVG element's is an object; its attribute is the text.
    if (typeof names !== "string") names = element.getAttribute("class");
    if (names) classes.push(names);
  }
  function noteTree(node) {
    if (node.nodeType !== 1) return;
    note(node);
    if (node.firstElementChild) for (const element of node.querySelectorAll("[id],[class]")) note(element);
  }
  function insert(selector) {
    try { style.sheet.insertRule(selector + "{display:none!important}", style.sheet.cssRules.length); } catch (e) {}
  }
  function readMarker() {
    reading = false;
    if (!document.head) return;
    inForce = getComputedStyle(document.head, "::after").display === "none";
    if (style && style.sheet) style.sheet.disabled = !inForce;
  }
  function flush() {
    if (ids.length || classes.length) {
      const answer = lookup(ids.join("\n"), classes.join("\n"));
      ids = [];
      classes = [];
      if (answer) queued = queued.concat(answer.split("\n"));
    }
    if (!queued.length) return;
    // A page that rewrites its head takes the style element with it; a new one takes every rule.
    if (!style || !style.isConnected) {
      style = document.createElement("style");
      (document.head || document.documentElement).appendChild(style);
      inserted.forEach(insert);
      if (inForce === false) style.sheet.disabled = true;
    }
    for (const selector of queued) { inserted.push(selector); insert(selector); }
    queued = [];
    if (inForce !== true && !reading) { reading = true; requestAnimationFrame(readMarker); }
  }
  const observer = new MutationObserver(records => {
    for (const record of records) {
      if (record.type === "attributes") note(record.target);
      else for (const node of record.addedNodes) noteTree(node);
    }
    flush();
  });
  observer.observe(document, { childList: true, subtree: true, attributes: true, attributeFilter: ["id", "class"] });
}))JS";

char* lookUp(const char* ids, const char* classes, gpointer document)
{
    return g_strdup(static_cast<KVPageHiding::Document*>(document)->selectorsFor(ids ? ids : "", classes ? classes : "").c_str());
}

} // namespace

KVWebProcessPageHiding::KVWebProcessPageHiding()
    : m_world(KVGObjectRef<WebKitScriptWorld>::adopt(webkit_script_world_new_with_name("Sitewrap page hiding")))
{
    // The page's own world is cleared for every document of every frame; the hiding world has no
    // window of its own in a frame until it is asked for one there.
    g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(windowObjectCleared), this);
}

void KVWebProcessPageHiding::useTable(WebKitWebPage* page, const std::string& path)
{
    Table table = path.empty() ? nullptr : tableAt(path);
    if (!table || !table->size()) {
        g_object_set_data(G_OBJECT(page), tableKey, nullptr);
        return;
    }
    g_object_set_data_full(G_OBJECT(page), tableKey, new Table(std::move(table)), [](gpointer data) { delete static_cast<Table*>(data); });
}

KVWebProcessPageHiding::Table KVWebProcessPageHiding::tableAt(const std::string& path)
{
    if (auto known = m_tables.find(path); known != m_tables.end())
        return known->second;
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    std::optional<std::string> text;
    if (!error && size <= largestTable)
        text = KVAtomicFile::read(path).optional();
    if (!text) {
        g_warning("the element-hiding table could not be read or is too large; pages hide only what the engine's list hides");
        return nullptr;
    }
    // Only the newest table is kept besides the one asked for: older lists' pages are gone soon.
    if (m_tables.size() > 1)
        m_tables.clear();
    Table table = std::make_shared<const KVPageHiding>(*text);
    m_tables.emplace(path, table);
    return table;
}

void KVWebProcessPageHiding::windowObjectCleared(WebKitScriptWorld*, WebKitWebPage* page, WebKitFrame* frame, gpointer self)
{
    auto* table = static_cast<Table*>(g_object_get_data(G_OBJECT(page), tableKey));
    if (!table || !*table)
        return;
    auto* hiding = static_cast<KVWebProcessPageHiding*>(self);
    auto context = KVGObjectRef<JSCContext>::adopt(webkit_frame_get_js_context_for_script_world(frame, hiding->m_world.get()));
    auto lookup = KVGObjectRef<JSCValue>::adopt(
        jsc_value_new_function(context.get(), nullptr, G_CALLBACK(lookUp), new KVPageHiding::Document(*table),
                               [](gpointer data) { delete static_cast<KVPageHiding::Document*>(data); }, G_TYPE_STRING, 2, G_TYPE_STRING,
                               G_TYPE_STRING));
    // Sites are those of the page's top document, for its frames too.
    const char* address = webkit_web_page_get_uri(page);
    std::string site = (*table)->selectorsFor(KVPageHiding::siteTokens(KVURLParts::host(address ? address : "").value_or("")));
    auto start = KVGObjectRef<JSCValue>::adopt(jsc_context_evaluate(context.get(), pageScript, -1));
    if (start && jsc_value_is_function(start.get()))
        KVGObjectRef<JSCValue>::adopt(
            jsc_value_function_call(start.get(), JSC_TYPE_VALUE, lookup.get(), G_TYPE_STRING, site.c_str(), G_TYPE_NONE));
    if (JSCException* exception = jsc_context_get_exception(context.get())) {
        g_warning("element hiding could not start in a document: %s", jsc_exception_get_message(exception));
        jsc_context_clear_exception(context.get());
    }
}
