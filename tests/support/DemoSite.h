#pragma once

#include <cstddef>
#include <string>

class TestHttpServer;

// The demo site under resources/demo-site: its static pages plus the dynamic answers they link to.

// Where the demo site's files live in the source tree.
std::string demoSiteRoot();

// Adds the demo site's dynamic paths: POST /login, /download/report.txt and /download/archive.bin.
void registerDemoHandlers(TestHttpServer& server);

// What the two downloads carry, so that download tests can compare the file that arrived.
std::string demoReportText();
inline constexpr size_t demoArchiveSize = 3 * 1024 * 1024 + 17;
std::string demoArchiveBytes();
