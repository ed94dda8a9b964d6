#pragma once

#include "util/error.h"
#include "util/event.h"
#include <cstdint>

enum class Severity : int32_t {
    // The flow that reports cannot go on.
    Fatal = 0,
    // One operation failed; the application goes on.
    Error = 1,
};

// Where the installer's failures meet: every report is logged, then passed to the listeners (the error dialog, or
// the exit status of an unattended run) in the reporting thread. Reporters call it on the main thread.
class ErrorHandler : public Event<Severity, Error const&> {
public:
    void report(Severity severity, Error const& error);
};
