#pragma once

#include <string>

// The rule of a field that takes whole numbers only (the refresh interval): every keystroke must
// leave text that is empty or reads wholly as one integer.
class KVIntegerValueFormatter {
public:
    // Empty, or optional leading blanks, an optional sign, at least one digit, and nothing after.
    static bool isPartialStringValid(const std::string& text);
    // The field's text read as a number, as the store takes it: 0 for text that is not a whole
    // number, and the largest finite value for digits too many to hold.
    static double numberValue(const std::string& text);
};
