#pragma once

#include "common/commandclient.h"
#include <cstdint>
#include <string>

// The privileged helper's whole life ("--commandClient" PID BASE): serves the requests of the application with
// process id parentPid on the pipes named after baseName, one message per 100 ms at most, each request answered
// by one reply. Ends on "term", the parent's death, 900 s without a message, a dead pipe or an exception.
void runCommandClient(const std::wstring& baseName, int parentPid);

// Handles one received message; false when the helper is to stop.
bool handleCommandMessage(const std::wstring& message, CommandChannel& channel);

void sendReply(CommandChannel& channel, uint32_t id, bool success, const std::wstring& reason);
