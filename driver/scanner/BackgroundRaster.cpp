// The background raster: lines of the feeder's background plate in the
// geometry of the caller's scan, read from the device at the first page
// set-up (or made up uniform when the device has none), and the pad colours
// derived from it.
#include "ApplicationRead.h"
#include "DebugUtil_Linux.h"
#include "DriverGlobals.h"
#include "InquiryFields.h"
#include "IoObject.h"
#include "PageBuffers.h"
#include "PixelRoutines.h"
#include "ScannerObject.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

using namespace pipeline;

namespace {

constexpr uint16_t kBackgroundType = 0x9B;
constexpr uint16_t kBackgroundQualifier = 0x0A0D;
constexpr uint8_t kEx6Background = 0x04;   // AbilityEx6
constexpr uint8_t kTypeBackground = 0x02;  // ScannerType
constexpr uint8_t kEx5PlanarColour = 0x40;
constexpr uint8_t kMethodDuplex = 4;

bool IsColourMode(uint8_t mode)
{
    return mode == 3 || mode == 4 || (mode >= 7 && mode <= 10);
}

// Starts the dump `name` and writes `length` bytes into it.
void Dump(uint32_t level, const char* name, const uint8_t* data, uint32_t length)
{
    if (!pDebug || !pDebug->IsLevelOn(level))
        return;
    pDebug->InitSaveFile(level, name);
    pDebug->DebugSaveFileBin(level, name, data, length);
}

// The stored background lines against the caller's: pixels and bytes per
// line of each, the bytes of one caller pixel, and the lines per side.
struct BackgroundFit {
    uint32_t lines = 0;
    uint32_t callerPixels = 0, storedPixels = 0;
    uint32_t callerLine = 0, storedLine = 0;
    uint32_t pixelBytes = 0;
};

// Each line of `lineCount` lines of `fromLine` bytes into a line of `toLine`
// bytes: its start, and its last pixel repeated where the line is wider.
void WidenLines(const uint8_t* from, uint8_t* to, uint32_t lineCount, uint32_t fromLine, uint32_t toLine,
                uint32_t pixelBytes)
{
    for (uint32_t y = 0; y < lineCount; ++y) {
        const uint8_t* line = from + size_t(y) * fromLine;
        uint8_t* out = to + size_t(y) * toLine;
        memcpy(out, line, std::min(fromLine, toLine));
        if (fromLine < pixelBytes)
            continue;
        for (uint32_t at = fromLine; at + pixelBytes <= toLine; at += pixelBytes)
            memcpy(out + at, line + fromLine - pixelBytes, pixelBytes);
    }
}

// A U-shaped feeder's front lines carry the pixels the device added to reach
// its pixel bound at their left: the caller's part is the right end of the
// line, `kept` pixels wide (0: this side is cut like any other).
uint32_t UShapeKeptPixels(const CScanner& s, const BackgroundFit& fit, bool rearSide)
{
    const SCANPARAMETER& ap = *s.pAPparam;
    if (!UShapeFront(s, rearSide) || ap.ScanMode >= kPixelBoundModes ||
        s.PixelBoundInfo[ap.ScanMode].bAdjusted != 1)
        return 0;
    const int64_t kept = int64_t(fit.storedPixels) + ap.PixelNum - s.pFWparam->PixelNum;
    return kept > 0 && kept <= fit.storedPixels ? static_cast<uint32_t>(kept) : 0;
}

// One side of the raster: the work block's lines fitted to the caller's width.
void FitBackgroundSide(const CScanner& s, const BackgroundFit& fit, const uint8_t* work, uint8_t* out, bool rearSide)
{
    const uint32_t workSize = fit.lines * fit.storedLine;
    if (fit.callerPixels == fit.storedPixels) {
        WidenLines(work, out, fit.lines, fit.storedLine, fit.callerLine, fit.pixelBytes);
    } else if (s.bScaleImage && fit.pixelBytes <= 3) {
        for (uint32_t y = 0; y < fit.lines; ++y)
            pixel::ScaleX(out + size_t(y) * fit.callerLine, work + size_t(y) * fit.storedLine, 1, fit.pixelBytes,
                          fit.callerPixels, fit.storedPixels);
    } else if (fit.callerPixels < fit.storedPixels) {
        const uint32_t kept = UShapeKeptPixels(s, fit, rearSide);
        if (kept == 0) {
            pixel::DiscardRight(work, out, workSize, fit.storedLine, fit.callerLine);
            return;
        }
        const uint32_t keptLine = kept * fit.pixelBytes;
        std::vector<uint8_t> right(size_t(fit.lines) * keptLine);
        pixel::DiscardLeft(work, right.data(), workSize, fit.storedLine, keptLine);
        char name[64];
        snprintf(name, sizeof name, "BGroundDiscardLeft_%ldx%d.raw", long(kept), int(fit.lines));
        Dump(8, name, right.data(), static_cast<uint32_t>(right.size()));
        // A caller between the kept part and the stored width gets the kept
        // part widened, like any caller wider than the lines.
        if (fit.callerPixels <= kept)
            pixel::DiscardRight(right.data(), out, static_cast<uint32_t>(right.size()), keptLine, fit.callerLine);
        else
            WidenLines(right.data(), out, fit.lines, keptLine, fit.callerLine, fit.pixelBytes);
    } else {
        WidenLines(work, out, fit.lines, fit.storedLine, fit.callerLine, fit.pixelBytes);
    }
}

}  // namespace

bool CScanner::DeviceHasBackground() const
{
    return pAPparam->ScanMode > 1 && pFWparam->ScanMethod != 0 &&
           ((InquiryCopy[inq::kAbilityEx6] & kEx6Background) || (InquiryCopy[inq::kScannerType] & kTypeBackground));
}

void CScanner::FreeBackground()
{
    delete[] pBGBuffer;
    pBGBuffer = nullptr;
    dwBGSize = dwBGLines = 0;
}

void CScanner::CalculatePadValue(uint8_t* line, uint16_t pixels, bool rear)
{
    const uint32_t k = pixels / 8u;
    if (!line || pixels <= 2 * k)
        return;  // no pixel to average: the pad colours stay
    const uint32_t count = pixels - 2 * k;
    uint8_t* pad = byPadValue + (rear ? 3 : 0);
    if (IsColourMode(pFWparam->ScanMode)) {
        uint64_t sums[3] = {};
        for (uint32_t x = k; x < pixels - k; ++x)
            for (int c = 0; c < 3; ++c)
                sums[c] += line[3 * x + c];
        for (int c = 0; c < 3; ++c)
            pad[c] = static_cast<uint8_t>(sums[c] / count);
    } else {
        uint64_t sum = 0;
        for (uint32_t x = k; x < pixels - k; ++x)
            sum += line[x];
        pad[0] = pad[1] = pad[2] = static_cast<uint8_t>(sum / count);
    }
    QmDbg(2, rear ? "PadValue, rear(%d, %d, %d)" : "PadValue, front(%d, %d, %d)", pad[0], pad[1], pad[2]);
}

uint32_t CScanner::BackgroundPixels() const
{
    const SCANPARAMETER& fw = *pFWparam;
    uint32_t pixels = fw.PixelNum;
    if (HasQuirk(QUIRK_READ_BACKGROUND_MAX_SIZE)) {
        const uint32_t width = uint32_t(InquiryCopy[inq::kADFMaxWidth]) << 8 | InquiryCopy[inq::kADFMaxWidth + 1];
        pixels = width * fw.Xres / 300;
    }
    if (wPixelBound)
        pixels = pixels / wPixelBound * wPixelBound;
    return pixels;
}

int32_t CScanner::GetBackgroundImage()
{
    QmDbg(6, " =>CQmScanner::GetBackgroundImage");
    const SCANPARAMETER& fw = *pFWparam;
    const bool duplex = fw.ScanMethod == kMethodDuplex;
    const uint32_t pixels = BackgroundPixels();
    const uint32_t lineBytes = uint32_t(fw.BitsPerPixel) * pixels / 8;
    const uint32_t sideBytes = uint32_t(fw.BGline) * lineBytes;
    FreeBackground();
    const uint32_t size = duplex ? 2 * sideBytes : sideBytes;
    pBGBuffer = new (std::nothrow) uint8_t[size ? size : 1];
    if (!pBGBuffer) {
        gErrorCode = QM_ERR_NO_MEMORY;
        return 0;
    }
    QmDbg(6, "GetBackgroundImage.Pix = %d, Line=%d, dwTotal = %d", static_cast<int>(pixels), fw.BGline,
          static_cast<int>(size));
    bool read = size != 0;
    if (read && HasQuirk(QUIRK_READ_BACKGROUND_LINE_PER_LINE)) {
        for (uint32_t at = 0; at < size && read; at += lineBytes)
            read = pIoObject->SetReadCmd(kBackgroundType, pBGBuffer + at, lineBytes, 0, kBackgroundQualifier, 0, 0,
                                         lineBytes) != 0;
    } else if (read) {
        read = pIoObject->SetReadCmd(kBackgroundType, pBGBuffer, sideBytes, 0, kBackgroundQualifier, 0, 0, lineBytes) &&
               (!duplex || pIoObject->SetReadCmd(kBackgroundType, pBGBuffer + sideBytes, sideBytes, 0,
                                                 kBackgroundQualifier, 0, 0, lineBytes));
    }
    if (read) {
        char name[64];
        snprintf(name, sizeof name, "RawBGround_%ldx%d.raw", long(pixels), duplex ? 2 * fw.BGline : int(fw.BGline));
        Dump(8, name, pBGBuffer, size);
        if ((InquiryCopy[inq::kAbilityEx5] & kEx5PlanarColour) && fw.ScanMode > 2)
            pixel::PackBYTE(pBGBuffer, pBGBuffer, size, pixels);
        if (HasQuirk(QUIRK_DRIVER_DO_GAMMA)) {
            ApplyAPGammaToImage(pBGBuffer, sideBytes, 0);
            if (duplex)
                ApplyAPGammaToImage(pBGBuffer + sideBytes, sideBytes, 1);
        }
        dwBGSize = size;
        dwBGLines = fw.BGline;
        CalculatePadValue(pBGBuffer, static_cast<uint16_t>(pixels), false);
        if (duplex)
            CalculatePadValue(pBGBuffer + sideBytes, static_cast<uint16_t>(pixels), true);
    } else {
        FreeBackground();
    }
    QmDbg(6, " <=CQmScanner::GetBackgroundImage=%d", read ? 1 : 0);
    return read ? 1 : 0;
}

int32_t CScanner::GetBackgroundImageByScan()
{
    QmDbg(6, " =>CQmScanner::GetBackgroundImageByScan");
    QmDbg(1, "********  GetBackgroundImageByScan not yet implemented, return FALSE **********");
    gErrorCode = QM_ERR_NOT_SUPPORTED;
    QmDbg(6, " <=CQmScanner::GetBackgroundImageByScan=%d", 0);
    return 0;
}

int32_t CScanner::Get_Background_Raster(uint8_t* buffer, uint32_t length)
{
    QmDbg(5, "CScanner::Get_Background_Raster, dwLength = %d, pBuffer=0x%p", static_cast<int>(length),
          static_cast<void*>(buffer));
    if (length == 0 || !buffer)
        return 1;
    const SCANPARAMETER& ap = *pAPparam;
    const bool duplex = ap.ScanMethod == kMethodDuplex;
    const uint8_t blank = HasQuirk(QUIRK_BLACK_BACKGROUND) ? 0 : 255;
    if (!DeviceHasBackground()) {
        QmDbg(5, "driver's background, return TRUE");
        const uint8_t value = wStripColor != 0 ? 0 : 255;
        memset(buffer, HasQuirk(QUIRK_BLACK_BACKGROUND) ? 0 : value, length);
        QmDbg(5, "Lineart GetBackgroundRaster, padVal=%d", value);
        return 1;
    }
    if (!bInDriverJobState && dwAPPage < 0) {
        if (!bInAPJobState && !Start_Scan_Job())
            return 0;
        if (!hThread[THREADID_DATAIN] && !CreateThreadAndEvent()) {
            gErrorCode = QM_ERR_SYSTEM;
            return 0;
        }
    }
    if (m_bgCondMade) {
        // The reader says when the background is there, or that none will
        // come (it ended, or failed, before its first page set-up).
        QmDbg(4, "CScanner::Get_Background_Raster. Wait BGCond");
        MutexHold bg(&BGMutex);
        WaitUntil(&BGCond, bg, [&] { return bBGReady != 0 || bCancel; }, 0);
        QmDbg(4, "CScanner::Get_Background_Raster. Wait BGCond return");
    }
    const uint32_t channels = ap.ScanMode > 2 ? 3 : 1;
    const uint32_t sampleBytes = ap.BitsPerPixel / channels / 8;
    const uint32_t lines = ap.BGline;
    const uint32_t fwSampleBytes = pFWparam->BitsPerPixel / channels / 8;
    // A caller's format without whole bytes per sample, or no lines, gets the
    // uniform raster too: there is nothing to fit the stored lines into.
    if (dwBGSize == 0 || dwBGLines == 0 || lines == 0 || sampleBytes == 0 || fwSampleBytes == 0) {
        memset(buffer, blank, length);
        return 1;
    }
    const uint32_t sides = duplex ? 2 : 1;
    BackgroundFit fit;
    fit.lines = lines;
    fit.callerPixels = length / sides / (lines * channels * sampleBytes);
    fit.storedPixels = dwBGSize / sides / (channels * dwBGLines * fwSampleBytes);
    fit.callerLine = ap.BitsPerPixel * fit.callerPixels / 8;
    fit.storedLine = pFWparam->BitsPerPixel * fit.storedPixels / 8;
    fit.pixelBytes = channels * sampleBytes;
    // What the caller's buffer holds beyond whole lines is the blank colour.
    memset(buffer, blank, length);
    // The stored lines of each side, repeated when the caller wants more.
    std::vector<uint8_t> work(size_t(sides) * lines * fit.storedLine);
    for (uint32_t side = 0; side < sides; ++side) {
        const uint8_t* stored = pBGBuffer + side * (dwBGSize / sides);
        for (uint32_t y = 0; y < lines; ++y)
            memcpy(work.data() + (size_t(side) * lines + y) * fit.storedLine,
                   stored + size_t(y % dwBGLines) * fit.storedLine, fit.storedLine);
    }
    for (uint32_t side = 0; side < sides; ++side)
        FitBackgroundSide(*this, fit, work.data() + size_t(side) * lines * fit.storedLine,
                          buffer + side * (length / sides), side == 1);
    if (pFWparam->ScanMode == 4) {
        for (uint32_t side = 0; side < sides; ++side) {
            uint8_t* out = buffer + side * (length / sides);
            std::vector<uint8_t> copy(out, out + size_t(lines) * fit.callerLine);
            pixel::UnpackBYTE(copy.data(), out, static_cast<uint32_t>(copy.size()), fit.callerLine);
        }
    }
    char name[64];
    snprintf(name, sizeof name, "BackgroundAP_%ldx%d.raw", long(fit.callerPixels), int(sides * lines));
    Dump(9, name, buffer, length);
    QmDbg(5, "CScanner::Get_Background_Raster out");
    return 1;
}
