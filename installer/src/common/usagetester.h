#pragma once

#include "system/taskqueue.h"
#include "system/timer.h"
#include "util/event.h"
#include "util/eventtokenprovider.h"

#include <string>
#include <vector>

// Watches which programs keep the shared runtime's executable open, so that the user can be asked to close them
// before it is replaced. A check runs on a worker about every two seconds for as long as the tester lives, and each
// finished check announces its list on the main thread, also when nothing changed.
class UsageTester : public EventTokenProvider {
public:
    UsageTester();
    UsageTester(const UsageTester&) = delete;
    UsageTester& operator=(const UsageTester&) = delete;

    const std::vector<std::wstring>& getUsers() const { return users; }

    // One check: the names of the programs that use the runtime's executable, one per process, "<unknown>" for a
    // process whose name cannot be read.
    static std::vector<std::wstring> listRuntimeUsers();

    Event<const std::vector<std::wstring>&> usersChanged;

private:
    void startTest();
    void onTestDone(Task& task);

    TaskQueue queue;
    Timer timer;
    std::vector<std::wstring> users;
};
