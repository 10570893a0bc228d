#include "TarvoHelper/CredentialSite.h"

#include <gtest/gtest.h>

TEST(CredentialSite, ReadsASiteFromAUrlAndNothingFromAUrlWithoutHostOrScheme)
{
    auto site = CredentialSite::ofUrl("https://shop.example.com:8443/cart?x=1");
    ASSERT_TRUE(site);
    EXPECT_EQ(site->host(), "shop.example.com");
    EXPECT_EQ(site->scheme(), "https");
    EXPECT_EQ(site->port(), "8443");
    EXPECT_EQ(site->serviceKey(), "shop.example.com_https_8443");
    EXPECT_EQ(CredentialSite::ofUrl("https://example.com/")->port(), std::nullopt);
    for (const char* siteless : { "", "example.com", "https://", "file:///etc/passwd", "mailto:a@b.c" })
        EXPECT_EQ(CredentialSite::ofUrl(siteless), std::nullopt) << siteless;
}

// The site part of a record is read from its key once the user name is taken off its end, so a
// user name can never make a record look like another site's.
TEST(CredentialSite, TakesARecordOnlyOfItsOwnHostSubdomainsAndPortsUnderItsScheme)
{
    const struct {
        const char* lookup;
        const char* recordKey;
        const char* userName;
        bool included;
    } rows[] = {
        // The site itself, its subdomains and its explicit ports.
        { "https://example.com/", "example.com_https_alice", "alice", true },
        { "https://example.com/", "shop.example.com_https_alice", "alice", true },
        { "https://example.com/", "a.b.example.com_https_alice", "alice", true },
        { "https://example.com/", "example.com_https_8443_alice", "alice", true },
        { "https://example.com/", "shop.example.com_https_8443_alice", "alice", true },
        { "https://example.com:8443/", "example.com_https_8443_alice", "alice", true },
        { "https://example.com:8443/", "example.com_https_alice", "alice", false },
        { "https://example.com:8443/", "example.com_https_9443_alice", "alice", false },
        { "https://example.com/", "example.com_http_alice", "alice", false },
        { "https://shop.example.com/", "example.com_https_alice", "alice", false },
        // A label boundary, not a piece of a name.
        { "https://mail.com/", "gmail.com_https_alice", "alice", false },
        { "https://bank.com/", "www.mybank.com_https_alice", "alice", false },
        { "https://example.com/", "example.com.evil.test_https_alice", "alice", false },
        { "https://example.com/", "notexample.com_https_alice", "alice", false },
        // A public suffix is nobody's site.
        { "https://com/", "gmail.com_https_alice", "alice", false },
        { "https://com/", "com_https_alice", "alice", true },
        { "https://co.uk/", "bbc.co.uk_https_alice", "alice", false },
        { "https://github.io/", "alice.github.io_https_alice", "alice", false },
        { "https://bbc.co.uk/", "www.bbc.co.uk_https_alice", "alice", true },
        // User names that look like sites, or hold "_" and digits.
        { "https://gmail.com/", "evil.test_https_gmail.com_https_eve", "gmail.com_https_eve", false },
        { "https://evil.test/", "evil.test_https_gmail.com_https_eve", "gmail.com_https_eve", true },
        { "https://example.com:8443/", "example.com_https_8443_x", "8443_x", false },
        { "https://example.com/", "example.com_https_8443_x", "8443_x", true },
        { "https://example.com/", "example.com_https_", "", true },
        { "https://example.com/", "example.com_https_a_b_c", "a_b_c", true },
        // Keys that do not end in the record's user name, or hold no site, belong to no site.
        { "https://example.com/", "example.com_https_alice", "bob", false },
        { "https://example.com/", "example.com_https_alice", "xalice", false },
        { "https://example.com/", "example.comhttps_alice", "alice", false },
        { "https://example.com/", "_https_alice", "alice", false },
        { "https://example.com/", "alice", "alice", false },
        // Hosts with "_", addresses, and hosts under an unlisted suffix.
        { "https://a_b.example.com/", "a_b.example.com_https_alice", "alice", true },
        { "https://example.com/", "a_b.example.com_https_alice", "alice", true },
        { "http://127.0.0.1/", "127.0.0.1_http_8080_alice", "alice", true },
        { "http://0.0.1/", "127.0.0.1_http_alice", "alice", false },
        { "http://[::1]:8080/", "::1_http_8080_alice", "alice", true },
        { "https://example.test/", "shop.example.test_https_alice", "alice", true },
    };
    for (const auto& row : rows) {
        auto site = CredentialSite::ofUrl(row.lookup);
        ASSERT_TRUE(site) << row.lookup;
        EXPECT_EQ(site->includesRecord(row.recordKey, row.userName), row.included)
            << row.lookup << " and " << row.recordKey << " of " << row.userName;
    }
}
