#pragma once

#include <string>
#include <string_view>

// Text that goes into a script the application runs in a page, as a string literal that can
// hold anything without ending early: quotes, backslashes, line breaks and the characters a
// script or markup parser treats specially all become escapes.
class KVScriptString {
public:
    // A double-quoted literal that is also valid JSON. Bytes that are not UTF-8 become U+FFFD.
    static std::string literal(std::string_view text);
};
