// The background raster: lines of the feeder's background plate in the
// geometry of the caller's scan, read from the device at the first page
// set-up (or made up uniform when the device has none), and the pad colours
// derived from it.
#include "DebugUtil_Linux.h"
#include "DriverGlobals.h"
#include "InquiryFields.h"
#include "IoObject.h"
#include "PageBuffers.h"
#include "PixelRoutines.h"
#include "ScannerObject.h"

#include <algorithm>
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
    const uint32_t callerPixels = length / sides / (lines * channels * sampleBytes);
    const uint32_t storedPixels = dwBGSize / sides / (channels * dwBGLines * fwSampleBytes);
    const uint32_t callerLine = ap.BitsPerPixel * callerPixels / 8;
    const uint32_t storedLine = pFWparam->BitsPerPixel * storedPixels / 8;
    const uint32_t pixelBytes = channels * sampleBytes;
    // What the caller's buffer holds beyond whole lines is the blank colour.
    memset(buffer, blank, length);
    for (uint32_t side = 0; side < sides; ++side) {
        const uint8_t* stored = pBGBuffer + side * (dwBGSize / sides);
        uint8_t* out = buffer + side * (length / sides);
        for (uint32_t y = 0; y < lines; ++y) {
            // The stored lines repeat when the caller wants more.
            const uint8_t* from = stored + size_t(y % dwBGLines) * storedLine;
            uint8_t* to = out + size_t(y) * callerLine;
            if (bScaleImage && callerPixels != storedPixels && pixelBytes <= 3) {
                pixel::ScaleX(to, from, 1, pixelBytes, callerPixels, storedPixels);
            } else if (callerLine <= storedLine) {
                memcpy(to, from, callerLine);
            } else {
                // A wider caller: the line, then its last pixel repeated.
                memcpy(to, from, storedLine);
                for (uint32_t at = storedLine; at + pixelBytes <= callerLine; at += pixelBytes)
                    memcpy(to + at, from + storedLine - pixelBytes, pixelBytes);
            }
        }
    }
    if (pFWparam->ScanMode == 4) {
        for (uint32_t side = 0; side < sides; ++side) {
            uint8_t* out = buffer + side * (length / sides);
            std::vector<uint8_t> copy(out, out + size_t(lines) * callerLine);
            pixel::UnpackBYTE(copy.data(), out, static_cast<uint32_t>(copy.size()), callerLine);
        }
    }
    QmDbg(5, "CScanner::Get_Background_Raster out");
    return 1;
}
