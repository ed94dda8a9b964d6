/*
 * Executes the installer's file commands given as words. runCommand logs the words, clears reason,
 * dispatches on the first word to one command function, and turns any exception into a failure.
 * Each command checks its word count, requires absolute targets deeper than two path components,
 * does the work through boost filesystem or the util helpers, then relaxes permissions on the
 * result. A failure puts its message in reason and returns NeedsElevation when the error code is a
 * permission refusal, Failed otherwise. The helpers share this through the reason and result
 * out-parameters.
 */
#include "common/filecommands.h"

#include "util/fileutil.h"
#include "util/log.h"
#include "util/stringutil.h"
#include "util/types.h"
#include "util/unzip.h"
#include <boost/filesystem/operations.hpp>
#include <boost/system/system_error.hpp>
#include <exception>
#include <map>
#include <system_error>

namespace {

using boost::system::error_code;
namespace errc = boost::system::errc;

// Command words are wide text; paths are built from their UTF-8 form, and plain converts back.
fs::path toPath(const std::wstring& word) {
    return fs::path(toUtf8(word));
}

std::wstring plain(const fs::path& path) {
    return fromUtf8(path.string());
}

// The file-system library's stream form: in double quotes, with '"' and '&' escaped by '&'.
std::wstring quoted(const fs::path& path) {
    // For example, a"b&c becomes "a&"b&&c", each '"' or '&' preceded by '&'.
    std::wstring text = L"\"";
    for (wchar_t c : plain(path)) {
        if (c == L'"' || c == L'&')
            text += L'&';
        text += c;
    }
    return text + L"\"";
}

std::wstring errorText(const error_code& ec) {
    return fromUtf8(ec.message());
}

bool isDenied(const error_code& ec) {
    return ec == errc::permission_denied;
}

bool isDeniedOrNotPermitted(const error_code& ec) {
    return ec == errc::permission_denied || ec == errc::operation_not_permitted;
}

// Stores the message and picks the result: a refusal asks for elevation, anything else is a plain
// failure.
CommandResult failure(std::wstring& reason, std::wstring text, bool refused) {
    reason = std::move(text);
    return refused ? CommandResult::NeedsElevation : CommandResult::Failed;
}

// The count includes the command word: copy expects 3 words, the command and two paths.
bool hasWordCount(const CommandWords& words, const wchar_t* command, size_t count, std::wstring& reason) {
    if (words.size() == count)
        return true;
    reason = L"Broken " + std::wstring(command) + L" command received: " + formatWords(words);
    return false;
}

bool isAbsolute(const fs::path& path, std::wstring& reason) {
    if (path.has_root_directory())
        return true;
    reason = L"Absolute path required, got: '" + quoted(path) + L"'. Please check installation folders.";
    return false;
}

// Commands never change the root or the folders right below it ("/Library/Audio" has depth 2).
bool isDeepEnough(const fs::path& target, const wchar_t* rootMessage, std::wstring& reason) {
    // "/Library/Audio/Plug-Ins" has depth 3 and passes.
    if (countPathComponents(target) > 2)
        return true;
    reason = rootMessage;
    return false;
}

bool isValidTarget(const fs::path& target, const wchar_t* rootMessage, std::wstring& reason) {
    // The absolute check runs first, so a relative path gets its own message rather than the root
    // one.
    return isAbsolute(target, reason) && isDeepEnough(target, rootMessage, reason);
}

// An existing folder is no error.
bool createFolders(const fs::path& folder, CommandResult& result, std::wstring& reason) {
    error_code ec;
    fs::create_directories(folder, ec);
    // An existing folder is fine; anything else already at the path (a file) is not a folder made.
    if (!ec || (ec == errc::file_exists && fs::is_directory(folder)))
        return true;
    // Only EACCES counts as a refusal here; relax also accepts EPERM.
    result = failure(reason, L"Could not create directory '" + plain(folder) + L"': " + errorText(ec), isDenied(ec));
    return false;
}

bool relax(const fs::path& path, CommandResult& result, std::wstring& reason) {
    error_code ec;
    relaxPermissions(path, ec);
    if (!ec)
        return true;
    result = failure(reason, L"Could not set permissions on '" + plain(path) + L"': " + errorText(ec),
                     isDeniedOrNotPermitted(ec));
    return false;
}

// The three transfers share runTransfer and differ only in their texts and in transfer().
enum class Transfer { copy, merge, move };

struct TransferTexts {
    const wchar_t* command;
    const wchar_t* rootMessage;
    const wchar_t* failurePrefix;
};

TransferTexts textsOf(Transfer kind) {
    switch (kind) {
    case Transfer::copy:
        return {L"copy", L"Cannot copy files to root. Please check installation folders.", L"Could not copy '"};
    case Transfer::merge:
        return {L"merge", L"Cannot merge files to root. Please check installation folders.", L"Could not merge '"};
    case Transfer::move:
        // Move and any other value fall through to the final return and get the move texts.
        break;
    }
    return {L"move", L"Cannot move files to root. Please check installation folders.", L"Could not move '"};
}

// Move is a single rename. Copy and merge go through copyDirectory, whose last argument is true
// only for merge.
error_code transfer(Transfer kind, const fs::path& from, const fs::path& to) {
    error_code ec;
    if (kind == Transfer::move)
        fs::rename(from, to, ec);
    else
        copyDirectory(from, to, ec, kind == Transfer::merge);
    return ec;
}

CommandResult runTransfer(Transfer kind, const CommandWords& words, std::wstring& reason) {
    const TransferTexts texts = textsOf(kind);
    if (!hasWordCount(words, texts.command, 3, reason))
        return CommandResult::Failed;
    // fs::absolute resolves relative words against the current directory and may throw; runCommand
    // turns that into a failure.
    const fs::path from = fs::absolute(toPath(words[1]));
    const fs::path to = fs::absolute(toPath(words[2]));
    if (!isAbsolute(from, reason) || !isValidTarget(to, texts.rootMessage, reason))
        return CommandResult::Failed;
    CommandResult result = CommandResult::Done;
    // The target's parent is created first; on failure createFolders has already set result and
    // reason.
    if (!createFolders(to.parent_path(), result, reason))
        return result;
    if (error_code ec = transfer(kind, from, to))
        return failure(reason, texts.failurePrefix + plain(from) + L"' to '" + plain(to) + L"': " + errorText(ec),
                       isDenied(ec));
    // Permissions are relaxed on the parent, not on the moved item. A relax failure changes
    // result, but the transfer itself stays done.
    relax(to.parent_path(), result, reason);
    return result;
}

// One failure reads "Failed to set permissions on: '"/a"': text". Several failures start with a
// newline and put each path on its own line, indented by four spaces.
std::wstring describeRelaxFailures(const PathErrors& failures) {
    const bool several = failures.size() > 1;
    std::wstring text =
        several ? L"\nFailed to set permissions on the following paths:\n" : L"Failed to set permissions on: ";
    for (const auto& [ec, path] : failures) {
        text += (several ? L"    '" : L"'") + quoted(path) + L"': " + errorText(ec);
        if (several)
            text += L"\n";
    }
    return text;
}

using Executor = CommandResult (*)(const CommandWords&, std::wstring&);

const std::map<std::wstring, Executor>& executors() {
    // Built once on first use. The lookup is an exact, case-sensitive match on the command word.
    static const std::map<std::wstring, Executor> table = {
        {L"create", commandCreate}, {L"copy", commandCopy},     {L"merge", commandMerge}, {L"move", commandMove},
        {L"unzip", commandUnzip},   {L"delete", commandDelete}, {L"relax", commandRelax},
    };
    return table;
}

CommandResult dispatch(const CommandWords& words, std::wstring& reason) {
    if (words.empty()) {
        reason = L"Empty command received.";
        return CommandResult::Failed;
    }
    auto executor = executors().find(words[0]);
    if (executor == executors().end()) {
        reason = L"Unknown command received: " + formatWords(words);
        return CommandResult::Failed;
    }
    return executor->second(words, reason);
}

} // namespace

std::wstring formatWords(const CommandWords& words) {
    return L"[" + join(words, L", ") + L"]";
}

CommandResult runCommand(const CommandWords& words, std::wstring& reason) {
    logInfo(L"Executing command: ", formatWords(words));
    reason.clear();
    // The handlers run from the most specific to the most general; boost's system_error and
    // std::system_error both derive from std::exception, so placing that handler earlier would
    // lose their codes.
    try {
        return dispatch(words, reason);
    } catch (const boost::system::system_error& e) {
        return failure(reason, L"Error when executing command: " + widen(e.what()), isDeniedOrNotPermitted(e.code()));
    } catch (const std::system_error& e) {
        // std::system_error codes are compared with std::errc, the same EACCES and EPERM test used
        // for boost codes.
        bool refused = e.code() == std::errc::permission_denied || e.code() == std::errc::operation_not_permitted;
        return failure(reason, L"Error when executing command: " + widen(e.what()), refused);
    } catch (const std::exception& e) {
        return failure(reason, L"Error when executing command: " + widen(e.what()), false);
    } catch (...) {
        return failure(reason, L"Unknown error when executing command.", false);
    }
}

CommandResult commandCreate(const CommandWords& words, std::wstring& reason) {
    if (!hasWordCount(words, L"create", 2, reason))
        return CommandResult::Failed;
    error_code ec;
    // The error_code forms keep failures here as return values. The message shows the raw word
    // because no path was built.
    fs::path current = fs::current_path(ec);
    fs::path path;
    if (!ec)
        path = fs::absolute(toPath(words[1]), current, ec);
    if (ec)
        return failure(reason, L"fs::absolute failed on path: '" + words[1] + L"'", isDeniedOrNotPermitted(ec));
    if (!isValidTarget(path, L"Cannot create folder in root. Please check installation folders.", reason))
        return CommandResult::Failed;
    CommandResult result = CommandResult::Done;
    // Permissions are relaxed only on a folder that exists.
    if (createFolders(path, result, reason))
        relax(path, result, reason);
    return result;
}

CommandResult commandCopy(const CommandWords& words, std::wstring& reason) {
    return runTransfer(Transfer::copy, words, reason);
}

CommandResult commandMerge(const CommandWords& words, std::wstring& reason) {
    return runTransfer(Transfer::merge, words, reason);
}

CommandResult commandMove(const CommandWords& words, std::wstring& reason) {
    return runTransfer(Transfer::move, words, reason);
}

CommandResult commandUnzip(const CommandWords& words, std::wstring& reason) {
    if (!hasWordCount(words, L"unzip", 4, reason))
        return CommandResult::Failed;
    // Unlike copy and move, the zip path is not made absolute, so a relative one is rejected.
    const fs::path zipPath = toPath(words[1]);
    const fs::path to = toPath(words[3]);
    if (!isAbsolute(zipPath, reason))
        return CommandResult::Failed;
    // A status that cannot be read for another reason than absence throws, and the dispatcher reports it.
    if (fs::status(zipPath).type() == fs::file_not_found) {
        reason = L"Source zip does not exist: '" + quoted(zipPath) + L"'. Please check installation folders.";
        return CommandResult::Failed;
    }
    if (!isValidTarget(to, L"Cannot unzip into root. Please check installation folders.", reason))
        return CommandResult::Failed;
    // words[2] is passed through unchanged. Any exception from unzip reaches runCommand's
    // handlers.
    unzip(zipPath, words[2], to, false);
    CommandResult result = CommandResult::Done;
    relax(to, result, reason);
    return result;
}

CommandResult commandDelete(const CommandWords& words, std::wstring& reason) {
    if (!hasWordCount(words, L"delete", 2, reason))
        return CommandResult::Failed;
    const fs::path path = toPath(words[1]);
    if (!isValidTarget(path, L"Cannot remove files from root. Please check installation folders.", reason))
        return CommandResult::Failed;
    error_code ec;
    // A path that does not exist is removed without error, so a repeated delete is done.
    fs::remove_all(path, ec);
    if (!ec)
        return CommandResult::Done;
    return failure(reason, L"Could not delete '" + plain(path) + L"': " + errorText(ec),
                   isDeniedOrNotPermitted(ec) || ec == errc::directory_not_empty);
}

CommandResult commandRelax(const CommandWords& words, std::wstring& reason) {
    if (!hasWordCount(words, L"relax", 2, reason))
        return CommandResult::Failed;
    const fs::path path = toPath(words[1]);
    if (!isValidTarget(path, L"Cannot set permissions in root. Please check installation folders.", reason))
        return CommandResult::Failed;
    // Each failure pairs an error code with its path; an empty list means every path was relaxed.
    PathErrors failures = relaxPermissionsRecursive(path);
    if (failures.empty())
        return CommandResult::Done;
    bool refused = false;
    // One refused path is enough to ask for elevation for the whole command.
    for (const auto& failed : failures)
        refused = refused || isDeniedOrNotPermitted(failed.first);
    return failure(reason, describeRelaxFailures(failures), refused);
}
