/*
 * Parses JSON behind a cheap scan of the raw text. parse first asks nestingDepth how deep the
 * brackets go and passes the text to nlohmann only when that is within maxDepth. Parser exceptions
 * end here and become error results.
 */
#include "logic/stores/KVJsonReader.h"

int KVJsonReader::nestingDepth(std::string_view text, int limit)
{
    int depth = 0;
    int deepest = 0;
    bool inString = false;
    bool escaped = false;
    for (char character : text) {
        // Brackets inside a string are plain text: {"a":["]"]} counts 2. The escaped flag lets \"
        // pass without ending the string.
        if (inString) {
            if (escaped)
                escaped = false;
            else if (character == '\\')
                escaped = true;
            else if (character == '"')
                inString = false;
            continue;
        }
        switch (character) {
        case '"':
            inString = true;
            break;
        case '[':
        case '{':
            if (++depth > deepest) {
                deepest = depth;
                // Depth grows by one at a time, so the early return gives limit + 1: parse accepts
                // 256 levels and refuses 257.
                if (deepest > limit)
                    return deepest;
            }
            break;
        case ']':
        case '}':
            // Surplus closers must not drive the count below zero, or later openers would be
            // undercounted: "]][" still counts 1.
            if (depth > 0)
                --depth;
            break;
        default:
            break;
        }
    }
    return deepest;
}

KVResult<nlohmann::json> KVJsonReader::parse(std::string_view text)
{
    auto fail = [](std::string reason) -> KVResult<nlohmann::json> { return KVError::because(std::move(reason)); };
    if (nestingDepth(text) > maxDepth)
        return fail("JSON nested deeper than " + std::to_string(maxDepth) + " levels");
    try {
        return nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception& exception) {
        // nlohmann's messages end with the last token read, which may be a piece of a password or
        // a page's message; the position is enough to find the fault.
        std::string reason = exception.what();
        if (auto cut = reason.find("; last read"); cut != std::string::npos)
            reason.erase(cut);
        return fail(reason);
    }
}
