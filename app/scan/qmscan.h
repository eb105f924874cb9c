// The application's only gateway to the scanner driver. It finds and binds
// the driver library at start-up, builds and sends the scan parameters
// (waiting out a warming lamp), runs the page loop of a scan job on the scan
// thread while the GUI thread takes the pages over, and offers the device
// services (buttons, feeder status, tagged properties, NVRAM, power saving).
//
// Threads: everything runs on the GUI thread except doScan(), which the scan
// thread runs, and getScannerError(), which both call. The page counters, the
// paper-wait handshake and the stop request are those of the page hand-over
// (PageHandOver); the other fields the two threads share are atomic too: the
// error code, the scan source and the progress dialog pointer (whose
// `cancelled` flag is atomic).
//
// The object is never shown; message boxes get its parent widget (the main
// window) as their parent.
#pragma once

#include "commonfun.h"
#include "driverentries.h"
#include "pagehandover.h"
#include "pagering.h"
#include "qmusbdrv.h"
#include "scanalarm.h"
#include "scanparameter.h"
#include "uisetting.h"

#include <QLibrary>
#include <QMessageBox>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <atomic>
#include <cstdint>
#include <functional>

class QEventLoop;
class ScanDialog;

class CQmScan : public QObject, public PageHandOver {
    Q_OBJECT
public:
    explicit CQmScan(QWidget* parent = nullptr);
    ~CQmScan() override;
    CQmScan(const CQmScan&) = delete;
    CQmScan& operator=(const CQmScan&) = delete;

    // --- Gateway and driver errors ---

    // Keeps the message-table lines (texts of driver errors) and whether the
    // driver libraries lie in "../Resources/" below the application folder.
    void initialize(QStringList languageLines, int bundleFlag);
    // Finds, loads, starts and binds the driver library of the resources
    // folder; true when a scanner is bound and its abilities are known.
    bool findScanner();
    // Starts and binds the driver whose exports `resolve` finds (the steps
    // findScanner takes for each loaded candidate): true when it started and
    // reported its abilities. After a failed ability query the driver has
    // been terminated and the pseudo-scanner filled; after a failed start it
    // has been terminated. `path` becomes `driverPath`.
    bool bindDriver(const DriverResolver& resolve, const QString& path);
    // Fills ScannerAbilityEx with the pseudo-scanner "Test Sample".
    void getTestSampleInfo();
    // Fetches the driver's current error code into `errorCode`.
    void getScannerError();
    // Shows the pending error to the user (2010 when the dialog was cancelled).
    void showScannerError();
    void saveDebugLog(QString file, QString label, QString prefix, int number, void* value,
                      int valueIsText);

    // --- Scan parameters and warm-up ---

    // Builds and sends the parameter record of the next job (GUI thread),
    // or of the next page (scan thread: no waiting, no shared field written
    // but the error code); true when the last send succeeded.
    bool setScanParameter(bool preview);

    // --- Scan job ---

    // Prepares the driver job from `jobSetting` (GUI thread).
    bool startScan(bool preview);
    // The page loop (scan thread); true when the job ended without error.
    bool doScan();
    // A whole preview job; writes "qmpre.bmp" in the application folder.
    bool doPreviewScan();
    // Ends the driver job (the progress dialog still exists).
    bool endScan();
    void setAlarmPath(QString path);
    // Shows the percent and the page number in the progress dialog.
    void updateScanStatus();
    // The GUI's poll (getScanStatus), the paper-wait answer and the stop
    // request of the page loop come from PageHandOver.

    // --- Device services ---

    bool initializeScannerButton();
    void resetButtonPressState();
    bool getButtonState(unsigned char* functionNumber, int buttonCount);
    bool getADFStatus(unsigned char* status);
    bool doGeneralOperation(unsigned char operation, unsigned short tag, unsigned long dataType,
                            unsigned short count, void* data);
    bool readNVMData(NVMDATA* record);
    bool setPowerSaving(int minutes, bool store);

    // Shows a message box (with `details` behind its details button when
    // there are any); tests put a recorder in its place.
    using MessageHook = std::function<void(QMessageBox::Icon icon, const QString& title, const QString& text,
                                           const QString& details)>;
    void setMessageHook(MessageHook hook) { messageHook = std::move(hook); }
    ScanAlarm& alarm() { return scanAlarm; }

    // Interval of the warm-up timer (1000 ms; tests shorten it).
    int warmUpInterval = 1000;
    // Pause before each read while a held button is drained (10 ms; tests
    // shorten it).
    uint32_t buttonDrainStepMs = 10;

public slots:
    // Warm-up timer ticks: the lamp, or the scanner's preparation.
    int getLightStatus();
    int getPrepareStatus();

signals:
    // The scan thread changed a counter or entered the paper wait (queued to
    // the GUI thread, where the transfer loop wakes on it).
    void scanStatusChanged();

public:
    // Members in the order the main window and the page pipeline know them.
    QLibrary driverLibrary;
    QString appDir;
    QString alarmPath;
    int pageSize = 0;
    int bytesPerLine = 0;
    int linesPerPage = 0;
    int warmUpTicks = 0;
    std::atomic<int32_t> errorCode{0};
    uint8_t lampStatus = 0;
    uint16_t overscanHead = 0;
    uint16_t overscanTail = 0;
    uint16_t overscanLeft = 0;
    uint16_t overscanRight = 0;
    uint16_t overscanHeadFirst = 0;
    QStringList languageStrings;
    int bundleFlag = 1;
    CCommonFun commonFun;
    std::atomic<ScanDialog*> scanDialog{nullptr};
    NVMDATA nvmData{};
    std::atomic<int> scanSource{1};
    int powerSaveTime = 0;
    QTimer warmUpTimer;
    BUTTONINFO buttonInfo{};
    uint8_t paperCentered = 1;
    QString driverPath;
    UISETTING jobSetting{};
    QString warmUpTitle;
    QString warmUpText;
    QString messageTitle;
    QString calibrationTitle;
    int buttonEvent = 0;
    DriverEntryTable DriverEntries;

private:
    // In/Out lines around a driver call; the Out line carries the result and,
    // where there is one, the out-value. Lines of the scan thread have the
    // prefixes "[Scan]In ", "[Scan]Out" and "[Scan]   ".
    void logIn(const QString& name);
    void logOut(const QString& name, int result, int32_t value = -1);
    void logValue(const QString& label, int32_t value);
    void logText(const QString& label, const QString& text);
    void logNumbered(const QString& label, int number, int32_t value);
    // Calls a driver function between its In and Out lines; 1 or 0.
    template <typename Call>
    int loggedCall(const QString& name, Call call)
    {
        logIn(name);
        const int result = (call() & 0xFF) != 0 ? 1 : 0;
        logOut(name, result);
        return result;
    }

    void showMessage(QMessageBox::Icon icon, const QString& title, const QString& text,
                     const QString& details = QString());
    bool onGuiThread() const;

    // Driver search.
    enum class BindOutcome { NotADriver, StartFailed, Bound, NoAbilities };
    BindOutcome bindDriverLibrary(const DriverResolver& resolve, const QString& path);
    void logAbilityBlock();
    void readPaperAlignment();
    void terminateDriver();
    void releaseDriverLibrary();

    // Puts the preview page (scanImageInfo) in place as "qmpre.bmp" as a
    // new file; what had the name is replaced, a link not written through.
    void savePreviewImage(const uint8_t* image);

    // Scan parameters.
    void logScanParameters(const ScanParameterRecord& record);
    int sendScanParameters(SCANPARAMETER& param);
    void waitForWarmUp(bool preview);
    // Reads the lamp and switches it on when it is off.
    void switchLampOnWhenOff();
    void stopWarmUp();

    // Scan job.
    void runCalibration();
    bool chooseScanSource();
    void tuneOverscan();
    bool sendGammaTables();
    // Output streams per side that count towards the page limit.
    struct SideStreams {
        int front = 0;
        int rear = 0;
    };
    // One read of the page loop: whether the driver call succeeded, the
    // bytes it delivered (never more than asked), and whether the page ended.
    struct ChunkRead {
        int succeeded = 0;
        uint64_t received = 0;
        bool pageEnded = false;
    };
    enum class ReadVerdict { GoOn, Stopped, Failed };
    SideStreams countSideStreams() const;
    bool startPage(PageSlot& page, IO_STATUS& io);
    ChunkRead readChunk(uint8_t* buffer, uint32_t chunk, uint32_t readSize, IO_STATUS& io);
    // Cancel, stop, and what a failed read means: a multi-feed rings the
    // alarm and goes on unless the settings stop after it.
    ReadVerdict judgeRead(bool succeeded, bool& pageAlarm);
    void publishPage(int receivedBytes);
    // After a feeder page: another sheet is there, or arrived during the
    // paper wait; `result` turns false when the feeder cannot be asked.
    bool nextSheetFed(bool& result);
    bool pageLimitReached(const SideStreams& streams) const;
    void ringMultifeedAlarm();
    bool cancelRequested() const;

    MessageHook messageHook;
    ScanAlarm scanAlarm;
    QEventLoop* warmUpLoop = nullptr;
    bool driverStarted = false;
    // The last record was refused before it reached the driver.
    bool parametersRefused = false;
};
