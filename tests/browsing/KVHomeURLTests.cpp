#include "logic/browsing/KVHomeURL.h"

#include <gtest/gtest.h>

TEST(KVHomeURL, AcceptsOnlyHttpAndHttpsAddressesThatNameAHost)
{
    struct Case {
        const char* what;
        std::string url;
        bool usable;
    };
    const Case cases[] = {
        { "a plain https site", "https://mail.example.com", true },
        { "a plain http site", "http://mail.example.com/", true },
        { "a port, a path, a query and a fragment", "https://mail.example.com:8443/inbox/today?folder=all&sort=1#top", true },
        { "a scheme and host in capitals", "HTTPS://MAIL.EXAMPLE.COM", true },
        { "an international host", "https://b\xc3\xbc" "cher.example/", true },
        { "an international host in its ASCII form", "https://xn--bcher-kva.example/", true },
        { "an IPv4 address with a port", "http://127.0.0.1:8080/", true },
        { "an IPv6 address", "http://[::1]:8080/home", true },
        { "a user name and password", "https://user:secret@mail.example.com/", true },
        { "an escaped blank in the path", "https://mail.example.com/my%20inbox", true },
        { "empty", "", false },
        { "words", "not a url", false },
        { "a host without a scheme", "mail.example.com", false },
        { "a host and a port without a scheme", "mail.example.com:8080", false },
        { "ftp", "ftp://files.example.com/", false },
        { "a script", "javascript:alert(1)", false },
        { "a file", "file:///etc/passwd", false },
        { "a data URL", "data:text/html,<b>hi</b>", false },
        { "a scheme without anything after it", "http://", false },
        { "https and a path but no host", "https:///inbox", false },
        { "a single slash", "https:/mail.example.com", false },
        { "no slashes", "http:mail.example.com", false },
        { "a port out of range", "https://mail.example.com:99999/", false },
        { "a port that is not a number", "https://mail.example.com:http/", false },
        { "a blank inside the host", "https://mail example.com/", false },
        { "a blank in the path", "https://mail.example.com/my inbox", false },
        { "a blank in front", " https://mail.example.com", false },
        { "a line feed at the end", "https://mail.example.com\n", false },
        { "a tab inside", "https://mail.example.com/\tx", false },
        { "an escape character", "https://mail.example.com/\x1b[2J", false },
        { "a NUL inside", std::string("https://mail.example.com\0.evil", 30), false },
        { "not UTF-8", "https://caf\xe9.example/", false },
        { "an escaped slash in the host", "https://mail.example.com%2F/", false },
        { "an angle bracket in the host", "https://mail<b>.example.com/", false },
        { "an IPv6 literal that is no address", "http://[::zz]/", false },
    };
    for (const auto& [what, url, usable] : cases) {
        std::string problem = KVHomeURL::problemWith(url);
        EXPECT_EQ(problem.empty(), usable) << what << ": " << problem;
        // The reason goes to a terminal; the URL, which may hold anything, never does.
        if (!usable && url.size() > 6) {
            EXPECT_EQ(problem.find(url), std::string::npos) << what;
        }
    }
}
