// Runs one scan job from its start to its end as the main window does: the
// set-up on the GUI thread (its error shown and the job ended when it
// fails), the page loop on a scan thread of its own, every page handed over
// through `hooks`, the error shown after a failed or cancelled job, the page
// buffers freed and the job ended.
#pragma once

#include "dlgscan.h"
#include "pagering.h"
#include "qmscan.h"
#include "scanthread.h"
#include "scantransfer.h"
#include "WaitUntil.h"

#include <QPushButton>

#include <functional>
#include <utility>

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

// A user who clicks Cancel in the progress dialog as the GUI takes page
// `index` (from 0): hands every page on to `take`, and notes how many pages
// the scan thread had started then (`pagesStarted` counts them).
struct CancelAtPage {
    using Take = std::function<bool(int, const PageSlot&, const IMAGEINFO&)>;

    PageTransferHooks hooks(ScanDialog& dialog, int index, Take take, std::function<int()> pagesStarted)
    {
        PageTransferHooks h;
        h.takePage = [this, &dialog, index, take = std::move(take), pagesStarted = std::move(pagesStarted)](
                         int page, const PageSlot& slot, const IMAGEINFO& info) {
            if (page == index) {
                dialog.buttonCancel->button(QDialogButtonBox::Cancel)->click();
                startedAtCancel = pagesStarted();
            }
            return take(page, slot, info);
        };
        return h;
    }

    int startedAtCancel = -1;
};

}  // namespace qmtest
