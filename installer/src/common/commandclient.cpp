/*
 * Carries file commands from the application to a privileged helper over two named pipes. A
 * CommandTask first runs its command in this process. On NeedsElevation it calls send, which
 * starts the helper if needed and writes a numbered request. On each later run it polls pollReply
 * until a reply with its id arrives or the channel fails. The helper opens the same FIFOs through
 * openChannel with the client's base name. The destructor sends "term" before closing them.
 */
#include "common/commandclient.h"

#include "system/platform.h"
#include "system/process.h"
#include "system/systempaths.h"
#include "util/log.h"
#include "util/stringutil.h"
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <random>
#include <stdexcept>
#include <thread>
#include <unistd.h>

namespace {

// Reason given when the helper ended without answering the awaited request.
const wchar_t* const helperGoneText = L"Could not execute command. Please try again.";

// Four outputs of a generator seeded from /dev/urandom, joined by "_": a new name for every conversation.
std::wstring makeBaseName() {
    std::random_device device("/dev/urandom");
    std::mt19937 generator(device());
    std::wstring name;
    for (int i = 0; i < 4; ++i)
        name += (i ? L"_" : L"") + std::to_wstring(generator());
    return name;
}

// Through pkexec, the user pkexec names; started directly by an application running as root, that same user.
uint32_t startingUserId() {
    // The variable counts only when it parses in full as an unsigned 32-bit number; "1000x", "" or
    // an overflowing value fall back to getuid.
    if (const char* text = std::getenv("PKEXEC_UID")) {
        uint32_t uid = 0;
        const char* end = text + std::char_traits<char>::length(text);
        auto [rest, error] = std::from_chars(text, end, uid);
        if (error == std::errc() && rest == end && rest != text)
            return uid;
    }
    return uint32_t(getuid());
}

std::vector<std::wstring> helperArguments(const std::wstring& baseName) {
    // The helper gets this process's id and the pipes' base name; --logInfo is added only when
    // this process logs at Info level.
    std::vector<std::wstring> args = {L"--commandClient", std::to_wstring(getProcessId()), baseName};
    if (getLogLevel() == LogLevel::Info)
        args.push_back(L"--logInfo");
    return args;
}

// A reply to an earlier request, whose wait was abandoned (serial-number order, so the wrap to 1 is crossed).
bool wasIssuedBefore(uint32_t replyId, uint32_t awaitedId) {
    // Uses unsigned subtraction: awaiting 2 with reply 4294967295 gives 3, below half the range,
    // so that reply is older; reply 5 while awaiting 2 gives 4294967293, so it is not.
    return replyId != 0 && replyId != awaitedId && uint32_t(awaitedId - replyId) < 0x80000000u;
}

// Always true, so pollReply can fill both outputs and report an outcome in one return.
bool answer(bool& success, std::wstring& reason, bool value, std::wstring text) {
    success = value;
    reason = std::move(text);
    return true;
}

} // namespace

void CommandChannel::write(const std::wstring& message) {
    // Writes are serialised by the channel mutex, so two writers cannot interleave their bytes.
    std::lock_guard lock(mutex);
    writer.write(toUtf8(message));
}

bool CommandChannel::read(std::wstring& message) {
    std::string bytes;
    // False ends a read loop; callers then check getErrorText and isClosed to tell an empty pipe
    // from a broken one.
    if (!reader.read(bytes))
        return false;
    message = fromUtf8(bytes);
    return true;
}

std::wstring CommandChannel::getErrorText() const {
    std::wstring writerError = writer.getError();
    std::wstring readerError = reader.getError();
    if (writerError.empty() && readerError.empty())
        return {};
    return L"'" + writerError + L"' / '" + readerError + L"'";
}

bool CommandChannel::isClosed() const {
    return writer.getState() == NamedPipe::Closed || reader.getState() == NamedPipe::Closed;
}

void CommandChannel::close() {
    std::lock_guard lock(mutex);
    writer.close();
    reader.close();
    baseName.clear();
}

CommandTask::CommandTask(CommandClient* client, CommandWords words) : client(client), words(std::move(words)) {}

TaskState CommandTask::doRun() {
    // The local attempt happens once; after NeedsElevation every later run goes straight to the
    // helper path.
    if (!sentToHelper) {
        std::wstring reason;
        switch (runCommand(words, reason)) {
        case CommandResult::Done:
            return TaskState::Done;
        case CommandResult::Failed:
            return fail(reason);
        case CommandResult::NeedsElevation:
            logInfo(L"Command needs elevation: ", formatWords(words),
                    reason.empty() ? std::wstring() : L" (Reason: " + reason + L")");
            sentToHelper = true;
        }
    }
    // A zero id after send means nothing was written, and the task fails at once instead of trying
    // again.
    if (messageId == 0) {
        messageId = client->send(words);
        if (messageId == 0)
            return fail(L"Failed to send command message. " + client->channel.getErrorText());
    }
    bool success = false;
    std::wstring reason;
    // No outcome yet: the task stays Running, and the next doRun polls again with the same id.
    if (!client->pollReply(messageId, success, reason))
        return TaskState::Running;
    return success ? TaskState::Done : fail(reason);
}

TaskState CommandTask::fail(std::wstring reason) {
    setError(Error(std::move(reason)));
    return TaskState::Failed;
}

CommandClient::CommandClient() = default;

CommandClient::~CommandClient() {
    // Written directly: send would start a new helper should this one end meanwhile. A closing pipe drops what it
    // has not written yet, so the helper gets the time of a few of its cycles to take "term" and end.
    if (helper && helper->getState() == Process::running && writeRequest({L"term"}) != 0)
        waitForHelperEnd(std::chrono::seconds(1));
    channel.close();
    helper.reset();
}

ptr<CommandTask> CommandClient::create(const fs::path& path) {
    return boost::make_shared<CommandTask>(this, CommandWords{L"create", fromUtf8(path.string())});
}

ptr<CommandTask> CommandClient::copy(const fs::path& from, const fs::path& to) {
    return boost::make_shared<CommandTask>(this, CommandWords{L"copy", fromUtf8(from.string()), fromUtf8(to.string())});
}

ptr<CommandTask> CommandClient::merge(const fs::path& from, const fs::path& to) {
    return boost::make_shared<CommandTask>(this,
                                           CommandWords{L"merge", fromUtf8(from.string()), fromUtf8(to.string())});
}

ptr<CommandTask> CommandClient::unzip(const fs::path& zipPath, const std::wstring& entryPrefix, const fs::path& to) {
    return boost::make_shared<CommandTask>(
        this, CommandWords{L"unzip", fromUtf8(zipPath.string()), entryPrefix, fromUtf8(to.string())});
}

ptr<CommandTask> CommandClient::remove(const fs::path& path) {
    return boost::make_shared<CommandTask>(this, CommandWords{L"delete", fromUtf8(path.string())});
}

ptr<CommandTask> CommandClient::relax(const fs::path& path) {
    return boost::make_shared<CommandTask>(this, CommandWords{L"relax", fromUtf8(path.string())});
}

void CommandClient::startHelper() {
    // Any helper that is not finished is kept, including one launched but not yet running, so a
    // second elevated command does not start a second helper.
    if (helper && helper->getState() != Process::finished)
        return;
    // Each new helper gets a fresh channel with a new base name, which also closes the previous
    // helper's pipes.
    openChannel(channel, L"");
    helper = Process::create(getSystemPaths().bundlePath, helperArguments(channel.baseName),
                             Process::withAdministratorRights);
}

void CommandClient::forgetExitedHelper() {
    if (helper && helper->getState() != Process::running)
        helper.reset();
}

uint32_t CommandClient::send(const CommandWords& words) {
    startHelper();
    return writeRequest(words);
}

void CommandClient::waitForHelperEnd(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Polls every 10 ms until the helper stops running or the deadline passes.
    while (helper->getState() == Process::running && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

uint32_t CommandClient::writeRequest(const CommandWords& words) {
    if (channel.isClosed())
        return 0;
    const uint32_t id = nextMessageId;
    // After 4294967295 the next id is 1, so 0 is never given out.
    nextMessageId = id == UINT32_MAX ? 1 : id + 1;
    CommandWords message = {std::to_wstring(id)};
    message.insert(message.end(), words.begin(), words.end());
    channel.write(joinMessage(message));
    return id;
}

bool CommandClient::pollReply(uint32_t id, bool& success, std::wstring& reason) {
    // The client mutex keeps two pollers from taking each other's replies off the pipe.
    std::lock_guard lock(mutex);
    std::wstring message;
    while (channel.read(message)) {
        CommandWords words = splitMessage(message);
        // Every reply must have exactly id, status and reason; any other count fails the awaited
        // command.
        if (words.size() != 3)
            return answer(success, reason, false, L"Received broken response: " + formatWords(words));
        const uint32_t replyId = parseMessageId(words[0]);
        if (replyId == id)
            return answer(success, reason, words[1] == L"success", words[2]);
        // A reply that was not issued before the awaited one (id 0, or an id ahead of it) means
        // the pipe lost its order, and the awaited command fails.
        if (!wasIssuedBefore(replyId, id))
            return answer(success, reason, false, L"Command queue out of sync: " + formatWords(words));
        logWarning(L"Dropping the reply to an abandoned command: ", formatWords(words));
    }
    // Pipe errors and a gone helper are checked only after every available reply was read, so a
    // reply written just before the helper ended is still taken.
    if (std::wstring pipeError = channel.getErrorText(); !pipeError.empty())
        return answer(success, reason, false, L"Pipe error: " + pipeError);
    if (isHelperGone())
        return answer(success, reason, false, helperGoneText);
    return false;
}

// Gone once its process has ended and every reply it sent has been taken (the reply pipe saw the end of its data,
// or was never opened), or once the reply pipe has closed.
bool CommandClient::isHelperGone() {
    const int32_t replies = channel.reader.getState();
    if (replies == NamedPipe::Closed)
        return true;
    return (!helper || helper->getState() != Process::running) && replies != NamedPipe::Open;
}

void CommandClient::openChannel(CommandChannel& channel, const std::wstring& baseName) {
    // Closing first drops any earlier conversation, so the channel never mixes pipes of two base
    // names.
    std::lock_guard lock(channel.mutex);
    channel.close();
    // Errors from creating or opening are logged, not thrown; runCommandClient checks isClosed
    // afterwards.
    try {
        if (baseName.empty()) {
            channel.baseName = makeBaseName();
            logInfo(L"Creating pipe: ", channel.baseName);
            channel.writer.create(channel.baseName + L"_1", NamedPipeMode::Write, 0600);
            channel.reader.create(channel.baseName + L"_2", NamedPipeMode::Read, 0600);
        } else {
            channel.baseName = baseName;
            logInfo(L"Opening pipe: ", baseName);
            const uint32_t owner = startingUserId();
            // Mirror of the application's side: the helper writes to _2 and reads from _1, and
            // expects the FIFOs to belong to the starting user.
            channel.writer.open(baseName + L"_2", NamedPipeMode::Write, owner);
            channel.reader.open(baseName + L"_1", NamedPipeMode::Read, owner);
        }
    } catch (const std::exception& e) {
        logWarning(L"Nope: ", e.what());
    } catch (...) {
        logWarning(L"Super nope.");
    }
}

std::wstring joinMessage(const CommandWords& words) {
    // NUL separates the words, so no word can itself contain a NUL.
    return join(words, std::wstring(1, L'\0'));
}

CommandWords splitMessage(const std::wstring& message) {
    return split(message, L'\0', false, false);
}

uint32_t parseMessageId(const std::wstring& word) {
    uint64_t id = 0;
    // At most 10 digits, as UINT32_MAX has 10; the 64-bit accumulator keeps 9999999999 from
    // wrapping before the range check.
    bool valid = !word.empty() && word.size() <= 10;
    for (wchar_t c : word) {
        valid = valid && c >= L'0' && c <= L'9';
        id = id * 10 + uint32_t(c - L'0');
    }
    // "0" passes this check and gives 0; wasIssuedBefore treats such a reply as never issued.
    if (!valid || id > UINT32_MAX)
        throw std::invalid_argument("Invalid message id: " + toUtf8(word));
    return uint32_t(id);
}
