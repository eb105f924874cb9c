#include "JobControl.h"

#include "ConversionStages.h"
#include "DebugUtil_Linux.h"
#include "DeviceReader.h"
#include "DriverGlobals.h"
#include "InquiryFields.h"
#include "IoObject.h"
#include "PageBuffers.h"
#include "Platform.h"
#include "ScannerObject.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <new>
#include <optional>
#include <unistd.h>

using namespace pipeline;

namespace pipeline {

uint64_t PipelineBudget(uint64_t totalMemory)
{
    return std::min<uint64_t>(totalMemory / 100 * 20, kMaxPipelineMemory);
}

namespace {
std::atomic<uint64_t> budgetOverride{0};
}

void SetPipelineBudgetOverride(uint64_t bytes)
{
    budgetOverride = bytes;
}

}  // namespace pipeline

namespace {

constexpr uint16_t kExtValid = 0x8000;
constexpr uint16_t kExtBothSides = 0x0800;
constexpr uint16_t kExtContinuous = 0x2000;
constexpr uint8_t kMethodFlatbed = 0;
constexpr uint8_t kMethodDuplex = 4;
constexpr uint8_t kEx6Background = 0x04;  // AbilityEx6
constexpr uint8_t kTypeBackground = 0x02;  // ScannerType

bool TransferBoth(const SCANPARAMETER& p)
{
    return (p.ExtScanParam & (kExtValid | kExtBothSides)) == (kExtValid | kExtBothSides);
}

// The window asks the device to feed sheet after sheet in one scan.
bool WindowFeedsContinuously(const CScanner& s)
{
    const uint16_t ext = s.pFWparam ? s.pFWparam->ExtScanParam : 0;
    return s.bADFScan && (ext & (kExtValid | kExtContinuous)) == (kExtValid | kExtContinuous);
}

uint32_t BytesPerLine(const SCANPARAMETER& p)
{
    return (uint32_t(p.BitsPerPixel) * p.PixelNum) >> 3;
}

uint64_t PageLines(const SCANPARAMETER& p)
{
    return (uint64_t(p.HiWordLineNum) << 16 | p.LineNum) + uint64_t(kAllowanceInches) * p.YRes;
}

uint64_t JobBudget(uint64_t totalMemory)
{
    const uint64_t forced = budgetOverride;
    return forced ? forced : PipelineBudget(totalMemory);
}

void FreeOutputs(CScanner& s)
{
    for (uint16_t t : kWorkerStages) {
        FreeBufferList(s.pBufferList[t]);
        s.pBufferList[t] = nullptr;
    }
}

// Output lists of sizes[t] bytes for the running workers (none for a size
// of 0); false (152) when memory is short, and then none at all.
bool AllocateOutputs(CScanner& s, const uint64_t (&sizes)[kStageCount])
{
    FreeOutputs(s);
    for (uint16_t t : kWorkerStages) {
        if (s.ThreadParam[t].bEnabled && sizes[t] != 0 && !s.AllocateMemory(sizes[t], t)) {
            FreeOutputs(s);
            return false;
        }
    }
    return true;
}

// The worker stage that runs before stage `t` in the data's way, or -1.
int RunningStageBefore(const CScanner& s, uint16_t t)
{
    int before = -1;
    for (uint16_t w : kWorkerStages) {
        if (w == t)
            break;
        if (s.ThreadParam[w].bEnabled)
            before = w;
    }
    return before;
}

// The rings of a job that spools: the stages before `output` (which writes
// the spool) share the budget, each side at most its page and at least a few
// of its lines; the reader's at least the largest READ, which a family's
// reader stores whole before it counts it.
void SpoolRings(const uint64_t (&sizes)[kStageCount], const uint32_t (&lineBytes)[kStageCount], uint16_t output,
                uint64_t budget, uint64_t sides, uint64_t (&rings)[kStageCount])
{
    uint64_t count = 0;
    for (uint16_t t : kWorkerStages) {
        if (t == output)
            break;
        count += sizes[t] != 0 ? 1 : 0;
    }
    const uint64_t share = count ? budget / (count * sides) : 0;
    for (uint16_t t : kWorkerStages) {
        if (t == output)
            break;
        uint64_t least = uint64_t(kRingLines) * lineBytes[t];
        if (t == THREADID_DATAIN)
            least = std::max<uint64_t>(least, kLargeBlockLimit);
        if (sizes[t] != 0)
            rings[t] = std::min(sizes[t], std::max(share, least));
    }
}

std::function<void()>& PageStartLook()
{
    static std::function<void()> look;
    return look;
}

void* MajorThreadFunction(void* argument)
{
    THREADPARAM* param = static_cast<THREADPARAM*>(argument);
    // A stage acts on the codes of its own steps, whatever other callers meanwhile set.
    DriverErrorCode::ReadOwnCodesOnThisThread();
    QmDbg(3, "**[ThreadID = %d]** MajorThreadFunction in", param->wID);
    const StageRow& stage = Stage(param->wID);
    if (stage.procedure)
        (param->pScanner->*stage.procedure)();
    QmDbg(3, "**[ThreadID = %d]** THREADSTATE_EXIT -- MajorThreadFunction out", param->wID);
    return nullptr;
}

}  // namespace

// ---- Threads, page buffers, memory or disk ----

int32_t CScanner::InitThread()
{
    QmDbg(3, "CScanner::InitThread");
    scanVar.bBackground = 0;
    bUseDisk = 0;  // every job decides for itself between memory and disk
    SCANPARAMETER& fw = *pFWparam;
    const bool onePassDuplex = fw.ScanMethod == kMethodDuplex && !b3passDuplex;

    if (bADFScan) {
        // The second length tuning shortens the overscan of a feeder page.
        // (A length it would use up, or a page of more lines than the line
        // word holds, is left as it is.)
        const uint16_t tuneLines = CIoObject::SwapWORD(ScanLengthTune[1].Lines);
        if (tuneLines != 0 && ScanLengthTune[1].DTQ == 0 && fw.Length > tuneLines / 2 && fw.HiWordLineNum == 0) {
            const uint16_t length = static_cast<uint16_t>(fw.Length - tuneLines / 2);
            const uint32_t lines = static_cast<uint32_t>(fw.YRes * (double(length) / 300.0));
            if (lines > 0 && lines <= UINT16_MAX) {
                fw.Length = length;
                fw.LineNum = static_cast<uint16_t>(lines);
                QmDbg(3, "Start_Scan. shorten overscan, FWlineNum = %d", fw.LineNum);
            }
        }
        if (fw.ScanMode > 1 && !bDriverLineart && !bDriverHalftone && !bMode7to10 && dwIOPage == 0) {
            const bool deviceHasBackground = (InquiryCopy[inq::kAbilityEx6] & kEx6Background) ||
                                             (InquiryCopy[inq::kScannerType] & kTypeBackground);
            scanVar.bBackground = bParamChanged && deviceHasBackground;
            QmDbg(1, "DoDriverJob.scanVar.bBackground = %d", scanVar.bBackground);
        }
    }
    {
        // Whether a background is still to come for a caller that waits for it.
        MutexHold bg(&BGMutex);
        if (scanVar.bBackground && fw.BGline == 0)
            fw.BGline = 1;
        bBGReady = scanVar.bBackground ? 0 : 1;
        pthread_cond_broadcast(&BGCond);
    }

    for (THREADPARAM& param : ThreadParam)
        param.wID = 0xFF;
    {
        // A status query from another thread reads the records under this
        // lock. A closed object has neither (closing again, as its
        // destructor does, finds the lock destroyed and the records gone).
        std::optional<MutexHold> apRead;
        if (m_apReadMutexMade)
            apRead.emplace(&ThreadMutex[THREADID_APREAD]);
        delete[] pImageHeader;
        pImageHeader = new (std::nothrow) IMAGEHEADER[kPageRecordCount]();
    }
    if (!pImageHeader) {
        gErrorCode = QM_ERR_NO_MEMORY;
        return 0;
    }
    ThreadParam[THREADID_APREAD].bEnabled = 1;
    ThreadParam[THREADID_DATAIN].bEnabled = 1;
    ThreadParam[THREADID_DATAIN].wID = THREADID_DATAIN;
    uint16_t output = THREADID_DATAIN;  // the stage whose output the caller reads
    for (uint16_t t : kWorkerStages) {
        if (t == THREADID_DATAIN)
            continue;
        ThreadParam[t].bEnabled = StageNeeded(*this, t) ? 1 : 0;
        if (ThreadParam[t].bEnabled)
            output = t;
    }

    const SCANPARAMETER& ap = *pAPparam;
    uint64_t sizes[kStageCount] = {};
    uint32_t lineBytes[kStageCount] = {};
    sizes[THREADID_DATAIN] = uint64_t(BytesPerLine(fw)) * PageLines(fw);
    lineBytes[THREADID_DATAIN] = BytesPerLine(fw);
    if (bYCC)
        sizes[THREADID_DATAIN] /= 2;
    QmDbg(4, "qSizePerThread [THREADID_DATAIN] = %lu", static_cast<unsigned long>(sizes[THREADID_DATAIN]));
    if (ThreadParam[THREADID_YCC].bEnabled) {
        sizes[THREADID_YCC] = uint64_t(BytesPerLine(fw)) * PageLines(fw);
        lineBytes[THREADID_YCC] = BytesPerLine(fw);
        QmDbg(4, "qSizePerThread [THREADID_YCC] = %lu", static_cast<unsigned long>(sizes[THREADID_YCC]));
    }
    // The pack stage has pages of its own, so that the reader never
    // writes over packed bytes the caller has not read.
    if (ThreadParam[THREADID_PACK].bEnabled) {
        sizes[THREADID_PACK] = uint64_t(BytesPerLine(fw)) * PageLines(fw);
        lineBytes[THREADID_PACK] = BytesPerLine(fw);
    }
    if (ThreadParam[THREADID_RESIZE].bEnabled) {
        sizes[THREADID_RESIZE] = uint64_t(BytesPerLine(ap)) * PageLines(ap);
        lineBytes[THREADID_RESIZE] = BytesPerLine(ap);
        QmDbg(4, "qSizePerThread [THREADID_RESIZE] = %lu", static_cast<unsigned long>(sizes[THREADID_RESIZE]));
    }
    if (ThreadParam[THREADID_RGB_2_YCC].bEnabled) {
        // 4:2:0 of the device's pixels when the caller's count was raised.
        const bool raised = ap.ScanMode < kPixelBoundModes && PixelBoundInfo[ap.ScanMode].bAdjusted;
        lineBytes[THREADID_RGB_2_YCC] = raised ? (uint32_t(fw.BitsPerPixel) * fw.PixelNum) >> 4 : BytesPerLine(ap);
        sizes[THREADID_RGB_2_YCC] = uint64_t(lineBytes[THREADID_RGB_2_YCC]) * PageLines(raised ? fw : ap);
        QmDbg(4, "qSizePerThread [THREADID_RGB_2_YCC] = %lu", static_cast<unsigned long>(sizes[THREADID_RGB_2_YCC]));
    }
    uint64_t total = 0;
    for (uint64_t size : sizes)
        total += size;
    QmDbg(4, "TotalOfMemory we need for all threads = %lu", static_cast<unsigned long>(total));
    const uint64_t memory = CPlatform::GetPlatform()->GetTotalMemory();
    QmDbg(4, "...pPlatform->GetTotalMemory = %lu", static_cast<unsigned long>(memory));
    const uint64_t canUse = JobBudget(memory);
    QmDbg(4, "...qPhyCanUse = %lu", static_cast<unsigned long>(canUse));
    QmDbg(4, "...No batchScan !!...");
    scanVar.dwMaxPage = 1;
    if (total > canUse) {
        QmDbg(4, "Use disk, qTotalSizeOfAllThread > qPhyCanUse");
        bUseDisk = 1;
    }
    QmDbg(4, "InitThread.scanVar.dwMaxPage = %d", scanVar.dwMaxPage);
    if (!bUseDisk && !AllocateOutputs(*this, sizes)) {
        // Not enough memory after all: the job goes to the disk spool.
        bUseDisk = 1;
    }
    if (bUseDisk) {
        QmDbg(4, "******* USE DISK ***********");
        ThreadState[THREADID_DATAIN] = THREADSTATE_AVAIL;
        QmDbg(4, "ThreadState [THREADID_DATAIN] = TRUE");
        if (StageNeeded(*this, THREADID_SPOOL)) {
            ThreadParam[THREADID_SPOOL].bEnabled = 1;
            output = THREADID_SPOOL;
        }
        // The spool holds the pages; the stages before its writer hand on
        // through rings that share the budget.
        uint64_t rings[kStageCount] = {};
        SpoolRings(sizes, lineBytes, output, canUse, onePassDuplex ? 2 : 1, rings);
        if (!AllocateOutputs(*this, rings) || !CreateSpoolFiles(onePassDuplex))
            return 0;
    }

    for (uint16_t t : kWorkerStages) {
        if (!ThreadParam[t].bEnabled)
            continue;
        THREADPARAM& param = ThreadParam[t];
        param.wID = t;
        param.pScanner = this;
        param.pOutBuf = pBufferList[t];
        const int source = RunningStageBefore(*this, t);
        if (source >= 0) {
            param.wSrcID = static_cast<uint16_t>(source);
            param.pInBuf = pBufferList[source];
        }
    }
    THREADPARAM& apRead = ThreadParam[THREADID_APREAD];
    apRead.wID = THREADID_APREAD;
    apRead.pScanner = this;
    apRead.wSrcID = output;
    apRead.pInBuf = pBufferList[output];  // none when the output is spooled

    // The pages the running stages owe the caller first.
    for (uint16_t t = 0; t < kStageCount; ++t) {
        if (!ThreadParam[t].bEnabled)
            continue;
        pImageHeader[0].bStatus[t] = 1;
        if (onePassDuplex)
            pImageHeader[1].bStatus[t] = 1;
    }
    pImageHeader[0].bStatus[THREADID_APREAD] = 0;
    pImageHeader[1].bStatus[THREADID_APREAD] = 0;

    for (uint16_t t = 0; t < kStageCount; ++t) {
        if (!ThreadParam[t].bEnabled)
            continue;
        const char* name = Stage(t).name;
        // The caller's read names the stage it follows as its own lines do.
        const uint16_t source = t == THREADID_APREAD ? ShownStage(*this, output) : ThreadParam[t].wSrcID;
        QmDbg(6, "ThreadParam[%s].wID     = %d", name, ThreadParam[t].wID);
        QmDbg(6, "ThreadParam[%s].wSrcID  = %d", name, source);
        QmDbg(6, "ThreadParam[%s].pOutBuf = 0x%p", name, static_cast<void*>(ThreadParam[t].pOutBuf));
        QmDbg(6, "ThreadParam[%s].pInBuf  = 0x%p", name, static_cast<void*>(ThreadParam[t].pInBuf));
    }
    return 1;
}

int32_t CScanner::CreateThreadAndEvent()
{
    QmDbg(4, "CScanner::CreateThreadAndEvent");
    if (!InitThread())
        return 0;
    CPlatform* platform = CPlatform::GetPlatform();
    uint32_t error = 0;
    bool made = true;
    // The spool's locks exist before the reader that appends under them.
    if (bUseDisk && !m_spoolMutexMade) {
        made = platform->MyCreateMutex(&SpoolMutexFront, &SpoolMutexAttr[0], &error, false, "") &&
               platform->MyCreateMutex(&SpoolMutexRear, &SpoolMutexAttr[1], &error, false, "");
        m_spoolMutexMade = made;
    }
    // From here the set-up calls leave the job alone (SetUpGateHolds).
    m_workersOut = true;
    for (uint16_t t : kWorkerStages) {
        if (!made)
            break;
        if (!ThreadParam[t].bEnabled)
            continue;
        made = platform->MyCreateMutex(&ThreadMutex[t], &ThreadMutexAttr[t], &error, false, "") &&
               platform->MyCreateMutex(&ThreadStateMutex[t], &ThreadStateMutexAttr[t], &error, false, "") &&
               platform->MyCreateCond(&ThreadStateCondVar[t], &ThreadStateCondAttr[t], &error, false, "") &&
               platform->MyCreateCond(&ThreadDataCond[t], &ThreadDataCondAttr[t], &error, false, "");
        if (!made)
            break;
        m_threadSyncMade[t] = true;
        ThreadState[t] = THREADSTATE_AVAIL;
        made = platform->CreateNewThread(&hThread[t], MajorThreadFunction, &ThreadParam[t], nullptr);
    }
    if (!made) {
        QmDbg(1, "**** CScanner::CreateThreadAndEvent has Error ****");
        gErrorCode = error ? error : QM_ERR_SYSTEM;
        if (gErrorCode == QM_ERR_BUSY)
            gErrorCode = QM_ERR_SYSTEM;
        return 0;
    }
    return 1;
}

void CScanner::ClearThreadAndEvent()
{
    QmDbg(3, "CScanner::ClearThreadAndEvent in");
    CPlatform* platform = CPlatform::GetPlatform();
    // Every worker is told to leave and woken before it is joined, whatever
    // state it is in.
    if (hThread[THREADID_DATAIN])
        bCancel = 1;
    for (uint16_t t : kWorkerStages) {
        if (!m_threadSyncMade[t])
            continue;
        {
            MutexHold state(&ThreadStateMutex[t]);
            ThreadState[t] = THREADSTATE_EXIT;
            pthread_cond_broadcast(&ThreadStateCondVar[t]);
        }
        MutexHold data(&ThreadMutex[t]);
        WakeAll(&ThreadDataCond[t]);
    }
    for (uint16_t t : kWorkerStages) {
        if (hThread[t]) {
            QmDbg(5, "pPlatform->DestroyThread (&hThread[%d])", t);
            platform->DestroyThread(&hThread[t]);
        }
        if (!m_threadSyncMade[t])
            continue;
        QmDbg(5, "pPlatform->MyDestroyMutex (&hThread[%d])", t);
        platform->MyDestroyMutex(&ThreadMutex[t], &ThreadMutexAttr[t]);
        QmDbg(5, "pPlatform->MyDestroyCond (&hThread[%d])", t);
        platform->MyDestroyCond(&ThreadStateCondVar[t], &ThreadStateCondAttr[t]);
        platform->MyDestroyCond(&ThreadDataCond[t], &ThreadDataCondAttr[t]);
        QmDbg(5, "pPlatform->ThreadStateMutex (&hThread[%d])", t);
        platform->MyDestroyMutex(&ThreadStateMutex[t], &ThreadStateMutexAttr[t]);
        m_threadSyncMade[t] = false;
    }
    if (m_spoolMutexMade) {
        platform->MyDestroyMutex(&SpoolMutexFront, &SpoolMutexAttr[0]);
        platform->MyDestroyMutex(&SpoolMutexRear, &SpoolMutexAttr[1]);
        m_spoolMutexMade = false;
    }
    m_workersOut = false;
    QmDbg(3, "CScanner::ClearThreadAndEvent out");
}

void CScanner::ReleaseJobResources(int bEndUpAll)
{
    ClearThreadAndEvent();
    FreeOutputs(*this);
    for (THREADPARAM& param : ThreadParam)
        param = THREADPARAM();
    {
        // A status query from another thread reads the records under this
        // lock. A closed object has neither (closing again, as its
        // destructor does, finds the lock destroyed and the records gone).
        std::optional<MutexHold> apRead;
        if (m_apReadMutexMade)
            apRead.emplace(&ThreadMutex[THREADID_APREAD]);
        if (pImageHeader)
            for (int i = 0; i < kPageRecordCount; ++i)
                delete[] pImageHeader[i].pCarryBuffer;
        delete[] pImageHeader;
        pImageHeader = nullptr;
    }
    dwIOPage = 0;
    dwIOPageIndex = 0;
    dwAPPage = -2;
    dwAPPageIndex = -2;
    for (auto& state : ThreadState)
        state = THREADSTATE_EXIT;
    CPlatform* platform = CPlatform::GetPlatform();
    for (char* spoolFile : {SpoolFileFront, SpoolFileRear}) {
        if (spoolFile[0] != '\0') {
            platform->DeleteTheFile(spoolFile);
            spoolFile[0] = '\0';
        }
    }
    delete[] pSpoolBufFront;
    pSpoolBufFront = nullptr;
    delete[] pSpoolBufRear;
    pSpoolBufRear = nullptr;
    for (SpoolCache& cache : spoolCache)
        cache = SpoolCache();
    if (bEndUpAll && SpoolFolder[0] != '\0') {
        rmdir(SpoolFolder);
        SpoolFolder[0] = '\0';
    }
}

// ---- Job and page control ----

int32_t CScanner::Start_Scan_Job()
{
    QmDbg(3, "CScanner::Start_Scan_Job, bInAPJobState = %d", bInAPJobState.load());
    if (bInAPJobState)
        return 1;
    {
        std::lock_guard<std::mutex> state(m_jobStateMutex);
        bInAPJobState = 1;
        bCallerJobOpen = 1;
        if (bCancelBeforeJob) {
            // A cancel that came with no job under way was for none: the
            // job that opens now scans.
            bCancelAsked = 0;
            bCancelBeforeJob = 0;
        }
        if (!bCancelAsked)
            bCancel = 0;
    }
    bPageDone = 0;
    bPageOpen = 0;
    bPageCut = 0;
    // A job opened on the parameters of the last is read as the device will
    // feed it: sheet after sheet when the window asks for that.
    bContinuousScan = WindowFeedsContinuously(*this) ? 1 : 0;
    scanVar.bBackground = 0;
    dwSpoolBufPos = dwSpoolBufLeft = dwSpoolTransferSize = 0;
    LoadDefaultQuantTables();
    lJobIndex++;
    QmDbg(3, "CScanner::Start_Scan_Job=TRUE");
    return 1;
}

int32_t CScanner::Do_Cancel()
{
    {
        // The cancel ends the caller's job, which may have ended a page's
        // driver job already and be about to open the next: the page being
        // read is reported as cancelled, and the next page start is refused
        // (with no job open, the next one), unless the caller ends the job or
        // starts another first. (Every wait of the job looks at the flag at
        // least once a slice.)
        std::lock_guard<std::mutex> state(m_jobStateMutex);
        bCancelBeforeJob = !bCallerJobOpen && !bInAPJobState && !bInDriverJobState;
        bCancelAsked = 1;
        bCancel = 1;
    }
    QmDbg(1, "Do_Cancel, bCancel = TRUE");
    return 1;
}

void CScanner::ClearCancelUnlessAsked()
{
    std::lock_guard<std::mutex> state(m_jobStateMutex);
    if (!bCancelAsked)
        bCancel = 0;
}

int32_t CScanner::StartJobForCaller()
{
    const auto held = HoldJob();
    if (!bInAPJobState) {
        // A job the caller starts itself begins afresh.
        std::lock_guard<std::mutex> state(m_jobStateMutex);
        bCancelAsked = 0;
    }
    return Start_Scan_Job();
}

int32_t CScanner::StartPageForCaller()
{
    const auto held = HoldJob();
    // The next page's start would take the open page's record and buffers
    // from under it, and wait for a reader that has no room left. A cancel
    // of the caller's ends the job at the start instead (Start_Scan).
    if (bPageOpen && !bCancelAsked) {
        QmDbg(3, "Start_Scan. the caller's page is still open, return FALSE");
        gErrorCode.FailsFor(QM_ERR_BUSY);
        return 0;
    }
    return Start_Scan();
}

int32_t CScanner::EndJobForCaller()
{
    const auto held = HoldJob();
    const int32_t result = End_Scan_Job();
    // The caller has ended the job it cancelled.
    std::lock_guard<std::mutex> state(m_jobStateMutex);
    bCancelAsked = 0;
    bCancelBeforeJob = 0;
    bCallerJobOpen = 0;
    return result;
}

void CScanner::CancelBeforeClose()
{
    m_callCutByClose = false;
    m_closingJob = true;
    if (bInAPJobState || bInDriverJobState)
        Do_Cancel();
}

CScanner::ClosedJob CScanner::EndJobBeforeClose()
{
    const auto held = HoldJob();
    ClosedJob closed;
    closed.jobOpen = bInAPJobState || bInDriverJobState || pImageHeader != nullptr || bPageOpen || bPageCut;
    closed.pageCut = bPageOpen || bPageCut;
    if (bInAPJobState)
        End_Scan_Job();
    closed.callCut = m_callCutByClose;
    m_closingJob = false;
    m_callCutByClose = false;
    return closed;
}

void CScanner::TakeOverEndedJob(const ClosedJob& closed)
{
    const auto held = HoldJob();
    if (closed.pageCut)
        bPageCut = 1;
}

void CScanner::ReportCancelledCall()
{
    gErrorCode = kCancelledPage;
    if (m_closingJob)
        m_callCutByClose = true;
}

void CScanner::MarkPageCancelled()
{
    const int32_t index = dwAPPageIndex;
    if (pImageHeader && index >= 0 && index < kPageRecordCount && m_threadSyncMade[THREADID_DATAIN]) {
        IMAGEHEADER& record = pImageHeader[index];
        MutexHold m0(&ThreadMutex[THREADID_DATAIN]);
        if (!IsPageFailure(record.dwError))
            SetPageError(record, kCancelledPage);
    }
    ReportCancelledCall();
}

// Lets every worker of the job go on to the page just opened. The workers
// start on the job's first page by themselves, owing it already: then each
// is only signalled, so that a reader that has finished that page by now is
// not sent on to the next sheet.
void CScanner::ReleaseWorkers(bool firstPage)
{
    const bool onePassDuplex = pFWparam->ScanMethod == kMethodDuplex && !b3passDuplex;
    for (uint16_t t : kWorkerStages) {
        if (!ThreadParam[t].bEnabled || !m_threadSyncMade[t])
            continue;
        if (!firstPage) {
            // The page is owed before its worker even wakes up.
            MutexHold data(&ThreadMutex[t]);
            if (ThreadState[t] != THREADSTATE_EXIT && pImageHeader) {
                const int32_t index = dwAPPageIndex;
                pImageHeader[index].bStatus[t] = 1;
                if (onePassDuplex)
                    pImageHeader[(index + 1) % kPageRecordCount].bStatus[t] = 1;
            }
        }
        QmDbg(4, "StartScan.Lock ThreadStateMutex [%d]", t);
        MutexHold state(&ThreadStateMutex[t]);
        if (!firstPage && ThreadState[t] != THREADSTATE_EXIT)
            ThreadState[t] = THREADSTATE_AVAIL;
        QmDbg(4, "StartScan.SignalCond ThreadStateCondVar [%d]", t);
        pthread_cond_broadcast(&ThreadStateCondVar[t]);
        QmDbg(4, "StartScan.UnLock ThreadStateMutex [%d]", t);
    }
}

void CScanner::SetPageStartLookForTesting(std::function<void()> look)
{
    PageStartLook() = std::move(look);
}

int32_t CScanner::Start_Scan()
{
    if (PageStartLook())
        PageStartLook()();
    // A cancel made with no job under way is cleared when this page's job
    // opens (Start_Scan_Job below).
    const bool clearedByOpening = bCancelBeforeJob && !bInAPJobState;
    if (bCancelAsked && !clearedByOpening) {
        // The caller cancelled the job: it ends here, without another sheet.
        // The refusal uses the cancel up, so that the caller's next page
        // (a job of its own) is scanned; the refusal of a page that a read
        // opens is the read's failure, and leaves the cancel to the caller.
        QmDbg(3, "Start_Scan. the job was cancelled, return FALSE");
        End_Scan_Job();
        if (!m_readOpensNextPage) {
            std::lock_guard<std::mutex> state(m_jobStateMutex);
            bCancelAsked = 0;
        }
        ReportCancelledCall();
        bStartScanFailed = 1;
        return 0;
    }
    bStartScanFailed = 0;
    bPageCut = 0;
    int32_t result = 1;
    const bool transferBoth = TransferBoth(*pAPparam) && !b3passDuplex;
    bPageDone = 0;

    if (dwAPPage < 0) {
        dwAPPage = 0;
        dwAPPageIndex = 0;
    } else {
        auto zero = [this](int32_t index) {
            if (!pImageHeader)
                return;
            // The stages read the record's fields under their own locks, a
            // status query its code under the caller's.
            MutexHold apRead(&ThreadMutex[THREADID_APREAD]);
            for (uint16_t t : kWorkerStages)
                if (m_threadSyncMade[t])
                    pthread_mutex_lock(&ThreadMutex[t]);
            delete[] pImageHeader[index].pCarryBuffer;
            pImageHeader[index] = IMAGEHEADER();
            for (uint16_t t : kWorkerStages)
                if (m_threadSyncMade[t])
                    pthread_mutex_unlock(&ThreadMutex[t]);
        };
        zero(dwAPPageIndex);
        dwAPPage++;
        dwAPPageIndex++;
        if (pAPparam->ScanMethod == kMethodDuplex && transferBoth) {
            zero(dwAPPageIndex % kPageRecordCount);
            dwAPPage++;
            dwAPPageIndex++;
        }
        if (dwAPPageIndex > kPageRecordCount - 1)
            dwAPPageIndex = 0;
    }
    QmDbg(4, "Start_Scan() in, dwAPPage = %d, dwAPPageIndex = %d", dwAPPage.load(), dwAPPageIndex.load());
    const bool rearPage = pAPparam->ScanMethod == kMethodDuplex && (dwAPPage % 2) == 1;

    if (pDebug && pDebug->IsLevelOn(9)) {
        snprintf(szAPDumpFront, sizeof szAPDumpFront, "ImageToAP%ld.raw", long(dwAPPage));
        pDebug->InitSaveFile(9, szAPDumpFront);
        if (transferBoth) {
            snprintf(szAPDumpRear, sizeof szAPDumpRear, "ImageToAP%ld.raw", long(dwAPPage + 1));
            pDebug->InitSaveFile(9, szAPDumpRear);
        }
    }
    if (rearPage && !transferBoth && !b3passDuplex) {
        QmDbg(3, "---- duplex rear, return TRUE");
        bPageOpen = 1;
        return 1;
    }
    if (!bInAPJobState && !Start_Scan_Job())
        return 0;

    const bool firstPage = !hThread[THREADID_DATAIN];
    if (firstPage && !CreateThreadAndEvent()) {
        // Nothing of the failed start stays; the code says why.
        const uint32_t code = gErrorCode;
        ReleaseJobResources(0);
        gErrorCode = code;
        result = 0;
    }
    if (result)
        ReleaseWorkers(firstPage);

    if (result && rearPage && b3passDuplex) {
        // The rear of a three-pass sheet is read last line first: it must be
        // whole first, unless the reader will not bring it.
        const int32_t index = dwAPPageIndex;
        IMAGEHEADER& record = pImageHeader[index];
        const uint16_t output = ThreadParam[THREADID_APREAD].wSrcID;
        bool heldUp = false;
        MutexHold m0(&ThreadMutex[THREADID_DATAIN]);
        WaitUntil(
            &ThreadDataCond[THREADID_DATAIN], m0,
            [&] {
                const bool pending = record.bStatus[THREADID_DATAIN] || record.dwEffective[THREADID_DATAIN] == 0;
                const bool ready = !pending || dwAPPage < dwIOPage || bCancel ||
                                   ThreadState[THREADID_DATAIN] == THREADSTATE_EXIT;
                heldUp = !ready && CallerHoldsUpStage(*this, output, false, true);
                return ready || heldUp;
            },
            100);
        // A page longer than its buffer cannot be whole.
        if (heldUp)
            FailHeldUpPage(*this, record);
        const bool arrived = !record.bStatus[THREADID_DATAIN] && dwAPPage < dwIOPage;
        if (!arrived && record.dwError == 0)
            record.dwError = bCancel ? kCancelledPage : QM_ERR_NO_PAPER;
        if (!bUseDisk)
            result = arrived && !IsPageFailure(record.dwError) ? 1 : 0;
        else if (!arrived)
            result = 0;
    }
    if (!result)
        bStartScanFailed = 1;
    bPageOpen = result;
    QmDbg(5, "CScanner::Start_Scan() out = %d", result);
    return result;
}

int32_t CScanner::Stop_Scan()
{
    QmDbg(3, "CScanner::Stop_Scan() in");
    if (!bInAPJobState) {
        // The job ended under a page the caller had not read to its end.
        if (bPageCut) {
            ReportCancelledCall();
            return 0;
        }
        return 1;
    }
    if (!pImageHeader) {
        QmDbg(5, "Stop_Scan. pImageHeader =NULL. Nothing started.");
        return End_Scan_Job();
    }
    const int32_t index = dwAPPageIndex < 0 ? 0 : dwAPPageIndex.load();
    IMAGEHEADER& record = pImageHeader[index];
    const uint16_t output = ThreadParam[THREADID_APREAD].wSrcID;
    if (!bCancel && m_threadSyncMade[THREADID_DATAIN]) {
        MutexHold m0(&ThreadMutex[THREADID_DATAIN]);
        while (record.bStatus[THREADID_DATAIN] && dwAPPage >= dwIOPage &&
               ThreadState[THREADID_DATAIN] != THREADSTATE_EXIT) {
            if (pFWparam->ScanMethod == kMethodFlatbed && record.dwTotalOut[THREADID_APREAD] < record.dwTotalOut[output]) {
                // A flatbed page the caller left part way is not read on.
                if (!bCancel)
                    QmDbg(4, "Stop_Scan.Flatbed call DoCancel");
                bCancel = 1;
            } else if (bContinuousScan) {
                if (!bCancel)
                    QmDbg(4, "Stop_Scan.continue scan call DoCancel");
                bCancel = 1;
            }
            WaitSlice(&ThreadDataCond[THREADID_DATAIN], m0, 50);
        }
    }
    const bool duplex = pAPparam->ScanMethod == kMethodDuplex && !b3passDuplex;
    const bool transferBoth = duplex && TransferBoth(*pAPparam);
    QmDbg(4, "StopScan.bDuplex = %d, bRear = %d, bTransferBoth = %d", duplex, duplex && (dwAPPage % 2) == 1,
          transferBoth);

    // A page the caller cancelled before its end reached the caller.
    if (bCancelAsked && bPageOpen)
        MarkPageCancelled();
    uint32_t code;
    uint8_t reported;
    if (m_threadSyncMade[THREADID_DATAIN]) {
        MutexHold m0(&ThreadMutex[THREADID_DATAIN]);
        code = record.dwError;
        reported = record.bMultifeedReported;
    } else {
        code = record.dwError;
        reported = record.bMultifeedReported;
    }
    int32_t result = 1;
    if (code == QM_ERR_MULTI_FEED || code == QM_ERR_END_OF_PAGE_MULTI_FEED)
        result = reported == 1 ? 1 : 0;
    else if (code != 0 && code != QM_ERR_END_OF_PAGE)
        result = 0;
    // The page's code is why the stop fails: the caller is told it even
    // when the reader stored it while this call waited for the page, and
    // when the job's end below takes the page's record away.
    if (result == 0)
        gErrorCode.FailsFor(code);

    bPageDone = 0;
    bParamChanged = 0;
    // Reads of a page closed before its end reached the caller fail.
    bPageCut = bPageOpen;
    bPageOpen = 0;
    // The resize and halftone counters of a page are reset here once the
    // conversion stages run.

    const int32_t next = dwAPPage + (transferBoth ? 2 : 1);
    bool endAll;
    if (!bADFScan || bCancel)
        endAll = true;
    else if (result == 0 && code != QM_ERR_MULTI_FEED && code != QM_ERR_END_OF_PAGE)
        endAll = true;
    else if (pFWparam->ScanMethod == kMethodDuplex && (next % 2) == 1)
        endAll = false;
    else if (pFWparam->byTotalPages != 0 && pAPparam->byTotalPages <= next)
        endAll = true;
    else if (dwIOPage <= next && !bInDriverJobState)
        endAll = true;
    else
        endAll = false;
    QmDbg(4, "Stop_Scan.ret = %d, bEndAll=%d", result, endAll ? 1 : 0);

    if (endAll) {
        End_Scan_Job();
    } else if (duplex && (next % 2) == 1) {
        QmDbg(3, "Stop_Scan ---- duplex rear, return");
        return result;
    } else {
        // The next page starts at the start of every list and spool file,
        // once every stage is done with this one.
        for (uint16_t t : kWorkerStages) {
            if (!ThreadParam[t].bEnabled || !m_threadSyncMade[t])
                continue;
            MutexHold hold(&ThreadMutex[t]);
            WaitUntil(&ThreadDataCond[t], hold, [&] {
                return !record.bStatus[t] || ThreadState[t] == THREADSTATE_EXIT || bCancel;
            });
            BUFFERSTRUCT* list = ThreadParam[t].pOutBuf;
            ResetSide(list, false);
            if (duplex)
                ResetSide(list, true);
        }
        if (bUseDisk)
            EmptySpoolFiles();
    }
    QmDbg(3, "CScanner::Stop_Scan() = %d", result);
    return result;
}

// The reader is between pages, waiting for the next one to be asked for:
// it is not on a page, the last page was asked for without a failure, and
// the next page is not the rear side read with its front.
static bool ReaderWaitsForNextPage(CScanner& s)
{
    if (s.pImageHeader && s.m_threadSyncMade[THREADID_DATAIN]) {
        const int32_t index = s.dwAPPageIndex < 0 ? 0 : s.dwAPPageIndex.load();
        MutexHold m0(&s.ThreadMutex[THREADID_DATAIN]);
        if (s.pImageHeader[index].bStatus[THREADID_DATAIN])
            return false;
    }
    const bool skippedRear = s.pAPparam->ScanMethod == kMethodDuplex && !s.b3passDuplex && s.dwAPPage % 2 == 0;
    return !s.bStartScanFailed && !skippedRear;
}

int32_t CScanner::End_Scan_Job()
{
    QmDbg(1, "CScanner::End_Scan_Job, bInAPJobState = %d, bInDriverJobState = %d", bInAPJobState.load(),
          bInDriverJobState.load());
    if (!bInAPJobState)
        return 1;
    // A page still open for the caller ends here: its reads fail from now on.
    if (bPageOpen) {
        bPageCut = 1;
        bPageOpen = 0;
    }
    // Cancel first, so that a reader woken now leaves instead of scanning
    // another sheet; ClearResources wakes and joins every worker.
    if (bInDriverJobState || ThreadState[THREADID_DATAIN] == THREADSTATE_WAIT) {
        if (ReaderWaitsForNextPage(*this))
            QmDbg(1, "CScanner::End_Scan_Job.call StartScan to cancel");
        bCancel = 1;
    }
    {
        std::lock_guard<std::mutex> state(m_jobStateMutex);
        bInAPJobState = 0;
    }
    uint32_t code = 0;
    if (pImageHeader && m_threadSyncMade[THREADID_DATAIN]) {
        const int32_t index = dwAPPageIndex < 0 ? 0 : dwAPPageIndex.load();
        MutexHold m0(&ThreadMutex[THREADID_DATAIN]);
        code = pImageHeader[index].dwError;
    }
    const bool pagesRan = pImageHeader != nullptr;
    // The workers end here; only then are the parameters theirs no more.
    ClearResources(0);
    // The job may have shortened the firmware page for the overscan.
    pFWparam->LineNum = static_cast<uint16_t>(dwKeptFWLineNum);
    pFWparam->Length = static_cast<uint16_t>(dwKeptFWLength);
    // After a failed page the caller sets the parameters again; a page the
    // caller cancelled did not fail.
    const bool cancelledByCaller = code == kCancelledPage && bCancelAsked;
    if (pagesRan && IsPageFailure(code) && !cancelledByCaller)
        memset(pAPparam, 0, sizeof *pAPparam);
    QmDbg(3, "CScanner::End_Scan_Job out");
    return 1;
}
