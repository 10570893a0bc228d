#pragma once

#include <string>
#include <string_view>

// The site's home URL is what every tab goes back to. A site application is a web site in a window
// of its own, so the address must name a web site: http or https, and a host. Anything else
// (a typing slip, another scheme, a script URL) would give an application that only ever shows an
// error page, so the creation tool refuses it before it builds anything.
class KVHomeURL {
public:
    // Why `url` cannot be a site's home URL, or "" when it can. The reason never quotes the URL:
    // it may hold control characters that would garble a terminal or a log.
    static std::string problemWith(std::string_view url);
};
