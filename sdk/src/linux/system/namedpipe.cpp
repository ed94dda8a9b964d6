#include "system/namedpipe.h"

#include "util/log.h"
#include "util/stringutil.h"
#include <boost/chrono/duration.hpp>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <pthread.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace {

// Sent to a pipe's thread to make a blocked open, read or write return (EINTR). The handler does
// nothing and is installed without SA_RESTART; SIGINT stays free for the user.
const int wakeSignal = SIGUSR2;

void onWakeSignal(int) {}

void installWakeHandler() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction action = {};
        action.sa_handler = onWakeSignal;
        sigemptyset(&action.sa_mask);
        sigaction(wakeSignal, &action, nullptr);
    });
}

// A write to a FIFO whose reader has gone fails with EPIPE; the signal that comes with it stays
// blocked on this thread instead of ending the process.
void prepareThreadSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    sigemptyset(&set);
    sigaddset(&set, wakeSignal);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

std::wstring systemText(int code) {
    return widen(std::generic_category().message(code));
}

// A FIFO (not a link or any other file), of the given owner, granting no more than the given bits.
bool isAcceptable(const struct stat& info, std::optional<uint32_t> owner, uint32_t permissions) {
    return S_ISFIFO(info.st_mode) && (!owner || info.st_uid == *owner) && (info.st_mode & 07777 & ~permissions) == 0;
}

// Repeats the system call for the bytes still missing. Ends early when a call fails or moves
// nothing, or when the pipe is no longer open; a call interrupted by a signal is repeated.
template <class Call> bool transferAll(const std::atomic<int32_t>& state, size_t size, Call call) {
    for (size_t done = 0; done < size;) {
        if (state != NamedPipe::Open)
            return false;
        const ssize_t count = call(done);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return false;
        done += size_t(count);
    }
    return true;
}

} // namespace

NamedPipe::~NamedPipe() {
    close();
}

void NamedPipe::create(const std::wstring& newName, NamedPipeMode newMode, uint32_t permissions) {
    start(newName, newMode, Access{true, permissions, uint32_t(geteuid())});
}

void NamedPipe::open(const std::wstring& newName, NamedPipeMode newMode, std::optional<uint32_t> owner) {
    start(newName, newMode, Access{false, 07777, owner});
}

void NamedPipe::close() {
    stopThread();
    boost::lock_guard<boost::mutex> lock(mutex);
    mode = NamedPipeMode::None;
    state = Closed;
}

std::wstring NamedPipe::getError() const {
    boost::lock_guard<boost::mutex> lock(mutex);
    return error;
}

void NamedPipe::write(std::string message) {
    boost::lock_guard<boost::mutex> lock(mutex);
    if (mode != NamedPipeMode::Write)
        return;
    messages.push_back(std::move(message));
    messageQueued.notify_one();
}

bool NamedPipe::read(std::string& message) {
    boost::lock_guard<boost::mutex> lock(mutex);
    if (mode != NamedPipeMode::Read || messages.empty())
        return false;
    message = std::move(messages.front());
    messages.pop_front();
    return true;
}

void NamedPipe::start(const std::wstring& newName, NamedPipeMode newMode, const Access& access) {
    stopThread();
    installWakeHandler();
    {
        boost::lock_guard<boost::mutex> lock(mutex);
        name = newName;
        mode = newMode;
        state = Opening;
    }
    thread = boost::thread([this, newMode, access] { guardCallback([&] { run(newMode, access); }); });
}

void NamedPipe::stopThread() {
    {
        boost::lock_guard<boost::mutex> lock(mutex);
        state = Closed;
        messageQueued.notify_all();
    }
    if (!thread.joinable())
        return;
    // The thread looks at the state before each blocking call, but a signal that lands just
    // before the call is lost: repeat it until the thread has ended.
    do {
        pthread_kill(thread.native_handle(), wakeSignal);
    } while (!thread.try_join_for(boost::chrono::milliseconds(10)));
}

void NamedPipe::run(NamedPipeMode threadMode, const Access& access) {
    prepareThreadSignals();
    if (threadMode != NamedPipeMode::Read && threadMode != NamedPipeMode::Write) {
        fail(L"Invalid pipe mode");
        return;
    }
    const std::string path = fifoPath();
    bool made = false;
    int fd = openFifo(path, threadMode, access, made);
    if (fd >= 0) {
        bool aborted = false;
        {
            boost::lock_guard<boost::mutex> lock(mutex);
            aborted = state != Opening;
            if (!aborted)
                state = Open;
        }
        if (aborted)
            logAborted();
        else if (threadMode == NamedPipeMode::Read)
            readMessages(fd);
        else
            writeMessages(fd);
        state = Closed;
        ::close(fd);
    }
    // Also after an abandoned open, so that no FIFO of this side is left behind for a late peer.
    if (made) {
        boost::lock_guard<boost::mutex> lock(mutex);
        ::unlink(path.c_str());
    }
}

int NamedPipe::openFifo(const std::string& path, NamedPipeMode threadMode, const Access& access, bool& made) {
    if (access.make) {
        made = makeFifo(path, access);
        if (!made)
            return -1;
    }
    if (state != Opening) {
        logAborted();
        return -1;
    }
    struct stat info = {};
    if (access.owner && ::lstat(path.c_str(), &info) != 0) {
        failOpen(errno);
        return -1;
    }
    if (access.owner && !isAcceptable(info, access.owner, access.permissions)) {
        failOpen(EPERM);
        return -1;
    }
    const int flags = (threadMode == NamedPipeMode::Read ? O_RDONLY : O_WRONLY) | O_NOFOLLOW | O_CLOEXEC;
    int fd = -1;
    while ((fd = ::open(path.c_str(), flags)) < 0 && errno == EINTR && state == Opening) {
    }
    if (fd < 0) {
        failOpen(errno);
        return -1;
    }
    // The file may have been replaced between the look and the open.
    if (access.owner && (::fstat(fd, &info) != 0 || !isAcceptable(info, access.owner, access.permissions))) {
        ::close(fd);
        failOpen(EPERM);
        return -1;
    }
    return fd;
}

bool NamedPipe::makeFifo(const std::string& path, const Access& access) {
    int code = 0;
    {
        boost::lock_guard<boost::mutex> lock(mutex);
        if (::mkfifo(path.c_str(), access.permissions) != 0)
            code = errno;
    }
    struct stat info = {};
    if (code == 0 ||
        (code == EEXIST && ::lstat(path.c_str(), &info) == 0 && isAcceptable(info, access.owner, access.permissions)))
        return true;
    fail(L"Could not create named pipe. Error: '" + systemText(code) + L"'");
    return false;
}

void NamedPipe::readMessages(int fd) {
    while (state == Open) {
        uint32_t length = 0;
        if (!readFully(fd, reinterpret_cast<char*>(&length), sizeof(length)))
            return;
        if (length > maxMessageLength) {
            fail(L"Named pipe message too long: " + std::to_wstring(length) + L" bytes");
            return;
        }
        std::string message(length, '\0');
        if (!readFully(fd, message.data(), message.size()))
            return;
        boost::lock_guard<boost::mutex> lock(mutex);
        messages.push_back(std::move(message));
    }
}

void NamedPipe::writeMessages(int fd) {
    while (state == Open) {
        std::string message;
        {
            boost::unique_lock<boost::mutex> lock(mutex);
            messageQueued.wait(lock, [this] { return !messages.empty() || state != Open; });
            if (state != Open)
                return;
            message = std::move(messages.front());
            messages.pop_front();
        }
        // A frame that cannot be sent is dropped; the writer goes on with the next one.
        const uint32_t length = uint32_t(message.size());
        if (writeFully(fd, reinterpret_cast<const char*>(&length), sizeof(length)))
            writeFully(fd, message.data(), message.size());
    }
}

bool NamedPipe::readFully(int fd, char* data, size_t size) {
    return transferAll(state, size, [&](size_t done) { return ::read(fd, data + done, size - done); });
}

bool NamedPipe::writeFully(int fd, const char* data, size_t size) {
    return transferAll(state, size, [&](size_t done) { return ::write(fd, data + done, size - done); });
}

void NamedPipe::failOpen(int code) {
    {
        boost::lock_guard<boost::mutex> lock(mutex);
        if (state == Closed) {
            logAborted();
            return;
        }
    }
    fail(L"Could not open named pipe. Error: '" + systemText(code) + L"'");
}

void NamedPipe::fail(const std::wstring& text) {
    {
        boost::lock_guard<boost::mutex> lock(mutex);
        state = Closed;
        error = text;
    }
    logWarning(text.c_str());
}

void NamedPipe::logAborted() {
    logInfo(L"Aborted opening pipe '", name, L"'");
}

std::string NamedPipe::fifoPath() const {
    boost::lock_guard<boost::mutex> lock(mutex);
    return "/tmp/com.quorvandel." + toUtf8(name);
}
