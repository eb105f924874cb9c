#include "scantransfer.h"

#include "dlgscan.h"
#include "qmscan.h"
#include "scanthread.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

namespace {

// The longest the loop sleeps without news from the scan thread.
constexpr int kIdleWaitMs = 20;

void waitForNews(CQmScan& scan, CScanThread& thread)
{
    QEventLoop loop;
    QTimer idle;
    idle.setSingleShot(true);
    QObject::connect(&idle, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(&scan, &CQmScan::scanStatusChanged, &loop, &QEventLoop::quit);
    QObject::connect(&thread, &QThread::finished, &loop, &QEventLoop::quit);
    idle.start(kIdleWaitMs);
    loop.exec();
}

void showInDialog(ScanDialog* dialog, int page, int percent)
{
    if (!dialog)
        return;
    dialog->labelPageCount->setText(QStringLiteral("%1").arg(page));
    dialog->progressScan->setValue(percent);
}

} // namespace

PageTransferResult runPageTransfer(CQmScan& scan, CScanThread& thread, ScanDialog* dialog,
                                   const PageTransferHooks& hooks)
{
    PageTransferResult r;
    int taken = 0;
    for (;;) {
        QCoreApplication::processEvents();
        int page = 0;
        int percent = 0;
        int done = 0;
        scan.getScanStatus(&page, &percent, &done, taken);
        if (hooks.showProgress)
            hooks.showProgress(page, percent);
        else
            showInDialog(dialog, page, percent);

        while (taken < done && !r.stopped) {
            const PageSlot slot = PageHandOver::finishedPage(taken);
            scanImageInfo.height = slot.lines;
            const bool more = !hooks.takePage || hooks.takePage(taken, slot, scanImageInfo);
            ++taken;
            if (!more) {
                scan.requestStop();
                r.stopped = true;
            }
        }
        // Tell the scan thread what has been taken before it may wait for it.
        scan.getScanStatus(&page, &percent, &done, taken);

        if (!r.stopped && taken == done && scan.isWaitingForPaper() &&
            scan.jobSetting.TransportTimeout != 0)
            scan.answerPaperWait(hooks.waitForPaper && hooks.waitForPaper());

        if (thread.failed) {
            r.failed = true;
            break;
        }
        if (dialog && dialog->cancelled) {
            // A driver without a cancel call would read on to the last sheet.
            scan.requestStop();
            r.cancelled = true;
            break;
        }
        if (thread.isFinished() && (taken == done || r.stopped))
            break;
        waitForNews(scan, thread);
    }

    // The page buffers may be freed only when the thread no longer fills
    // them: a cancelled job's thread ends at its next read.
    while (!thread.wait(kIdleWaitMs))
        QCoreApplication::processEvents();
    r.pagesTaken = taken;
    r.failed = r.failed || thread.failed;
    return r;
}
