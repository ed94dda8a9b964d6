// Cost of one load of a large release index (500 products in each of 40 releases, every product with all its keys),
// from the bytes in memory to the releases, the products with their install state and the product index copy in
// the data folder. Runs in the tests' private mount namespace, so the fixed folders are fresh. Run by hand:
//   qvd_installer_engine_benchmark --benchmark_counters_tabular=true
#include "common/configuration.h"
#include "common/pluginreloadtask.h"
#include "common/tests/memorydataloader.h"
#include "support/sandbox.h"
#include "system/systempaths.h"
#include "util/stringutil.h"
#include <benchmark/benchmark.h>
#include <boost/filesystem/operations.hpp>
#include <cstdio>
#include <string>
#include <sys/resource.h>

namespace {

constexpr int productCount = 500;
constexpr int releaseCount = 40;

std::string product(int p, int r) {
    const std::string id = "product" + std::to_string(p);
    const std::string name = "Product " + std::to_string(p);
    return R"({"id": ")" + id + R"(", "displayName": ")" + name + R"(", "fileName": ")" + name +
           R"(", "tagLine": "A tag line for )" + name + R"(", "free": "false", "color": "3a7bd5", "packageMac": ")" +
           id + "-" + std::to_string(r) + R"(.zip", "packagePresets": ")" + id + "-presets-" + std::to_string(r) +
           R"(.zip", "dependencies": ["Common"], "formats": ["au", "vst2", "vst3", "aax"]})";
}

std::string generateIndex() {
    std::string index = R"({"releases": [)";
    for (int r = 0; r < releaseCount; ++r) {
        index += std::string(r ? ", " : "") + R"({"version": )" + std::to_string(0x010000 + r) + R"(, "date": )" +
                 std::to_string(1600000000 + r * 86400) + R"(, "notes": "Release notes )" + std::to_string(r) +
                 R"(", "preview": )" + (r == releaseCount - 1 ? "true" : "false") +
                 R"(, "dependencies": {"Common": "common-)" + std::to_string(r) + R"(.zip"}, "plugins": [)";
        for (int p = 0; p < productCount; ++p)
            index += (p ? ", " : "") + product(p, r);
        index += "]}";
    }
    return index + "]}";
}

long peakKilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Made once, before the first load, so that the peak measured then is the baseline of every load.
const std::string& theIndex() {
    static const std::string index = generateIndex();
    return index;
}

const long baselineKilobytes = (theIndex(), peakKilobytes());

void loadIndex(benchmark::State& state) {
    const std::string& index = theIndex();
    auto configuration = boost::make_shared<Configuration>();
    for (PluginFormat& format : configuration->formats)
        format.enabled = true;
    for (auto _ : state) {
        auto loader = boost::make_shared<MemoryDataLoader>(index);
        auto task = boost::make_shared<PluginReloadTask>(loader, configuration);
        task->run();
        if (task->getState() != TaskState::Done)
            state.SkipWithError("the load failed");
        benchmark::DoNotOptimize(task->getPlugins().data());
    }
    state.counters["index MB"] = static_cast<double>(index.size()) / 1e6;
    state.counters["peak RSS MB"] = static_cast<double>(peakKilobytes()) / 1024;
    state.counters["peak growth MB"] = static_cast<double>(peakKilobytes() - baselineKilobytes) / 1024;
}

BENCHMARK(loadIndex)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    testsupport::enterSandbox();
    usePathsInUtf8();
    boost::filesystem::create_directories(getSystemPaths().dataFolder);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
