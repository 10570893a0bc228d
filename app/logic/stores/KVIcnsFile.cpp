/*
 * Wraps one PNG image in an ICNS container and takes it out again. The container and each entry in
 * it begin with eight bytes: a four-character tag and a big-endian length that counts those eight
 * bytes too. Reading checks each length against the bytes at hand before slicing, then walks from
 * entry to entry until one starts with the PNG signature.
 */
#include "logic/stores/KVIcnsFile.h"

#include <cstdint>

namespace {

constexpr std::string_view pngSignature("\x89PNG\r\n\x1a\n", 8);
constexpr size_t headerSize = 8;

void appendBigEndian(std::string& bytes, uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes.push_back(static_cast<char>((value >> shift) & 0xff));
}

uint32_t readBigEndian(std::string_view bytes)
{
    uint32_t value = 0;
    // The uint8_t cast keeps a byte such as 0x89 from being sign-extended where char is signed.
    for (int index = 0; index < 4; ++index)
        value = (value << 8) | static_cast<uint8_t>(bytes[index]);
    return value;
}

} // namespace

std::string KVIcnsFile::containerForPng(std::string_view png)
{
    std::string bytes;
    bytes.reserve(png.size() + 2 * headerSize);
    bytes += "icns";
    // A 100-byte PNG gives 116 here and 108 in the entry's own header.
    appendBigEndian(bytes, static_cast<uint32_t>(png.size() + 2 * headerSize));
    bytes += "ic07";
    appendBigEndian(bytes, static_cast<uint32_t>(png.size() + headerSize));
    bytes += png;
    return bytes;
}

std::optional<std::string> KVIcnsFile::pngFromContainer(std::string_view icns)
{
    if (icns.size() < headerSize || icns.substr(0, 4) != "icns")
        return std::nullopt;
    uint32_t total = readBigEndian(icns.substr(4, 4));
    if (total < headerSize || total > icns.size())
        return std::nullopt;
    std::string_view entries = icns.substr(headerSize, total - headerSize);
    while (entries.size() >= headerSize) {
        uint32_t length = readBigEndian(entries.substr(4, 4));
        // Refusing lengths under 8 also refuses zero, which would keep the walk on the same entry
        // for ever.
        if (length < headerSize || length > entries.size())
            return std::nullopt;
        std::string_view data = entries.substr(headerSize, length - headerSize);
        if (data.substr(0, pngSignature.size()) == pngSignature)
            return std::string(data);
        entries.remove_prefix(length);
    }
    return std::nullopt;
}
