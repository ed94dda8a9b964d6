#pragma once

#include "system/task.h"

// The offline payload: a zip archive ".payload" beside the application bundle that brings the server's files
// (under their cache names) for a run without the network. Never looked for when the running application is the
// copy installed in the data folder.

// Whether a payload lies beside the bundle (a folder of that name is none).
bool hasPayload();
// Unpacks the payload into the download cache when there is one. Throws what the extraction throws; entries
// already unpacked stay.
void deployPayload();

// Deploys the payload at start-up, on the worker of the queue it is added to.
class PayloadDeployTask : public Task {
protected:
    TaskState doRun() override;
};
