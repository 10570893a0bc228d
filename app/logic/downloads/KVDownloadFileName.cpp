/*
 * Takes a file name from a header value or an address and reduces it to a single folder entry. The
 * two extracting functions return raw text, so safeName has to run on their result before it is
 * joined to a path. It applies its steps in a fixed order: control characters, last path
 * component, leading dots, then length. The functions are static and share no state.
 */
#include "logic/downloads/KVDownloadFileName.h"

#include "logic/base/KVGObjectRef.h"

#include <glib.h>
#include <string_view>

namespace {

std::string trimmed(const std::string& text)
{
    constexpr const char* blanks = " \t\r\n\f\v";
    size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos)
        return {};
    size_t last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}


// Length in bytes of the longest prefix of `text` that ends between UTF-8 characters and is at most
// `bytes` long. The text is valid UTF-8 here.
size_t characterBoundaryAtMost(const std::string& text, size_t bytes)
{
    if (text.size() <= bytes)
        return text.size();
    // The byte at the cut is the first one dropped. While it is a continuation byte the cut lies
    // inside a character and moves back: "aé" is 3 bytes, and a limit of 2 falls on the second
    // byte of "é", so 1 is returned.
    size_t cut = bytes;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    return cut;
}

std::string withoutControlCharacters(const std::string& name)
{
    // Invalid bytes are replaced first, because the character walk below needs valid UTF-8, as
    // does the later cut to length.
    KVGChars valid(g_utf8_make_valid(name.data(), static_cast<gssize>(name.size())));
    std::string clean;
    for (const gchar* p = valid.get(); *p; p = g_utf8_next_char(p)) {
        gunichar c = g_utf8_get_char(p);
        if (g_unichar_iscntrl(c))
            continue;
        clean.append(p, g_utf8_next_char(p) - p);
    }
    return clean;
}

} // namespace

std::string KVDownloadFileName::lastPathComponent(const std::string& path)
{
    // Searching back from the last non-slash skips trailing slashes: "/dir/sub//" gives "sub".
    // Text made only of slashes gives "/", which safeName tests for.
    size_t end = path.find_last_not_of('/');
    if (end == std::string::npos)
        return path.empty() ? std::string() : std::string("/");
    size_t start = path.rfind('/', end);
    start = start == std::string::npos ? 0 : start + 1;
    return path.substr(start, end - start + 1);
}

std::optional<std::string> KVDownloadFileName::extractFileNameContentInline(const std::string& header, bool& inlineFlag)
{
    if (header.size() > longestHeader) {
        g_message("a Content-Disposition value of %zu bytes is past the bound of %zu; no name taken from it", header.size(), longestHeader);
        return std::nullopt;
    }
    // The whole value is decoded before it is parsed, so an escaped quote or semicolon counts as
    // syntax below. A broken escape gives null.
    KVGChars unescaped(g_uri_unescape_string(header.c_str(), nullptr));
    if (!unescaped)
        return std::nullopt;
    std::string decoded(unescaped.get());
    // An escape that decodes to bytes that are no text is as invalid as a broken escape.
    if (!g_utf8_validate(decoded.data(), static_cast<gssize>(decoded.size()), nullptr))
        return std::nullopt;

    // The flag is only raised, never cleared, so the caller has to initialise it. It may be raised
    // even when no name is found.
    if (decoded.find("inline") != std::string::npos)
        inlineFlag = true;

    constexpr std::string_view parameter = "filename";
    size_t first = decoded.find(parameter);
    if (first == std::string::npos)
        return std::nullopt;
    size_t afterParameter = first + parameter.size();
    size_t next = decoded.find(parameter, afterParameter);
    // The first parameter wins, and its part stops where the next "filename" begins. Looking for
    // "=" afterwards also steps over the star of "filename*=".
    std::string part = decoded.substr(afterParameter, next == std::string::npos ? std::string::npos : next - afterParameter);
    size_t equals = part.find('=');
    if (equals == std::string::npos)
        return std::nullopt;
    std::string value = part.substr(equals + 1);

    constexpr std::string_view utf8Marker = "UTF-8''";
    if (size_t marker = value.find(utf8Marker); marker != std::string::npos) {
        value = value.substr(marker + utf8Marker.size());
        // When the quotes enclose the marker too, cutting it off loses the opening quote and
        // leaves text such as my file.pdf" behind. Without a new opening quote, the closing one
        // would be taken for it and the name would come out empty.
        if (value.find('"') != std::string::npos && value.front() != '"')
            value.insert(value.begin(), '"');
    }

    // Inside quotes a semicolon belongs to the name, and blanks are kept. With no closing quote
    // the rest of the value is taken.
    if (size_t quote = value.find('"'); quote != std::string::npos) {
        size_t closing = value.find('"', quote + 1);
        return value.substr(quote + 1, closing == std::string::npos ? std::string::npos : closing - quote - 1);
    }
    return trimmed(value.substr(0, value.find(';')));
}

std::string KVDownloadFileName::nameFromURL(const std::string& url)
{
    std::string name = lastPathComponent(url);
    return name.substr(0, name.find('?'));
}

std::string KVDownloadFileName::extension(const std::string& name)
{
    std::string component = lastPathComponent(name);
    size_t dot = component.rfind('.');
    if (dot == std::string::npos || dot == 0)
        return {};
    return component.substr(dot + 1);
}

std::string KVDownloadFileName::cutBetweenCharacters(const std::string& text, size_t bytes)
{
    return text.substr(0, characterBoundaryAtMost(text, bytes));
}

std::string KVDownloadFileName::limitedToBytes(const std::string& name, size_t bytes)
{
    if (name.size() <= bytes)
        return name;
    std::string ext = extension(name);
    if (!ext.empty()) {
        size_t suffix = ext.size() + 1;
        // The stem is counted back from the end of the name, so the name must not end in a slash.
        std::string stem = name.substr(0, name.size() - suffix);
        if (suffix < bytes) {
            // With a limit of 10, "longreport.pdf" has a 4-byte suffix, which leaves 6 for the
            // stem: "longre.pdf". If the suffix uses up the limit or no whole character fits
            // beside it, the plain cut below applies.
            size_t keep = characterBoundaryAtMost(stem, bytes - suffix);
            if (keep > 0)
                return stem.substr(0, keep) + "." + ext;
        }
    }
    return name.substr(0, characterBoundaryAtMost(name, bytes));
}

std::string KVDownloadFileName::safeName(const std::string& name)
{
    // Control characters go first, so that one cannot hide a separator or a dot from the rules below.
    std::string clean = withoutControlCharacters(name);
    std::string component = lastPathComponent(clean);
    if (component == "/")
        return {};
    size_t firstVisible = component.find_first_not_of('.');
    if (firstVisible == std::string::npos)
        return {};
    // Dots are stripped before the cut, so the limit is spent on bytes that stay: "..a.txt"
    // becomes "a.txt".
    return limitedToBytes(component.substr(firstVisible), maximumBytes);
}
