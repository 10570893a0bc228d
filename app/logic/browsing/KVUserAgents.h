#pragma once

#include <map>
#include <optional>
#include <string>

// The fixed table of user agents a site can be viewed with, by name, and which one a new view
// gets. The desktop strings are fixed texts; the two mobile ones carry the engine's version.
class KVUserAgents {
public:
    static constexpr const char* safariMac = "Safari-Mac";
    static constexpr const char* firefoxMac = "Firefox-Mac";
    static constexpr const char* chromeMac = "Chrome-Mac";
    static constexpr const char* iPhone = "iPhone";
    static constexpr const char* iPad = "iPad";
    // Spelling kept on purpose: stored defaults files hold this key.
    static constexpr const char* lastUserAgentDefaultsKey = "lastUserAnget";

    static std::map<std::string, std::string> generateUserAgents(const std::string& webkitVersion);

    // The WebKit version a user-agent text names after "AppleWebKit/"; none when it names none.
    static std::optional<std::string> webkitVersionFromUserAgent(const std::string& userAgent);

    // The agent a new view gets: the phone in mobile mode, otherwise the last chosen name, or
    // Safari on the Mac when none was chosen.
    static std::string agentNameForNewView(bool mobileVersion, const std::optional<std::string>& lastUserAgent);
};
