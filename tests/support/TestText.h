#pragma once

#include <cstddef>
#include <string>

// `piece` written `times` times: long names and bodies for tests of length bounds, where the
// piece may be a several-byte character.
inline std::string testRepeated(const std::string& piece, size_t times)
{
    std::string text;
    text.reserve(piece.size() * times);
    for (size_t i = 0; i < times; ++i)
        text += piece;
    return text;
}
