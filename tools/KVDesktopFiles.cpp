/*
 * Builds the text of a desktop entry. Two layers of escaping are involved: escapedValue protects a
 * string on its key file line, and execArgument first quotes a command argument and then passes
 * the result through escapedValue. desktopEntry uses the first for plain values and the second for
 * the program path.
 */
#include "KVDesktopFiles.h"

#include <algorithm>
#include <glib.h>

std::string KVDesktopFiles::escapedValue(std::string_view value)
{
    std::string escaped;
    for (size_t index = 0; index < value.size(); ++index) {
        char character = value[index];
        switch (character) {
        case '\\':
            escaped += "\\\\";
            break;
        case '\n':
            escaped += "\\n";
            break;
        case '\t':
            escaped += "\\t";
            break;
        case '\r':
            escaped += "\\r";
            break;
        case ' ':
            // Readers strip leading blanks of a value; only an escaped one survives.
            escaped += index == 0 ? "\\s" : " ";
            break;
        default:
            escaped += character;
        }
    }
    return escaped;
}

// For a$b the loop yields "a\$b" within double quotes, and escapedValue then doubles the
// backslash, giving "a\\$b". A leading blank needs no "\s" here because the opening quote comes
// before it.
std::string KVDesktopFiles::execArgument(std::string_view argument)
{
    std::string quoted = "\"";
    for (char character : argument) {
        if (character == '"' || character == '`' || character == '$' || character == '\\')
            quoted += '\\';
        // A lone '%' would start a field code.
        if (character == '%')
            quoted += '%';
        quoted += character;
    }
    quoted += '"';
    // Readers undo the string escapes before they unquote, so the escapes go on last.
    return escapedValue(quoted);
}

std::string KVDesktopFiles::desktopEntry(const std::string& name, const std::string& bundlePath,
                                         const std::string& bundleIdentifier)
{
    // The %u is a real field code, replaced by a URL at launch, so it stays outside execArgument,
    // which would double its percent sign.
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=" + escapedValue(name) + "\n"
           "Exec=" + execArgument(bundlePath + "/Contents/bin/Sitewrap") + " %u\n"
           "Icon=" + escapedValue(bundlePath + "/Contents/Resources/AppIcon.png") + "\n"
           "StartupWMClass=" + escapedValue(bundleIdentifier) + "\n"
           "StartupNotify=true\n"
           "Terminal=false\n"
           "Categories=Network;WebBrowser;\n";
}

