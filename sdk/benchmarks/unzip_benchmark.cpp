// Extraction speed against Debian's unzip: builds an archive of about 200 MB in a few thousand
// files (half incompressible like binaries, half text-like), extracts it with both, prints the
// best wall time of each and their ratio (ours / unzip; at most 1.0 is the goal). Run by hand.
#include "util/unzip.h"

#include <boost/filesystem/operations.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <random>
#include <string>

namespace {

// 3000 files of 70,000 bytes give 210 MB extracted, the "about 200 MB" printed below.
constexpr int fileCount = 3000;
constexpr size_t fileSize = 70 * 1000;
constexpr int runs = 3;

// Any failing shell command ends the whole benchmark with status 1 after naming it.
void run(const std::string& command) {
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "failed: %s\n", command.c_str());
        std::exit(1);
    }
}

void makeTree(const fs::path& root) {
    // A fixed seed makes every run build the same tree, so archives and timings compare across
    // runs.
    std::mt19937 random(7);
    std::string data(fileSize, '\0');
    for (int i = 0; i < fileCount; ++i) {
        const bool binary = i % 2 == 0;
        for (char& c : data)
            c = binary ? static_cast<char>(random()) : "plugin preset parameter value \n"[random() % 31];
        // Files are spread over 40 folders by i % 40, e.g. file 41 lands in folder 1 as
        // file41.txt.
        const fs::path file = root / ("Bundle.vst3/Contents/Resources/" + std::to_string(i % 40)) /
                              ("file" + std::to_string(i) + (binary ? ".bin" : ".txt"));
        fs::create_directories(file.parent_path());
        std::ofstream(file.string(), std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
    }
}

double bestSeconds(const fs::path& target, const std::function<void()>& extract) {
    double best = 1e9;
    for (int i = 0; i < runs; ++i) {
        // Each run removes the previous output and flushes pending writes with sync, so no run
        // starts with the last one's writes still queued.
        fs::remove_all(target);
        run("sync");
        const auto start = std::chrono::steady_clock::now();
        extract();
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        best = std::min(best, elapsed.count());
    }
    return best;
}

} // namespace

int main(int argc, char** argv) {
    const fs::path work = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "qvd-unzip-benchmark";
    fs::remove_all(work);
    makeTree(work / "source");
    run("cd '" + (work / "source").string() + "' && zip -qr ../archive.zip Bundle.vst3");
    const fs::path archive = work / "archive.zip";
    std::printf("archive: %.1f MB compressed, %d files, %.1f MB extracted\n",
                static_cast<double>(fs::file_size(archive)) / 1e6, fileCount, fileCount * fileSize / 1e6);

    const double ours = bestSeconds(work / "ours", [&] { unzip(archive, L"", work / "ours", false); });
    const double theirs = bestSeconds(
        work / "theirs", [&] { run("unzip -q '" + archive.string() + "' -d '" + (work / "theirs").string() + "'"); });
    // The ratio is ours over unzip, so 0.80 means ours took 80% of unzip's time.
    std::printf("ours: %.3f s, unzip -q: %.3f s, ratio: %.2f\n", ours, theirs, ours / theirs);
    // The work folder, sources and archive included, is removed at the end, so every run rebuilds
    // it.
    fs::remove_all(work);
    return 0;
}
