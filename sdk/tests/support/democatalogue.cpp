/*
 * Builds the demo catalogue from three fixed tables: products, releases and the map from format to
 * bundle ending. releaseIndex assembles the JSON text of index.json by hand from string pieces,
 * looking each product up by id. writeDemoCatalogue writes that index into files/releases. Then,
 * release by release, it writes there each product's package, its presets package when it has one,
 * and each dependency package. Index entries and written files take their names from the same
 * helpers, so they agree.
 */
#include "support/democatalogue.h"

#include "support/pluginbundle.h"
#include "support/tempdir.h"
#include "support/zipbuilder.h"
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace fs = boost::filesystem;

namespace testsupport {

namespace {

struct Version {
    int major, minor, patch;

    std::string text() const {
        return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
    }
    // Packs one byte each for minor and patch below the major. For example, 1.2.0 gives 1<<16 |
    // 2<<8 | 0 = 66048, the "version" number in the index.
    uint32_t packed() const { return uint32_t(major) << 16 | uint32_t(minor) << 8 | uint32_t(patch); }
};

struct Product {
    std::string id, displayName, fileName, tagLine, color;
    bool free;
    std::vector<std::string> formats;
    bool presets;
    std::vector<std::string> dependencies;
};

struct ReleaseEntry {
    Version version;
    int64_t date;
    std::string notes;
    bool preview;
    std::vector<std::string> productIds;
    std::map<std::string, std::string> dependencies; // name -> package
};

// Every format named here must be a key of formatKeys, or writePackage's at() throws
// std::out_of_range.
const std::vector<Product> products = {
    {"core", "Tessarine", "Tessarine", "The engine every plug-in runs on", "4a4a52", true, {"tessarine"}, false, {}},
    {"brightverb",
     "Bright Verb",
     "BrightVerb",
     "Airy halls and plates",
     "e0592a",
     false,
     {"au", "vst2", "vst3", "aax"},
     true,
     {"impulses"}},
    {"tapedelay", "Tape Delay", "TapeDelay", "Warm echoes from a worn tape", "2a8fe0", true, {"vst3", "au"}, false, {}},
    {"warmstrings", "Warm Strings", "WarmStrings", "A sampled string section", "8fd14f", false, {"bank"}, false, {}},
};

const std::map<std::string, std::string> impulses = {{"impulses", "Impulses-1.zip"}};

// Kept newest first; the index lists the releases in this order.
const std::vector<ReleaseEntry> releases = {
    {{1, 3, 0}, 1720000000, "Preview: a darker plate.", true, {"core", "brightverb", "tapedelay"}, impulses},
    {{1, 2, 0},
     1710000000,
     "Tape Delay and Warm Strings join the line.",
     false,
     {"core", "brightverb", "tapedelay", "warmstrings"},
     impulses},
    {{1, 1, 0}, 1700000000, "First release.", false, {"core", "brightverb"}, impulses},
};

// The bundle name ending of each format, as the installation unpacks it.
const std::map<std::string, std::string> formatKeys = {{"au", "component"},  {"vst2", "vst"},       {"vst3", "vst3"},
                                                       {"aax", "aaxplugin"}, {"tessarine", "core"}, {"bank", "bank"}};

// Linear search; an unknown id throws std::logic_error, in the index and package writing alike.
const Product& productById(const std::string& id) {
    for (const Product& product : products)
        if (product.id == id)
            return product;
    throw std::logic_error("no demo product " + id);
}

std::string packageName(const Product& product, const Version& version) {
    return product.fileName + "-" + version.text() + ".zip";
}

std::string presetsPackageName(const Product& product, const Version& version) {
    return product.fileName + "-Presets-" + version.text() + ".zip";
}

// Escapes only quotes and backslashes. Other characters, control characters included, are copied
// unchanged.
std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

// Joins items with ", ", except that an item starting with a newline gets only "," so the line
// break follows the comma. {"\"a\"", "\"b\""} gives ["a", "b"]. Each item must be non-empty, since
// its first character is read.
std::string list(const std::vector<std::string>& items) {
    std::string out;
    for (const std::string& item : items)
        out += (out.empty() ? "" : item.front() == '\n' ? "," : ", ") + item;
    return "[" + out + "]";
}

std::string quotedList(const std::vector<std::string>& texts) {
    std::vector<std::string> items;
    for (const std::string& text : texts)
        items.push_back(quoted(text));
    return list(items);
}

// Keys come in a fixed order. "packagePresets" appears only for products with presets, matching
// the extra package writeDemoCatalogue writes for them.
std::string productEntry(const Product& product, const Version& version) {
    std::string entry = "{\"id\": " + quoted(product.id) + ", \"displayName\": " + quoted(product.displayName) +
                        ", \"fileName\": " + quoted(product.fileName) + ", \"tagLine\": " + quoted(product.tagLine) +
                        ", \"free\": " + (product.free ? "true" : "false") + ", \"color\": " + quoted(product.color) +
                        ", \"packageMac\": " + quoted(packageName(product, version));
    if (product.presets)
        entry += ", \"packagePresets\": " + quoted(presetsPackageName(product, version));
    return entry + ", \"dependencies\": " + quotedList(product.dependencies) +
           ", \"formats\": " + quotedList(product.formats) + "}";
}

std::string releaseObject(const ReleaseEntry& release) {
    std::vector<std::string> entries;
    for (const std::string& id : release.productIds)
        entries.push_back("\n        " + productEntry(productById(id), release.version));
    std::string dependencies;
    // The std::map yields the dependencies sorted by name, so the JSON object's key order is
    // stable.
    for (const auto& [name, package] : release.dependencies)
        dependencies += (dependencies.empty() ? "" : ", ") + quoted(name) + ": " + quoted(package);
    return "{\"version\": " + std::to_string(release.version.packed()) + ", \"date\": " + std::to_string(release.date) +
           ", \"notes\": " + quoted(release.notes) + ", \"preview\": " + (release.preview ? "true" : "false") +
           ",\n      \"plugins\": " + list(entries) + ",\n      \"dependencies\": {" + dependencies + "}}";
}

// The index ends with a newline.
std::string releaseIndex() {
    std::vector<std::string> objects;
    for (const ReleaseEntry& release : releases)
        objects.push_back("\n    " + releaseObject(release));
    return "{\"releases\": " + list(objects) + "}\n";
}

// Writes one bundle per format. For "brightverb" with "vst2" at 1.2.0 that is
// "BrightVerb.vst/Contents/Info.plist" plus an executable shell script
// "BrightVerb.vst/Contents/MacOS/BrightVerb" that just exits 0, all in "BrightVerb-1.2.0.zip".
void writePackage(const fs::path& folder, const Product& product, const Version& version) {
    ZipBuilder zip;
    for (const std::string& format : product.formats) {
        const std::string bundle = product.fileName + "." + formatKeys.at(format) + "/Contents/";
        zip.folder(bundle)
            .file(bundle + "Info.plist", pluginInfoPlist(product.fileName, version.text()))
            .file(bundle + "MacOS/" + product.fileName, "#!/bin/sh\nexit 0\n", 0100755);
    }
    zip.write(folder / packageName(product, version));
}

// Every product with presets gets the same three files; only the version text inside two of them
// differs.
void writePresetsPackage(const fs::path& folder, const Product& product, const Version& version) {
    ZipBuilder()
        .file("Hall.qvdpreset", "hall " + version.text() + "\n")
        .file("Plate.qvdpreset", "plate " + version.text() + "\n")
        .file("AUPresets/Hall.aupreset", "hall\n")
        .write(folder / presetsPackageName(product, version));
}

// The contents are fixed and do not depend on the release.
void writeDependencyPackage(const fs::path& folder, const std::string& package) {
    ZipBuilder().file("Hall.wav", "RIFF hall").file("Plate.wav", "RIFF plate").write(folder / package);
}

} // namespace

void writeDemoCatalogue(const fs::path& folder) {
    const fs::path releaseFolder = folder / "files" / "releases";
    writeFile(releaseFolder / "index.json", releaseIndex());
    for (const ReleaseEntry& release : releases) {
        for (const std::string& id : release.productIds) {
            const Product& product = productById(id);
            writePackage(releaseFolder, product, release.version);
            if (product.presets)
                writePresetsPackage(releaseFolder, product, release.version);
        }
        // A package named by several releases, "Impulses-1.zip" here, is written again each time
        // with identical contents.
        for (const auto& [name, package] : release.dependencies)
            writeDependencyPackage(releaseFolder, package);
    }
}

} // namespace testsupport
