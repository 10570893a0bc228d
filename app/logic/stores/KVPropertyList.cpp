/*
 * Converts between libplist trees and JSON values. On the way in, fromXml has nestingDepth scan
 * the raw text, lets libplist parse it only when the depth is acceptable, and has toJson copy the
 * nodes into JSON. On the way out, toXml builds a tree with toPlist and lets libplist print it.
 * Child nodes belong to their parent, so only the root of a tree is held in a PlistHandle.
 */
#include "logic/stores/KVPropertyList.h"

#include "logic/base/KVGObjectRef.h"
#include "logic/stores/KVAtomicFile.h"
#include "logic/stores/KVJsonReader.h"

#include <cstdlib>
#include <glib.h>
#include <limits>
#include <plist/plist.h>

namespace {

// libplist hands out its nodes as `void*` and its texts from malloc.
using PlistHandle = KVOwned<void, plist_free>;
using MallocText = KVOwned<char, std::free>;

// `depth` counts the arrays and dictionaries around `node`, itself included when it is one. The
// nesting is checked before parsing; the limit here keeps this recursion bounded whatever the
// parser makes of the text, and sets `tooDeep` when it cuts the tree.
nlohmann::json toJson(plist_t node, int depth, bool& tooDeep)
{
    plist_type type = plist_get_node_type(node);
    // `depth` is passed by value, so siblings do not add up: two arrays side by side in one
    // dictionary are both at level 2. `tooDeep` is shared by the whole recursion and stays set,
    // which lets fromXml drop the entire result and not just the branch replaced by null.
    if ((type == PLIST_ARRAY || type == PLIST_DICT) && ++depth > KVJsonReader::maxDepth) {
        tooDeep = true;
        return nullptr;
    }
    switch (type) {
    case PLIST_BOOLEAN: {
        uint8_t value = 0;
        plist_get_bool_val(node, &value);
        return value != 0;
    }
    case PLIST_UINT: {
        // This libplist keeps every integer unsigned; negative numbers come back two's-complement.
        uint64_t value = 0;
        plist_get_uint_val(node, &value);
        // Values above the signed maximum are taken as negative: 2^64 - 5 becomes -5.
        if (value > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
            return static_cast<int64_t>(value);
        return value;
    }
    case PLIST_REAL: {
        double value = 0;
        plist_get_real_val(node, &value);
        return value;
    }
    case PLIST_STRING: {
        char* raw = nullptr;
        plist_get_string_val(node, &raw);
        // Takes over the malloc'ed text, so it is freed once the string has been copied.
        MallocText text(raw);
        return text ? std::string(text.get()) : std::string();
    }
    case PLIST_ARRAY: {
        // Starting from an explicit array keeps an empty one as [] where a default value would be
        // null; the dictionary case does the same.
        nlohmann::json array = nlohmann::json::array();
        for (uint32_t index = 0, count = plist_array_get_size(node); index < count; ++index)
            array.push_back(toJson(plist_array_get_item(node, index), depth, tooDeep));
        return array;
    }
    case PLIST_DICT: {
        nlohmann::json object = nlohmann::json::object();
        plist_dict_iter iterator = nullptr;
        plist_dict_new_iter(node, &iterator);
        // A null item marks the end. The key is a fresh copy in each round and the iterator a
        // malloc'ed block, so both are freed here; the item still belongs to the dictionary and
        // must not be.
        for (;;) {
            char* rawKey = nullptr;
            plist_t item = nullptr;
            plist_dict_next_item(node, iterator, &rawKey, &item);
            MallocText key(rawKey);
            if (!item)
                break;
            object[key ? key.get() : ""] = toJson(item, depth, tooDeep);
        }
        std::free(iterator);
        return object;
    }
    case PLIST_DATE: {
        // The result has whole seconds only: 0 gives "2001-01-01T00:00:00Z", whatever the
        // microseconds. Widening to 64 bits before the offset is added keeps dates past January
        // 2038 from overflowing.
        int32_t seconds = 0, microseconds = 0;
        plist_get_date_val(node, &seconds, &microseconds);
        // Property-list dates count from 2001-01-01.
        KVGDateTime date(g_date_time_new_from_unix_utc(static_cast<gint64>(seconds) + 978307200));
        KVGChars text(date ? g_date_time_format_iso8601(date.get()) : nullptr);
        return std::string(text ? text.get() : "");
    }
    default:
        // Data blobs end up here, as do the other node types without a case.
        return nullptr;
    }
}

// The caller owns the returned node until it is put into an array or dictionary, which then frees
// it with itself. Null means the value has no property-list form.
plist_t toPlist(const nlohmann::json& value)
{
    switch (value.type()) {
    case nlohmann::json::value_t::boolean:
        return plist_new_bool(value.get<bool>());
    case nlohmann::json::value_t::number_unsigned:
        return plist_new_uint(value.get<uint64_t>());
    case nlohmann::json::value_t::number_integer:
        // The counterpart of the unsigned case in toJson: -5 is stored as 2^64 - 5 and read back
        // as -5.
        return plist_new_uint(static_cast<uint64_t>(value.get<int64_t>()));
    case nlohmann::json::value_t::number_float:
        return plist_new_real(value.get<double>());
    case nlohmann::json::value_t::string:
        return plist_new_string(value.get_ref<const std::string&>().c_str());
    case nlohmann::json::value_t::array: {
        plist_t array = plist_new_array();
        // Items without a node are left out, so [1, null, 2] becomes two items and the 2 moves up
        // to index 1.
        for (const auto& item : value)
            if (plist_t node = toPlist(item))
                plist_array_append_item(array, node);
        return array;
    }
    case nlohmann::json::value_t::object: {
        plist_t dict = plist_new_dict();
        for (const auto& [key, item] : value.items())
            if (plist_t node = toPlist(item))
                plist_dict_set_item(dict, key.c_str(), node);
        return dict;
    }
    default:
        return nullptr;
    }
}

} // namespace

int KVPropertyList::nestingDepth(std::string_view xml, int limit)
{
    constexpr auto npos = std::string_view::npos;
    int depth = 0;
    int deepest = 0;
    size_t at = 0;
    // An unclosed section moves `at` to the end of the text, which ends the scan with the depth
    // found so far.
    auto skipPast = [&](std::string_view end) {
        size_t found = xml.find(end, at);
        at = found == npos ? xml.size() : found + end.size();
    };
    while ((at = xml.find('<', at)) != npos) {
        std::string_view rest = xml.substr(at);
        // Comments and CDATA must be tested before the general "<!" case, which would stop at the
        // first '>' inside them. Stepping over the opener first keeps a comment's opening dashes
        // from serving as part of its closer.
        if (rest.starts_with("<!--")) {
            at += 4;
            skipPast("-->");
        } else if (rest.starts_with("<![CDATA[")) {
            at += 9;
            skipPast("]]>");
        } else if (rest.starts_with("<?")) {
            at += 2;
            skipPast("?>");
        } else if (rest.starts_with("<!")) {
            // A DOCTYPE with an internal subset ends at "]>", any other declaration at its '>'.
            size_t close = xml.find('>', at);
            // npos is the largest size_t, so a missing '[' never compares below `close`, while a
            // '[' with no '>' after the declaration's start takes the subset branch.
            size_t subset = xml.find('[', at);
            if (subset < close) {
                at = subset;
                skipPast("]>");
            } else {
                at = close == npos ? xml.size() : close + 1;
            }
        } else {
            // As libplist reads a tag: the name runs to white space, '<' or '>', and a '/' just
            // before the '>' makes it empty.
            size_t nameEnd = xml.find_first_of(" \t\r\n<>", at + 1);
            if (nameEnd == npos)
                break;
            size_t end = xml.find_first_of("<>", nameEnd);
            if (end == npos)
                break;
            std::string_view name = xml.substr(at + 1, nameEnd - at - 1);
            // In an empty element without attributes the slash is read as part of the name,
            // "dict/", and is trimmed below. With attributes the name is already bare, so only
            // this flag tells that no level was opened.
            bool empty = xml[end] == '>' && xml[end - 1] == '/';
            if (name.ends_with('/'))
                name.remove_suffix(1);
            if ((name == "dict" || name == "array") && !empty) {
                // `deepest` is assigned only on a new maximum, so passing the limit returns limit
                // + 1.
                if (++depth > deepest && (deepest = depth) > limit)
                    return deepest;
            } else if ((name == "/dict" || name == "/array") && depth > 0) {
                --depth;
            }
            // Ending on a '<' means the tag was cut short by the next one; staying on that
            // character lets the next round read it as a tag of its own.
            at = xml[end] == '>' ? end + 1 : end;
        }
    }
    return deepest;
}

KVResult<nlohmann::json> KVPropertyList::fromXml(const std::string& xml)
{
    auto fail = [](std::string reason) -> KVResult<nlohmann::json> { return KVError::because(std::move(reason)); };
    // plist_from_xml takes a 32-bit length, so a longer text would be silently shortened by the
    // cast below.
    if (xml.empty() || xml.size() > std::numeric_limits<uint32_t>::max())
        return fail("it is empty or too large");
    auto failTooDeep = [&] { return fail("it nests deeper than " + std::to_string(KVJsonReader::maxDepth) + " levels"); };
    if (nestingDepth(xml, KVJsonReader::maxDepth) > KVJsonReader::maxDepth)
        return failTooDeep();
    plist_t raw = nullptr;
    plist_from_xml(xml.data(), static_cast<uint32_t>(xml.size()), &raw);
    // Owning the tree from here on frees it on each later return, the too-deep one included.
    PlistHandle root(raw);
    if (!root)
        return fail("it is not a property list");
    bool tooDeep = false;
    nlohmann::json value = toJson(root.get(), 0, tooDeep);
    // Catches a tree that libplist built deeper than the text scan had counted.
    if (tooDeep)
        return failTooDeep();
    return value;
}

std::optional<nlohmann::json> KVPropertyList::readFile(const std::string& path)
{
    auto contents = KVAtomicFile::read(path);
    if (!contents) {
        // Failure to read the file is logged as a message, bad content as a warning; the caller
        // gets none for both.
        g_message("%s", contents.error().description.c_str());
        return std::nullopt;
    }
    auto parsed = fromXml(*contents);
    if (!parsed)
        g_warning("%s cannot be read: %s", path.c_str(), parsed.error().description.c_str());
    return std::move(parsed).optional();
}

std::string KVPropertyList::toXml(const nlohmann::json& value)
{
    PlistHandle root(toPlist(value));
    // A bare null has no node to print, so it gives an empty string.
    if (!root)
        return {};
    char* raw = nullptr;
    uint32_t length = 0;
    plist_to_xml(root.get(), &raw, &length);
    MallocText xml(raw);
    return xml ? std::string(xml.get(), length) : std::string();
}
