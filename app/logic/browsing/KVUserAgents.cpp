/*
 * Builds user-agent strings by name around one WebKit version, reads such a version out of an
 * existing user-agent text, and picks the name a new view starts with. No state is kept between
 * calls.
 */
#include "logic/browsing/KVUserAgents.h"

std::map<std::string, std::string> KVUserAgents::generateUserAgents(const std::string& webkitVersion)
{
    auto mobile = [&webkitVersion](const std::string& device) {
        // The version goes in twice, after "AppleWebKit/" and after "Safari/", so both always
        // agree.
        return "Mozilla/5.0 (" + device + " like Mac OS X) AppleWebKit/" + webkitVersion
            + " (KHTML, like Gecko) Version/10.0 Mobile/14E8301 Safari/" + webkitVersion;
    };
    return {
        { safariMac, "Mozilla/5.0 (Macintosh; Intel Mac OS X 13_1) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/16.1 Safari/605.1.15" },
        { firefoxMac, "Mozilla/5.0 (Macintosh; Intel Mac OS X 13.1; rv:108.0) Gecko/20100101 Firefox/108.0" },
        { chromeMac, "Mozilla/5.0 (Macintosh; Intel Mac OS X 13_1) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/108.0.0.0 Safari/537.36" },
        { iPhone, mobile("iPhone; CPU iPhone OS 14_2") },
        { iPad, mobile("iPad; CPU OS 14_2") },
    };
}

std::optional<std::string> KVUserAgents::webkitVersionFromUserAgent(const std::string& userAgent)
{
    constexpr std::string_view marker = "AppleWebKit/";
    size_t start = userAgent.find(marker);
    if (start == std::string::npos)
        return std::nullopt;
    start += marker.size();
    // The version is the run of digits and dots after the marker: "AppleWebKit/605.1.15 (KHTML"
    // gives "605.1.15". Any other character right after the marker leaves the run empty, which
    // counts as none.
    size_t end = userAgent.find_first_not_of("0123456789.", start);
    std::string version = userAgent.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (version.empty())
        return std::nullopt;
    return version;
}

std::string KVUserAgents::agentNameForNewView(bool mobileVersion, const std::optional<std::string>& lastUserAgent)
{
    if (mobileVersion)
        return iPhone;
    // The name is not checked against the table.
    if (lastUserAgent && !lastUserAgent->empty())
        return *lastUserAgent;
    return safariMac;
}
