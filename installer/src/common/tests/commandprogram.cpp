// The program the command tests start, standing in for the application until its entry exists.
//
//   commandprogram --commandClient PID BASE [--logInfo]
//       The privileged helper, with the arguments the application gives it. With QVD_SCRIPTED_REPLIES set it is a
//       helper that answers from a script instead: "ID:REPLY|REPLY;ID:..." writes each REPLY (words separated by
//       ",") when the request ID arrives.
//   commandprogram --client RESULTS STEP [-- STEP]...
//       An application without the file-access capabilities (so that commands on other users' folders are refused
//       and go to the helper, which is this program again). A STEP is "run WORDS..." (run the command to its end)
//       or "start WORDS..." (run it once, then abandon its wait). RESULTS gets one line per step: the task's state,
//       a tab and its error message ("\n" written as "\\n").

#include "common/commandclient.h"
#include "common/commandhelper.h"
#include "support/capabilities.h"
#include "system/platform.h"
#include "util/log.h"
#include "util/stringutil.h"
#include <boost/thread/thread.hpp>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <vector>

namespace {

std::map<uint32_t, std::vector<std::wstring>> parseScript(const std::wstring& script) {
    std::map<uint32_t, std::vector<std::wstring>> replies;
    for (const std::wstring& entry : split(script, L';', false, true)) {
        size_t colon = entry.find(L':');
        for (std::wstring reply : split(entry.substr(colon + 1), L'|', false, true)) {
            for (wchar_t& c : reply)
                c = c == L',' ? L'\0' : c;
            replies[parseMessageId(entry.substr(0, colon))].push_back(reply);
        }
    }
    return replies;
}

void runScriptedHelper(const std::wstring& baseName, int parentPid, const std::wstring& script) {
    auto replies = parseScript(script);
    CommandChannel channel;
    CommandClient::openChannel(channel, baseName);
    while (!channel.isClosed() && isProcessAlive(parentPid)) {
        std::wstring message;
        if (!channel.read(message)) {
            boost::this_thread::sleep_for(boost::chrono::milliseconds(5));
            continue;
        }
        logInfo(L"Scripted helper received: ", formatWords(splitMessage(message)));
        for (const std::wstring& reply : replies[parseMessageId(splitMessage(message)[0])])
            channel.write(reply);
    }
}

int runHelper(int argc, char** argv) {
    if (argc < 4)
        return 1;
    const int parentPid = std::atoi(argv[2]);
    const std::wstring baseName = fromUtf8(argv[3]);
    if (parentPid == 0 || baseName.empty())
        return 1;
    if (argc > 4 && std::strcmp(argv[4], "--logInfo") == 0)
        setLogLevel(LogLevel::Info);
    if (const char* script = std::getenv("QVD_SCRIPTED_REPLIES"))
        runScriptedHelper(baseName, parentPid, fromUtf8(script));
    else
        runCommandClient(baseName, parentPid);
    return 0;
}

std::string describeOutcome(Task& task) {
    const auto& infos = task.getError().infos;
    std::string message = infos.empty() ? std::string() : toUtf8(infos.front().second);
    std::string escaped;
    for (char c : message)
        escaped += c == '\n' ? std::string("\\n") : std::string(1, c);
    return std::to_string(int(task.getState())) + "\t" + escaped;
}

int runClient(int argc, char** argv) {
    testsupport::dropFileAccessCapabilities();
    std::ofstream results(argv[2]);
    CommandClient client;
    std::vector<ptr<CommandTask>> abandoned;
    for (int i = 3; i < argc;) {
        const std::string verb = argv[i++];
        CommandWords words;
        for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i)
            words.push_back(fromUtf8(argv[i]));
        ++i;
        auto task = boost::make_shared<CommandTask>(&client, words);
        if (verb == "start") {
            task->run();
            abandoned.push_back(task);
            results << "started" << std::endl;
        } else {
            task->runUntilDone();
            results << describeOutcome(*task) << std::endl;
        }
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    try {
        if (argc > 1 && std::strcmp(argv[1], "--commandClient") == 0)
            return runHelper(argc, argv);
        if (argc > 2 && std::strcmp(argv[1], "--client") == 0)
            return runClient(argc, argv);
    } catch (const std::exception& e) {
        std::cerr << e.what() << std::endl;
        return 3;
    }
    std::cerr << "usage: commandprogram --commandClient PID BASE [--logInfo] | --client RESULTS STEP [-- STEP]..."
              << std::endl;
    return 2;
}
