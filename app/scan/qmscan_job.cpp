// One scan job from the driver's side: the set-up on the GUI thread, the
// page loop on the scan thread with its hand-over of pages through the page
// ring, the preview job, and the end of the job.
#include "qmscan.h"

#include "abilitybits.h"
#include "appglobals.h"
#include "dlgscan.h"
#include "pagering.h"
#include "plainfiles.h"
#include "qmscan_private.h"
#include "scannererror.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <bitset>
#include <climits>
#include <cstring>
#include <memory>
#include <new>

namespace {

// One driver read asks for at most this many bytes. doScan rounds it down to whole lines, so a
// line longer than 262144 bytes leaves nothing to read and fails the job.
constexpr uint32_t kReadBufferSize = 0x40000;
constexpr int kPacingStepMs = 20;
// The paper-wait answer is polled this often.
constexpr int kPaperPollMs = 5;
constexpr unsigned long kCalibrationPassMs = 1000;
constexpr unsigned long kAlarmTailMs = 1000;
const QString kPreviewFile = QStringLiteral("qmpre.bmp");

// Each set bit of the mask is one image stream, and so one file per scanned side: 0x0005 gives 2.
int streamCount(uint16_t mask)
{
    return static_cast<int>(std::bitset<16>(mask).count());
}

} // namespace

// ---------------------------------------------------------------------------
// Job set-up (GUI thread)

bool CQmScan::startScan(bool preview)
{
    // Must start at 0: endScan fetches and shows a driver error only while no code is recorded.
    errorCode = 0;
    startJob();
    runCalibration();
    if (DriverEntries.StartScanJob && !loggedCall(QStringLiteral("StartScanJob"), DriverEntries.StartScanJob)) {
        getScannerError();
        return false;
    }
    // The source comes before the parameters, which are built from it. The parameters in turn come
    // before the last two steps: tuneOverscan uses the margins they store, and sendGammaTables the
    // image type they describe.
    if (!chooseScanSource())
        return false;
    if (!setScanParameter(preview)) {
        // A refused record has already set errorCode without asking the driver, so the driver's
        // own code must not replace it.
        if (!parametersRefused)
            getScannerError();
        return false;
    }
    tuneOverscan();
    return sendGammaTables();
}

void CQmScan::runCalibration()
{
    if (!(ScannerAbilityEx.ScannerCapability2 & kNeedCheckCalibrationData) ||
        !DriverEntries.IsCalibrationDataFileExist)
        return;
    // Starts as "data present", so a call that leaves the byte untouched does not set off a
    // calibration.
    uint8_t stored = 1;
    logIn(QStringLiteral("IsCalibrationDataFileExist"));
    const int asked = driverOk(DriverEntries.IsCalibrationDataFileExist(&stored));
    logOut(QStringLiteral("IsCalibrationDataFileExist"), asked, stored);
    if (stored != 0 || !DriverEntries.ResetCalibrationData)
        return;
    uint16_t passes = 0;
    logIn(QStringLiteral("ResetCalibrationData"));
    const int reset = driverOk(DriverEntries.ResetCalibrationData(&passes));
    logOut(QStringLiteral("ResetCalibrationData"), reset, passes);
    // The driver says how many passes it needs, and a count left at 0 runs none. Each pass is
    // followed by a second's wait and a turn of the event loop, which keeps the window painted. A
    // failed pass ends the calibration but not the job set-up.
    for (uint16_t i = 0; i < passes && DriverEntries.DoCalibrationData; ++i) {
        const int done = loggedCall(QStringLiteral("DoCalibrationData"), DriverEntries.DoCalibrationData);
        commonFun.doSleep(kCalibrationPassMs);
        QCoreApplication::processEvents();
        if (!done)
            break;
    }
}

bool CQmScan::chooseScanSource()
{
    switch (jobSetting.ScanSource) {
    case 1:
        scanSource = kSourceFeederFront;
        break;
    case 2:
        scanSource = kSourceFlatbed;
        break;
    default:
        // With both sources present ScanSource stays as it was, so a 0 still means automatic when
        // the feeder is checked below. A device with one source gets that source written into the
        // setting, which rules out the change to the flatbed.
        if (ScannerAbilityEx.ScanMethod & kScanMethodFeederAndFlatbed) {
            scanSource = kSourceFeederFront;
        } else if (ScannerAbilityEx.ScanMethod & kScanMethodFlatbed) {
            scanSource = kSourceFlatbed;
            jobSetting.ScanSource = 2;
        } else {
            scanSource = kSourceFeederFront;
            jobSetting.ScanSource = 1;
        }
        break;
    }
    if (scanSource == kSourceFlatbed)
        return true;

    // Bit 0 is the paper flag. The byte starts at 0, so an unanswered question counts as no paper,
    // and an automatic job then goes to the flatbed as well.
    unsigned char status = 0;
    const bool asked = getADFStatus(&status);
    const bool paper = status & 1;
    if (!paper && jobSetting.ScanSource == 0) {
        scanSource = kSourceFlatbed;   // automatic source: the flatbed takes over
    } else if (!paper) {
        // If the driver answered, the empty feeder is the error and gets the application's own
        // code. If it did not answer, the driver is asked why.
        if (asked)
            errorCode = kErrFeederEmpty;
        else
            getScannerError();
        return false;
    }
    return true;
}

void CQmScan::tuneOverscan()
{
    if (scanSource == kSourceFlatbed || !DriverEntries.TuneScanLength)
        return;
    // The portion codes name the edge for the driver and do not follow the order of the list: head
    // 1, tail 0, left 2, right 3.
    const struct {
        uint16_t margin;
        uint8_t portion;
    } sides[] = {{overscanHead, 1}, {overscanTail, 0}, {overscanLeft, 2}, {overscanRight, 3}};
    for (const auto& side : sides) {
        if (side.margin == 0)
            continue;
        // Margins are counted at 600 per inch and scaled to the optical resolution: a margin of 60
        // becomes 30 at 300 and stays 60 at 600. Margins of 0 are skipped, and a refused call is
        // only logged.
        const auto lines = static_cast<uint16_t>(side.margin * ScannerAbilityEx.OpticalRes / 600);
        logIn(QStringLiteral("TuneScanLength"));
        const int tuned = driverOk(DriverEntries.TuneScanLength(1, lines, side.portion));
        logOut(QStringLiteral("TuneScanLength"), tuned, lines);
    }
}

bool CQmScan::sendGammaTables()
{
    // Line-art pages come from the device inverted.
    uint8_t table[256];
    const bool lineart = scanImageInfo.type == kImageTypeLineart;
    for (int i = 0; i < 256; ++i)
        table[i] = static_cast<uint8_t>(lineart ? 255 - i : i);
    int result = 0;
    for (uint8_t channel = 1; channel <= 3; ++channel) {
        // The table is required: without this entry the result stays 0 and startScan fails.
        if (!DriverEntries.SetGammaTable) {
            result = 0;
            continue;
        }
        logIn(QStringLiteral("SetGammaTable"));
        result = driverOk(DriverEntries.SetGammaTable(table, channel, 256));
        logOut(QStringLiteral("SetGammaTable"), result, channel);
    }
    if (!result)
        getScannerError();
    return result != 0;
}

// ---------------------------------------------------------------------------
// Page loop (scan thread)

bool CQmScan::doScan()
{
    bool result = true;
    // A failure of the application's own (no memory, nothing to read) keeps
    // its code instead of the driver's.
    bool ownFailure = false;
    // A failed allocation gives null here instead of an exception, so it ends as an error code
    // through the check below.
    std::unique_ptr<uint8_t[]> readBuffer(new (std::nothrow) uint8_t[kReadBufferSize]);
    logIn(QStringLiteral("doScan"));

    // Multiplied in 64 bits so that a huge page cannot wrap around. A product that does not fit an
    // int sets pageSize to 0, which the check below turns into a failed job.
    const int64_t jobPageSize = int64_t{bytesPerLine} * linesPerPage;
    pageSize = jobPageSize > 0 && jobPageSize <= INT_MAX ? static_cast<int>(jobPageSize) : 0;
    // Dividing before multiplying rounds down to whole lines: at 2550 bytes per line, 262144 /
    // 2550 is 102 lines, so readSize is 260100. A line is therefore never split between two reads.
    const uint32_t readSize =
        bytesPerLine > 0 ? kReadBufferSize / static_cast<uint32_t>(bytesPerLine) * bytesPerLine : 0;
    int64_t remaining = pageSize;
    startLoop();
    if (!readBuffer || pageSize == 0 || readSize == 0) {
        // No buffer, or nothing to read into one: the job fails at once.
        errorCode = static_cast<int32_t>(!readBuffer || jobPageSize > INT_MAX ? QM_ERR_NO_MEMORY
                                                                               : QM_ERR_ILLEGAL_PARAMETER);
        result = false;
        ownFailure = true;
        remaining = 0;
    }
    const SideStreams streams = countSideStreams();
    logValue(QStringLiteral("Total scan size"), pageSize);
    logValue(QStringLiteral("Bytes per line"), bytesPerLine);
    logValue(QStringLiteral("Read buffer size"), static_cast<int32_t>(readSize));

    PageSlot page{};
    IO_STATUS io{};
    bool pageAlarm = false;
    while (remaining > 0 && result) {
        // A full remainder means that no byte of the page has been read yet. This holds because
        // every read that goes on either takes bytes off the remainder or ends the page.
        if (remaining == pageSize) {
            // Waits before the device is started on the page. A false answer ends the loop with
            // result still true, so no driver error is fetched.
            if (!waitForRoom(std::chrono::milliseconds(kPacingStepMs)))
                break;
            if (!startPage(page, io)) {
                result = false;
                ownFailure = true;
                break;
            }
            pageAlarm = false;
        }

        // The last request of a page is the short one: 3300 lines of 2550 bytes take 32 reads of
        // 102 lines and a last one of 36 lines, 91800 bytes.
        const auto chunk = static_cast<uint32_t>(std::min<int64_t>(remaining, readSize));
        const ChunkRead read = readChunk(readBuffer.get(), chunk, readSize, io);
        // Judged before the copy: a failed or stopped read leaves the page unpublished, while a
        // multifeed that may go on keeps its bytes like a normal read.
        const ReadVerdict verdict = judgeRead(read.succeeded, pageAlarm);
        if (verdict == ReadVerdict::Stopped)
            break;
        if (verdict == ReadVerdict::Failed) {
            result = false;
            break;
        }

        const int64_t offset = pageSize - remaining;
        // The copy is cut to what the slot can still hold. The full count is taken off the
        // remainder all the same, so progress and line count follow the driver and not the copy.
        const uint64_t room = page.size > offset ? page.size - static_cast<uint64_t>(offset) : 0;
        if (page.data)
            memcpy(page.data + offset, readBuffer.get(), static_cast<size_t>(std::min(read.received, room)));
        remaining -= static_cast<int64_t>(read.received);
        logNumbered(QStringLiteral("Received size"), currentPage,
                    static_cast<int32_t>(pageSize - remaining));
        if (remaining > 0 && !read.pageEnded) {
            pageProgress = static_cast<int>((pageSize - remaining) * 100 / pageSize);
            emit scanStatusChanged();
            continue;
        }

        // A page that ended early is handed over with the bytes it really got. This comes before
        // the feeder is asked again, because publishPage first stops the scan of the finished
        // page.
        publishPage(static_cast<int>(pageSize - remaining));
        remaining = 0;
        // Refilling the remainder is what starts another page at the top of the loop. The flatbed
        // is never asked, so it gives one page per job.
        if (scanSource != kSourceFlatbed && nextSheetFed(result))
            remaining = pageSize;
        if (remaining > 0 && jobSetting.ImageCount > 0 && pageLimitReached(streams))
            remaining = 0;
    }

    if (!result && !ownFailure)
        getScannerError();
    readBuffer.reset();
    // An alarm raised on the last page read would be cut off by the stop below, so it gets another
    // second to sound.
    if (pageAlarm && scanAlarm.isPlaying())
        commonFun.doSleep(kAlarmTailMs);
    scanAlarm.stop();
    logOut(QStringLiteral("doScan"), result ? 1 : 0);
    emit scanStatusChanged();
    return result;
}

CQmScan::SideStreams CQmScan::countSideStreams() const
{
    SideStreams streams;
    if (jobSetting.ImageCount <= 0)
        return streams;
    const int source = scanSource;
    // A side that is not scanned adds no files to the page limit: the front counts unless only the
    // rear is scanned, the rear for rear and duplex jobs.
    if (source != kSourceFeederRear)
        streams.front = streamCount(jobSetting.ImageType & kStreamsFront);
    if (source == kSourceFeederRear || source == kSourceFeederDuplex)
        streams.rear = streamCount(jobSetting.ImageType & kStreamsRear);
    return streams;
}

CQmScan::ChunkRead CQmScan::readChunk(uint8_t* buffer, uint32_t chunk, uint32_t readSize, IO_STATUS& io)
{
    ChunkRead read;
    read.received = chunk;
    // Only ReadScanEx reports how many lines came, which a feeder job with PaperSize 0 needs to
    // find the end of a sheet. ReadScan gives no count, so its request is taken as received in
    // full.
    const bool extended =
        scanSource != kSourceFlatbed && jobSetting.PaperSize == 0 && DriverEntries.ReadScanEx;
    if (extended) {
        io.pBuffer = buffer;
        io.dwRequest = chunk;
        logIn(QStringLiteral("ReadScanEx"));
        read.succeeded = driverOk(DriverEntries.ReadScanEx(&io));
        logOut(QStringLiteral("ReadScanEx"), read.succeeded, static_cast<int32_t>(io.dwEffective));
        read.received = uint64_t{io.dwLines} * static_cast<uint32_t>(bytesPerLine);
        if (read.received > chunk) {
            // More lines than asked for cannot have fitted the buffer.
            logValue(QStringLiteral("Driver error: lines above request"), static_cast<int32_t>(io.dwLines));
            read.received = chunk;
        }
        // Compared with a full request, not with this one, so the short last request of a page
        // ends it too. With 40 lines of 102 delivered, 102000 is below 260100 and the page ends
        // there.
        read.pageEnded = read.received < readSize;
    } else if (DriverEntries.ReadScan) {
        uint8_t unused = 0;
        logIn(QStringLiteral("ReadScan"));
        read.succeeded = driverOk(DriverEntries.ReadScan(&unused, buffer, chunk));
        logOut(QStringLiteral("ReadScan"), read.succeeded);
    }
    return read;
}

CQmScan::ReadVerdict CQmScan::judgeRead(bool succeeded, bool& pageAlarm)
{
    // A cancel by the user is turned into a failed read, so the driver's code is fetched below and
    // decides the verdict. A stop by the main window returns Stopped instead, and doScan then ends
    // without an error.
    if (cancelRequested() && DriverEntries.DoCancel) {
        loggedCall(QStringLiteral("DoCancel"), DriverEntries.DoCancel);
        succeeded = false;
    } else if (stopRequested()) {
        // The main window ends the job: the page being read is dropped.
        if (DriverEntries.DoCancel)
            loggedCall(QStringLiteral("DoCancel"), DriverEntries.DoCancel);
        return ReadVerdict::Stopped;
    }
    if (succeeded)
        return ReadVerdict::GoOn;
    getScannerError();
    const int32_t code = errorCode;
    // Only a multifeed can be survived. It marks the page and rings the alarm, and the setting
    // decides whether the job fails or goes on with the data just read.
    if (code != kErrMultifeed && code != kErrMultifeedAlt)
        return ReadVerdict::Failed;
    pageAlarm = true;
    ringMultifeedAlarm();
    return jobSetting.StopAfterMultefeed == 1 ? ReadVerdict::Failed : ReadVerdict::GoOn;
}

void CQmScan::publishPage(int receivedBytes)
{
    // bytesPerLine cannot be 0 here: doScan enters its loop only with a non-zero readSize, which
    // needs a positive line length.
    const auto lines = static_cast<uint16_t>(receivedBytes / bytesPerLine);
    logNumbered(QStringLiteral("Received lines"), currentPage, lines);
    if (DriverEntries.StopScan)
        loggedCall(QStringLiteral("StopScan"), DriverEntries.StopScan);
    completePage(lines);
    emit scanStatusChanged();
}

bool CQmScan::nextSheetFed(bool& result)
{
    uint8_t status = 0;
    int asked = 0;
    if (DriverEntries.GetADFStatus) {
        logIn(QStringLiteral("GetADFStatus"));
        asked = driverOk(DriverEntries.GetADFStatus(&status));
        logOut(QStringLiteral("GetADFStatus"), asked, status);
    }
    // No answer is a failure of the job: clearing result makes doScan fetch the driver's error. An
    // empty feeder, by contrast, ends the job with result untouched.
    if (!asked) {
        result = false;
        return false;
    }
    if (status & 1)
        return true;
    // With no timeout set, an empty feeder ends the job at once. Otherwise the outcome of the wait
    // decides whether another page is started.
    if (jobSetting.TransportTimeout == 0)
        return false;
    // The GUI learns of the wait at the first look; the scan thread's own
    // events run between looks.
    bool told = false;
    return waitForPaperAnswer(
        [&] {
            if (!told)
                emit scanStatusChanged();
            told = true;
            QCoreApplication::processEvents();
        },
        std::chrono::milliseconds(kPaperPollMs));
}

bool CQmScan::startPage(PageSlot& page, IO_STATUS& io)
{
    if (!beginPage(static_cast<uint32_t>(pageSize), page)) {
        errorCode = static_cast<int32_t>(QM_ERR_NO_MEMORY);
        return false;
    }
    logValue(QStringLiteral("Scan page"), currentPage);
    // Cleared for each page, so that no count of the page before is left in the record.
    io = IO_STATUS{};
    logText(QStringLiteral("Scan memory address"),
            QString::asprintf("0x%08lX", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(page.data))));
    logValue(QStringLiteral("Scan memory size"), static_cast<int32_t>(page.size));
    // startScan has sent the parameters for page 1. A device without this ability does not keep
    // them, so they are sent again before each later page.
    if (currentPage > 1 && !(ScannerAbilityEx.ScannerCapability & kSupportKeepWindowParam))
        setScanParameter(false);
    if (DriverEntries.StartScan)
        loggedCall(QStringLiteral("StartScan"), DriverEntries.StartScan);
    emit scanStatusChanged();
    return true;
}

bool CQmScan::pageLimitReached(const SideStreams& streams) const
{
    const int done = pagesDone;
    int files = 0;
    if (scanSource == kSourceFeederDuplex) {
        // Duplex pages alternate front and rear, so an odd count has one rear fewer. With 3 pages
        // done, 2 front streams and 1 rear stream, sheets is 2 and files is 2 * 2 + 1 * 1 = 5.
        const int sheets = (done + 1) / 2;
        files = sheets * streams.front + (done % 2 ? sheets - 1 : sheets) * streams.rear;
    } else {
        files = (streams.front + streams.rear) * done;
    }
    return files >= jobSetting.ImageCount;
}

void CQmScan::ringMultifeedAlarm()
{
    // A duplex sheet is two pages: one alarm per sheet.
    if (scanSource != kSourceFeederDuplex || currentPage % 2 == 1)
        scanAlarm.ring(alarmPath);
}

bool CQmScan::cancelRequested() const
{
    // Read once into a local, because the shared pointer can be set to null between the test and
    // the use. Without a dialog there is nobody to cancel, so the answer is no.
    ScanDialog* dialog = scanDialog;
    return dialog && dialog->cancelled;
}

// ---------------------------------------------------------------------------
// GUI side of the job

void CQmScan::setAlarmPath(QString path)
{
    alarmPath = path;
}

void CQmScan::updateScanStatus()
{
    ScanDialog* dialog = scanDialog;
    if (!dialog)
        return;
    dialog->progressScan->setValue(pageProgress);
    dialog->labelPageCount->setText(QStringLiteral("%1").arg(currentPage.load()));
}

bool CQmScan::endScan()
{
    int result = 1;
    if (cancelRequested() && DriverEntries.DoCancel) {
        loggedCall(QStringLiteral("DoCancel"), DriverEntries.DoCancel);
        result = DriverEntries.StopScan ? loggedCall(QStringLiteral("StopScan"), DriverEntries.StopScan) : 0;
    }
    // The answer of EndScanJob replaces that of the cancel calls, so a cancelled job still counts
    // as ended well when the driver closes it.
    if (DriverEntries.EndScanJob)
        result = loggedCall(QStringLiteral("EndScanJob"), DriverEntries.EndScanJob);
    // A code recorded earlier in the job is kept, and no further box is shown for the failed end.
    if (!result && errorCode == 0) {
        getScannerError();
        showScannerError();
    }
    return result != 0;
}

bool CQmScan::doPreviewScan()
{
    logIn(QStringLiteral("doPreviewScan"));
    bool result = startScan(true);
    if (result) {
        const int64_t size = int64_t{bytesPerLine} * linesPerPage;
        std::unique_ptr<uint8_t[]> buffer;
        if (size > 0 && size <= INT_MAX)
            buffer.reset(new (std::nothrow) uint8_t[static_cast<size_t>(size)]);
        // The whole page is read by one ReadScan call into this buffer, without the page ring, so
        // the size must fit an int as in doScan.
        pageSize = buffer ? static_cast<int>(size) : 0;
        if (!buffer) {
            errorCode = static_cast<int32_t>(size > 0 ? QM_ERR_NO_MEMORY : QM_ERR_ILLEGAL_PARAMETER);
            result = false;
        } else {
            result = DriverEntries.StartScan && loggedCall(QStringLiteral("StartScan"), DriverEntries.StartScan);
            if (result) {
                result = false;
                if (DriverEntries.ReadScan) {
                    uint8_t unused = 0;
                    logIn(QStringLiteral("ReadScan"));
                    result = driverOk(DriverEntries.ReadScan(&unused, buffer.get(),
                                                             static_cast<uint32_t>(size)));
                    logOut(QStringLiteral("ReadScan"), result);
                }
            }
            if (!result)
                getScannerError();
        }
        // Called after a failed start or read too, so that the device is not left scanning.
        if (DriverEntries.StopScan)
            loggedCall(QStringLiteral("StopScan"), DriverEntries.StopScan);
        if (result)
            savePreviewImage(buffer.get());
    }
    if (!result)
        showScannerError();
    // Runs even when startScan failed, since the driver's job may already be open by then. Its
    // answer does not change the result of the preview.
    endScan();
    logOut(QStringLiteral("doPreviewScan"), result ? 1 : 0);
    return result;
}

void CQmScan::savePreviewImage(const uint8_t* image)
{
    // Written in a private folder first and put in place as a new file:
    // whatever has the name (a link) is replaced, never written through.
    QTemporaryDir scratch;
    const QString path = QDir(appDir).absoluteFilePath(kPreviewFile);
    const QString written = scratch.filePath(kPreviewFile);
    QByteArray bytes;
    QString reason;
    // Each failed step leaves its reason and falls through to the log line; only the last step,
    // when it succeeds, returns early. A preview that cannot be saved does not fail the scan.
    if (!scratch.isValid())
        reason = QStringLiteral("no private folder");
    else if (!commonFun.saveImageFile(written, 2, image, static_cast<int32_t>(scanImageInfo.width),
                                      static_cast<int32_t>(scanImageInfo.height),
                                      static_cast<int32_t>(scanImageInfo.lineBytes),
                                      static_cast<int32_t>(scanImageInfo.xResolution), 1, 0))
        reason = QStringLiteral("the image could not be written");
    else if (readPlainFile(written, kMaxPreviewFileBytes, &bytes) != PlainFileRead::Read)
        reason = QStringLiteral("the image could not be read back");
    else if (replacePlainFile(path, bytes, &reason))
        return;
    logText(QStringLiteral("Preview not saved"), reason);
}
