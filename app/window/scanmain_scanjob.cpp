// One scan job on the GUI thread: the job's settings (the pressed scanner
// button's profile, the Profile tab's profile or the current settings), the
// start on the scanner, the transfer loop that hands every page the scan
// thread finishes to the page pipeline, the paper wait, the image-count
// stop and the end that always gives the window back. Also the scanner-
// button polling that starts a job by a button.
//
// Ending a job never hangs: the scan thread is stopped cooperatively
// (CScanThread::stop, which its page loop honours in the pacing wait, the
// paper wait and at each page), and the window answers the paper wait only
// while the scan thread waits for it.
#include "scanmain.h"
#include "logmarks.h"

#include "ui_scanmain.h"

#include "appglobals.h"
#include "dlgscan.h"
#include "formrules.h"
#include "imageprocessing.h"
#include "messageboxfit.h"
#include "messagetable.h"
#include "outputname.h"
#include "outputstreams.h"
#include "pagering.h"
#include "pipelineui.h"
#include "profilefiles.h"
#include "qmscan.h"
#include "scanthread.h"
#include "waitingdialog.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QEventLoop>
#include <QFontMetrics>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <algorithm>

namespace {

using logmarks::kLogFile;
using logmarks::kBlank;
// The transfer loop waits at most this long for news from the scan thread.
constexpr int kTransferWaitMs = 10;
constexpr int kErrorWaitStepMs = 200;
constexpr int kErrorWaitSteps = 11;
constexpr int kPaperWaitStepMs = 1000;
constexpr int kSearchablePdf = 5;
constexpr int kPdf = 3;
constexpr int kFlatbedMethod = 0;
// The summary of a job's lost images names this many of them, and of the
// temporary files left behind.
constexpr size_t kListedFailures = 20;

// The lines that name the temporary files a folder refused to remove,
// after their count; nothing when there are none.
QString leftBehindText(const QWidget* parent, const QStringList& languageStrings, const QStringList& files)
{
    if (files.isEmpty())
        return QString();
    QStringList lines{tableText(languageStrings, "TemporaryFilesLeft", "%1 temporary files could not be removed:")
                          .arg(files.size())};
    for (qsizetype i = 0; i < files.size() && i < qsizetype{kListedFailures}; ++i)
        lines << ScanMain::messageBoxPath(parent, files[i]);
    if (files.size() > qsizetype{kListedFailures})
        lines << QStringLiteral("...");
    return QLatin1Char('\n') + lines.join(QLatin1Char('\n'));
}

// The progress dialog as the page pipeline sees it; a child of the dialog,
// so that the pipeline's reference ends with it.
class ScanDialogUi : public PipelineUi {
public:
    explicit ScanDialogUi(ScanDialog* dialog) : PipelineUi(dialog), dialog(dialog) {}
    QString title() const override { return dialog->windowTitle(); }
    void setTitle(const QString& title) override { dialog->setWindowTitle(title); }
    void processingOCR(bool on, const QString& title) override { dialog->processingOCR(on, title); }

private:
    ScanDialog* dialog;
};

} // namespace

struct ScanMain::ScanJob {
    UISETTING setting{};
    QString nameTemplate;
    QString outputFolder;
    QString alarmFile;
    bool profileJob = false;
};

// --- Scanner-button polling ---

void ScanMain::buttonClicked()
{
    pressedButton = 0;
    if (!scannerFound)
        return;
    if (sentEnergySaver != currentSetting.EnergySaver)
        scanner->setPowerSaving(currentSetting.EnergySaver, false);
    // Also after a failed send: it is not repeated until the value changes.
    sentEnergySaver = currentSetting.EnergySaver;
    scanner->getButtonState(&pressedButton, buttonCount);
    if (pressedButton != 0 && !buttonProfile(pressedButton).isEmpty())
        on_buttonScan_clicked();
    pressedButton = 0;
}

void ScanMain::restartButtonPolling()
{
    if (!buttonPollTimer)
        return;
    // Presses made meanwhile start nothing.
    scanner->resetButtonPressState();
    buttonPollTimer->start(kButtonPollMs);
}

// --- The job ---

void ScanMain::on_buttonScan_clicked()
{
    // Without the image library no page could be processed.
    if (!scanAllowed() || jobRunning)
        return;
    jobRunning = true;
    enableScanButton(false);
    if (gDebugLevel > 1)
        removeDebugDumps(appFolder);
    if (buttonPollTimer)
        buttonPollTimer->stop();
    scanImageInfo = IMAGEINFO{};

    scanDialog = new ScanDialog(this);
    scanDialog->setModal(true);
    const QString title = getLocalizaionString(QStringLiteral("WarmUpScanner"));
    if (!title.isNull())
        scanDialog->setWindowTitle(title);
    const QString cancel = getLocalizaionString(QStringLiteral("Cancel"));
    if (!cancel.isNull() && !scanDialog->buttonCancel->buttons().isEmpty())
        scanDialog->buttonCancel->buttons().first()->setText(cancel);
    const QString scanning = getLocalizaionString(QStringLiteral("ScanningPage"));
    if (!scanning.isNull())
        scanDialog->labelScanPage->setText(scanning);
    scanner->calibrationTitle = getLocalizaionString(QStringLiteral("DoCalibration"));
    scanner->scanDialog = scanDialog;
    scanDialog->show();

    ScanJob job;
    if (!prepareJob(job) || !settleOutputFolder(job)) {
        abandonScanJob();
        return;
    }
    scanner->jobSetting = job.setting;
    if (!scanner->startScan(false)) {
        scanner->showScannerError();
        scanner->endScan();
        abandonScanJob();
        return;
    }
    // The scanner's own settings copy keeps its rear streams; only the page
    // processing loses them.
    if (scanner->scanSource == kFlatbedMethod)
        job.setting.ImageType = flatbedStreamMask(job.setting.ImageType);
    scanner->setAlarmPath(job.alarmFile);
    clearPageTables();
    scanDialog->setWindowTitle(getLocalizaionString(QStringLiteral("Image")) +
                               QStringLiteral(" %1 ").arg(1) +
                               getLocalizaionString(QStringLiteral("Transferring")));
    scanThread = new CScanThread(scanner);
    scanThread->start();
    scanDialog->progressScan->reset();
    imageProcessing->initParameter(job.setting, scanner->scanSource, appFolder,
                                   new ScanDialogUi(scanDialog), job.outputFolder, job.nameTemplate);
    imageProcessing->ocrTitle = getLocalizaionString(QStringLiteral("ProcessingDocument"));

    transferPages(job);
    endScanJob(job);
}

bool ScanMain::settleOutputFolder(ScanJob& job)
{
    // Settled before the scanner is started: no sheet is fed for pages
    // that would have nowhere to go.
    bool replaced = false;
    QStringList leftBehind;
    const QString folder = checkedOutputFolder(job.outputFolder, &replaced, &leftBehind);
    if (folder.isEmpty()) {
        QMessageBox::critical(this, windowTitle(),
                              tableText(languageStrings, "OutputFolderUnusable",
                                        "No file can be written in %1 or in %2. Choose another output folder.")
                                      .arg(messageBoxPath(this, job.outputFolder),
                                           messageBoxPath(this, fallbackOutputFolder()))
                                  + leftBehindText(this, languageStrings, leftBehind));
        return false;
    }
    job.outputFolder = folder;
    if (!job.profileJob)
        fileDir = QDir::toNativeSeparators(folder);
    if (replaced)
        QMessageBox::critical(this, windowTitle(),
                              QStringLiteral("Invalid directory.\nAll files will be saved in %1")
                                      .arg(messageBoxPath(this, folder))
                                  + leftBehindText(this, languageStrings, leftBehind));
    return true;
}

bool ScanMain::prepareJob(ScanJob& job)
{
    job.profileJob = pressedButton != 0 || form->tabWidget->currentIndex() == 0;
    if (job.profileJob) {
        const QString name = pressedButton != 0 ? buttonProfile(pressedButton) : selectedProfileName();
        scanner->commonFun.saveDebugLog(kLogFile, QStringLiteral("Profile used"), kBlank, 1,
                                        name + QLatin1String(kProfileSuffix));
        if (!profileExists(name)) {
            QMessageBox::critical(this, modelName,
                                  QStringLiteral("Profile %1.qm2 not found").arg(name));
            return false;
        }
        loadProfileSetting(name);
        // Only a scanner button's press carries a simplex or duplex event.
        if (pressedButton != 0)
            profileSetting.ImageType =
                streamMaskForButtonEvent(profileSetting.ImageType, scanner->buttonEvent);
        job.setting = profileSetting;
        job.nameTemplate = profileFileName;
        job.outputFolder = profileFileDir;
        job.alarmFile = profileAlarmPath;
    } else {
        job.setting = currentSetting;
        job.nameTemplate = form->editName->text();
        alarmPath = form->editAlarm->text();
        job.alarmFile = alarmPath;
        job.outputFolder = fileDir;
    }

    if (job.setting.FileFormat == kSearchablePdf && imageProcessing->getEngineEnabled() == 0) {
        if (imageProcessing->Recognize_LoadEngine()) {
            imageProcessing->setEngineEnabled(1);
        } else {
            scanner->commonFun.saveDebugLog(kLogFile, QStringLiteral("Recognize_LoadEngine fail"),
                                            kBlank, 1);
            QMessageBox::critical(this, QStringLiteral("OCR Engine"),
                                  QStringLiteral("OCR Engine load failed"));
            imageProcessing->setEngineEnabled(0);
        }
    }
    job.setting.ImageType = jobStreamMask(job.setting.ImageType);
    jobSettings = job.setting;
    return true;
}

void ScanMain::transferPages(ScanJob& job)
{
    int pagesTransferred = 0;
    for (;;) {
        // Wait briefly for the scan thread's news; events (Cancel, redraws) run meanwhile.
        {
            QEventLoop loop;
            QTimer::singleShot(kTransferWaitMs, &loop, &QEventLoop::quit);
            connect(scanner, &CQmScan::scanStatusChanged, &loop, &QEventLoop::quit);
            loop.exec();
        }
        // Read before the counters: a thread seen ended has counted all its pages.
        const bool threadRunning = scanThread->isRunning();
        int currentPage = 1;
        int percent = 0;
        int pagesDone = 0;
        scanner->getScanStatus(&currentPage, &percent, &pagesDone, pagesTransferred);
        scanDialog->progressScan->setValue(percent);
        scanDialog->labelPageCount->setText(QString::number(currentPage));

        if (pagesDone > pagesTransferred) {
            PageSlot& slot = scanBuffer[pagesTransferred % kPageRingSize];
            scanImageInfo.height = slot.lines;
            saveRawData(slot.data, appFolder, pagesTransferred + 1, scanImageInfo);
            unsigned long size = slot.size;
            IMAGEINFO info = scanImageInfo;
            int filesWritten = 1;
            imageProcessing->doImageProcessing(slot.data, &size, pagesTransferred + 1, &info,
                                               &filesWritten);
            ++pagesTransferred;
            scanner->getScanStatus(&currentPage, &percent, &pagesDone, pagesTransferred);

            // A count of 0 or below is no limit.
            const int32_t limit = job.setting.ImageCount;
            if (limit > 0 && filesWritten >= limit) {
                scanner->commonFun.saveDebugLog(kLogFile, QStringLiteral("Image count limited"),
                                                kBlank, 1, filesWritten);
                scanThread->stop();
                scanThread->wait();
                return;
            }
            continue;   // the next page may be ready already
        }

        // Every page is taken over and the scan thread waits for more paper.
        if (pagesTransferred == pagesDone && job.setting.TransportTimeout != 0 &&
            scanner->isWaitingForPaper())
            scanner->answerPaperWait(showWaitingDialog(scanner->scanSource));

        if (scanThread->failed || scanDialog->cancelled)
            return;
        if (!threadRunning && pagesTransferred >= pagesDone)
            return;
    }
}

void ScanMain::endScanJob(ScanJob& job)
{
    if (scanThread->isRunning()) {
        for (int step = 0; step < kErrorWaitSteps; ++step) {
            scanner->commonFun.doSleep(kErrorWaitStepMs);
            const bool failed = scanThread->failed;
            scanner->commonFun.saveDebugLog(kLogFile, QStringLiteral("Error happened"), kBlank, 1,
                                            failed ? 1 : 0);
            if (failed || !scanThread->isRunning())
                break;
        }
        scanner->commonFun.saveDebugLog(kLogFile, QStringLiteral("Terminate scan thread"), kBlank,
                                        1);
        scanThread->stop();
        scanThread->wait();
    }
    if (scanThread->failed)
        scanner->showScannerError();
    delete scanThread;
    scanThread = nullptr;
    freePageBuffers();
    scanner->endScan();
    delete scanDialog;
    scanDialog = nullptr;
    scanner->scanDialog = nullptr;
    enableScanButton(true);

    const UISETTING& s = job.setting;
    if (s.FileFormat == kPdf && s.MultiPageOneFile)
        imageProcessing->stopPrint();
    restartButtonPolling();
    if (s.FileFormat == kSearchablePdf && s.MultiPageOneFile)
        imageProcessing->Recognize_OutputOneFile();
    if (s.FileFormat == kSearchablePdf && imageProcessing->getEngineEnabled() == 1) {
        imageProcessing->Recognize_UnloadEngine();
        imageProcessing->setEngineEnabled(0);
    }
    showWriteFailureSummary();
    jobRunning = false;
}

void ScanMain::abandonScanJob()
{
    delete scanDialog;
    scanDialog = nullptr;
    scanner->scanDialog = nullptr;
    enableScanButton(true);
    restartButtonPolling();
    jobRunning = false;
}

// --- Files not written ---

// A message box cuts off what does not fit its width: a path, which has no
// blanks, must fit.
QString ScanMain::messageBoxPath(const QWidget* parent, const QString& path)
{
    return readablePath(QDir::toNativeSeparators(path), QFontMetrics(QApplication::font("QMessageBox")),
                        messageBoxTextWidth(parent));
}

void ScanMain::showWriteFailure(const QString& path, const QString& reason, const QString& leftBehind)
{
    QString text = tableText(languageStrings, "FileNotWritten", "The file %1 could not be written.")
                       .arg(messageBoxPath(this, path));
    if (!reason.isEmpty())
        text += QLatin1Char('\n') + tableText(languageStrings, "WriteFailureReason", "Reason: %1").arg(reason);
    if (!leftBehind.isEmpty())
        text += QLatin1Char('\n')
                + tableText(languageStrings, "TemporaryFileLeft", "The temporary file %1 could not be removed.")
                      .arg(messageBoxPath(this, leftBehind));
    QMessageBox::warning(this, windowTitle(), text);
}

void ScanMain::showWriteFailureSummary()
{
    const auto& failures = imageProcessing->writeFailureList();
    if (failures.empty())
        return;
    QStringList lines{
        tableText(languageStrings, "ImagesNotWritten", "%1 images of this job could not be written:")
            .arg(failures.size())};
    QStringList leftBehind;
    for (size_t i = 0; i < failures.size(); ++i) {
        if (!failures[i].leftBehind.isEmpty())
            leftBehind << failures[i].leftBehind;
        if (i >= kListedFailures)
            continue;
        const QString name = messageBoxPath(this, failures[i].path);
        lines << (failures[i].image > 0
                      ? tableText(languageStrings, "ImageOfFile", "%1, image %2")
                            .arg(name, QString::number(failures[i].image))
                      : name);
    }
    if (failures.size() > kListedFailures)
        lines << QStringLiteral("...");
    QMessageBox::warning(this, windowTitle(),
                         lines.join(QLatin1Char('\n')) + leftBehindText(this, languageStrings, leftBehind));
}

// --- Paper wait and raw dumps ---

bool ScanMain::showWaitingDialog(int checkAdf)
{
    WaitingDialog* dialog = new WaitingDialog(this);
    dialog->setModal(true);
    const struct {
        QLabel* label;
        const char* key;
    } texts[] = {{dialog->labelScanPage, "TimeRemain"},
                 {dialog->labelSecond, "Seconds"},
                 {dialog->labelPutPaper, "PutPaper"}};
    const QString title = getLocalizaionString(QStringLiteral("PaperDetection"));
    if (!title.isNull())
        dialog->setWindowTitle(title);
    for (const auto& row : texts) {
        const QString text = getLocalizaionString(QLatin1String(row.key));
        if (!text.isNull())
            row.label->setText(text);
    }
    const QString cancel = getLocalizaionString(QStringLiteral("Cancel"));
    if (!cancel.isNull() && !dialog->buttonCancel->buttons().isEmpty())
        dialog->buttonCancel->buttons().first()->setText(cancel);

    // The job's own time-out: the scan thread waits by the job's settings.
    PaperWaitCountdown countdown(jobSettings.TransportTimeout, checkAdf != 0);
    dialog->labelTime->setText(QString::number(countdown.remaining()));
    dialog->show();
    for (;;) {
        unsigned char status = 0;
        const bool paper = checkAdf != 0 && scanner->getADFStatus(&status) && status == 1;
        if (countdown.begin(scanDialog && scanDialog->cancelled, paper))
            break;
        QCoreApplication::processEvents();
        scanner->commonFun.doSleep(kPaperWaitStepMs);
        const bool over = countdown.afterSecond(dialog->cancelled);
        dialog->labelTime->setText(QString::number(countdown.remaining()));
        if (over)
            break;
    }
    delete dialog;
    return countdown.result();
}

bool ScanMain::saveRawData(unsigned char* data, const QString& folder, int pageNumber,
                           const IMAGEINFO& info)
{
    if (gDebugLevel <= 1)
        return false;
    scanner->commonFun.saveTIFFFile(QDir(folder).absoluteFilePath(rawDumpName(pageNumber)), data,
                                    static_cast<int32_t>(info.width),
                                    static_cast<int32_t>(info.height),
                                    static_cast<int32_t>(info.lineBytes),
                                    static_cast<int32_t>(info.xResolution), false);
    return true;
}
