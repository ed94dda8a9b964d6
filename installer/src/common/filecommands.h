#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The outcome of one file command. NeedsElevation: refused for lack of permission, worth repeating in the
// privileged helper.
enum class CommandResult : int32_t {
    Done = 0,
    Failed = 1,
    NeedsElevation = 2,
};

// A file command: the command word ("create", "copy", "merge", "move", "unzip", "delete", "relax") and its
// arguments; paths travel as text. Every command fills `reason`: empty when done, the failure text otherwise.
using CommandWords = std::vector<std::wstring>;

// Runs a command in this process, whether the application's own or the privileged helper. Throws nothing: what a
// command throws becomes a failure, counted as a refusal when its code is EACCES or EPERM.
CommandResult runCommand(const CommandWords& words, std::wstring& reason);

CommandResult commandCreate(const CommandWords& words, std::wstring& reason);
CommandResult commandCopy(const CommandWords& words, std::wstring& reason);
CommandResult commandMerge(const CommandWords& words, std::wstring& reason);
CommandResult commandMove(const CommandWords& words, std::wstring& reason);
CommandResult commandUnzip(const CommandWords& words, std::wstring& reason);
CommandResult commandDelete(const CommandWords& words, std::wstring& reason);
CommandResult commandRelax(const CommandWords& words, std::wstring& reason);

// "[" + the words joined by ", " + "]", as commands appear in messages and log lines.
std::wstring formatWords(const CommandWords& words);
