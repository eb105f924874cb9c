// The image-enhancement library "ImgRefine.dylib": binding by name, the
// 241-byte parameter block, and the wrappers around the seven image calls.
// Each wrapper clears the block, fills the page fields (initIRData) and its
// own fields, calls the library and brings the page description up to date.
// The block is little-endian with fields at odd offsets: every multi-byte
// field is written with memcpy.
#include "imageprocessing.h"
#include "logmarks.h"
#include "pageside.h"

#include "appglobals.h"
#include "libraryfile.h"

#include <QDir>

#include <algorithm>
#include <cstring>
#include <limits>

namespace {
using logmarks::kIn;
using logmarks::kOut;
using logmarks::kBlank;

// Pixel-type code of the block for a bit depth.
uint8_t typeCode(uint32_t bits)
{
    // Every depth other than 1 and 8 gets the colour code, in step with initIRData(), which gives
    // such a page three channels.
    return bits == 1 ? kIRTypeLineArt : (bits == 8 ? kIRTypeGray : kIRTypeColor);
}

// The position comes from the struct while the bytes are written to paramBlock, so the two agree
// only as long as IRParamBlock is laid out without padding, exactly as the block is.
#define IR_OFFSET(field) offsetof(IRParamBlock, field)

// Pads the address to at least eight hex digits. The pointer is printed and not followed, so a
// buffer that has already been given up can still be named in the log.
QString hexAddress(const void* pointer)
{
    return QString::asprintf("0x%08lX", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(pointer)));
}

} // namespace

// The number of bytes written is the size of T, not of the field. Callers therefore name T
// explicitly: a wider type would run over the next field, and a narrower one would leave part of
// the old value.
template <typename T>
void CImageProcessing::putField(std::size_t offset, T value)
{
    static_assert(std::is_integral<T>::value, "block fields are integers");
    std::memcpy(paramBlock + offset, &value, sizeof value);
}

// The result fields are zeroed along with the inputs, so a result width or line count read after a
// call cannot be left over from an earlier page.
void CImageProcessing::clearParamBlock()
{
    std::memset(paramBlock, 0, sizeof paramBlock);
}

// --- Binding ---

bool CImageProcessing::initialize(QString resourcesFolderPath)
{
    const QString path = QDir(resourcesFolderPath).absoluteFilePath(QStringLiteral("ImgRefine.dylib"));
    // A library from an earlier call is shut down before it is unloaded, because TerminateLib
    // points into its code and is no longer callable once that code is gone.
    if (imageLibrary.isLoaded()) {
        terminateLib();
        imageLibrary.unload();
    }
    // Cleared before the new load, so that a start that fails below leaves terminateLib() with
    // nothing to call.
    InitializeLib = nullptr;
    TerminateLib = nullptr;
    imageLibrary.setFileName(path);
    // A file cut short would kill the program inside the loader.
    if (!isWholeLibraryFile(path) || !imageLibrary.load())
        return false;
    // Held in a local until the library has accepted the start. The member InitializeLib is set
    // further down, after a return value that is not negative.
    auto initialise = reinterpret_cast<IRInitializeFunction>(imageLibrary.resolve("InitializeLib"));
    if (initialise == nullptr)
        return false;

    logLine(kIn, QStringLiteral("InitializeImgRefineLib"));
    // The library takes no key; its text argument is not used.
    if (initialise("") < 0)
        return false;
    logLine(kOut, QStringLiteral("InitializeImgRefineLib"));
    InitializeLib = initialise;

    // A name the library does not export resolves to null and does not fail the binding. Each
    // wrapper that calls an entry tests its own pointer first, so one absent function costs that
    // operation and not the whole library.
    const auto bind = [this](const char* name) { return imageLibrary.resolve(name); };
    TerminateLib = reinterpret_cast<IRTerminateFunction>(bind("TerminateLib"));
    GrayQuality = reinterpret_cast<IRImageFunction>(bind("GrayQuality"));
    DeskewCrop = reinterpret_cast<IRImageFunction>(bind("DeskewCrop"));
    AdvColorDrop = reinterpret_cast<IRImageFunction>(bind("AdvColorDrop"));
    EdgeCleanup = reinterpret_cast<IRImageFunction>(bind("EdgeCleanup"));
    AutoColorDetection = bind("AutoColorDetection");
    BlankPageDetection = reinterpret_cast<IRImageFunction>(bind("BlankPageDetection"));
    AutoOrientation = bind("AutoOrientation");
    PunchHoleRemoval = bind("PunchHoleRemoval");
    DoDespeckle = reinterpret_cast<IRImageFunction>(bind("DoDespeckle"));
    BackgroundProcess = bind("BackgroundProcess");
    SwitchBackground = bind("SwitchBackground");
    Merge2Side = bind("Merge2Side");
    DoFilter = bind("DoFilter");
    lThreshold = reinterpret_cast<IRImageFunction>(bind("lThreshold"));
    MultiStream = bind("MultiStream");
    GetMultipleImage = bind("GetMultipleImage");
    DeskewCropCont = bind("DeskewCropCont");
    GetDeskewCropContImage = bind("GetDeskewCropContImage");
    JpegEncoder = bind("JpegEncoder");
    JpegDecoder = bind("JpegDecoder");

    // These starting values last until the next initIRData(), which clears the block again. A
    // wrapper that depends on one has to write it itself, as doDynamicThresold() does with its
    // threshold of 128.
    clearParamBlock();
    putField<uint8_t>(IR_OFFSET(binFilterThreshold), 20);
    putField<uint8_t>(IR_OFFSET(binThreshold), 128);
    putField<uint8_t>(IR_OFFSET(grayFilterThreshold), 20);
    putField<uint8_t>(IR_OFFSET(grayLevel), 247);
    putField<uint8_t>(IR_OFFSET(blankThreshold), 50);

    // Only the low four bits are compared: 0x12 and 0x02 both mean a black background, 0x20 does
    // not. initIRData() turns the flag into the backing value.
    blackBackground = (ScannerAbilityEx.bBackgroundColor & 0x0F) == 2;
    return true;
}

void CImageProcessing::terminateLib()
{
    if (TerminateLib == nullptr)
        return;
    logLine(kIn, QStringLiteral("TerminateImgRefineLib"));
    TerminateLib();
    logLine(kOut, QStringLiteral("TerminateImgRefineLib"));
}

// Copies the description of the current page from imageInfo into a cleared block. It has to run
// before a wrapper writes its own fields, since the clearing would wipe them, and after imageInfo
// has been set to the page in question.
void CImageProcessing::initIRData()
{
    clearParamBlock();
    const uint32_t bits = imageInfo.bits;
    putField<uint8_t>(IR_OFFSET(scanMethod), static_cast<uint8_t>(scanMethod));
    putField<uint8_t>(IR_OFFSET(pixelType), typeCode(bits));
    putField<uint8_t>(IR_OFFSET(bitsPerPixel), static_cast<uint8_t>(bits));
    putField<uint8_t>(IR_OFFSET(channels), bits == 1 || bits == 8 ? 1 : 3);
    putField<uint32_t>(IR_OFFSET(width), imageInfo.width);
    putField<uint32_t>(IR_OFFSET(lines), imageInfo.height);
    // The block holds resolutions in 16 bits, so the values in imageInfo must not exceed 65535.
    putField<uint16_t>(IR_OFFSET(xResolution), static_cast<uint16_t>(imageInfo.xResolution));
    putField<uint16_t>(IR_OFFSET(yResolution), static_cast<uint16_t>(imageInfo.yResolution));
    putField<uint32_t>(IR_OFFSET(bytesPerLine), imageInfo.lineBytes);
    // The flatbed, scan method 0, gets 0 whatever the background. With any other scan method the
    // value follows the scanner: 0 for a black background, 255 otherwise.
    const uint8_t backing = scanMethod == 0 ? 0 : (blackBackground ? 0 : 255);
    putField<uint8_t>(IR_OFFSET(backingValue), backing);
}

// Passes the page and the block to one library function. The return value is the success code,
// with 0 for success, while status is a separate answer that is zeroed first so that an untouched
// one reads 0. What result points to differs: pageData itself, a null pointer in doDeskewCrop(),
// or nothing at all for blank detection.
int CImageProcessing::callLibrary(IRImageFunction function, unsigned char** result, int* status)
{
    *status = 0;
    return function(pageData, result, paramBlock, 0, status);
}

// --- Wrappers ---

bool CImageProcessing::doDynamicThresold(bool front)
{
    // Returning before imageInfo is touched lets convertToBlackAndWhite() fall back to a fixed
    // threshold on a page that is still described as gray.
    if (lThreshold == nullptr)
        return false;
    const QString label = QStringLiteral("DynamicThresold");
    logLine(kIn, label);
    initIRData();
    putField<uint16_t>(IR_OFFSET(operationMode), kIRModeOneBit);
    putField<uint8_t>(IR_OFFSET(binDynamic), 1);
    // Rounds down to whole bytes, unlike the row length in putDropOutFields(): a width of 1653
    // gives 206 here and 207 there.
    putField<uint16_t>(IR_OFFSET(binBytesPerLine), static_cast<uint16_t>((imageInfo.width & 0xFFFF) >> 3));
    putField<uint8_t>(IR_OFFSET(binSensitivity), side(front, jobSetting.FDTSensitivity, jobSetting.RDTSensitivity));
    putField<uint8_t>(IR_OFFSET(binChannel), 0);
    putField<uint8_t>(IR_OFFSET(binThreshold), 128);
    int status = 0;
    bool ok = callLibrary(lThreshold, &pageData, &status) == 0;
    if (ok) {
        uint32_t width = 0;
        std::memcpy(&width, paramBlock + IR_OFFSET(resultWidth), sizeof width);
        // The result rows are width / 8 bytes: a width the library reports
        // beyond the page, or below one byte, is not taken.
        ok = width >= 8 && width <= imageInfo.width;
        if (ok) {
            // The page is cut to whole bytes per row. A reported width of 1653 gives 206 bytes per
            // line and a new width of 1648, so the last five pixels are dropped. On failure none
            // of these fields changes.
            imageInfo.type = kImageTypeLineart;
            imageInfo.bits = 1;
            imageInfo.lineBytes = width / 8;
            imageInfo.width = imageInfo.lineBytes * 8;
        }
    }
    logLine(kOut, label, status, ok ? 1 : 0);
    return ok;
}

bool CImageProcessing::doDespeckle()
{
    if (DoDespeckle == nullptr)
        return false;
    const QString label = QStringLiteral("DoDespeckle");
    logLine(kIn, label);
    initIRData();
    putField<uint8_t>(IR_OFFSET(despeckleEnable), 1);
    putField<uint8_t>(IR_OFFSET(noiseRadius), jobSetting.NoiseRadius);
    const uint16_t noiseNumber = jobSetting.NoiseNumber;   // a packed field: read by value
    // The block has one byte for this number. Capping turns a setting of 300 into 255, where a
    // bare cast would have made it 44.
    putField<uint8_t>(IR_OFFSET(noiseNumber), static_cast<uint8_t>(std::min<uint16_t>(noiseNumber, 255)));
    int status = 0;
    const bool ok = callLibrary(DoDespeckle, &pageData, &status) == 0;
    logLine(kOut, label, status, ok ? 1 : 0);
    return ok;
}

// The verdict arrives in status, not in the return value, which tells whether the call itself
// succeeded. When the library function is not bound, *blank is left as it was, so the caller has
// to set it beforehand.
bool CImageProcessing::doBlankPageDetection(int* blank)
{
    if (BlankPageDetection == nullptr)
        return false;
    const QString label = QStringLiteral("doBlankPageDetection");
    logLine(kIn, label);
    initIRData();
    putField<uint8_t>(IR_OFFSET(blankThreshold), jobSetting.BlankPageThreshold);
    int status = 0;
    // No result pointer is passed, because the answer is a status and the page is not replaced.
    const bool ok = callLibrary(BlankPageDetection, nullptr, &status) == 0;
    if (blank != nullptr)
        *blank = status == kIRStatusBlankPage ? 1 : 0;
    logLine(kOut, label, status, ok ? 1 : 0);
    return ok;
}

// Collects the settings of the current stream and side, then takes one of two routes. The advanced
// one calls the library; the plain one copies a single channel in place. Without the advanced
// setting, channels 0 and 4 change nothing and still return true, which is why dropOutColour()
// looks at the page type afterwards and not at this result.
bool CImageProcessing::doColorDropOut(bool front)
{
    const UISETTING& s = jobSetting;
    const bool grayStream = currentImageType == 1;
    COLORDROPPARAM p = {};
    uint8_t threshold = 128;
    if (grayStream) {
        p.channel = side(front, s.FGColorDropOut, s.RGColorDropOut);
        p.advanced = side(front, s.FGAdvanceProcess, s.RGAdvanceProcess);
        const uint8_t filters[] = {side(front, s.FGFilterThresholdR, s.RGFilterThresholdR),
                                   side(front, s.FGFilterThresholdG, s.RGFilterThresholdG),
                                   side(front, s.FGFilterThresholdB, s.RGFilterThresholdB)};
        // The filter list starts at channel 1, so channel 2 reads filters[1], the green value.
        // Channels outside 1 to 3 have no entry and take 20.
        p.filterThreshold = p.channel >= 1 && p.channel <= 3 ? filters[p.channel - 1] : 20;
        p.tolerance = side(front, s.FGTolerance, s.RGTolerance);
        p.customR = side(front, s.FGCustomR, s.RGCustomR);
        p.customG = side(front, s.FGCustomG, s.RGCustomG);
        p.customB = side(front, s.FGCustomB, s.RGCustomB);
        const uint8_t levels[] = {side(front, s.FGBackgroundLevel, s.RGBackgroundLevel),
                                  side(front, s.FGBackgroundLevelR, s.RGBackgroundLevelR),
                                  side(front, s.FGBackgroundLevelG, s.RGBackgroundLevelG),
                                  side(front, s.FGBackgroundLevelB, s.RGBackgroundLevelB),
                                  side(front, s.FGCustomBackgroundLevel, s.RGCustomBackgroundLevel)};
        // Unlike the filters, the levels are indexed by the channel itself: 0 is the general
        // level, 1 to 3 are R, G and B, and 4 is the custom colour. A larger number must not reach
        // the array and takes 247.
        p.backgroundLevel = p.channel <= 4 ? levels[p.channel] : 247;
        p.grayResult = 1;
    } else {
        p.channel = side(front, s.FBColorDropOut, s.RBColorDropOut);
        p.advanced = side(front, s.FBAdvanceProcess, s.RBAdvanceProcess);
        const uint8_t filters[] = {side(front, s.FBFilterThresholdR, s.RBFilterThresholdR),
                                   side(front, s.FBFilterThresholdG, s.RBFilterThresholdG),
                                   side(front, s.FBFilterThresholdB, s.RBFilterThresholdB)};
        p.filterThreshold = p.channel >= 1 && p.channel <= 3 ? filters[p.channel - 1] : 20;
        p.tolerance = side(front, s.FBTolerance, s.RBTolerance);
        p.customR = side(front, s.FBCustomR, s.RBCustomR);
        p.customG = side(front, s.FBCustomG, s.RBCustomG);
        p.customB = side(front, s.FBCustomB, s.RBCustomB);
        p.backgroundLevel = 247;
        threshold = side(front, s.FBThreshold, s.RBThreshold);
        // Binary method 1 asks for a finished one-bit page. The other methods need a gray result,
        // because convertToBlackAndWhite() still has to threshold or halftone it.
        p.grayResult = side(front, s.FBinaryProcess, s.RBinaryProcess) == 1 ? 0 : 1;
    }

    // Only the advanced route needs the library, so the plain channel copy still works when
    // AdvColorDrop is not bound.
    if (p.advanced && AdvColorDrop == nullptr)
        return false;
    const QString label = QStringLiteral("doColorDropOut");
    logLine(kIn, label);
    initIRData();
    putDropOutFields(p, threshold, 0);

    int status = 0;
    int result = 1;
    if (p.advanced) {
        result = callLibrary(AdvColorDrop, &pageData, &status) == 0 ? 1 : 0;
        if (result && p.grayResult) {
            imageInfo.type = kImageTypeGray;
            imageInfo.bits = 8;
            imageInfo.lineBytes = imageInfo.width;
        } else if (result) {
            // One-bit rows are rounded up to whole bytes, the same length that putDropOutFields()
            // announced to the library: 1653 pixels take 207 bytes.
            imageInfo.type = kImageTypeLineart;
            imageInfo.bits = 1;
            imageInfo.lineBytes = (imageInfo.width + 7) / 8;
        }
    } else if (p.channel >= 1 && p.channel <= 3 && pageIsValid(kImageTypeColor)) {
        // One byte of each R, G, B triple, row by row into packed gray rows.
        const uint32_t width = imageInfo.width;
        // The copy can run in place because writing never gets ahead of reading. With 100 pixels
        // and a stride of 300, row 2 is read from byte 600 and written from byte 200. The old
        // stride is saved here since lineBytes is replaced after the loop.
        const size_t stride = imageInfo.lineBytes;
        for (uint32_t y = 0; y < imageInfo.height; ++y) {
            const uint8_t* src = pageData + y * stride + (p.channel - 1);
            uint8_t* dst = pageData + size_t{y} * width;
            for (uint32_t x = 0; x < width; ++x)
                dst[x] = src[3 * size_t{x}];
        }
        imageInfo.type = kImageTypeGray;
        imageInfo.bits = 8;
        imageInfo.lineBytes = width;
    }
    logLine(kOut, label, status, result);
    return result != 0;
}

// Fills either the gray or the one-bit group of fields, never both, as p.grayResult says. It must
// follow initIRData(), and imageInfo must still describe the same page, because the one-bit row
// length is computed from its width.
void CImageProcessing::putDropOutFields(const COLORDROPPARAM& p, uint8_t threshold, uint8_t customGrayQuality)
{
    if (p.grayResult) {
        putField<uint16_t>(IR_OFFSET(operationMode), kIRModeGray);
        // With the custom colour, channel 4, the caller chooses this value: doColorDropOut()
        // passes 0 and getColorDropData() passes 2. The other channels get 2 from both.
        putField<uint8_t>(IR_OFFSET(grayQuality), p.channel == 4 ? customGrayQuality : 2);
        putField<uint8_t>(IR_OFFSET(grayDropOut), 1);
        putField<uint8_t>(IR_OFFSET(grayFilterThreshold), p.filterThreshold);
        putField<uint8_t>(IR_OFFSET(grayLevel), p.backgroundLevel);
        putField<uint8_t>(IR_OFFSET(grayChannel), p.channel);
        putField<uint8_t>(IR_OFFSET(grayFillValue), 255);
        if (p.channel == 4) {
            putField<uint8_t>(IR_OFFSET(grayCustomR), p.customR);
            putField<uint8_t>(IR_OFFSET(grayCustomG), p.customG);
            putField<uint8_t>(IR_OFFSET(grayCustomB), p.customB);
            putField<uint8_t>(IR_OFFSET(grayTolerance), p.tolerance);
        }
        return;
    }
    putField<uint16_t>(IR_OFFSET(operationMode), kIRModeOneBit);
    putField<uint8_t>(IR_OFFSET(binDynamic), 0);
    putField<uint16_t>(IR_OFFSET(binBytesPerLine), static_cast<uint16_t>((imageInfo.width + 7) / 8));
    putField<uint8_t>(IR_OFFSET(binDropOut), 1);
    putField<uint8_t>(IR_OFFSET(binFilterThreshold), p.filterThreshold);
    putField<uint8_t>(IR_OFFSET(binThreshold), threshold);
    putField<uint8_t>(IR_OFFSET(binChannel), p.channel);
    putField<uint8_t>(IR_OFFSET(binFillValue), 255);
    if (p.channel == 4) {
        putField<uint8_t>(IR_OFFSET(binCustomR), p.customR);
        putField<uint8_t>(IR_OFFSET(binCustomG), p.customG);
        putField<uint8_t>(IR_OFFSET(binCustomB), p.customB);
        putField<uint8_t>(IR_OFFSET(binTolerance), p.tolerance);
    }
}

// The library delivers the straightened page in a separate buffer, which is copied into the page
// and then released here on every path. imageInfo changes only after the copy has succeeded, so a
// failure leaves the page and its description as they were.
bool CImageProcessing::doDeskewCrop(bool front)
{
    if (DeskewCrop == nullptr)
        return false;
    logLine(kIn, QStringLiteral("doDeskewCrop"));
    initIRData();
    if (scanMethod != 0) {
        const uint32_t xres = imageInfo.xResolution;
        // The maximum width and the left position are held in units of 1/300 inch and scaled to
        // the scan: 2550 at 200 dpi becomes 2550 * 200 / 300 = 1700 pixels.
        putField<uint16_t>(IR_OFFSET(feederMaxWidth), static_cast<uint16_t>(ScannerAbilityEx.ADFMaxWidth * xres / 300));
        putField<uint16_t>(IR_OFFSET(scanAreaLeft), static_cast<uint16_t>(jobSetting.XPos * xres / 300));
        putField<uint16_t>(IR_OFFSET(pageNumber), static_cast<uint16_t>(pageIndex));
        // Replaces the scan method written by initIRData() with the side: 1 for a front page and 3
        // for a back page. In a job with scan method 2 this is what tells the two apart.
        putField<uint8_t>(IR_OFFSET(scanMethod), front ? 1 : 3);
        logLine(kBlank, QStringLiteral("ADF Mode"));
    } else {
        logLine(kBlank, QStringLiteral("Flatbed Mode"));
    }
    const uint8_t backing = jobSetting.Background == 1 ? 0 : 255;
    // The type code written by initIRData() serves as the mode as well. It is a single byte, so it
    // can be read straight from the block.
    putField<uint16_t>(IR_OFFSET(operationMode), paramBlock[IR_OFFSET(pixelType)]);
    putField<uint8_t>(IR_OFFSET(grayFillValue), backing);
    putField<uint8_t>(IR_OFFSET(fillRed), backing);
    putField<uint8_t>(IR_OFFSET(fillGreen), backing);
    putField<uint8_t>(IR_OFFSET(fillBlue), backing);
    putField<uint8_t>(IR_OFFSET(deskewEnable), 1);
    putField<uint8_t>(IR_OFFSET(cropEnable), 1);
    putField<uint32_t>(IR_OFFSET(lines), imageInfo.height);

    logLine(kIn, QStringLiteral("CropDeskew"));
    // Starts at null and is not aimed at pageData, so the page pointer stays valid whatever the
    // library does with this one.
    unsigned char* result = nullptr;
    int status = 0;
    const int code = callLibrary(DeskewCrop, &result, &status);
    logLine(kOut, QStringLiteral("CropDeskew"), status, code);
    // A failing call may still have set a buffer, so it is released here too; delete[] on null
    // does nothing.
    if (code != 0 || result == nullptr) {
        delete[] result;
        return false;
    }

    uint32_t width = 0;
    uint32_t lines = 0;
    std::memcpy(&width, paramBlock + IR_OFFSET(resultWidth), sizeof width);
    std::memcpy(&lines, paramBlock + IR_OFFSET(resultLines), sizeof lines);
    const uint32_t bits = imageInfo.bits;
    // Computed in 64 bits so that the size check below sees the true value. At 24 bits, 1000
    // pixels take 3000 bytes; at 1 bit, 1001 pixels take 126.
    const uint64_t lineBytes = bits >= 8 ? uint64_t{width} * (bits / 8) : (uint64_t{width} + 7) / 8;
    const uint64_t size = lineBytes * lines;
    // A straightened crop of the page fits in a square over its diagonal:
    // a larger size from the library is not believed.
    const uint64_t reach = uint64_t{imageInfo.width} + imageInfo.height;
    // These checks must precede the copy, which trusts the size, and replacePageBuffer(), which
    // narrows it to 32 bits. For a page of 1700 by 2200, neither side of the result may exceed
    // 3900.
    if (width == 0 || lines == 0 || width > reach || lines > reach
        || size > std::numeric_limits<uint32_t>::max()) {
        delete[] result;
        return false;
    }
    if (!replacePageBuffer(result, size)) {
        delete[] result;
        return false;
    }
    delete[] result;
    imageInfo.width = width;
    imageInfo.height = lines;
    imageInfo.lineBytes = static_cast<uint32_t>(lineBytes);
    logLine(kOut, QStringLiteral("doDeskewCrop"));
    return true;
}

// Copies the result into the current buffer if it fits, otherwise into a larger one from
// pageBufferSwap, and failing that into ownPageBuffer. The size must fit in 32 bits. The caller
// keeps ownership of result, and when false is returned pageData and pageBufferSize are unchanged.
bool CImageProcessing::replacePageBuffer(const uint8_t* result, uint64_t size)
{
    // pageBufferSize stays at the capacity of the buffer, not the size of the smaller image now in
    // it.
    if (size <= pageBufferSize) {
        std::memcpy(pageData, result, size);
        return true;
    }
    const auto newSize = static_cast<uint32_t>(size);
    uint8_t* fresh = pageBufferSwap ? pageBufferSwap(pageData, newSize) : nullptr;
    if (fresh != nullptr) {
        logText(kBlank, QStringLiteral("Free memory address"), hexAddress(pageData));
        logText(kBlank, QStringLiteral("Allocate memory address"), hexAddress(fresh));
        logLine(kBlank, QStringLiteral("Allocate memory size"), static_cast<int32_t>(newSize));
    } else {
        // No page table holds the buffer: the page goes on in a buffer of
        // this object's own, and the caller's buffer stays as it was.
        try {
            // The allocation may throw. It happens before pageData is changed, so running out of
            // memory leaves the page in its old buffer.
            ownPageBuffer.assign(size, 0);
        } catch (const std::bad_alloc&) {
            return false;
        }
        fresh = ownPageBuffer.data();
    }
    std::memcpy(fresh, result, size);
    // Pointer and capacity change together. doImageProcessing() later compares pageData with
    // ownPageBuffer.data() to learn whether the page moved there.
    pageData = fresh;
    pageBufferSize = newSize;
    return true;
}

bool CImageProcessing::doGrayQuality(bool front)
{
    if (GrayQuality == nullptr)
        return false;
    const QString label = QStringLiteral("doGrayQuality");
    logLine(kIn, label);
    initIRData();
    const uint8_t quality = side(front, jobSetting.FGrayQuality, jobSetting.RGrayQuality);
    const uint8_t threshold = side(front, jobSetting.FDocumentThresold, jobSetting.RDocumentThresold);
    putField<uint8_t>(IR_OFFSET(grayFillValue), 255);
    putField<uint8_t>(IR_OFFSET(grayQuality), quality);
    // The level is never sent as 0: a threshold of 0 goes out as 1.
    putField<uint8_t>(IR_OFFSET(grayLevel), std::max<uint8_t>(threshold, 1));
    logLine(kBlank, quality != 0 ? QStringLiteral("Photo") : QStringLiteral("Document"));
    int status = 0;
    const bool ok = callLibrary(GrayQuality, &pageData, &status) == 0;
    logLine(kOut, label, status, ok ? 1 : 0);
    return ok;
}

bool CImageProcessing::doEdgeClean()
{
    if (EdgeCleanup == nullptr)
        return false;
    const QString label = QStringLiteral("doEdgeClean");
    logLine(kIn, label);
    initIRData();
    putField<uint16_t>(IR_OFFSET(operationMode), paramBlock[IR_OFFSET(pixelType)]);
    const uint32_t xres = imageInfo.xResolution;
    const auto pixels = [xres](uint16_t millimetres) {
        // Converts millimetres to pixels with 25.4 mm to the inch, kept in integers as 10 / 254:
        // 10 mm at 300 dpi is 30000 / 254 = 118. The product is formed in 64 bits and capped at
        // 65535 to fit the field.
        return static_cast<uint16_t>(std::min<uint64_t>(uint64_t{millimetres} * xres * 10 / 254, 0xFFFF));
    };
    putField<uint16_t>(IR_OFFSET(edgeLeft), pixels(jobSetting.LeftEdge));
    putField<uint16_t>(IR_OFFSET(edgeTop), pixels(jobSetting.TopEdge));
    putField<uint16_t>(IR_OFFSET(edgeRight), pixels(jobSetting.RightEdge));
    putField<uint16_t>(IR_OFFSET(edgeBottom), pixels(jobSetting.BottomEdge));
    const uint8_t fill = jobSetting.EdgeColor == 0 ? 255 : 0;
    // The fill goes into the gray, one-bit and colour fields alike, so the same code serves a page
    // of any depth.
    putField<uint8_t>(IR_OFFSET(grayFillValue), fill);
    putField<uint8_t>(IR_OFFSET(binFillValue), fill);
    putField<uint8_t>(IR_OFFSET(fillBlue), fill);
    putField<uint8_t>(IR_OFFSET(fillGreen), fill);
    putField<uint8_t>(IR_OFFSET(fillRed), fill);
    int status = 0;
    const bool ok = callLibrary(EdgeCleanup, &pageData, &status) == 0;
    logLine(kOut, label, status, ok ? 1 : 0);
    return ok;
}

bool CImageProcessing::doSwitchBackground()
{
    const QString label = QStringLiteral("SwitchBackground");
    logLine(kIn, label);
    initIRData();
    logLine(kOut, label, -1, 1);
    return true;
}

// Drops a colour from a page the caller supplies, writing to the caller's buffer and leaving the
// page in work alone. The parameter block is shared, though, and holds this page's values
// afterwards. The out buffer must have room for the result, as no size is passed to check against.
bool CImageProcessing::getColorDropData(unsigned char* in, unsigned char* out, IMAGEINFO info,
                                        COLORDROPPARAM param)
{
    if (in == nullptr || out == nullptr)
        return false;
    // The block describes the given page, not the one being processed.
    const IMAGEINFO pageInfoBefore = imageInfo;
    // initIRData() and putDropOutFields() both read imageInfo, so it is exchanged for the given
    // description while they run and put back straight afterwards.
    imageInfo = info;
    initIRData();
    putDropOutFields(param, 128, 2);
    imageInfo = pageInfoBefore;
    const uint8_t channel = param.channel;
    const QString label = QStringLiteral("getColorDropData");
    logLine(kIn, label);
    bool ok = true;
    int status = 0;
    if (param.advanced) {
        unsigned char* result = out;
        ok = AdvColorDrop != nullptr && AdvColorDrop(in, &result, paramBlock, 0, &status) == 0;
    } else if (channel >= 1 && channel <= 3) {
        // Walks all rows as one run of triples: channel 2 reads bytes 1, 4, 7 and so on into
        // out[0], out[1], out[2]. The channel stays in step from row to row only if lineBytes is a
        // multiple of three.
        const size_t total = size_t{info.lineBytes} * info.height;
        for (size_t i = channel - 1, o = 0; i < total; i += 3, ++o)
            out[o] = in[i];
    }
    logLine(kOut, label, status, 1);
    return ok;
}
