#include "ConversionStages.h"

#include "DebugUtil_Linux.h"
#include "DriverGlobals.h"
#include "InquiryFields.h"
#include "PageBuffers.h"
#include "PixelRoutines.h"
#include "ScanParameterFields.h"
#include "ScannerObject.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

namespace pipeline {

namespace {

const StageRow kStages[kStageCount] = {
    {THREADID_DATAIN, "THREADID_DATAIN", "            ", &CScanner::MultiThreadProc},
    {THREADID_YCC, "THREADID_YCC", "          ", &CScanner::YCCProc},
    {THREADID_PACK, "THREADID_PACK", "        ", &CScanner::PackProc},
    {THREADID_RESIZE, "THREADID_RESIZE", "      ", &CScanner::ResizeProc},
    {THREADID_RGB_2_YCC, "THREADID_RGB_2_YCC", "    ", &CScanner::RGB2YCCProc},
    {THREADID_APREAD, "THREADID_APREAD", "", nullptr},
    {THREADID_SPOOL, "THREADID_SPOOL", "  ", &CScanner::SpoolProc},
};

constexpr uint8_t kPlanarColour = 0x40;  // AbilityEx5: colour lines come as three planes

}  // namespace

const StageRow& Stage(uint16_t id)
{
    return kStages[id < kStageCount ? id : uint16_t(THREADID_APREAD)];
}

bool StageNeeded(const CScanner& s, uint16_t id)
{
    const bool planar = s.InquiryCopy[inq::kAbilityEx5] & kPlanarColour;
    const uint8_t fwMode = s.pFWparam->ScanMode;
    switch (id) {
    case THREADID_DATAIN:
        return true;
    case THREADID_YCC:
        return s.bYCC && !s.bYCCOutput;
    case THREADID_PACK:
        return planar && !s.bYCC && (fwMode == 3 || fwMode == 4);
    case THREADID_RESIZE:
        return s.bScaleImage != 0;
    case THREADID_RGB_2_YCC:
        return !s.bYCC && s.bYCCOutput;
    case THREADID_SPOOL:
        // The spool of a job that converts nothing gets a writer of its own.
        for (uint16_t t = THREADID_YCC; t <= THREADID_RGB_2_YCC; ++t)
            if (StageNeeded(s, t))
                return false;
        return s.bUseDisk != 0;
    default:
        return false;
    }
}

namespace {
std::atomic<uint32_t> reservationToFail{0};
std::atomic<uint32_t> reservationsMade{0};
}  // namespace

void FailConversionReservationForTesting(uint32_t n)
{
    reservationsMade = 0;
    reservationToFail = n;
}

}  // namespace pipeline

using namespace pipeline;

// ---- The conversion stages' common frame ----

namespace {

constexpr uint16_t kExtMultiFeedGoOn = 0x0400;
constexpr uint8_t kMethodDuplexScan = 4;
// The most source bytes a stage converts at once.
constexpr uint32_t kStepBytes = 1 << 20;

// The frame of RunStage.
class StageRun {
public:
    StageRun(CScanner& s, uint16_t id, const char* name, Conversion& work)
        : s(s),
          id(id),
          src(s.ThreadParam[id].wSrcID),
          name(name),
          indent(Stage(id).indent),
          work(work),
          duplex(s.pFWparam->ScanMethod == kMethodDuplexScan && !s.b3passDuplex),
          goOnAfterMultiFeed((s.pAPparam->ExtScanParam & kExtMultiFeedGoOn) != 0)
    {
    }

    void Run();

private:
    struct Side {
        bool done = false;
        uint32_t error = 0;
    };
    IMAGEHEADER& Record(bool rear) { return s.pImageHeader[(index + (rear ? 1 : 0)) % kPageRecordCount]; }
    bool Leaving() const { return s.bCancel || s.ThreadState[id] == THREADSTATE_EXIT; }
    // One page; false when the stage ends with it.
    bool Page();
    // Converts what side `rear` has; false when the stage must end.
    bool Step(bool rear, uint32_t taken, uint32_t avail, bool finished);
    // The page failed here (`code`): the rest of its source is only taken,
    // so that the stages before never wait for room that will not come.
    void FailPage(bool rear, uint32_t code);
    void ClearBusy();
    void SetState(int32_t state);
    // The stage's trace lines, in the words of each stage.
    void LogPageChange() const;
    void LogWaitForStart() const;
    void LogRound(bool rear, uint32_t avail, uint32_t taken);
    void LogPageEnd(bool end, uint32_t error, bool rearFailed) const;
    void LogTransfer(bool rear, const uint8_t* src, uint32_t n);
    void LogHanded(bool rear, uint32_t taken);

    CScanner& s;
    const uint16_t id, src;
    const char* name;
    const char* indent;
    Conversion& work;
    const bool duplex, goOnAfterMultiFeed;
    int32_t index = 0;
    int32_t page = 0;
    bool failed = false;
    Side sides[2];
    std::vector<uint8_t> gathered, out;
};

void StageRun::Run()
{
    QmDbg(3, "%s CScanner::%s in", indent, name);
    while (Page()) {
        {
            MutexHold state(&s.ThreadStateMutex[id]);
            LogWaitForStart();
            WaitUntil(
                &s.ThreadStateCondVar[id], state,
                [&] { return s.ThreadState[id] != THREADSTATE_WAIT || s.bCancel; }, 0);
        }
        if (Leaving())
            break;
        const int32_t step = duplex ? 2 : 1;
        page += step;
        index += step;
        if (index > kPageRecordCount - 1)
            index = 0;
        LogPageChange();
    }
    SetState(THREADSTATE_EXIT);
    QmDbg(6, "%s %s.MySignalCond ThreadStateCondVar [%s] = THREADSTATE_EXIT", indent, name, Stage(id).name);
    ClearBusy();
    QmDbg(3, "%s CScanner::%s out", indent, name);
}

bool StageRun::Page()
{
    work.NewPage();
    failed = false;
    sides[0] = Side();
    sides[1] = Side();
    sides[1].done = !duplex;
    while (!(sides[0].done && sides[1].done)) {
        if (Leaving())
            return false;
        bool rear = false;
        uint32_t taken = 0, avail = 0;
        bool finished = false;
        {
            MutexHold hold(&s.ThreadMutex[src]);
            auto ready = [&](bool r) {
                if (sides[r].done)
                    return false;
                const IMAGEHEADER& record = Record(r);
                const uint32_t unread = record.dwEffective[src] - std::min(record.dwEffective[src], record.dwTotalOut[src]);
                const bool ended = !record.bStatus[src] || s.ThreadState[src] == THREADSTATE_EXIT;
                return ended || unread >= work.Unit() || (unread > 0 && work.SideFull(r));
            };
            WaitUntil(&s.ThreadDataCond[src], hold, [&] { return ready(false) || ready(true) || Leaving(); });
            if (Leaving())
                return false;
            rear = !ready(false);
            const IMAGEHEADER& record = Record(rear);
            taken = record.dwTotalOut[src];
            avail = record.dwEffective[src] - std::min(record.dwEffective[src], taken);
            finished = !record.bStatus[src] || s.ThreadState[src] == THREADSTATE_EXIT;
            LogRound(rear, avail, taken);
            if (finished && avail == 0) {
                sides[rear].done = true;
                sides[rear].error = record.dwError;
                continue;
            }
        }
        if (!Step(rear, taken, avail, finished))
            return false;
    }
    // The page is whole: decide whether another follows, then let the
    // caller see the end (a WAIT set after that could miss its wake-up).
    const uint32_t error = sides[0].error ? sides[0].error : sides[1].error;
    const bool end = Leaving() || IsPageFailure(error) || (error == QM_ERR_MULTI_FEED && !goOnAfterMultiFeed) ||
                     s.ThreadState[src] == THREADSTATE_EXIT;
    LogPageEnd(end, error, !sides[0].error && IsPageFailure(sides[1].error));
    if (end)
        return false;
    SetState(THREADSTATE_WAIT);
    ClearBusy();
    return true;
}

bool StageRun::Step(bool rear, uint32_t taken, uint32_t avail, bool finished)
{
    // Whole units while more comes; the rest once the source's page ended.
    // At most a step's worth at once, so that the work's buffers stay small
    // and its output goes on while the source is still arriving.
    const uint32_t unit = work.Unit();
    const uint32_t step = std::max(kStepBytes / unit, 1u) * unit;
    uint32_t n = finished ? avail : avail / unit * unit;
    if (n > step)
        n = step;
    // A step ends at a multi-feed, so that its output is wholly before it or
    // wholly after it whatever the source had ready.
    uint32_t before;
    {
        MutexHold hold(&s.ThreadMutex[src]);
        before = Record(rear).dwB4Multifeed[src];
    }
    if (taken < before && taken + n > before && (before - taken) / unit > 0)
        n = (before - taken) / unit * unit;
    if (n == 0)
        return true;
    const BUFFERSTRUCT& input = *s.ThreadParam[id].pInBuf;
    uint32_t run = 0;
    const uint8_t* at = PageBytesAt(input, rear, taken, n, &run);
    if (!at)
        return false;
    if (run < n) {
        // The bytes wrap in the source's list: gather them.
        gathered.resize(n);
        uint32_t got = 0;
        while (got < n && at) {
            memcpy(gathered.data() + got, at, run);
            got += run;
            at = got < n ? PageBytesAt(input, rear, taken + got, n - got, &run) : nullptr;
        }
        if (got < n)
            return false;
        at = gathered.data();
    }
    LogTransfer(rear, at, n);
    const uint8_t* handed = nullptr;
    uint32_t size = 0;
    if (failed || work.SideFull(rear)) {
        // nothing more is wanted of this side: the rest is only taken
    } else if (work.PassesOn()) {
        handed = at;
        size = n;
    } else if (work.Convert(at, n, rear, out)) {
        handed = out.data();
        size = static_cast<uint32_t>(out.size());
    } else {
        FailPage(rear, QM_ERR_NO_MEMORY);
    }
    if (failed)
        size = 0;  // nothing of a failed page is handed on
    bool beforeMultiFeed;
    {
        MutexHold hold(&s.ThreadMutex[src]);
        const IMAGEHEADER& record = Record(rear);
        beforeMultiFeed = record.dwTotalOut[src] + n <= record.dwB4Multifeed[src];
    }
    // Counted piece by piece: the consumer may have to take some before the
    // rest has room.
    auto count = [&](uint32_t k) {
        IMAGEHEADER& record = Record(rear);
        record.dwEffective[id] += k;
        if (beforeMultiFeed)
            record.dwB4Multifeed[id] += k;
    };
    if (size > 0 && !HandOn(s, id, handed, size, rear, count)) {
        if (s.bCancel)
            return false;
        FailPage(rear, QM_ERR_SYSTEM);  // a spool file that cannot grow
    }
    uint32_t totalOut;
    {
        MutexHold hold(&s.ThreadMutex[src]);
        PAGESTRUCT* page = ReadPage(*s.ThreadParam[id].pInBuf, rear);
        s.IncrementReadPointer(page->pCurRead, n, id, rear);
        Record(rear).dwTotalOut[src] += n;
        totalOut = Record(rear).dwTotalOut[src];
        WakeAll(&s.ThreadDataCond[src]);
    }
    LogHanded(rear, totalOut);
    return true;
}

void StageRun::FailPage(bool rear, uint32_t code)
{
    QmDbg(1, "%s %s. page %d failed, dwError = %d", indent, name, page, static_cast<int>(code));
    failed = true;
    gErrorCode = code;
    MutexHold hold(&s.ThreadMutex[THREADID_DATAIN]);
    SetPageError(Record(rear), code);
    if (duplex)
        SetPageError(Record(!rear), code);
}

void StageRun::LogPageChange() const
{
    if (id == THREADID_RESIZE)
        QmDbg(3, "%s ResizeProc.dwCurPage = %d, dwCurPageIndex=%d", indent, page, index);
    else
        QmDbg(3, "%s %s. dwCurPage = %d, dwCurPageIndex = %d", indent, name, page, index);
}

void StageRun::LogWaitForStart() const
{
    if (id == THREADID_PACK)
        QmDbg(4, "%s PackProc.SetEvent hThreadEvent [THREAID_PACK], Wait hLoopEvent [THREADID_PACK]", indent);
    else
        QmDbg(4, "%s %s.Wait ThreadStateCondVar [%s]", indent, name, Stage(id).name);
}

// Under the source's mutex: what the round found.
void StageRun::LogRound(bool rear, uint32_t avail, uint32_t taken)
{
    if (id == THREADID_RESIZE)
        QmDbg(4, "%s ResizeProc.dwError=%d, dwCurDesLine=%d, source->dwTotalOut=%d", indent,
              static_cast<int>(Record(rear).dwError), static_cast<int>(work.LinesMade(rear)), static_cast<int>(taken));
    else if (id == THREADID_PACK)
        QmDbg(4, "%s PackProc.dwAvail2 = %d", indent, static_cast<int>(avail));
}

void StageRun::LogPageEnd(bool end, uint32_t error, bool rearFailed) const
{
    if (!end)
        QmDbg(4, s.ThreadState[src] == THREADSTATE_WAIT ? "%s %s. while if 2" : "%s %s. while if 3", indent, name);
    else if (error == QM_ERR_MULTI_FEED && !goOnAfterMultiFeed)
        QmDbg(4, "%s %s. Multifeed end ", indent, name);
    else if (rearFailed && id == THREADID_PACK)
        QmDbg(4, "%s PackProc Rear bEnd = TRUE", indent);
    else
        QmDbg(4, "%s %s. while if 1", indent, name);
}

void StageRun::LogTransfer(bool rear, const uint8_t* from, uint32_t n)
{
    if (!pDebug || !pDebug->IsLevelOn(4))
        return;
    // A spooled stage writes to a file: no page to name.
    BUFFERSTRUCT* output = s.ThreadParam[id].pOutBuf;
    if (!output)
        return;
    const PAGESTRUCT* to;
    const PAGESTRUCT* reading;
    {
        MutexHold own(&s.ThreadMutex[id]);
        to = WritePage(*output, rear);
    }
    {
        MutexHold hold(&s.ThreadMutex[src]);
        reading = ReadPage(*s.ThreadParam[id].pInBuf, rear);
    }
    const uint32_t des = QmPtr32(to->pCurWrite);
    if (id == THREADID_PACK && rear) {
        QmDbg(4, "%s PackProc.RearCurReadPage->pOffset=0x%p, RearCurWritePage->pOffset=0x%p", indent,
              static_cast<const void*>(reading->pOffset), static_cast<const void*>(to->pOffset));
        QmDbg(4, "%s PackProc.rear src = 0x%08X, des = 0x%08X", indent, QmPtr32(from), des);
    } else if (id == THREADID_RESIZE && rear) {
        QmDbg(4, "%s ResizeProc.rear Read from = 0x%08X, write to=0x%08X", indent, QmPtr32(from), des);
    } else if (id == THREADID_PACK) {
        QmDbg(4, "%s PackProc.dwTransfer = %d, src = 0x%08X, des = 0x%08X", indent, static_cast<int>(n), QmPtr32(from),
              des);
    }
}

// The stage's output after a transfer.
void StageRun::LogHanded(bool rear, uint32_t taken)
{
    if (id != THREADID_RESIZE || !pDebug || !pDebug->IsLevelOn(4))
        return;
    MutexHold own(&s.ThreadMutex[id]);
    const IMAGEHEADER& record = Record(rear);
    BUFFERSTRUCT* list = s.ThreadParam[id].pOutBuf;
    const int left = list ? static_cast<int>(WritePage(*list, rear)->dwByteLeft) : 0;
    QmDbg(4,
          rear ? "%s ResizeProc. rear psOut->dwByteLeft = %d, dwEffective=%d, dwB4Multifeed=%d, source->dwTotalOut = %d"
               : "%s ResizeProc. psOut->dwByteLeft = %d, dwEffective=%d, dwB4Multifeed=%d, source->dwTotalOut = %d",
          indent, left, static_cast<int>(record.dwEffective[id]), static_cast<int>(record.dwB4Multifeed[id]),
          static_cast<int>(taken));
}

void StageRun::ClearBusy()
{
    MutexHold own(&s.ThreadMutex[id]);
    Record(false).bStatus[id] = 0;
    if (duplex)
        Record(true).bStatus[id] = 0;
    WakeAll(&s.ThreadDataCond[id]);
}

void StageRun::SetState(int32_t state)
{
    MutexHold hold(&s.ThreadStateMutex[id]);
    if (state == THREADSTATE_EXIT || s.ThreadState[id] == THREADSTATE_AVAIL)
        s.ThreadState[id] = state;
    pthread_cond_broadcast(&s.ThreadStateCondVar[id]);
}

// A reservation that a test made fail.
bool ReservationRefused()
{
    const uint32_t fail = reservationToFail;
    return fail != 0 && ++reservationsMade == fail;
}

// At least `size` bytes in `buffer`; false when memory is short.
bool Reserve(std::vector<uint8_t>& buffer, uint64_t size)
{
    if (ReservationRefused())
        return false;
    try {
        if (buffer.size() < size)
            buffer.resize(size);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// Exactly `size` bytes in `buffer`; false when memory is short.
bool SizeTo(std::vector<uint8_t>& buffer, uint64_t size)
{
    if (ReservationRefused())
        return false;
    try {
        buffer.resize(size);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// Planar colour lines to interleaved pixels.
class Packing : public Conversion {
public:
    explicit Packing(uint32_t pixels) : pixels(pixels) {}
    uint32_t Unit() const override { return std::max<uint32_t>(3 * pixels, 1); }
    bool Convert(const uint8_t* src, uint32_t n, bool, std::vector<uint8_t>& out) override
    {
        return SizeTo(out, n) && pixel::PackBYTE(src, out.data(), n, pixels);
    }

private:
    const uint32_t pixels;
};

// The firmware image to the caller's resolution and pixel count, then the
// conversions the driver does instead of the device: colour drop-out to
// gray, gray to lineart, halftone or error diffusion.
class Resizing : public Conversion {
public:
    explicit Resizing(CScanner& s) : s(s), v(s.scaleVar)
    {
        const SCANPARAMETER& ap = *s.pAPparam;
        const SCANPARAMETER& fw = *s.pFWparam;
        srcLine = std::max<uint32_t>(v.dwSrcBytesPerLine, 1);
        desLine = v.dwDesBytesPerLine;
        const uint8_t filter = ap.ColorFilter;
        channel = filter >= 1 && filter <= 3 ? uint8_t(filter - 1) : uint8_t(1);
        // A halftone pattern the device lists, else error diffusion.
        const uint8_t count = std::min<uint8_t>(s.InquiryCopy[inq::kHalftoneNum], inq::kHalftoneIndexSize);
        const uint8_t number = fw.HTPatternNo;
        if (number >= 1 && number <= count)
            pattern = s.InquiryCopy[inq::kHalftoneIndex + number - 1] & 0x0F;
        const uint32_t carry = s.dwResizeBufSize;
        for (auto& side : sides)
            side.carry.assign(carry, 0);
        errors.assign(2 * size_t(v.dwDesPix) + 1, 0);
    }

    uint32_t Unit() const override { return srcLine; }

    bool SideFull(bool rear) const override
    {
        // A continuous page is as long as the paper.
        return !s.bContinuousScan && sides[rear].desLines >= v.dwDesLine;
    }

    uint32_t LinesMade(bool rear) const override { return sides[rear].desLines; }

    void NewPage() override
    {
        for (auto& side : sides) {
            side.linesTaken = side.desLines = 0;
            std::fill(side.carry.begin(), side.carry.end(), 0);
            side.halftoneLines = 0;
        }
        edLines = 0;
    }

    bool Convert(const uint8_t* src, uint32_t n, bool rear, std::vector<uint8_t>& out) override
    {
        SideState& side = sides[rear];
        const uint8_t* data = src;
        n = n / srcLine * srcLine;  // a part line at the page's end is left out
        uint32_t m = n;
        if (s.bScaleWidth) {
            const uint32_t channels = std::max<uint32_t>(v.dwChannels, 1);
            const uint32_t resizedLine = v.dwDesPix * channels;
            const uint64_t target = (uint64_t(side.linesTaken) + n / srcLine) * 1024 / std::max<uint32_t>(v.lYRate, 1);
            const uint64_t lines = std::max<uint64_t>(target > side.desLines ? target - side.desLines : 0, 1);
            if (!Reserve(resized, lines * resizedLine))
                return false;
            const pixel::ResizeSide state{side.carry.data(), static_cast<uint32_t>(side.carry.size()), side.linesTaken,
                                          side.desLines};
            m = pixel::BilinearResize(v, state, data, n, resized.data(), static_cast<uint32_t>(resized.size()));
            Carry(side, data, n);
            data = resized.data();
        }
        if (s.bDriverColorDrop) {
            if (!Reserve(gray, m / 3 + 1))
                return false;
            pixel::Color2Gray(data, gray.data(), m, channel);
            m /= 3;
            data = gray.data();
        }
        if (s.bDriverLineart || s.bDriverHalftone) {
            if (data == src) {
                if (!Reserve(gray, m))
                    return false;
                memcpy(gray.data(), src, m);
                data = gray.data();
            }
            if (s.HasQuirk(QUIRK_DRIVER_DO_GAMMA))
                s.ApplyAPGammaToImage(const_cast<uint8_t*>(data), m, rear ? 1 : 0);
            const uint32_t w = v.dwDesPix;
            const uint32_t lines = w ? m / w : 0;
            out.assign(size_t(lines) * ((w + 7) / 8), 0);
            if (s.bDriverLineart) {
                for (uint32_t y = 0; y < lines; ++y)
                    pixel::Gray2BW(data + size_t(y) * w, out.data() + size_t(y) * desLine, w);
                out.resize(size_t(lines) * desLine);
            } else if (pattern >= 1 && pattern <= pixel::kHalftonePatterns) {
                pixel::Gray2HT(data, out.data(), lines * w, w, pattern, side.halftoneLines);
            } else {
                pixel::Gray2ED(data, out.data(), lines * w, w, errors.data(), edLines);
            }
        } else {
            out.assign(data, data + m);
        }
        side.linesTaken += n / srcLine;
        if (desLine)
            side.desLines += static_cast<uint32_t>(out.size() / desLine);
        // Lines beyond the caller's count are not handed on.
        if (desLine && !s.bContinuousScan && side.desLines > v.dwDesLine) {
            out.resize(out.size() - size_t(side.desLines - v.dwDesLine) * desLine);
            side.desLines = v.dwDesLine;
        }
        return true;
    }

private:
    struct SideState {
        std::vector<uint8_t> carry;  // the last source lines before the next call
        uint32_t linesTaken = 0;
        uint32_t desLines = 0;
        int32_t halftoneLines = 0;
    };

    // Keeps the last carry-size bytes of the side's source stream.
    static void Carry(SideState& side, const uint8_t* data, uint32_t n)
    {
        std::vector<uint8_t>& carry = side.carry;
        const size_t size = carry.size();
        if (size == 0)
            return;
        if (n >= size) {
            memcpy(carry.data(), data + n - size, size);
        } else {
            memmove(carry.data(), carry.data() + n, size - n);
            memcpy(carry.data() + size - n, data, n);
        }
    }

    CScanner& s;
    const SCALEVAR v;
    uint32_t srcLine = 1, desLine = 0;
    uint8_t channel = 1;
    int pattern = 0;
    SideState sides[2];
    std::vector<int16_t> errors;
    int32_t edLines = 0;  // error diffusion keeps one state for both sides
    std::vector<uint8_t> resized, gray;
};

// RGB pixels of one colour.
void FillWithColour(uint8_t* data, size_t size, const uint8_t* rgb)
{
    for (size_t at = 0; at + 3 <= size; at += 3)
        memcpy(data + at, rgb, 3);
}

// YCbCr 4:2:0 as the device sends it to RGB lines: a row of groups (two
// lines) becomes two lines.
class YccToRgb : public Conversion {
public:
    explicit YccToRgb(CScanner& s)
        : s(s),
          pixels(s.pFWparam->PixelNum),
          rowBytes(6 * (pixels / 2)),
          lineBytes(3 * pixels),
          weights{s.YCCMatrixFixed[0], s.YCCMatrixFixed[1], s.YCCMatrixFixed[2]}
    {
        // The device scans pairs of lines. The line added to make the
        // caller's odd count even is not handed on (a resize that follows
        // counts the caller's lines itself).
        const uint32_t caller = scanfields::Lines32(*s.pAPparam);
        if (!s.bScaleImage && !s.bContinuousScan && scanfields::Lines32(*s.pFWparam) == caller + 1)
            lineLimit = caller;
    }

    uint32_t Unit() const override { return std::max<uint32_t>(rowBytes, 1); }
    bool SideFull(bool rear) const override { return lineLimit != 0 && lines[rear] >= lineLimit; }
    void NewPage() override { lines[0] = lines[1] = 0; }

    bool Convert(const uint8_t* src, uint32_t n, bool rear, std::vector<uint8_t>& out) override
    {
        const uint32_t rows = rowBytes ? n / rowBytes : 0;
        const uint32_t tail = rowBytes ? n % rowBytes : 0;
        const uint32_t made = rows + (tail ? 1 : 0);
        if (!SizeTo(out, uint64_t(made) * 2 * lineBytes))
            return false;
        const uint8_t* pad = s.byPadValue + (rear ? 3 : 0);
        if (pixels % 2)
            FillWithColour(out.data(), out.size(), pad);  // the pixel a group row leaves out
        pixel::YCC420_2_RGB24(src, out.data(), rows * rowBytes, pixels, weights);
        if (tail) {
            // A page that ended inside a row of groups: the rest of the row
            // is the paper's colour.
            if (!SizeTo(row, rowBytes))
                return false;
            uint8_t group[6];
            pixel::YccGroupOf(pad, group, weights);
            for (uint32_t at = 0; at + 6 <= rowBytes; at += 6)
                memcpy(row.data() + at, group, 6);
            memcpy(row.data(), src + uint64_t(rows) * rowBytes, tail);
            pixel::YCC420_2_RGB24(row.data(), out.data() + uint64_t(rows) * 2 * lineBytes, rowBytes, pixels, weights);
        }
        lines[rear] += 2 * made;
        if (lineLimit != 0 && lines[rear] > lineLimit) {
            out.resize(out.size() - size_t(lines[rear] - lineLimit) * lineBytes);
            lines[rear] = lineLimit;
        }
        return true;
    }

private:
    CScanner& s;
    const uint32_t pixels, rowBytes, lineBytes;
    const pixel::YccWeights weights;
    uint32_t lineLimit = 0;  // 0: every line
    uint32_t lines[2] = {};
    std::vector<uint8_t> row;
};

// RGB lines to YCbCr 4:2:0 for the caller: two lines become a row of groups.
class RgbToYcc : public Conversion {
public:
    explicit RgbToYcc(CScanner& s)
        : s(s),
          pixels(s.pFWparam->PixelNum),
          lineBytes(3 * pixels),
          rowBytes(6 * (pixels / 2)),
          weights{s.YCCMatrixFixed[0], s.YCCMatrixFixed[1], s.YCCMatrixFixed[2]}
    {
    }

    uint32_t Unit() const override { return std::max<uint32_t>(2 * lineBytes, 1); }

    bool Convert(const uint8_t* src, uint32_t n, bool rear, std::vector<uint8_t>& out) override
    {
        const uint32_t pairBytes = 2 * lineBytes;
        const uint32_t pairs = pairBytes ? n / pairBytes : 0;
        const uint32_t tail = pairBytes ? n % pairBytes : 0;
        if (!SizeTo(out, uint64_t(pairs + (tail ? 1 : 0)) * rowBytes))
            return false;
        pixel::RGB24_2_YCC420(src, out.data(), pairs * pairBytes, pixels, weights);
        if (tail) {
            // A page that ended inside a pair of lines: what the upper line
            // lacks is the paper's colour, and the lower line repeats it.
            if (!SizeTo(pair, pairBytes))
                return false;
            FillWithColour(pair.data(), lineBytes, s.byPadValue + (rear ? 3 : 0));
            memcpy(pair.data(), src + uint64_t(pairs) * pairBytes, tail);
            for (uint32_t at = std::max(tail, lineBytes); at < pairBytes; ++at)
                pair[at] = pair[at - lineBytes];
            pixel::RGB24_2_YCC420(pair.data(), out.data() + uint64_t(pairs) * rowBytes, pairBytes, pixels, weights);
        }
        return true;
    }

private:
    CScanner& s;
    const uint32_t pixels, lineBytes, rowBytes;
    const pixel::YccWeights weights;
    std::vector<uint8_t> pair;
};

}  // namespace

void pipeline::RunStage(CScanner& s, uint16_t id, const char* name, Conversion& work)
{
    StageRun(s, id, name, work).Run();
}

int32_t CScanner::YCCProc()
{
    YccToRgb conversion(*this);
    RunStage(*this, THREADID_YCC, "YCCProc", conversion);
    return 1;
}

int32_t CScanner::PackProc()
{
    Packing packing(pFWparam->PixelNum);
    RunStage(*this, THREADID_PACK, "PackProc", packing);
    return 1;
}

int32_t CScanner::ResizeProc()
{
    Resizing resizing(*this);
    RunStage(*this, THREADID_RESIZE, "ResizeProc", resizing);
    return 1;
}

int32_t CScanner::RGB2YCCProc()
{
    RgbToYcc conversion(*this);
    RunStage(*this, THREADID_RGB_2_YCC, "RGB2YCCProc", conversion);
    return 1;
}

// ---- Per-page set-up that joins later ----

int32_t CScanner::CalibrateForPage()
{
    QmDbg(3, "DoDriverJob.DoCalibration");
    return Do_Calibration(0, 0, 0);
}

int32_t CScanner::ReadBackgroundForPage()
{
    return GetBackgroundImage();
}
