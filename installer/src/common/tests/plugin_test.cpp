/*
 * Tests the product catalogue entry. It covers how a JSON release entry is read into a Plugin with
 * defaults and colour parsing, how versions and formats build up as sets, and how
 * refreshInstallState finds installed bundles. entryOf and makePlugin build an entry from the
 * three required keys plus extra JSON. The install-state fixture points each format's folder into
 * a temporary directory, turns on VST3 and AU with setFolder, and counts installStateChanged
 * signals.
 */
#include "common/plugin.h"
#include "support/pluginbundle.h"
#include "support/tempdir.h"
#include "util/stringutil.h"
#include <boost/filesystem/operations.hpp>
#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>
#include <gtest/gtest.h>
#include <sstream>

using testsupport::TempDir;
using testsupport::writePluginBundle;
namespace pt = boost::property_tree;

namespace {

// Parses JSON text into a property tree; malformed text throws from read_json.
pt::ptree entryOf(const std::string& json) {
    pt::ptree tree;
    std::istringstream in(json);
    pt::read_json(in, tree);
    return tree;
}

ptr<Plugin> makePlugin(const std::string& extraJson, ptr<Configuration> configuration) {
    // The extra text is spliced in before the closing brace, so it has to start with a comma.
    return boost::make_shared<Plugin>(
        entryOf(R"({"id": "alpha", "displayName": "Alpha", "fileName": "Alpha")" + extraJson + "}"),
        std::move(configuration));
}

} // namespace

TEST(Plugin, ReadsItsEntryWithDefaultsForOptionalKeys) {
    struct Case {
        const char* extra;
        bool free;
        uint32_t color;
        const wchar_t* tagLine;
    };
    // Per the table, six hex digits get FF set as the top byte. A leading '#', eight digits or an
    // empty string keep the default, while a leading space, 0x and trailing junk are accepted, and
    // "-1" gives all bits set. free is true only for a JSON boolean true, not for the string
    // "TRUE" or the number 1.
    const Case cases[] = {
        {"", false, 0xFFFF00FF, L""},
        {R"(, "free": true, "tagLine": "Warm \u00e9 tape")", true, 0xFFFF00FF, L"Warm \u00e9 tape"},
        {R"(, "free": "TRUE")", false, 0xFFFF00FF, L""},
        {R"(, "free": 1)", false, 0xFFFF00FF, L""},
        {R"(, "color": "ff0000")", false, 0xFFFF0000, L""},
        {R"(, "color": "#FF0000")", false, 0xFFFF00FF, L""},
        {R"(, "color": "FFFFFFFF")", false, 0xFFFF00FF, L""},
        {R"(, "color": " 0x00ff00zz")", false, 0xFF00FF00, L""},
        {R"(, "color": "-1")", false, 0xFFFFFFFF, L""},
        {R"(, "color": "")", false, 0xFFFF00FF, L""},
    };
    for (const Case& c : cases) {
        ptr<Plugin> plugin = makePlugin(c.extra, boost::make_shared<Configuration>());
        EXPECT_EQ(plugin->id, L"alpha");
        EXPECT_EQ(plugin->displayName, L"Alpha");
        EXPECT_EQ(plugin->fileName, L"Alpha");
        EXPECT_EQ(plugin->free, c.free) << c.extra;
        EXPECT_EQ(plugin->color, c.color) << c.extra;
        EXPECT_EQ(plugin->tagLine, c.tagLine) << c.extra;
    }
}

TEST(Plugin, AnEntryWithoutIdDisplayNameOrFileNameMakesNoProduct) {
    for (const char* json : {R"({"displayName": "A", "fileName": "A"})", R"({"id": "a", "fileName": "A"})",
                             R"({"id": "a", "displayName": "A"})"})
        EXPECT_THROW(Plugin(entryOf(json), boost::make_shared<Configuration>()), pt::ptree_bad_path) << json;
}

TEST(Plugin, VersionsAndFormatsAreSetsWithTheNewestVersion) {
    ptr<Plugin> plugin = makePlugin("", boost::make_shared<Configuration>());
    // 0x020000 is added twice and out of order; the set keeps three versions, and newestVersion is
    // the largest.
    for (uint32_t version : {0x010200u, 0x020000u, 0x010000u, 0x020000u})
        plugin->addVersion(version);
    plugin->addFormat(L"vst3");
    plugin->addFormat(L"au");
    plugin->addFormat(L"vst3");
    EXPECT_EQ(plugin->newestVersion, 0x020000u);
    EXPECT_EQ(plugin->versions, (std::set<uint32_t>{0x010000, 0x010200, 0x020000}));
    EXPECT_TRUE(plugin->hasVersion(0x010200));
    EXPECT_FALSE(plugin->hasVersion(0x010300));
    EXPECT_EQ(plugin->formats, (std::set<std::wstring>{L"au", L"vst3"}));
    // Format names are matched case-sensitively.
    EXPECT_FALSE(plugin->hasFormat(L"VST3"));
}

class PluginInstallState : public testing::Test {
protected:
    PluginInstallState() {
        for (PluginFormat& format : configuration->formats)
            format.folder = dir / toUtf8(format.id);
        configuration->setFolder(PluginFormatKind::Vst3, dir / "vst3");
        configuration->setFolder(PluginFormatKind::Au, dir / "au");
        plugin->addVersion(0x030000);
        for (const wchar_t* format : {L"vst3", L"au", L"vst2", L"bank"})
            plugin->addFormat(format);
        // Counts each installStateChanged signal; the tests expect one per refresh.
        plugin->installStateChanged.then(token, [this] { ++refreshes; });
    }

    void refresh() { plugin->refreshInstallState(); }

    TempDir dir;
    ptr<Configuration> configuration = boost::make_shared<Configuration>();
    ptr<Plugin> plugin = makePlugin("", configuration);
    ptr<int> token = boost::make_shared<int>(0);
    int refreshes = 0;
};

TEST_F(PluginInstallState, InstalledVersionIsTheOldestInstalledFormat) {
    refresh();
    EXPECT_FALSE(plugin->isInstalled());
    EXPECT_TRUE(plugin->installedKinds.empty());
    EXPECT_EQ(refreshes, 1);

    writePluginBundle(dir / "vst3/Alpha.vst3", "2.3.0");
    writePluginBundle(dir / "au/Alpha.component", "2.2.1");
    refresh();
    // The older bundle, 2.2.1, decides: installedVersion is the lowest among installed formats,
    // one byte per part, giving 0x020201.
    EXPECT_EQ(plugin->installedVersion, 0x020201u);
    EXPECT_EQ(plugin->installedKinds, (std::set<PluginFormatKind>{PluginFormatKind::Vst3, PluginFormatKind::Au}));

    writePluginBundle(dir / "au/Alpha.component", "");
    refresh();
    EXPECT_EQ(plugin->installedVersion, 1u) << "a bundle without a readable version counts as installed at 1";
    // Three refreshes give three signals, including the first one, which found nothing installed.
    EXPECT_EQ(refreshes, 3);
}

TEST_F(PluginInstallState, LooksOnlyAtEnabledFormatsThatAreOffered) {
    writePluginBundle(dir / "vst2/Alpha.vst", "1.0.0"); // offered, but VST2 is off
    writePluginBundle(dir / "aaxplugin/Alpha.aaxplugin", "1.0.0");
    configuration->setFolder(PluginFormatKind::Aax, dir / "aaxplugin"); // on, but not offered
    refresh();
    EXPECT_FALSE(plugin->isInstalled());

    configuration->setFolder(PluginFormatKind::Vst2, dir / "vst2");
    refresh();
    // vst2 is now both enabled and offered, so its 1.0.0 bundle is found.
    EXPECT_EQ(plugin->installedVersion, 0x010000u);
    EXPECT_EQ(plugin->installedKinds, std::set<PluginFormatKind>{PluginFormatKind::Vst2});
}

TEST_F(PluginInstallState, APackCountsAsTheNewestVersionWhateverItHolds) {
    // A bare folder with no version info in the bank format still reports the plugin's newest
    // version, 0x030000, and the Sonolet kind.
    fs::create_directories(dir / "bank/Alpha.bank");
    refresh();
    EXPECT_EQ(plugin->installedVersion, 0x030000u);
    EXPECT_EQ(plugin->installedKinds, std::set<PluginFormatKind>{PluginFormatKind::Sonolet});
}
