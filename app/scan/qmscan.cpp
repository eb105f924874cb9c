// The gateway as a whole: construction and destruction, log lines, driver
// errors, message boxes and the pseudo-scanner.
#include "qmscan.h"

#include "appglobals.h"
#include "dlgscan.h"
#include "messageboxfit.h"
#include "qmscan_private.h"
#include "scannererror.h"
#include "settingsfile.h"

#include <QCoreApplication>
#include <QDir>
#include <QThread>

#include <cstring>

CQmScan::CQmScan(QWidget* parent)
    : QObject(parent)
    , appDir(QDir(QCoreApplication::applicationDirPath()).absolutePath())
{
    warmUpTimer.setInterval(warmUpInterval);
    commonFun.writeStartBanner(kLogFile);
}

CQmScan::~CQmScan()
{
    // Comes before the end banner, so any line logged during the release stands above it.
    releaseDriverLibrary();
    commonFun.writeEndBanner(kLogFile);
}

void CQmScan::initialize(QStringList languageLines, int flag)
{
    languageStrings = languageLines;
    bundleFlag = flag;
}

void CQmScan::saveDebugLog(QString file, QString label, QString prefix, int number, void* value,
                           int valueIsText)
{
    commonFun.saveDebugLog(file, label, prefix, number, value, valueIsText);
}

namespace {

// The prefix of a line: In, Out or a value line, marked for the scan thread.
QString linePrefix(bool gui, const char* kind)
{
    return gui ? QString::fromLatin1(kind) : QStringLiteral("[Scan]") + QLatin1String(kind);
}

} // namespace

void CQmScan::logIn(const QString& name)
{
    commonFun.saveDebugLog(kLogFile, name, linePrefix(onGuiThread(), "In "), 1);
}

void CQmScan::logOut(const QString& name, int result, int32_t value)
{
    commonFun.saveDebugLog(kLogFile, name, linePrefix(onGuiThread(), "Out"), result, value);
}

void CQmScan::logValue(const QString& label, int32_t value)
{
    logNumbered(label, 1, value);
}

void CQmScan::logNumbered(const QString& label, int number, int32_t value)
{
    commonFun.saveDebugLog(kLogFile, label, linePrefix(onGuiThread(), "   "), number, value);
}

void CQmScan::logText(const QString& label, const QString& text)
{
    commonFun.saveDebugLog(kLogFile, label, linePrefix(onGuiThread(), "   "), 1, text);
}

bool CQmScan::onGuiThread() const
{
    // A QObject belongs to the thread that created it unless it is moved, so for this object,
    // built on the GUI thread, the comparison fails on the scan thread.
    return QThread::currentThread() == thread();
}

void CQmScan::showMessage(QMessageBox::Icon icon, const QString& title, const QString& text, const QString& details)
{
    // With a hook set no box is built; without one, exec() below holds the caller until the user
    // closes the box.
    if (messageHook) {
        messageHook(icon, title, text, details);
        return;
    }
    QMessageBox box(icon, title, text, QMessageBox::Ok, qobject_cast<QWidget*>(parent()));
    if (!details.isEmpty()) {
        box.setDetailedText(details);
        keepOnScreen(&box);
    }
    box.exec();
}

// Writes only the fields listed; the rest of ScannerAbilityEx keeps what it held before.
void CQmScan::getTestSampleInfo()
{
    SCANNERABILITYEX& a = ScannerAbilityEx;
    // The size comes from the literal: 11 characters and the terminator, so 12 bytes are copied
    // and `kTestSampleModel` must hold at least that many.
    memcpy(a.ModelName, kTestSampleModel, sizeof "Test Sample");
    memcpy(a.FirmwareVersion, "9.99", sizeof "9.99");
    memcpy(a.PortType, "None", sizeof "None");
    memcpy(a.PortAddress, "None", sizeof "None");
    a.FlatbedMaxWidth = a.TransparencyMaxWidth = 2550;
    a.FlatbedMaxLength = a.TransparencyMaxLength = 3508;
    a.ADFMaxWidth = 2550;
    a.ADFMaxLength = 4200;
    a.OpticalRes = a.MaxGrayXRes = a.MaxGrayYRes = a.MaxColorXRes = a.MaxColorYRes = 300;
    a.ImageType = 0xA0;
    a.ScanMethod = 0xE0;
    a.HalftoneNum = 4;
    a.LineartPixelBound = 32;
    a.GrayPixelBound = 8;
    a.ColorPixelBound = 32;
    a.ErrorDiffusionPixelBound = 32;
    a.Gray4bitsPixelBound = 32;
}

void CQmScan::getScannerError()
{
    // When the driver lacks this entry, `errorCode` keeps its value.
    const auto statusEx = DriverEntries.GetScannerStatusEx;
    if (!statusEx)
        return;
    logIn(QStringLiteral("GetScannerStatusEx"));
    uint8_t scratch[3] = {};
    // Starts from the pending code, so a driver that leaves the out-value untouched does not wipe
    // it.
    uint32_t code = static_cast<uint32_t>(errorCode.load());
    const int result = driverOk(statusEx(&scratch[0], &scratch[1], &scratch[2], &code));
    // Stored whatever `result` says; the result itself only reaches the log.
    errorCode = static_cast<int32_t>(code);
    logOut(QStringLiteral("GetScannerStatusEx"), result, errorCode);
}

void CQmScan::showScannerError()
{
    // The atomic pointer is read once, so the null check and the look at `cancelled` concern the
    // same dialog.
    ScanDialog* dialog = scanDialog;
    // Cancelling replaces any pending code, even 0, so it is reported although the driver saw no
    // error.
    if (dialog && dialog->cancelled)
        errorCode = kErrCancelled;
    if (errorCode == 0)
        return;
    // The code stays set after the box closes, so another call shows it again unless something
    // resets it.
    showMessage(QMessageBox::Warning, messageTitle, scannerErrorText(errorCode, languageStrings));
}
