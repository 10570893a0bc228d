#pragma once

#include "logic/base/KVError.h"

#include <optional>
#include <string>
#include <vector>

// What one run of sitewrap-create was asked to build, read from its command line. Only the shape
// of the request is checked here; whether the icon or the profile can be read is the builder's job.
struct KVCreationOptions {
    std::string name;
    std::string url;
    // Empty: ~/Applications.
    std::string destination;
    std::string iconPath;
    std::string uniqueID;
    std::string enterpriseProfilePath;
    // The host whose pages count unread messages in the social site's way (the badge); empty
    // leaves the application's default.
    std::string unreadSiteHost;
    bool writesDesktopEntry = true;
    bool replacesExistingBundle = false;
    bool showsHelp = false;

    static const char* usage();

    // The request `arguments` (program name excluded) describe, or why they describe none.
    static KVResult<KVCreationOptions> parse(const std::vector<std::string>& arguments);

    // Why `name` cannot name a bundle folder, or "" when it can.
    static std::string problemWithName(const std::string& name);
    // Why `url` cannot be the site's home URL (only http and https with a host can), or "" when it can.
    static std::string problemWithUrl(const std::string& url);
    // Why `uniqueID` cannot name a settings folder, or "" when it can.
    static std::string problemWithUniqueID(const std::string& uniqueID);
};
