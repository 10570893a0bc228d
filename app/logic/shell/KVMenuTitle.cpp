#include "logic/shell/KVMenuTitle.h"

#include <vector>

namespace {

constexpr char32_t replacement = 0xFFFD;
constexpr char32_t zeroWidthJoiner = 0x200D;

// The next code point of `text` from `offset`, which moves past it; a byte that does not start a
// well-formed sequence is one U+FFFD.
char32_t decode(std::string_view text, size_t& offset)
{
    auto byte = [&](size_t at) { return static_cast<unsigned char>(text[at]); };
    unsigned char first = byte(offset);
    if (first < 0x80) {
        ++offset;
        return first;
    }
    size_t length = first >= 0xF0 && first <= 0xF4 ? 4 : first >= 0xE0 ? 3 : first >= 0xC2 && first < 0xE0 ? 2 : 0;
    if (!length || offset + length > text.size()) {
        ++offset;
        return replacement;
    }
    char32_t point = first & (0x7F >> length);
    for (size_t index = 1; index < length; ++index) {
        unsigned char next = byte(offset + index);
        if ((next & 0xC0) != 0x80) {
            ++offset;
            return replacement;
        }
        point = (point << 6) | (next & 0x3F);
    }
    // Overlong forms, surrogates and points past the last plane are not characters.
    bool overlong = (length == 3 && point < 0x800) || (length == 4 && point < 0x10000);
    if (overlong || (point >= 0xD800 && point <= 0xDFFF) || point > 0x10FFFF) {
        ++offset;
        return replacement;
    }
    offset += length;
    return point;
}

void encode(char32_t point, std::string& out)
{
    if (point < 0x80) {
        out += static_cast<char>(point);
    } else if (point < 0x800) {
        out += static_cast<char>(0xC0 | (point >> 6));
        out += static_cast<char>(0x80 | (point & 0x3F));
    } else if (point < 0x10000) {
        out += static_cast<char>(0xE0 | (point >> 12));
        out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (point & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (point >> 18));
        out += static_cast<char>(0x80 | ((point >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (point & 0x3F));
    }
}

bool isBlank(char32_t point)
{
    return point == ' ' || point == '\t' || point == '\n' || point == '\r' || point == '\f' || point == '\v' || point == 0x85
        || point == 0xA0 || point == 0x2028 || point == 0x2029;
}

// Code points drawn together with the one before them: combining marks, variation selectors,
// skin-tone modifiers, emoji tags and the joiner itself.
bool extendsPrevious(char32_t point)
{
    return (point >= 0x0300 && point <= 0x036F) || (point >= 0x1AB0 && point <= 0x1AFF) || (point >= 0x1DC0 && point <= 0x1DFF)
        || (point >= 0x20D0 && point <= 0x20FF) || (point >= 0xFE20 && point <= 0xFE2F) || (point >= 0xFE00 && point <= 0xFE0F)
        || (point >= 0x1F3FB && point <= 0x1F3FF) || (point >= 0xE0020 && point <= 0xE007F) || (point >= 0xE0100 && point <= 0xE01EF)
        || point == zeroWidthJoiner;
}

// Ideographs, Hangul, full-width forms and emoji take the room of two Latin letters; counting them
// as one would let a title of them grow twice as wide.
bool isWide(char32_t point)
{
    return (point >= 0x1100 && point <= 0x115F) || (point >= 0x2E80 && point <= 0x303E) || (point >= 0x3041 && point <= 0x33FF)
        || (point >= 0x3400 && point <= 0x4DBF) || (point >= 0x4E00 && point <= 0x9FFF) || (point >= 0xA000 && point <= 0xA4CF)
        || (point >= 0xAC00 && point <= 0xD7A3) || (point >= 0xF900 && point <= 0xFAFF) || (point >= 0xFE30 && point <= 0xFE4F)
        || (point >= 0xFF00 && point <= 0xFF60) || (point >= 0xFFE0 && point <= 0xFFE6) || (point >= 0x1F300 && point <= 0x1F64F)
        || (point >= 0x1F900 && point <= 0x1F9FF) || (point >= 0x20000 && point <= 0x3FFFD);
}

size_t columns(const std::u32string& cluster)
{
    return isWide(cluster.front()) ? 2 : 1;
}

// The title as the menu would show it in full: one line, valid text, cut into the pieces a cut
// may not fall inside (a character with its marks, or a sequence of them held by joiners).
std::vector<std::u32string> clusters(std::string_view title)
{
    std::vector<std::u32string> result;
    bool pendingBlank = false;
    bool joined = false;
    for (size_t offset = 0; offset < title.size();) {
        char32_t point = decode(title, offset);
        if (isBlank(point) || point < 0x20 || point == 0x7F) {
            pendingBlank = !result.empty();
            joined = false;
            continue;
        }
        if (pendingBlank) {
            result.push_back(U" ");
            pendingBlank = false;
        }
        if (!result.empty() && (joined || extendsPrevious(point)) && result.back() != U" ")
            result.back() += point;
        else
            result.push_back(std::u32string(1, point));
        joined = point == zeroWidthJoiner;
    }
    return result;
}

size_t width(const std::vector<std::u32string>& pieces)
{
    size_t total = 0;
    for (const auto& piece : pieces)
        total += columns(piece);
    return total;
}

} // namespace

std::string KVMenuTitle::shortened(std::string_view title, size_t length)
{
    std::vector<std::u32string> pieces = clusters(title);
    bool cut = width(pieces) > length;
    // Keep what fits beside the one-column ellipsis.
    size_t kept = 0;
    for (size_t used = 0; kept < pieces.size(); ++kept) {
        size_t room = cut ? (length > 0 ? length - 1 : 0) : length;
        if (used + columns(pieces[kept]) > room)
            break;
        used += columns(pieces[kept]);
    }
    // A cut right after a blank would show "word …".
    while (cut && kept > 0 && pieces[kept - 1] == U" ")
        --kept;
    std::string out;
    for (size_t index = 0; index < kept; ++index)
        for (char32_t point : pieces[index])
            encode(point, out);
    if (cut && length > 0)
        out += "\u2026";
    return out;
}

bool KVMenuTitle::isShortened(std::string_view title, size_t length)
{
    return width(clusters(title)) > length;
}
