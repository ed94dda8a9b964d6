#pragma once

#include "util/stringutil.h"
#include "util/types.h"
#include <cstdint>
#include <exception>
#include <locale>
#include <sstream>
#include <string>

// One log per process: every line goes to the system log and is appended to the data folder's
// "quorVandel.log", which every account and the privileged helper share. Callable from any thread.
enum class LogLevel : int32_t {
    Nothing = 0,
    Warning = 1,
    Info = 2,
};

void setLogLevel(LogLevel level);
LogLevel getLogLevel();

void logInfo(const wchar_t* text);
void logWarning(const wchar_t* text);

namespace logformat {

// Narrow texts are widened byte by byte; wide texts are taken as they are.
inline void put(std::wostream& stream, const char* text) {
    stream << widen(text);
}
inline void put(std::wostream& stream, const std::string& text) {
    stream << widen(text);
}
template <class T> void put(std::wostream& stream, const T& value) {
    stream << value;
}

template <class... Args> std::wstring format(const Args&... args) {
    std::wostringstream stream;
    stream.imbue(std::locale::classic());
    (put(stream, args), ...);
    return stream.str();
}

} // namespace logformat

// The formatting forms: every argument in order into one line; numbers in decimal, without grouping.
template <class... Args> void logInfo(const Args&... args) {
    if (getLogLevel() >= LogLevel::Info)
        logInfo(logformat::format(args...).c_str());
}

template <class... Args> void logWarning(const Args&... args) {
    if (getLogLevel() >= LogLevel::Warning)
        logWarning(logformat::format(args...).c_str());
}

void logException(const std::exception& e);
void logUnknownException();
void logUnknownObjcException();

// Runs the body of a callback entered from the platform (GTK signal handlers, GLib sources,
// thread entry points). Whatever the body throws is logged and the callback returns normally;
// should the logging itself throw, that is logged as well and the process ends here rather than
// unwinding through C frames.
template <class Body> void guardCallback(Body&& body) noexcept {
    try {
        try {
            body();
        } catch (const std::exception& e) {
            logException(e);
        } catch (...) {
            logUnknownException();
        }
    } catch (...) {
        logUnknownObjcException();
        std::terminate();
    }
}

fs::path logFilePath();
// The whole log file, or an empty text when it cannot be read.
std::wstring readLog();
// Closes and removes the log file; a later line creates it again.
void deleteLogFile();
