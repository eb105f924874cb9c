// The GUI thread's side of a running scan job: takes every finished page
// from the page ring in order, shows the progress, answers the scan thread's
// paper wait and waits (in the event loop, never spinning) for the next
// change, until the job fails, is cancelled in the progress dialog, is
// stopped by the caller, or the thread has ended and every page is taken.
//
// Before it returns the scan thread has finished, so that the caller may
// free the page buffers.
#pragma once

#include "imageinfo.h"
#include "pagering.h"

#include <functional>

class CQmScan;
class CScanThread;
class ScanDialog;

struct PageTransferHooks {
    // Shows the page being scanned and its percent; without it the progress
    // dialog's counter and bar are set.
    std::function<void(int page, int percent)> showProgress;
    // Takes page `index` (from 0) over: its ring entry and the job's page
    // description with the page's line count. Returns false when no further
    // page is wanted; the job is then stopped.
    std::function<bool(int index, const PageSlot& slot, const IMAGEINFO& info)> takePage;
    // Asked while the scan thread waits for paper (with a transport timeout
    // set) and every finished page has been taken: true when paper arrived.
    std::function<bool()> waitForPaper;
};

struct PageTransferResult {
    int pagesTaken = 0;
    bool failed = false;     // the page loop ended with an error
    bool cancelled = false;  // the user cancelled in the progress dialog
    bool stopped = false;    // takePage asked for no further page
};

PageTransferResult runPageTransfer(CQmScan& scan, CScanThread& thread, ScanDialog* dialog,
                                   const PageTransferHooks& hooks);
