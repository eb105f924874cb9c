// Runs one scan job from its start to its end as the main window does: the
// set-up on the GUI thread (its error shown and the job ended when it
// fails), the page loop on a scan thread of its own, every page handed over
// through `hooks`, the error shown after a failed or cancelled job, the page
// buffers freed and the job ended.
#pragma once

#include "pagering.h"
#include "qmscan.h"
#include "scanthread.h"
#include "scantransfer.h"

namespace qmtest {

struct ScanJobRun {
    bool started = false;       // the set-up succeeded and the scan thread ran
    bool threadFailed = false;  // the scan thread's page loop failed
    PageTransferResult transfer;
};

inline ScanJobRun RunScanJob(CQmScan& scan, const PageTransferHooks& hooks, ScanDialog* dialog)
{
    ScanJobRun run;
    scan.scanDialog = dialog;
    run.started = scan.startScan(false);
    if (!run.started) {
        scan.showScannerError();
        scan.endScan();
        scan.scanDialog = nullptr;
        return run;
    }
    clearPageTables();
    CScanThread thread(&scan);
    thread.start();
    run.transfer = runPageTransfer(scan, thread, dialog, hooks);
    run.threadFailed = thread.failed;
    if (run.transfer.failed || run.transfer.cancelled)
        scan.showScannerError();
    freePageBuffers();
    scan.endScan();
    scan.scanDialog = nullptr;
    return run;
}

}  // namespace qmtest
