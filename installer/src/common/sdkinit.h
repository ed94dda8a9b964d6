#pragma once

// The process-wide services of the shared runtime, started by the first initSdk and stopped by the shutdownSdk
// that answers the last one. Callable from any thread; the first initSdk must come from the main thread, whose
// loop fires the runtime's timers. A start step that throws leaves initSdk at once: the steps already done
// stay in effect and the count is not raised.
void initSdk();
void shutdownSdk();
