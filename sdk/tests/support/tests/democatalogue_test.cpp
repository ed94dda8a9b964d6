/*
 * Checks that the demo catalogue's index.json and its releases folder agree: every package the
 * index names is a ZIP file there, and no other file lies beside it.
 */
#include "support/democatalogue.h"

#include "support/tempdir.h"
#include <boost/filesystem/directory.hpp>
#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>
#include <gtest/gtest.h>
#include <set>
#include <sstream>

namespace fs = boost::filesystem;
namespace pt = boost::property_tree;
using namespace testsupport;

namespace {

// Gathers the packageMac, optional packagePresets and dependency values of every release; the set
// counts a package shared by several releases once.
std::set<std::string> packagesNamedBy(const pt::ptree& index) {
    std::set<std::string> names;
    for (const auto& [key, release] : index.get_child("releases")) {
        for (const auto& [k, entry] : release.get_child("plugins")) {
            names.insert(entry.get<std::string>("packageMac"));
            if (auto presets = entry.get_optional<std::string>("packagePresets"))
                names.insert(*presets);
        }
        for (const auto& [name, package] : release.get_child("dependencies"))
            names.insert(package.data());
    }
    return names;
}

} // namespace

TEST(DemoCatalogue, EveryPackageTheIndexNamesIsAZipArchiveBesideIt) {
    TempDir dir;
    writeDemoCatalogue(dir.path());
    const fs::path releases = dir / "files/releases";
    pt::ptree index;
    std::istringstream in(readFile(releases / "index.json"));
    pt::read_json(in, index);

    const std::set<std::string> packages = packagesNamedBy(index);
    EXPECT_EQ(packages.count("BrightVerb-1.2.0.zip"), 1u);
    EXPECT_EQ(packages.count("Impulses-1.zip"), 1u);
    size_t files = 0;
    // Counts every entry except the index; each comparison adds 1 or 0.
    for (const fs::directory_entry& entry : fs::directory_iterator(releases))
        files += entry.path().filename() != "index.json";
    // Equal counts, together with each name being readable below, show that the folder and the
    // index name the same files; a missing file makes readFile throw.
    EXPECT_EQ(files, packages.size());
    // Every archive must start with the ZIP local file header signature.
    for (const std::string& package : packages)
        EXPECT_EQ(readFile(releases / package).substr(0, 4), std::string("PK\x03\x04")) << package;
}
