/*
 * Reads a bundle's name, version, executable and product id from its Contents/Info.plist, taken
 * either from the file or from given text, using libplist. A missing file, bytes that don't parse,
 * or a root that is not a dictionary gives a default BundleInfo. Each key that is absent or not a
 * string leaves its field unchanged.
 */
#include "system/platform.h"

#include "util/stringutil.h"
#include <boost/filesystem/fstream.hpp>
#include <boost/filesystem/operations.hpp>
#include <iterator>
#include <limits>
#include <memory>
#include <plist/plist.h>

namespace {

using PlistOwner = std::unique_ptr<void, decltype(&plist_free)>;

// The string value of a key of the dictionary, or nothing when the key is missing or no string.
bool readString(plist_t dictionary, const char* key, std::wstring& out) {
    plist_t node = plist_dict_get_item(dictionary, key);
    if (!node || plist_get_node_type(node) != PLIST_STRING)
        return false;
    char* value = nullptr;
    plist_get_string_val(node, &value);
    // The string is a copy allocated for the caller. The owner frees it on every return.
    std::unique_ptr<char, decltype(&free)> owner(value, free);
    // A string node with no value still counts as found and gives empty text.
    out = value ? fromUtf8(value) : std::wstring();
    return true;
}

BundleInfo parseBytes(const std::string& bytes) {
    BundleInfo info;
    // plist_from_memory takes a uint32_t length, so larger input is refused rather than cut short.
    if (bytes.empty() || bytes.size() > std::numeric_limits<uint32_t>::max())
        return info;
    plist_t root = nullptr;
    plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
    // Owned straight after parsing, so the tree is freed on each return, including when the root
    // is not a dictionary.
    PlistOwner owner(root, plist_free);
    if (!root || plist_get_node_type(root) != PLIST_DICT)
        return info;
    std::wstring version;
    if (readString(root, "CFBundleShortVersionString", version))
        info.version = parseVersion(version);
    readString(root, "CFBundleName", info.name);
    readString(root, "CFBundleExecutable", info.executable);
    readString(root, "ProductId", info.productId);
    return info;
}

} // namespace

BundleInfo readBundleInfo(const fs::path& bundlePath) {
    const fs::path file = bundlePath / "Contents/Info.plist";
    boost::system::error_code ec;
    // The error-code overload reports a missing or unreadable path as false instead of throwing.
    if (!fs::is_regular_file(file, ec))
        return {};
    fs::ifstream in(file, std::ios::binary);
    std::string bytes;
    if (in)
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return parseBytes(bytes);
}

BundleInfo parseBundleInfo(const std::wstring& text) {
    // The text is turned into UTF-8 bytes, so a plist given as text parses the same way as one
    // read from the file.
    return parseBytes(toUtf8(text));
}
