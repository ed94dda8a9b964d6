#pragma once

#include "util/error.h"
#include "util/filedescriptor.h"
#include <optional>
#include <string>

// A named lock shared by every process of the computer, whoever runs it: an exclusive record lock on the first byte
// of the file "/tmp/." + name. Record locks belong to the process, so two objects of one name in one process do not
// exclude each other, and the system drops the lock when the holding process ends. tryLock never waits.
class ProcessMutex {
public:
    explicit ProcessMutex(std::wstring name);
    ~ProcessMutex();
    ProcessMutex(const ProcessMutex&) = delete;
    ProcessMutex& operator=(const ProcessMutex&) = delete;

    // False when another process holds the lock (no error stored) or when the lock file cannot be inspected or
    // opened (an error stored, which a later success does not clear).
    bool tryLock();
    void unlock();
    // The error of the most recent attempt that failed with one, else an error with an empty message.
    Error getError() const;

private:
    FileDescriptor file;
    std::wstring name;
    std::optional<Error> lastError;
};
