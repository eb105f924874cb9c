// Sending the scan-parameter record, and the wait for a warming lamp or a
// preparing scanner with one resend.
#include "qmscan.h"

#include "appglobals.h"
#include "deviceservices.h"
#include "dlgscan.h"
#include "pagering.h"
#include "qmscan_private.h"
#include "scannererror.h"

#include <QApplication>
#include <QEventLoop>

namespace {

// Tick limits of the two waits: about two and three minutes.
constexpr int kLampTickLimit = 120;
// Counted in timer ticks, not in questions: at this limit the driver is asked only on every third
// tick.
constexpr int kPrepareTickLimit = 180;
constexpr int kPrepareAskEvery = 3;

// These codes mean "not yet" rather than "no", so setScanParameter sends the record a second time
// after them.
bool isWarmUpCode(int32_t code)
{
    return code == kErrLampWarming || code == kErrLampWarmingAlt || code == kErrScannerPreparing;
}

} // namespace

// Builds the record from the settings, sends it, and resends it once if the scanner is still
// warming up. It runs on the GUI thread during set-up and on the scan thread before later pages;
// only the GUI call stores results in members and waits.
bool CQmScan::setScanParameter(bool preview)
{
    if (!DriverEntries.SetScanParameter)
        return false;
    const bool gui = onGuiThread();

    ScanParameterRecord record = buildScanParameterRecord(
        jobSetting, ScannerAbilityEx, scanSource, preview, [this](uint16_t tag) {
            uint16_t margin = 0;
            if (!doGeneralOperation(1, tag, kTagDataUInt16, 1, &margin))
                margin = 0;
            return margin;
        });
    if (gui) {
        // The scan thread's call before a page works out the same values,
        // which the GUI thread may be reading: only this call stores them.
        if (!preview) {
            // A preview leaves the source and image type of the real job as they are.
            scanSource = record.scanSource;
            jobSetting.ImageType = record.imageType;
        }
        // tuneOverscan takes its margins from here, and doScan and doPreviewScan work out the page
        // size from the line length and line count.
        overscanHead = record.overscan.head;
        overscanTail = record.overscan.tail;
        overscanLeft = record.overscan.left;
        overscanRight = record.overscan.right;
        overscanHeadFirst = record.overscan.headFirst;
        bytesPerLine = record.bytesPerLine;
        linesPerPage = record.linesPerPage;
    }
    logScanParameters(record);

    int result = 0;
    // Tells startScan that errorCode is already set and the driver must not be asked for one.
    parametersRefused = !record.usable;
    if (!record.usable) {
        // No stream leaves a resolution to scan at: nothing is sent.
        errorCode = static_cast<int32_t>(QM_ERR_ILLEGAL_PARAMETER);
    } else {
        result = sendScanParameters(record.param);
        if (!result) {
            getScannerError();
            if (isWarmUpCode(errorCode)) {
                // Only the GUI thread can sit out the wait, as it needs the timer and the dialog.
                // The scan thread just makes sure that the lamp is on and resends at once.
                if (gui) {
                    waitForWarmUp(preview);
                } else if (errorCode != kErrScannerPreparing) {
                    switchLampOnWhenOff();
                }
                result = sendScanParameters(record.param);
                if (!result)
                    getScannerError();
                if (gui)
                    if (ScanDialog* dialog = scanDialog)
                        dialog->buttonCancel->setEnabled(true);
                if (gui && preview) {
                    // The dialog was made by waitForWarmUp for this preview alone. The shared
                    // pointer is set to null before the delete, so no reader can pick up a dialog
                    // that is gone.
                    delete scanDialog.exchange(nullptr);
                }
            }
        }
    }
    // Filled in even when the driver refused the record. sendGammaTables and savePreviewImage read
    // the image type and size from it.
    if (gui)
        describePage(record, scanImageInfo);
    return result != 0;
}

void CQmScan::logScanParameters(const ScanParameterRecord& record)
{
    const SCANPARAMETER& p = record.param;
    const QString header = QStringLiteral("--------------- Scan Parameters ---------------");
    logValue(header, -1);
    const struct {
        const char* label;
        int32_t value;
    } fields[] = {
        {"ScanMethod", p.ScanMethod},
        {"ScanMode", p.ScanMode},
        {"BitsPerPixel", p.BitsPerPixel},
        {"XRes", p.Xres},
        {"YRes", p.YRes},
        {"Left", p.Left},
        {"Top", p.Top},
        {"Width", p.Width},
        {"Length", p.Length},
        {"PixelNum", p.PixelNum},
        {"LineNum", p.LineNum},
        {"PaperLength", p.wPaperLength},
        {"ColorFilter", p.ColorFilter},
        {"EnableBatchScan", p.EnableBatchScan},
        {"byTotalpages", p.byTotalPages},
        {"ExtScanParam", p.ExtScanParam},
        {"PixeBound", record.pixelBound},
        {"Overscan Head1st", record.overscan.headFirst},
        {"Overscan Head", record.overscan.head},
        {"Overscan Tail", record.overscan.tail},
        {"Overscan Left", record.overscan.left},
        {"Overscan Right", record.overscan.right},
    };
    for (const auto& f : fields)
        logValue(QString::fromLatin1(f.label), f.value);
    logValue(header, -1);
}

int CQmScan::sendScanParameters(SCANPARAMETER& param)
{
    // The driver may rewrite the page count; the record stays the caller's.
    SCANPARAMETER sent = param;
    return loggedCall(QStringLiteral("SetScanParameter"),
                      [&] { return DriverEntries.SetScanParameter(&sent); });
}

void CQmScan::waitForWarmUp(bool preview)
{
    // A preview has no scan dialog yet, so a bare one is shown that only tells of the wait. A
    // normal job uses the dialog it has, with its cancel button switched off until the resend.
    if (preview) {
        auto* dialog = new ScanDialog(qobject_cast<QWidget*>(parent()));
        dialog->setWindowTitle(warmUpTitle);
        dialog->labelScanPage->setText(warmUpText);
        dialog->buttonCancel->hide();
        dialog->labelPageCount->hide();
        dialog->progressScan->hide();
        dialog->setModal(true);
        dialog->show();
        scanDialog = dialog;
    }
    ScanDialog* dialog = scanDialog;
    if (dialog)
        dialog->buttonCancel->setEnabled(false);

    warmUpTicks = 0;
    const bool preparing = errorCode == kErrScannerPreparing;
    // Kept so that this wait's slot can be taken off the shared timer afterwards; otherwise a
    // later wait would run both status checks on each tick.
    QMetaObject::Connection tick;
    if (preparing) {
        if (dialog)
            dialog->setWindowTitle(calibrationTitle);
        QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
        tick = connect(&warmUpTimer, &QTimer::timeout, this, &CQmScan::getPrepareStatus);
    } else {
        switchLampOnWhenOff();
        tick = connect(&warmUpTimer, &QTimer::timeout, this, &CQmScan::getLightStatus);
    }

    // Sleeps in the event loop until a tick ends the wait; the GUI stays alive.
    QEventLoop loop;
    // stopWarmUp ends the wait through this pointer. The loop lives on this stack frame, so the
    // pointer must be null again before the function returns.
    warmUpLoop = &loop;
    warmUpTimer.start(warmUpInterval);
    loop.exec();
    warmUpLoop = nullptr;
    disconnect(tick);
}

void CQmScan::switchLampOnWhenOff()
{
    // Starts as "on", so a driver that cannot tell the lamp state is not sent LampOn.
    uint8_t lamp = 1;
    if (DriverEntries.GetLightStatus) {
        logIn(QStringLiteral("GetLightStatus"));
        const int result = driverOk(DriverEntries.GetLightStatus(&lamp));
        logOut(QStringLiteral("GetLightStatus"), result, lamp);
    }
    if (lamp == 0 && DriverEntries.LampOn)
        loggedCall(QStringLiteral("LampOn"), DriverEntries.LampOn);
}

void CQmScan::stopWarmUp()
{
    warmUpTimer.stop();
    if (warmUpLoop)
        warmUpLoop->quit();
}

int CQmScan::getLightStatus()
{
    ++warmUpTicks;
    int result = 1;
    if (DriverEntries.GetLightStatus) {
        logIn(QStringLiteral("GetLightStatus"));
        result = driverOk(DriverEntries.GetLightStatus(&lampStatus));
        logOut(QStringLiteral("GetLightStatus"), result, lampStatus);
    }
    // Running out of ticks ends the wait just as a warm lamp does, on tick 121. Whether the
    // scanner is ready then shows in the answer to the resend.
    if (lampStatus == 1 || warmUpTicks > kLampTickLimit)
        stopWarmUp();
    return result;
}

int CQmScan::getPrepareStatus()
{
    uint8_t status = 0;
    const int t = warmUpTicks;
    int result = 1;
    // Asks on ticks 0, 3, 6 and so on. On the ticks between, status stays 0, so only the tick
    // limit can end the wait there.
    if (t % kPrepareAskEvery == 0 && DriverEntries.GetPrepareStatus) {
        logIn(QStringLiteral("GetPrepareStatus"));
        result = driverOk(DriverEntries.GetPrepareStatus(&status));
        logOut(QStringLiteral("GetPrepareStatus"), result, status);
    }
    // Blinks the title: the calibration text on even ticks, an empty title on odd ones.
    if (ScanDialog* dialog = scanDialog)
        dialog->setWindowTitle(t % 2 ? QString() : calibrationTitle);
    warmUpTicks = t + 1;
    if (status == 1 || warmUpTicks > kPrepareTickLimit) {
        stopWarmUp();
        // Undoes the wait cursor set by waitForWarmUp. Both belong to the preparing wait alone, so
        // the lamp wait must not restore it.
        QApplication::restoreOverrideCursor();
    }
    return result;
}
