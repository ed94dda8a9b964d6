#pragma once

#include <atomic>
#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/thread/thread.hpp>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

enum class NamedPipeMode : int32_t {
    None = 0,
    Read = 1,
    Write = 2,
};

// A one-directional channel of whole messages between two processes, over the FIFO
// "/tmp/com.quorvandel." + name. Every FIFO call happens on the pipe's own thread, so the owner
// never blocks: write only queues, read only takes what has arrived, and closing abandons an open
// that still waits for the peer. Each message travels as a 32-bit host-order length and its bytes.
// Closing wakes a blocked FIFO call with SIGUSR2, for which the pipe installs a handler that does
// nothing: the process must not use that signal otherwise.
class NamedPipe {
public:
    static constexpr int32_t Opening = 0;
    static constexpr int32_t Open = 1;
    static constexpr int32_t Closed = 2;

    // A frame announcing more bytes than this ends the channel instead of being allocated.
    static constexpr uint32_t maxMessageLength = 16 * 1024 * 1024;

    NamedPipe() = default;
    ~NamedPipe();
    NamedPipe(const NamedPipe&) = delete;
    NamedPipe& operator=(const NamedPipe&) = delete;

    // Makes the FIFO with these permission bits (before the umask) and opens it. An existing file
    // of that name is used only when it is a FIFO of this user that grants no more than them.
    void create(const std::wstring& name, NamedPipeMode mode, uint32_t permissions = 0666);
    // Opens the FIFO the peer made; with an owner, only when it is a FIFO owned by that user.
    void open(const std::wstring& name, NamedPipeMode mode, std::optional<uint32_t> owner = std::nullopt);
    void close();

    int32_t getState() const { return state; }
    std::wstring getError() const;

    void write(std::string message);
    bool read(std::string& message);

private:
    struct Access {
        bool make = false;
        uint32_t permissions = 0;
        std::optional<uint32_t> owner;
    };

    void start(const std::wstring& newName, NamedPipeMode newMode, const Access& access);
    void stopThread();
    void run(NamedPipeMode threadMode, const Access& access);
    int openFifo(const std::string& path, NamedPipeMode threadMode, const Access& access, bool& made);
    bool makeFifo(const std::string& path, const Access& access);
    void readMessages(int fd);
    void writeMessages(int fd);
    bool readFully(int fd, char* data, size_t size);
    bool writeFully(int fd, const char* data, size_t size);
    void failOpen(int code);
    void fail(const std::wstring& text);
    void logAborted();
    std::string fifoPath() const;

    NamedPipeMode mode = NamedPipeMode::None;
    std::wstring name;
    std::wstring error;
    std::deque<std::string> messages;
    mutable boost::mutex mutex;
    boost::condition_variable messageQueued;
    boost::thread thread;
    std::atomic<int32_t> state{Closed};
};
