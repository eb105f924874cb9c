/*
 * Carries a job's pages through files when its page buffers do not fit in memory. InitThread calls
 * CreateSpoolFiles before any worker starts; SpoolProc is the writer when no conversion stage is,
 * and the caller's read gets the bytes back through SpoolBytesAt and GetImageFromDisk.
 * `spoolCache` records which side and range each transfer buffer holds, so it is cleared whenever
 * files or buffers change.
 */
#include "DiskSpool.h"

#include "ApplicationRead.h"
#include "ConversionStages.h"
#include "DebugUtil_Linux.h"
#include "DriverGlobals.h"
#include "PageBuffers.h"
#include "Platform.h"
#include "ScannerObject.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

using namespace pipeline;

namespace {

constexpr uint32_t kTransferTarget = 0x40000;
constexpr uint16_t kExtValid = 0x8000;
constexpr uint16_t kExtBothSides = 0x0800;

}  // namespace

namespace pipeline {

const uint8_t* SpoolBytesAt(CScanner& s, int buffer, bool rear, uint32_t offset, uint32_t want, uint32_t end,
                            bool backward, uint32_t* run)
{
    *run = 0;
    uint8_t* data = buffer == 0 ? s.pSpoolBufFront : s.pSpoolBufRear;
    CScanner::SpoolCache& cache = s.spoolCache[buffer];
    if (!data || offset >= end)
        return nullptr;
    // The side is compared as well as the range, because both files have the same offsets.
    const bool cached = cache.rear == (rear ? 1 : 0) && offset >= cache.offset && offset < cache.offset + cache.length;
    if (!cached) {
        const uint32_t size = s.dwSpoolTransferSize;
        uint32_t start = offset;
        // Reading backward, the window ends at the last wanted byte, so the lower offsets read
        // next are already in it: with size 100, offset 250 and want 20 it starts at 170, and a
        // later read at 230 needs no refill.
        if (backward)
            start = offset + std::min(want, size) > size ? offset + std::min(want, size) - size : 0;
        const uint32_t length = std::min(size, end - start);
        if (backward)
            QmDbg(4, "dwReadOffset = %u", start);
        if (length == 0 || !s.GetImageFromDisk(data, start, length, rear)) {
            // A failed read may have overwritten part of the buffer, so its old range must not
            // match again.
            cache = CScanner::SpoolCache();
            return nullptr;
        }
        cache.rear = rear ? 1 : 0;
        cache.offset = start;
        cache.length = length;
    }
    s.dwSpoolBufPos = offset - cache.offset;
    // The run stops at the buffer's end, so it can be shorter than `want`; the rest takes another
    // call.
    s.dwSpoolBufLeft = cache.length - s.dwSpoolBufPos;
    *run = std::min(want, s.dwSpoolBufLeft);
    return data + s.dwSpoolBufPos;
}

}  // namespace pipeline

namespace {

// The spool's own writer: the reader's bytes, as they came, to the spool
// file of their side, while the reader goes on with the next READ.
class SpoolWriting : public Conversion {
public:
    uint32_t Unit() const override { return 1; }
    bool PassesOn() const override { return true; }
    bool Convert(const uint8_t*, uint32_t, bool, std::vector<uint8_t>&) override { return false; }
};

}  // namespace

int32_t CScanner::SpoolProc()
{
    SpoolWriting writing;
    RunStage(*this, THREADID_SPOOL, "SpoolProc", writing);
    return 1;
}

// Takes no spool mutex: no worker runs yet. After a failure Start_Scan calls ReleaseJobResources,
// which removes whatever was made.
int32_t CScanner::CreateSpoolFiles(bool rear)
{
    CPlatform* platform = CPlatform::GetPlatform();
    if (SpoolFolder[0] == '\0') {
        // A folder of our own for the driver's lifetime: nobody else can
        // place a file or a link where the pages go.
        char parent[256] = {};
        platform->GetTempFilePath(parent, sizeof parent, "");
        std::string pattern = std::string(parent) + "spool-XXXXXX";
        if (parent[0] != '\0' && pattern.size() < sizeof SpoolFolder && mkdtemp(&pattern[0]))
            memcpy(SpoolFolder, pattern.c_str(), pattern.size() + 1);
    }
    bool made = SpoolFolder[0] != '\0';
    for (int side = 0; side < (rear ? 2 : 1) && made; ++side) {
        char* path = side ? SpoolFileRear : SpoolFileFront;
        const int length = snprintf(path, 256, "%s/%s", SpoolFolder, side ? kSpoolRear : kSpoolFront);
        made = length > 0 && length < 256 && platform->CreateNewFile(path);
        // An empty path marks a side without a spool file; reading, emptying and deleting skip it.
        if (!made)
            path[0] = '\0';
    }
    if (!made) {
        QmDbg(1, "********** InitThread. create Raw file error ******");
        gErrorCode = QM_ERR_SYSTEM;
        return 0;
    }
    const SCANPARAMETER& ap = *pAPparam;
    // At 2550 pixels of 24 bits a line is 7650 bytes and a transfer 34 lines, 260100 bytes. The
    // minimum of 1 prevents a division by zero.
    const uint32_t lineBytes = std::max<uint32_t>((uint32_t(ap.PixelNum) * ap.BitsPerPixel) >> 3, 1);
    // Whole lines of about 256 KiB, at least one line.
    dwSpoolTransferSize = std::max<uint32_t>(kTransferTarget / lineBytes, 1) * lineBytes;
    delete[] pSpoolBufFront;
    delete[] pSpoolBufRear;
    pSpoolBufRear = nullptr;
    pSpoolBufFront = new (std::nothrow) uint8_t[dwSpoolTransferSize];
    if (rear && (ap.ExtScanParam & (kExtValid | kExtBothSides)) == (kExtValid | kExtBothSides))
        pSpoolBufRear = new (std::nothrow) uint8_t[dwSpoolTransferSize];
    for (SpoolCache& cache : spoolCache)
        cache = SpoolCache();
    if (!pSpoolBufFront) {
        gErrorCode = QM_ERR_NO_MEMORY;
        return 0;
    }
    return 1;
}

void CScanner::EmptySpoolFiles()
{
    CPlatform* platform = CPlatform::GetPlatform();
    for (int side = 0; side < 2; ++side) {
        char* path = side ? SpoolFileRear : SpoolFileFront;
        if (path[0] == '\0')
            continue;
        MutexHold hold(side ? &SpoolMutexRear : &SpoolMutexFront);
        platform->RefreshTheFile(path);
    }
    // The next page starts again at offset 0, so a range kept from this page would match and give
    // out old bytes.
    for (SpoolCache& cache : spoolCache)
        cache = SpoolCache();
    dwSpoolBufPos = dwSpoolBufLeft = 0;
}

bool CScanner::GetImageFromDisk(uint8_t* buffer, uint32_t offset, uint32_t size, bool rear)
{
    char* path = rear ? SpoolFileRear : SpoolFileFront;
    if (path[0] == '\0')
        return false;
    MutexHold hold(rear ? &SpoolMutexRear : &SpoolMutexFront);
    return CPlatform::GetPlatform()->ReadFromFile(path, offset, size, buffer);
}

// Pages count from 0, so an odd one is a sheet's rear. Start_Scan waits for a three-pass rear to
// arrive, since reading it backward needs its last line first.
int32_t CScanner::APReadFromDisk(IO_STATUS2* st)
{
    // The rear of a three-pass sheet is a page of its own in the front file,
    // read last line first.
    const bool lastLineFirst = pFWparam->ScanMethod == 4 && dwAPPage % 2 == 1 && b3passDuplex;
    return ReadOpenPage(*this, st, ReadFrom{true, lastLineFirst});
}
