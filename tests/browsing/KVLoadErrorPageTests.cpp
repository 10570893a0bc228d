#include "logic/browsing/KVLoadErrorPage.h"

#include <gtest/gtest.h>

using Failure = KVLoadErrorPage::Failure;

TEST(KVLoadErrorPage, EachFailureIsToldInItsOwnWordsNamingTheHost)
{
    struct Case {
        Failure failure;
        const char* url;
        const char* explanation;
    };
    const Case cases[] = {
        { Failure::connectionRefused, "http://127.0.0.1:9/a", "127.0.0.1 refused the connection. The site may be down, or not running at this address." },
        { Failure::unknownHost, "https://nowhere.invalid/", "The address of nowhere.invalid could not be found. Check that it is spelled correctly." },
        { Failure::timedOut, "https://slow.example.com/x?y=1", "slow.example.com took too long to answer." },
        { Failure::offline, "https://example.com/", "This computer is not connected to a network. The page loads again by itself once it is." },
        { Failure::certificate, "https://127.0.0.1:8443/", "The identity of 127.0.0.1 could not be verified, so the connection to it was refused." },
        { Failure::cannotShow, "http://example.com/file.bin", "This page from example.com cannot be shown here." },
        { Failure::blockedPort, "http://127.0.0.1:25/", "The address asks 127.0.0.1 for a page on port 25, which belongs to another kind of service (such as mail or file sharing), so no page is loaded from it." },
        { Failure::other, "http://example.com/", "Something went wrong while loading the page from example.com: Message corrupt" },
        // A URL without a host is named by itself.
        { Failure::other, "file:///home/me/missing.html", "Something went wrong while loading the page from file:///home/me/missing.html: Message corrupt" },
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.url);
        auto page = KVLoadErrorPage::content(testCase.failure, testCase.url, 0, "Message corrupt");
        EXPECT_EQ(page.explanation, testCase.explanation);
        EXPECT_EQ(page.title, "Can\u2019t open " + KVLoadErrorPage::hostOf(testCase.url));
        EXPECT_NE(page.html.find("<title>" + KVLoadErrorPage::escaped(page.title) + "</title>"), std::string::npos);
        EXPECT_NE(page.html.find(KVLoadErrorPage::escaped(testCase.explanation)), std::string::npos);
    }
    EXPECT_EQ(KVLoadErrorPage::content(Failure::other, "http://example.com/").explanation,
              "Something went wrong while loading the page from example.com.");
}

TEST(KVLoadErrorPage, CertificateProblemsAreListedInWordsAndAnUnnamedOneIsStillExplained)
{
    struct Case {
        uint32_t problems;
        std::vector<std::string> reasons;
    };
    const Case cases[] = {
        { KVLoadErrorPage::unknownAuthority, { "Its certificate is self-signed or comes from an authority this computer does not trust." } },
        { KVLoadErrorPage::expired | KVLoadErrorPage::wrongHost, { "Its certificate is for a different site.", "Its certificate has expired." } },
        { KVLoadErrorPage::notYetValid, { "Its certificate is not valid yet." } },
        { KVLoadErrorPage::revoked, { "Its certificate has been revoked." } },
        { KVLoadErrorPage::insecureAlgorithm, { "Its certificate uses an insecure algorithm." } },
        { KVLoadErrorPage::generic, { "Its certificate could not be checked." } },
        { 0, { "Its certificate could not be checked." } },
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.problems);
        auto page = KVLoadErrorPage::content(Failure::certificate, "https://127.0.0.1/", testCase.problems);
        EXPECT_EQ(page.reasons, testCase.reasons);
        for (const auto& reason : testCase.reasons)
            EXPECT_NE(page.html.find("<li>" + reason + "</li>"), std::string::npos);
    }
    // Other failures carry no certificate lines, whatever bits are passed.
    EXPECT_TRUE(KVLoadErrorPage::content(Failure::connectionRefused, "http://a/", KVLoadErrorPage::expired).reasons.empty());
}

TEST(KVLoadErrorPage, PageSuppliedTextNeverBecomesMarkup)
{
    const std::string hostile = "http://127.0.0.1:1/<script>alert(1)</script>\"onmouseover=\"x'&amp;";
    const std::string detail = "<img src=x onerror=alert(2)>";
    auto page = KVLoadErrorPage::content(Failure::other, hostile, 0, detail);
    EXPECT_EQ(page.html.find("<script"), std::string::npos);
    EXPECT_EQ(page.html.find("<img"), std::string::npos);
    EXPECT_EQ(page.html.find("\"onmouseover"), std::string::npos);
    EXPECT_NE(page.html.find("&lt;script&gt;alert(1)&lt;/script&gt;&quot;onmouseover=&quot;x&apos;&amp;amp;"), std::string::npos);
    EXPECT_NE(page.html.find("&lt;img src=x onerror=alert(2)&gt;"), std::string::npos);
    // The page forbids script and anything loaded from outside, even where the site's pages run script.
    EXPECT_NE(page.html.find("default-src 'none'"), std::string::npos);

    const std::string hostileHost = "http://<b>evil</b>/";
    EXPECT_EQ(KVLoadErrorPage::content(Failure::unknownHost, hostileHost).html.find("<b>"), std::string::npos);
}

TEST(KVLoadErrorPage, TryAgainLinksOnlyToAddressesThatLoadAPage)
{
    struct Case {
        const char* url;
        bool linked;
    };
    const Case cases[] = {
        { "http://127.0.0.1:8080/page?a=1&b=2", true },
        { "HTTPS://example.com/", true },
        { "file:///tmp/page.html", true },
        { "javascript:alert(1)", false },
        { "data:text/html,<p>x</p>", false },
        { "not a url", false },
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.url);
        auto page = KVLoadErrorPage::content(Failure::connectionRefused, testCase.url);
        const std::string link = "href=\"" + KVLoadErrorPage::escaped(testCase.url) + "\"";
        EXPECT_EQ(page.html.find(link) != std::string::npos, testCase.linked);
        EXPECT_EQ(page.html.find(">Try Again</a>") != std::string::npos, testCase.linked);
    }
}

TEST(KVLoadErrorPage, OnlyRealFailuresShowThePageAndOnlyMendableOnesRetryOnce)
{
    struct Case {
        Failure failure;
        bool shows;
        bool retries; // network available, no retry under way
    };
    const Case cases[] = {
        { Failure::cancelled, false, false },
        { Failure::interruptedByPolicy, false, false },
        { Failure::handledElsewhere, false, false },
        { Failure::connectionRefused, true, true },
        { Failure::unknownHost, true, true },
        { Failure::timedOut, true, true },
        { Failure::offline, true, true },
        { Failure::certificate, true, false },
        { Failure::cannotShow, true, false },
        { Failure::blockedPort, true, false },
        { Failure::other, true, true },
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(static_cast<int>(testCase.failure));
        EXPECT_EQ(KVLoadErrorPage::showsPage(testCase.failure), testCase.shows);
        EXPECT_EQ(KVLoadErrorPage::retriesWhenOnline(testCase.failure, true, false), testCase.retries);
        EXPECT_FALSE(KVLoadErrorPage::retriesWhenOnline(testCase.failure, false, false));
        EXPECT_FALSE(KVLoadErrorPage::retriesWhenOnline(testCase.failure, true, true));
    }
}

TEST(KVLoadErrorPage, OnlyWebAddressesOnAnotherServicesPortAreBlocked)
{
    struct Case {
        const char* url;
        bool blocked;
    };
    const Case cases[] = {
        { "http://127.0.0.1:1/", true },
        { "https://example.com:25/inbox", true },
        { "HTTP://example.com:6667/", true },
        { "http://example.com:10080/", true },
        { "http://127.0.0.1:8080/", false },
        { "http://example.com/", false },
        // The scheme's own port, written out.
        { "https://example.com:443/", false },
        { "ftp://example.com:21/", false },
        { "file:///tmp/a:25", false },
        { "not a url", false },
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.url);
        EXPECT_EQ(KVLoadErrorPage::usesBlockedPort(testCase.url), testCase.blocked);
    }
}
