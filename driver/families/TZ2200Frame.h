// The frame every TZ2200 service runs in: the device access lock entered
// under the operation's name (a busy device refuses the call with 150), the
// steps, the lock left, a failing step's line at level 1 and the exit line.
#pragma once

#include "CommandLock.h"
#include "DebugUtil_Linux.h"
#include "DriverGlobals.h"
#include "ScannerObject.h"

namespace tz2200 {

// Runs `steps` (which return nullptr, or the text of the step that failed)
// as the operation `name` of `scanner`; 1 when every step succeeded, else 0.
// `logsSteps`: whether the operation writes its failing step's line.
template <typename Steps>
int32_t RunService(CScanner& scanner, const char* name, bool logsSteps, Steps steps)
{
    CommandLock lock(scanner.pAccCtrl, name);
    if (!lock.Held())
        return 0;
    const char* failed = steps();
    lock.Leave();
    if (failed && logsSteps)
        QmDbg(1, "CTZ2200::%s. ** %s fail **, gErrorCode = %d", name, failed, static_cast<int>(gErrorCode.load()));
    const int32_t result = failed ? 0 : 1;
    QmDbg(5, "CTZ2200::%s out = %d", name, result);
    return result;
}

// The step text of a single command: nullptr when `sent`, else `step`.
inline const char* Step(int sent, const char* step)
{
    return sent ? nullptr : step;
}

}  // namespace tz2200
