/*
 * Runs one job's page loop on a thread of its own and keeps whether it failed; a stop request is
 * passed on to the scan object, which this class uses but does not delete.
 */
#include "scanthread.h"

#include "qmscan.h"
#include "qmscan_private.h"

namespace {
using logmarks::kBlank;
}

CScanThread::CScanThread(CQmScan* scanControl)
    : scan(scanControl)
{
    scan->commonFun.saveDebugLog(kLogFile, QStringLiteral("CScanThread"), kBlank, 1);
}

CScanThread::~CScanThread()
{
    scan->commonFun.saveDebugLog(kLogFile, QStringLiteral("~CScanThread"), kBlank, 1);
}

void CScanThread::stop()
{
    scan->requestStop();
}

void CScanThread::run()
{
    scan->commonFun.saveDebugLog(kLogFile, QStringLiteral("Scan thread is running"),
                                 QStringLiteral("[Scan]   "), 1);
    if (!scan->doScan())
        failed = true;
}
