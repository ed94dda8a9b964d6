/*
 * Serves the helper's side of the conversation. Each cycle reads at most one message and hands it
 * to handleCommandMessage, which runs the command and writes one reply with the same id. The loop
 * then sleeps 100 ms and checks the parent, the idle timer and the pipes. An invalid message id
 * throws out of serve and ends the helper through runCommandClient's handlers.
 */
#include "common/commandhelper.h"

#include "system/platform.h"
#include "util/log.h"
#include <boost/thread/thread.hpp>
#include <chrono>
#include <exception>

namespace {

constexpr auto cycle = std::chrono::milliseconds(100);
constexpr auto idleLimit = std::chrono::seconds(900);

void serve(CommandChannel& channel, int parentPid) {
    // The idle timer restarts after every read message, including a broken one, since
    // handleCommandMessage returns true for it.
    auto lastMessage = std::chrono::steady_clock::now();
    while (true) {
        std::wstring message;
        if (channel.read(message)) {
            if (!handleCommandMessage(message, channel)) {
                logInfo(L"Termination requested. Closing.");
                return;
            }
            lastMessage = std::chrono::steady_clock::now();
        }
        boost::this_thread::sleep_for(boost::chrono::milliseconds(cycle.count()));
        // Checked every cycle, so the helper ends about 100 ms after the application dies.
        if (!isProcessAlive(parentPid)) {
            logInfo(L"Parent process is dead. Closing.");
            return;
        }
        if (std::chrono::steady_clock::now() - lastMessage > idleLimit) {
            logInfo(L"Shutting down due to inactivity.");
            return;
        }
        if (channel.isClosed()) {
            logInfo(L"Pipe is dead. Closing.");
            return;
        }
    }
}

} // namespace

void runCommandClient(const std::wstring& baseName, int parentPid) {
    logInfo(L"Starting command client. pipe:", baseName, L" parent pid:", parentPid);
    try {
        CommandChannel channel;
        CommandClient::openChannel(channel, baseName);
        // openChannel logs and swallows its own errors, so a failure shows here only as a closed
        // channel.
        if (channel.isClosed()) {
            logWarning(L"Failed to open message queue: ", channel.getErrorText());
            return;
        }
        serve(channel, parentPid);
    } catch (const std::exception& e) {
        logWarning(L"Unknown error: ", e.what());
    } catch (...) {
        logWarning(L"Unknown error. :(");
    }
}

bool handleCommandMessage(const std::wstring& message, CommandChannel& channel) {
    CommandWords words = splitMessage(message);
    // Fewer than two words cannot hold an id and a command; the message gets no reply and serving
    // goes on.
    if (words.size() < 2) {
        logWarning(L"Received broken message: ", formatWords(words));
        return true;
    }
    logInfo(L"Received message: ", formatWords(words));
    const uint32_t id = parseMessageId(words[0]);
    words.erase(words.begin());
    // "term" gets no reply; returning false makes serve stop.
    if (words[0] == L"term")
        return false;
    std::wstring reason;
    const CommandResult result = runCommand(words, reason);
    // Any result but Done, NeedsElevation included, is sent back as an error with its reason.
    sendReply(channel, id, result == CommandResult::Done, reason);
    return true;
}

void sendReply(CommandChannel& channel, uint32_t id, bool success, const std::wstring& reason) {
    const CommandWords words = {std::to_wstring(id), success ? L"success" : L"error", reason};
    if (success)
        logInfo(formatWords(words));
    else
        logWarning(formatWords(words));
    channel.write(joinMessage(words));
}
