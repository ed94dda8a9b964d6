#pragma once

#include "common/filecommands.h"
#include "system/namedpipe.h"
#include "system/task.h"
#include "util/types.h"
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>

class CommandClient;
class Process;

// The two pipes of one conversation between the application and its privileged helper. The application makes
// both FIFOs (requests on baseName + "_1", replies on baseName + "_2") and removes them when it closes; the helper
// only opens them.
class CommandChannel {
public:
    void write(const std::wstring& message);
    bool read(std::wstring& message);
    // Empty when neither pipe has an error, else "'" + the writer's error + "' / '" + the reader's error + "'".
    std::wstring getErrorText() const;
    bool isClosed() const;
    void close();

    std::recursive_mutex mutex;
    std::wstring baseName;
    NamedPipe writer;
    NamedPipe reader;
};

// One file command, run to its end by its caller (Task::runUntilDone): first in this process, and only when that
// is refused for lack of permission, once more in the privileged helper. A command, once started, runs to its end:
// the cancelled flag is not read.
class CommandTask : public Task {
public:
    // The client must outlive the task.
    CommandTask(CommandClient* client, CommandWords words);

    const CommandWords& getWords() const { return words; }

protected:
    TaskState doRun() override;

private:
    TaskState fail(std::wstring reason);

    CommandClient* client;
    CommandWords words;
    uint32_t messageId = 0;
    bool sentToHelper = false;
};

// Makes the file commands and carries those that need administrator rights to the privileged helper: a second
// copy of this program, started with those rights on the first such command and serving every later one. One
// command at a time may wait for its reply; replies are matched by message id.
class CommandClient {
public:
    CommandClient();
    // Asks a running helper to end ("term") and removes the pipes.
    ~CommandClient();
    CommandClient(const CommandClient&) = delete;
    CommandClient& operator=(const CommandClient&) = delete;

    ptr<CommandTask> create(const fs::path& path);
    ptr<CommandTask> copy(const fs::path& from, const fs::path& to);
    ptr<CommandTask> merge(const fs::path& from, const fs::path& to);
    ptr<CommandTask> unzip(const fs::path& zipPath, const std::wstring& entryPrefix, const fs::path& to);
    ptr<CommandTask> remove(const fs::path& path);
    ptr<CommandTask> relax(const fs::path& path);

    // Starts the helper unless one is running (or was launched and never started: see forgetExitedHelper).
    void startHelper();
    // Drops a helper that is not running, so that the next elevated command starts a new one.
    void forgetExitedHelper();

    // The message id of the request, or 0 when it could not be sent.
    uint32_t send(const CommandWords& words);
    // True once the request with this id has an outcome, with `success` and `reason` filled. Replies to requests
    // made before it (whose waits were abandoned) are dropped.
    bool pollReply(uint32_t id, bool& success, std::wstring& reason);

    // With an empty base name makes a new one and creates both FIFOs (the application's side); with a given one
    // opens that conversation's FIFOs, when they belong to the user who started this process (the helper's side).
    static void openChannel(CommandChannel& channel, const std::wstring& baseName);

private:
    friend class CommandTask;

    uint32_t writeRequest(const CommandWords& words);
    void waitForHelperEnd(std::chrono::milliseconds timeout);
    bool isHelperGone();

    uint32_t nextMessageId = 1;
    ptr<Process> helper;
    std::recursive_mutex mutex;
    CommandChannel channel;
};

// The message format on both pipes: words joined by NUL characters, the first word a message id in unsigned
// decimal (1 to 4294967295; 0 is never given out).
std::wstring joinMessage(const CommandWords& words);
// Every NUL-separated word, empty ones included.
CommandWords splitMessage(const std::wstring& message);
// Throws std::invalid_argument for a word that is not a message id.
uint32_t parseMessageId(const std::wstring& word);
