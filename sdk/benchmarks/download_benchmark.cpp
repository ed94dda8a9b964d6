// Downloads 1 GiB from the test HTTP server with DownloadTask and with the curl command, into the
// same folder on disk, and prints the ratio of the wall times (ours / curl). Run by hand:
//   qvd_download_benchmark [FOLDER]   (default: ./download-benchmark, which must not be below /tmp)
#include "support/httpserver.h"
#include "support/sandbox.h"
#include "system/downloadtask.h"
#include "util/stringutil.h"
#include <algorithm>
#include <boost/filesystem/operations.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <curl/curl.h>
#include <fstream>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint64_t fileSize = uint64_t(1) << 30;
constexpr int rounds = 3;

void makeServedFile(const fs::path& file) {
    // A file left by an earlier run with exactly 1 GiB is reused without checking its content, so
    // only the first run pays for writing it.
    if (fs::exists(file) && fs::file_size(file) == fileSize)
        return;
    fs::create_directories(file.parent_path());
    std::ofstream out(file.string(), std::ios::binary | std::ios::trunc);
    std::vector<char> block(1 << 20);
    // fileSize is 1024 whole blocks of 1 MiB, so the loop writes exactly fileSize bytes.
    for (uint64_t written = 0; written < fileSize; written += block.size()) {
        for (size_t i = 0; i < block.size(); ++i)
            block[i] = char((written + i) * 7 % 251);
        out.write(block.data(), std::streamsize(block.size()));
    }
}

void removeDownload(const fs::path& target) {
    // Removes the target together with the ".meta" and ".part" files DownloadTask keeps beside it,
    // so every round writes the whole file afresh.
    for (const char* suffix : {"", ".meta", ".part"})
        fs::remove(target.string() + suffix);
}

double timeOurs(const std::string& url, const fs::path& target) {
    removeDownload(target);
    const auto start = Clock::now();
    // force is true, so even an existing target would be fetched in full rather than revalidated.
    auto task = boost::make_shared<DownloadTask>(fromUtf8(url), target, HeaderMap{}, true, httpUserAgent());
    task->runUntilDone();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // A download that ended in any state but Done, or with a short file, stops the benchmark
    // through the handler in main.
    if (task->getState() != TaskState::Done || fs::file_size(target) != fileSize)
        throw std::runtime_error("DownloadTask did not fetch the whole file");
    return seconds;
}

double timeCurl(const std::string& url, const fs::path& target) {
    removeDownload(target);
    // The command goes through the shell with the path and address in single quotes; the clock
    // starts after the string is built, so only the process and the transfer are timed.
    const std::string command = "curl -s -o '" + target.string() + "' '" + url + "'";
    const auto start = Clock::now();
    const int status = std::system(command.c_str());
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (status != 0 || fs::file_size(target) != fileSize)
        throw std::runtime_error("curl did not fetch the whole file");
    return seconds;
}

} // namespace

int main(int argc, char** argv) {
    try {
        const fs::path folder = fs::absolute(argc > 1 ? fs::path(argv[1]) : fs::path("download-benchmark"));
        testsupport::enterSandbox(); // the log and the fixed folders stay off the machine's own
        // Called once, before the first DownloadTask creates its easy handle, as libcurl requires
        // of global initialisation.
        curl_global_init(CURL_GLOBAL_ALL);
        makeServedFile(folder / "served/big.bin");
        // Start values above any real time, so the first round's measurements become the minimums.
        double ours = 1e9, theirs = 1e9;
        {
            testsupport::HttpServer server(folder / "served");
            const std::string url = server.baseUrl() + "big.bin";
            for (int round = 0; round < rounds; ++round) {
                const double a = timeOurs(url, folder / "ours.bin");
                const double b = timeCurl(url, folder / "curl.bin");
                std::printf("round %d: DownloadTask %.3f s, curl %.3f s\n", round + 1, a, b);
                // The best round of each is kept, so one slow round does not skew the ratio.
                ours = std::min(ours, a);
                theirs = std::min(theirs, b);
            }
        }
        // The served file stays on disk, so the next run can skip generating it.
        removeDownload(folder / "ours.bin");
        removeDownload(folder / "curl.bin");
        curl_global_cleanup();
        // A ratio above 1 means DownloadTask was slower, e.g. 2.4 s against 2.0 s prints 1.200.
        std::printf("1 GiB, best of %d: DownloadTask %.3f s, curl %.3f s, ratio %.3f\n", rounds, ours, theirs,
                    ours / theirs);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
