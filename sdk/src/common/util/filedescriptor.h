/*
 * Owns one POSIX descriptor, with -1 meaning none, and closes it on destruction or reset. It can
 * only be moved: move assignment closes the current descriptor first, and release hands the
 * descriptor out without closing it.
 */
#pragma once

#include <unistd.h>
#include <utility>

// An open POSIX file descriptor, closed when the owner goes.
class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : fd(fd) {}
    ~FileDescriptor() { reset(); }
    FileDescriptor(FileDescriptor&& other) noexcept : fd(other.release()) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept {
        reset();
        fd = other.release();
        return *this;
    }

    int get() const { return fd; }
    bool valid() const { return fd >= 0; }
    int release() { return std::exchange(fd, -1); }
    void reset() {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }

private:
    int fd = -1;
};
