/*
 * Checks Configuration: the built-in plug-in formats and their folders, saving to a JSON file and
 * loading from it, the older file layout, and how values of other shapes fall back. In the cases
 * shown, load resets to the defaults first, so a missing file gives the defaults and a broken one
 * throws with the defaults in place. setFolder with a folder enables its kind; with an empty path
 * it disables the kind and keeps the old folder.
 */
#include "common/configuration.h"
#include "support/tempdir.h"
#include "system/systempaths.h"
#include <boost/filesystem/directory.hpp>
#include <boost/filesystem/exception.hpp>
#include <boost/filesystem/operations.hpp>
#include <boost/property_tree/json_parser.hpp>
#include <cstdlib>
#include <gtest/gtest.h>
#include <sys/stat.h>

using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;

namespace {

// Looks a format up by kind rather than by index, and throws when the kind is absent.
const PluginFormat& formatOf(const Configuration& configuration, PluginFormatKind kind) {
    for (const PluginFormat& format : configuration.formats)
        if (format.kind == kind)
            return format;
    throw std::logic_error("no such format");
}

// One expected row per built-in format; key is checked both as the key and as the extension.
struct BuiltIn {
    PluginFormatKind kind;
    bool configurable;
    const wchar_t* id;
    const wchar_t* name;
    const wchar_t* key;
    fs::path folder;
    bool enabled;
};

} // namespace

TEST(Configuration, BuiltInFormatsInOrderWithOnlyRuntimeAndPacksOn) {
    const SystemPaths& paths = getSystemPaths();
    using K = PluginFormatKind;
    // The test compares by index, so the order matters. Only the two kinds that are not
    // configurable start enabled. The AU folder has no subfolder of its own, unlike the other
    // three configurable kinds.
    const std::vector<BuiltIn> expected{
        {K::Au, true, L"au", L"AU", L"component", "/Library/Audio/Plug-Ins/Components", false},
        {K::Vst2, true, L"vst2", L"VST", L"vst", "/Library/Audio/Plug-Ins/VST/Quorvandel", false},
        {K::Vst3, true, L"vst3", L"VST3", L"vst3", paths.getVst3Folder() / "Quorvandel", false},
        {K::Aax, true, L"aax", L"AAX", L"aaxplugin", paths.getAaxFolder() / "Quorvandel", false},
        {K::Runtime, false, L"tessarine", L"Tessarine", L"core", paths.dataFolder, true},
        {K::Sonolet, false, L"bank", L"Bank", L"bank", paths.dataFolder / "banks", true},
    };
    Configuration configuration;
    EXPECT_FALSE(configuration.setUp);
    EXPECT_TRUE(configuration.startMenu);
    ASSERT_EQ(configuration.formats.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        const PluginFormat& format = configuration.formats[i];
        SCOPED_TRACE(format.name);
        EXPECT_EQ(format.kind, expected[i].kind);
        EXPECT_EQ(format.configurable, expected[i].configurable);
        // Every built-in format has a fixed folder, the configurable ones included.
        EXPECT_TRUE(format.fixedFolder);
        EXPECT_EQ(format.id, expected[i].id);
        EXPECT_EQ(format.name, expected[i].name);
        EXPECT_EQ(format.key, expected[i].key);
        EXPECT_EQ(format.extension, expected[i].key);
        EXPECT_EQ(format.folder, expected[i].folder);
        EXPECT_EQ(format.enabled, expected[i].enabled);
    }
}

TEST(Configuration, SaveAndLoadGiveBackFlagsAndFoldersButTheBuiltInAaxFolder) {
    TempDir dir;
    const fs::path file = dir / "sub/folder/config.json";
    Configuration saved;
    saved.setFolder(PluginFormatKind::Au, "/custom/au");
    saved.setFolder(PluginFormatKind::Vst3, "/custom/vst3");
    saved.setFolder(PluginFormatKind::Aax, "/custom/aax");
    saved.startMenu = false;
    // The sub/folder part does not exist yet; save has to create it.
    saved.save(file);

    Configuration loaded;
    loaded.load(file);
    // setUp reads back as true after loading an existing file, though it was false when saved.
    EXPECT_TRUE(loaded.setUp);
    EXPECT_FALSE(loaded.startMenu);
    EXPECT_EQ(formatOf(loaded, PluginFormatKind::Au).folder, "/custom/au");
    // The enabled flags follow setFolder: AU, VST3 and AAX got folders, VST did not.
    EXPECT_TRUE(formatOf(loaded, PluginFormatKind::Vst3).enabled);
    EXPECT_FALSE(formatOf(loaded, PluginFormatKind::Vst2).enabled);
    EXPECT_TRUE(formatOf(loaded, PluginFormatKind::Aax).enabled);
    // The AAX folder is not taken from the file; the built-in one comes back instead of
    // /custom/aax.
    EXPECT_EQ(formatOf(loaded, PluginFormatKind::Aax).folder, formatOf(Configuration(), PluginFormatKind::Aax).folder);

    Configuration expected = saved;
    expected.setUp = true;
    // Index 3 is AAX in the built-in order, and its folder is the only one that differs from what
    // was saved.
    expected.formats[3].folder = Configuration().formats[3].folder;
    EXPECT_TRUE(loaded == expected);
}

TEST(Configuration, FileHoldsOnlyUserFormatsAsStringsOpenToAll) {
    TempDir dir;
    const fs::path file = dir / "config.json";
    Configuration().save(file);
    boost::property_tree::ptree tree;
    boost::property_tree::read_json(file.string(), tree);
    std::vector<std::string> keys;
    // ptree keeps the file's key order, so the comparison below checks the order too.
    for (const auto& [key, value] : tree)
        keys.push_back(key + "=" + value.data());
    // Only the four configurable formats are written, each as a flag and a path, then startMenu;
    // setUp and the runtime and bank formats are left out.
    const std::vector<std::string> expected{
        "component_enabled=false", "component_path=/Library/Audio/Plug-Ins/Components",
        "vst_enabled=false",       "vst_path=/Library/Audio/Plug-Ins/VST/Quorvandel",
        "vst3_enabled=false",      "vst3_path=" + (getSystemPaths().getVst3Folder() / "Quorvandel").string(),
        "aaxplugin_enabled=false", "aaxplugin_path=" + (getSystemPaths().getAaxFolder() / "Quorvandel").string(),
        "startMenu=true",
    };
    EXPECT_EQ(keys, expected);
    // Flags are stored as quoted strings, not as JSON booleans.
    EXPECT_NE(readFile(file).find("\"startMenu\": \"true\""), std::string::npos) << "pretty-printed strings";
    struct stat info {};
    ASSERT_EQ(stat(file.c_str(), &info), 0);
    // Mode 0777 lets every user read and rewrite the file.
    EXPECT_EQ(info.st_mode & 0777, 0777u);
    // Only config.json remains in the folder after the save.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1) << "no temporary left";
}

TEST(Configuration, ReadsTheOlderLayoutFromTheHomeFolder) {
    TempDir dir;
    const fs::path file = dir / "config.json";
    // In the older layout the folders come from HOME and sit under that user's Library.
    setenv("HOME", "/home/someone", 1);
    writeFile(file, R"({"component_enabled": "true"})");
    Configuration configuration;
    configuration.load(file);
    EXPECT_TRUE(formatOf(configuration, PluginFormatKind::Au).enabled);
    EXPECT_EQ(formatOf(configuration, PluginFormatKind::Au).folder, "/home/someone/Library/Audio/Plug-Ins/Components");
    EXPECT_FALSE(formatOf(configuration, PluginFormatKind::Vst2).enabled);
    EXPECT_EQ(formatOf(configuration, PluginFormatKind::Vst2).folder, "/home/someone/Library/Audio/Plug-Ins/VST");
    // VST3 and AAX keep their built-in values in the older layout.
    EXPECT_EQ(formatOf(configuration, PluginFormatKind::Vst3), formatOf(Configuration(), PluginFormatKind::Vst3));
    EXPECT_EQ(formatOf(configuration, PluginFormatKind::Aax), formatOf(Configuration(), PluginFormatKind::Aax));

    // "1" also counts as true, and vst_subFolder is appended to the VST folder under HOME.
    writeFile(file, R"({"component_enabled": "1", "vst_enabled": "true", "vst_subFolder": "Mine"})");
    configuration.load(file);
    EXPECT_EQ(formatOf(configuration, PluginFormatKind::Vst2).folder, "/home/someone/Library/Audio/Plug-Ins/VST/Mine");
    EXPECT_TRUE(formatOf(configuration, PluginFormatKind::Vst2).enabled);
}

TEST(Configuration, FlagsAndPathsOfOtherShapesFallBack) {
    struct Case {
        const char* json;
        bool auEnabled;
        fs::path auFolder;
        bool startMenu;
    };
    const fs::path builtInAu = "/Library/Audio/Plug-Ins/Components";
    // "yes" is not a true flag, so AU stays off. "1" turns it on, and an empty path is kept as
    // given. A startMenu that is neither true nor false, or that is not a string, leaves the
    // default of true.
    const Case cases[] = {
        {R"({"component_path": "/x", "component_enabled": "yes"})", false, "/x", true},
        {R"({"component_path": "", "component_enabled": "1", "startMenu": "false"})", true, "", false},
        {R"({"component_path": "/y", "startMenu": "maybe"})", false, "/y", true},
        {R"({"component_path": "/z", "startMenu": ["1"]})", false, "/z", true},
    };
    TempDir dir;
    const fs::path file = dir / "config.json";
    for (const Case& c : cases) {
        writeFile(file, c.json);
        Configuration configuration;
        configuration.load(file);
        EXPECT_EQ(formatOf(configuration, PluginFormatKind::Au).enabled, c.auEnabled) << c.json;
        EXPECT_EQ(formatOf(configuration, PluginFormatKind::Au).folder, c.auFolder) << c.json;
        EXPECT_EQ(configuration.startMenu, c.startMenu) << c.json;
        // The runtime format keeps its built-in value in every case.
        EXPECT_EQ(formatOf(configuration, PluginFormatKind::Runtime),
                  formatOf(Configuration(), PluginFormatKind::Runtime));
    }
}

TEST(Configuration, LoadRestoresDefaultsAndThrowsOnInvalidJson) {
    TempDir dir;
    Configuration configuration;
    configuration.setFolder(PluginFormatKind::Vst2, "/somewhere");
    configuration.setUp = true;
    // A missing file does not throw, and everything is reset, setUp included.
    configuration.load(dir / "missing.json");
    EXPECT_TRUE(configuration == Configuration());

    writeFile(dir / "broken.json", "{\"vst_enabled\": ");
    configuration.setFolder(PluginFormatKind::Vst2, "/somewhere");
    EXPECT_THROW(configuration.load(dir / "broken.json"), boost::property_tree::json_parser_error);
    // The defaults are back even though load ended in a parse error.
    EXPECT_TRUE(configuration == Configuration());
}

TEST(Configuration, SaveKeepsTheOldFileWhenTheFolderCannotBeWritten) {
    TempDir dir;
    const fs::path file = dir / "config.json";
    Configuration().save(file);
    const std::string before = readFile(file);
    Configuration changed;
    changed.setFolder(PluginFormatKind::Au, "/elsewhere");
    fs::create_directory(dir / "config.json.blocker");
    // A folder in the file's place cannot be renamed over: the save fails and no temporary is left behind.
    EXPECT_THROW(changed.save(dir / "config.json.blocker"), fs::filesystem_error);
    EXPECT_EQ(readFile(file), before);
    // The two entries are config.json and the blocker folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
}

TEST(Configuration, SetFolderTurnsAKindOnWithItsFolderOrOffKeepingIt) {
    Configuration configuration;
    configuration.setFolder(PluginFormatKind::Au, "/plugins/au");
    EXPECT_TRUE(formatOf(configuration, PluginFormatKind::Au).enabled);
    EXPECT_EQ(formatOf(configuration, PluginFormatKind::Au).folder, "/plugins/au");
    configuration.setFolder(PluginFormatKind::Au, "");
    EXPECT_FALSE(formatOf(configuration, PluginFormatKind::Au).enabled);
    EXPECT_EQ(formatOf(configuration, PluginFormatKind::Au).folder, "/plugins/au");
    // Even with the kind turned off, the folder it kept makes the configuration differ from the
    // defaults.
    EXPECT_FALSE(configuration == Configuration());
}
