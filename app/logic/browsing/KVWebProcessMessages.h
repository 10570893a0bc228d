#pragma once

#include <cstddef>

// What the application and its web-process extension tell each other: one user message each way,
// each carrying one string ("s").
namespace KVWebProcessMessages {

// Application to page, and as the extension's initialisation data: the allow-list's state, as JSON
// text in the form of "whitelist.json".
constexpr const char* allowList = "Sitewrap.allowList";
// Page to application: the address of a top-level request the extension refused before it left,
// for the application to hand out.
constexpr const char* refusedNavigation = "Sitewrap.refusedNavigation";
// Application to page, before the page's next document: the element-hiding table that goes with
// the rule list its view now holds (a file's path), or an empty text when the view holds none.
constexpr const char* pageHidingTable = "Sitewrap.pageHidingTable";
constexpr const char* stringType = "s";

// Where the extension sends a stopped first request of a top-level navigation instead: the
// application answers every request of this scheme with a cancellation, so the navigation ends as
// one the user stopped and the page stays as it was. (A request merely cancelled there would have
// the engine show an empty document in the page's place.)
constexpr const char* refusedScheme = "sitewrap-refused";
constexpr const char* refusedAddress = "sitewrap-refused:";

// A list past this size is refused by the extension; an address past it by the application. The
// longest address the engine itself sends is 2 MiB.
constexpr size_t largestAllowList = 8 * 1024 * 1024;
constexpr size_t largestAddress = 2 * 1024 * 1024;
constexpr size_t largestPath = 4096;

} // namespace KVWebProcessMessages
