/*
 * Turns the command line into a checked request, or into a one-line reason for refusing it. parse
 * walks the arguments once, looks each option up in one of two tables of member pointers and
 * stores the value straight into the matching field. Once all arguments are consumed it checks for
 * the required options and passes the values to the problemWith functions, where an empty string
 * means acceptable. The first problem found ends the parse.
 */
#include "KVCreationOptions.h"

#include "logic/browsing/KVHomeURL.h"
#include "logic/stores/KVUniqueID.h"

#include <algorithm>
#include <glib.h>
#include <map>
#include <string_view>

namespace {

// A bundle folder is "<name>.app" and must fit one file-name component.
constexpr size_t longestName = 255 - 4;

// Plain char may be signed, and then a UTF-8 byte such as 0xC3 would be -61 and pass for a control
// character; as unsigned char it is 195.
bool isControlCharacter(char character)
{
    auto byte = static_cast<unsigned char>(character);
    return byte < 0x20 || byte == 0x7f;
}

} // namespace

const char* KVCreationOptions::usage()
{
    return "usage: sitewrap-create --name NAME --url URL [--dest DIR] [--icon IMAGE] [--id ID]\n"
           "                      [--enterprise PROFILE.plist] [--unread-site HOST] [--no-desktop-entry] [--force]\n";
}

std::string KVCreationOptions::problemWithName(const std::string& name)
{
    if (name.empty())
        return "the name is empty";
    if (name == "." || name == "..")
        return "the name \"" + name + "\" cannot name a folder";
    if (name.find('/') != std::string::npos)
        return "the name \"" + name + "\" contains '/'";
    // The name lands in a desktop entry, which must be UTF-8 on one line.
    if (!g_utf8_validate(name.data(), static_cast<gssize>(name.size()), nullptr))
        return "the name is not UTF-8 text";
    if (std::any_of(name.begin(), name.end(), isControlCharacter))
        return "the name contains a control character";
    // The limit counts bytes, not characters: 126 two-byte letters make 252 bytes and are refused,
    // although 251 ASCII letters fit.
    if (name.size() > longestName)
        return "the name is longer than " + std::to_string(longestName) + " bytes";
    return {};
}

std::string KVCreationOptions::problemWithUniqueID(const std::string& uniqueID)
{
    // The runtime's own rule: an id the tool writes is one the application will start with.
    std::string problem = KVUniqueID::problemWith(uniqueID);
    return problem.empty() ? problem : "the id cannot name a settings folder: " + problem;
}

std::string KVCreationOptions::problemWithUrl(const std::string& url)
{
    // The runtime's own rule for a home URL: the tool builds nothing that could only show an error.
    std::string problem = KVHomeURL::problemWith(url);
    return problem.empty() ? problem : "the URL cannot be a site's home: " + problem;
}

KVResult<KVCreationOptions> KVCreationOptions::parse(const std::vector<std::string>& arguments)
{
    KVCreationOptions options;
    // Options that take a value, each mapped to the string field it fills. A new entry here is
    // parsed without further code, but an empty value is refused only if the checks at the end of
    // parse cover it.
    const std::map<std::string_view, std::string KVCreationOptions::*> valued {
        { "--name", &KVCreationOptions::name },
        { "--url", &KVCreationOptions::url },
        { "--dest", &KVCreationOptions::destination },
        { "--icon", &KVCreationOptions::iconPath },
        { "--id", &KVCreationOptions::uniqueID },
        { "--enterprise", &KVCreationOptions::enterpriseProfilePath },
        { "--unread-site", &KVCreationOptions::unreadSiteHost },
    };
    // Each flag names the field it sets and the value it sets it to.
    const std::map<std::string_view, std::pair<bool KVCreationOptions::*, bool>> flags {
        { "--no-desktop-entry", { &KVCreationOptions::writesDesktopEntry, false } },
        { "--force", { &KVCreationOptions::replacesExistingBundle, true } },
    };
    // Records which options were given, since an empty field cannot tell "absent" from "given as
    // empty". Looking up an option that was not given inserts false, so reading it is harmless.
    std::map<std::string_view, bool> seen;

    auto fail = [](std::string reason) -> KVResult<KVCreationOptions> { return KVError::because(std::move(reason)); };

    for (size_t index = 0; index < arguments.size(); ++index) {
        const std::string& argument = arguments[index];
        // Help wins over anything after it and skips the required-option checks, but an error in
        // an earlier argument is reported first. After an option awaiting its value it is no
        // request for help: "--name --help" sets the name to "--help".
        if (argument == "--help" || argument == "-h") {
            options.showsHelp = true;
            return options;
        }
        std::string_view option = argument;
        std::optional<std::string> inlineValue;
        // Only the first '=' splits, so "--name=a=b" gives the option "--name" and the value
        // "a=b".
        if (size_t equals = argument.find('='); argument.starts_with("--") && equals != std::string::npos) {
            option = std::string_view(argument).substr(0, equals);
            inlineValue = argument.substr(equals + 1);
        }

        if (auto flag = flags.find(option); flag != flags.end()) {
            if (inlineValue)
                return fail("option " + std::string(option) + " takes no value");
            if (seen[flag->first])
                return fail("option " + std::string(option) + " given twice");
            seen[flag->first] = true;
            options.*(flag->second.first) = flag->second.second;
            continue;
        }
        auto field = valued.find(option);
        if (field == valued.end())
            return fail((argument.starts_with("-") ? "unknown option " : "unexpected argument ") + argument);
        if (seen[field->first])
            return fail("option " + std::string(option) + " given twice");
        seen[field->first] = true;
        if (!inlineValue) {
            if (index + 1 >= arguments.size())
                return fail("option " + std::string(option) + " needs a value");
            // The next argument is taken as the value even when it starts with dashes, and the
            // increment keeps the loop from reading it again as an option.
            inlineValue = arguments[++index];
        }
        options.*(field->second) = *inlineValue;
    }

    if (!seen["--name"])
        return fail("missing --name");
    if (!seen["--url"])
        return fail("missing --url");
    if (std::string problem = problemWithName(options.name); !problem.empty())
        return fail(problem);
    if (std::string problem = problemWithUrl(options.url); !problem.empty())
        return fail(problem);
    // Without --id the field stays empty and is not checked; an explicit "--id=" does reach the
    // check.
    if (seen["--id"]) {
        if (std::string problem = problemWithUniqueID(options.uniqueID); !problem.empty())
            return fail(problem);
    }
    // An empty string in these fields is also their unset state, so "--dest=" would otherwise
    // quietly count as no --dest at all.
    for (std::string_view option : { "--dest", "--icon", "--enterprise", "--unread-site" }) {
        if (seen[option] && (options.*valued.at(option)).empty())
            return fail("option " + std::string(option) + " has an empty value");
    }
    return options;
}
