#pragma once

#include <optional>
#include <string>

// The name a download is saved under: read from a "Content-Disposition" header or from the
// address, then made safe to join to the downloads folder. A server chooses these names, so
// nothing it sends may lead the file out of that folder, hide it, or make a name the file
// system refuses.
class KVDownloadFileName {
public:
    // The name used when neither the header nor the address gives one; the user is asked.
    static constexpr const char* unavailable = "Filename.Unavailable";
    // The longest name most Linux file systems take, in bytes.
    static constexpr size_t maximumBytes = 255;
    // A "Content-Disposition" value longer than this is refused whole: no real name needs it.
    static constexpr size_t longestHeader = 16 * 1024;

    // The name a "Content-Disposition" value carries, read the way servers actually write it: the
    // plain and the starred parameter, quoted or not, with a UTF-8 marker or without. Sets
    // `inlineFlag` when the decoded value says "inline" anywhere. None for a value that cannot be
    // percent-decoded, that is longer than `longestHeader`, or that has no "filename=". The answer may be empty, and it is not yet safe.
    static std::optional<std::string> extractFileNameContentInline(const std::string& header, bool& inlineFlag);

    // The last path component of an address's text with its query cut off: "file.pdf" for
    // ".../dir/file.pdf?x=1", "dir" for ".../dir/", the host for an address whose path is "/".
    // Not yet safe either.
    static std::string nameFromURL(const std::string& url);

    // The name as it may be joined to the downloads folder: its last path component, without
    // control characters, without leading dots (so never "." or ".." and never hidden), at most
    // `maximumBytes` long (cut between characters, keeping the extension when it fits). Empty
    // when nothing usable is left.
    static std::string safeName(const std::string& name);
    // The last component the way a path reads it: trailing slashes do not make an empty component.
    static std::string lastPathComponent(const std::string& path);

    // `name` cut to at most `bytes` bytes between UTF-8 characters; the extension is kept when the
    // stem keeps at least one character.
    static std::string limitedToBytes(const std::string& name, size_t bytes);

    // The longest beginning of `text` (valid UTF-8) that is at most `bytes` long and ends between
    // characters.
    static std::string cutBetweenCharacters(const std::string& text, size_t bytes);

    // The text after the last "." of a name's last component, or empty: none for "README",
    // "name." or ".profile".
    static std::string extension(const std::string& name);
};
