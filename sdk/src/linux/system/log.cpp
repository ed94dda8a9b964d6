/*
 * Writes log lines to syslog and to a shared file in the data folder, filtered by a process-wide
 * level. Each line carries the local time, the bundle name, the process and thread ids, and the
 * level, and is turned into UTF-8 once for both outputs. A single never-destroyed LogFile opens
 * the file on first need, reopens it after any failure, and empties it when it is found above
 * 10,000,000 bytes at open. readLog and deleteLogFile work on the path that logFilePath gives.
 */
#include "util/log.h"

#include "system/systempaths.h"
#include "util/stringutil.h"
#include <atomic>
#include <boost/filesystem/fstream.hpp>
#include <boost/filesystem/operations.hpp>
#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

namespace {

// Stored as an atomic int32_t so any thread can change or read the level without a lock.
std::atomic<int32_t> logLevel{static_cast<int32_t>(LogLevel::Info)};

constexpr off_t truncateAbove = 10'000'000;

void openUpToAll(const fs::path& folder) {
    boost::system::error_code ignored;
    fs::file_status status = fs::status(folder, ignored);
    // If the status can't be read, the permissions are left alone.
    if (!ignored && (status.permissions() & fs::all_all) != fs::all_all)
        fs::permissions(folder, fs::add_perms | fs::all_all, ignored);
}

// Opens the log for appending without following a symbolic link, and keeps it only when it is a
// regular file: the data folder is writable by every account, and the helper runs as root.
int openLogFile(const fs::path& path) {
    // With O_NONBLOCK, a FIFO at the path can't make open wait. The 0666 mode is narrowed by the
    // umask, which fchmod below widens again.
    int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0)
        return -1;
    struct stat status;
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) ||
        (status.st_size > truncateAbove && ftruncate(fd, 0) != 0)) {
        close(fd);
        return -1;
    }
    // Adds read, write and execute for everyone while keeping the setuid, setgid and sticky bits
    // of the current mode.
    if ((status.st_mode & 0777) != 0777)
        fchmod(fd, (status.st_mode & 07777) | 0777);
    return fd;
}

bool writeAll(int fd, const std::string& bytes) {
    for (size_t done = 0; done < bytes.size();) {
        // write may take fewer bytes than asked; the loop resumes from done. EINTR is retried,
        // while 0 or any other error fails.
        ssize_t written = write(fd, bytes.data() + done, bytes.size() - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        done += static_cast<size_t>(written);
    }
    return true;
}

// The process's one writer of the log file. A failed open or write leaves it closed, and the
// next line tries again. Lines are written whole under the mutex, so threads never interleave.
class LogFile {
public:
    static LogFile& instance() {
        static LogFile* file = new LogFile; // outlives every static that may log at exit
        return *file;
    }

    void writeLogLine(const std::string& line) {
        std::lock_guard lock(mutex);
        ensureLogFileOpen();
        if (fd >= 0 && !writeAll(fd, line))
            closeFile();
    }

    void deleteFile() {
        std::lock_guard lock(mutex);
        closeFile();
        boost::system::error_code ignored;
        // Removed under the same mutex, so no line slips in between closing and removing. The next
        // line creates the file again.
        fs::remove(logFilePath(), ignored);
    }

private:
    void ensureLogFileOpen() {
        if (fd >= 0)
            return;
        boost::system::error_code ignored;
        // Runs each time the file is not open, so a removed data folder is created again.
        fs::create_directories(getSystemPaths().dataFolder, ignored);
        openUpToAll(getSystemPaths().dataFolder);
        fd = openLogFile(logFilePath());
    }

    void closeFile() {
        if (fd >= 0)
            close(fd);
        fd = -1;
    }

    std::mutex mutex;
    int fd = -1;
};

const std::wstring& logIdent() {
    // Built on the first log line and kept for the rest of the process.
    static const std::wstring ident =
        fromUtf8(getSystemPaths().bundlePath.stem().string()) + L" " + std::to_wstring(getpid());
    return ident;
}

std::wstring localTimeText() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[64];
    // "%F %T" gives YYYY-MM-DD HH:MM:SS. strftime returns 0 when the text doesn't fit, which gives
    // an empty string.
    size_t length = std::strftime(text, sizeof text, "%F %T", &local);
    return widen(std::string(text, length));
}

void logLine(LogLevel level, const wchar_t* text) {
    if (getLogLevel() < level)
        return;
    // For example: "[<time>:<bundle stem> <pid>~<thread id>:WARN] text".
    std::wstring line = L"[" + localTimeText() + L":" + logIdent() + L"~" + std::to_wstring(gettid()) +
                        (level == LogLevel::Info ? L":INFO] " : L":WARN] ") + text + L"\n";
    std::string utf8 = toUtf8(line);
    // The text goes through "%s", so any % in it is never read as a format.
    syslog(level == LogLevel::Info ? LOG_INFO : LOG_WARNING, "%s", utf8.c_str());
    LogFile::instance().writeLogLine(utf8);
}

} // namespace

void setLogLevel(LogLevel level) {
    logLevel = static_cast<int32_t>(level);
}

LogLevel getLogLevel() {
    return static_cast<LogLevel>(logLevel.load());
}

void logInfo(const wchar_t* text) {
    logLine(LogLevel::Info, text);
}

void logWarning(const wchar_t* text) {
    logLine(LogLevel::Warning, text);
}

void logException(const std::exception& e) {
    logWarning(L"Exception caught: ", e.what());
}

void logUnknownException() {
    logWarning(L"Unknown exception caught!");
}

void logUnknownObjcException() {
    logWarning(L"Unknown obj-c exception caught!");
}

fs::path logFilePath() {
    return getSystemPaths().dataFolder / "quorVandel.log";
}

std::wstring readLog() {
    boost::system::error_code error;
    uintmax_t size = fs::file_size(logFilePath(), error);
    if (error)
        return {};
    // Sized from file_size, then cut to what was actually read, since the file may change between
    // the two calls.
    std::string bytes(size, '\0');
    fs::ifstream in(logFilePath(), std::ios::binary);
    in.read(bytes.data(), static_cast<std::streamsize>(size));
    bytes.resize(static_cast<size_t>(in.gcount()));
    return fromUtf8(bytes);
}

void deleteLogFile() {
    LogFile::instance().deleteFile();
}
