#include "logic/page/KVScriptString.h"

#include <cstdio>
#include <glib.h>

namespace {

void appendEscape(std::string& out, gunichar character)
{
    char escape[16];
    std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(character));
    out += escape;
}

} // namespace

std::string KVScriptString::literal(std::string_view text)
{
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    const char* cursor = text.data();
    const char* end = text.data() + text.size();
    while (cursor < end) {
        // GLib's reader stops at NUL; a NUL inside the text is a character like any other here.
        if (*cursor == '\0') {
            appendEscape(out, 0);
            ++cursor;
            continue;
        }
        gunichar character = g_utf8_get_char_validated(cursor, end - cursor);
        if (character == static_cast<gunichar>(-1) || character == static_cast<gunichar>(-2)) {
            out += "\\ufffd";
            ++cursor;
            continue;
        }
        const char* next = g_utf8_next_char(cursor);
        switch (character) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        // "</script>" and "<!--" cannot end or comment out a script that is ever embedded in
        // markup; quotes and "&" cannot end an attribute.
        case '<':
        case '>':
        case '&':
        case '\'':
        // Line terminators to older script parsers.
        case 0x2028:
        case 0x2029:
            appendEscape(out, character);
            break;
        default:
            if (character < 0x20 || character == 0x7f)
                appendEscape(out, character);
            else
                out.append(cursor, next);
        }
        cursor = next;
    }
    out += '"';
    return out;
}
