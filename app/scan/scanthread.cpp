#include "scanthread.h"

#include "qmscan.h"
#include "qmscan_private.h"

namespace {
const QString kLinePrefix = QStringLiteral("   ");
}

CScanThread::CScanThread(CQmScan* scanControl)
    : scan(scanControl)
{
    scan->commonFun.saveDebugLog(kScanLog, QStringLiteral("CScanThread"), kLinePrefix, 1);
}

CScanThread::~CScanThread()
{
    scan->commonFun.saveDebugLog(kScanLog, QStringLiteral("~CScanThread"), kLinePrefix, 1);
}

void CScanThread::stop()
{
    scan->requestStop();
}

void CScanThread::run()
{
    scan->commonFun.saveDebugLog(kScanLog, QStringLiteral("Scan thread is running"),
                                 QStringLiteral("[Scan]   "), 1);
    if (!scan->doScan())
        failed = true;
}
