/*
 * Works out a job's scan parameters in a fixed order, because each step reads what an earlier one
 * has written. For a scan, the source choice narrows the stream mask, the mask decides between
 * colour and gray and gives the resolution, and that choice picks the pixel bound to which the
 * width is rounded once the margins are in. A preview takes its area and colour mode from the
 * scanner's abilities alone. Both paths end in the same line-size calculation, and the finished
 * record can then be turned into a page description.
 */
#include "scanparameter.h"

#include "abilitybits.h"

#include <algorithm>
#include <bitset>

namespace {

constexpr uint16_t kPreviewResolution = 32;
constexpr uint16_t kExtScanParamBase = 0x9000;
constexpr uint16_t kExtContinueAfterMultifeed = 0x0400;
constexpr uint16_t kExtUltrasonic = 0x0010;
constexpr uint16_t kExtStopAndContinue = 0x0008;
constexpr uint16_t kExtEjectOpposite = 0x0002;
constexpr uint8_t kCustomDropOut = 4;
constexpr int kMaxTotalPages = 255;
// Bit groups of the stream mask as the source and colour choices see them.
constexpr uint16_t kFrontBits = 0x55;
// The front and rear bits alternate, so a mask of 0x0F splits into 0x05 for the front and 0x0A for
// the rear.
constexpr uint16_t kRearBits = 0xAA;
constexpr uint16_t kColorBits = 0xF0;

// The fields every record carries with the same value.
void setConstantFields(SCANPARAMETER& p)
{
    p.ScanSpeed = 1;
    p.HTPatternNo = 1;
    p.Highlight = 255;
    p.Shadow = 0;
    p.Contrast = 0;
    p.Brightness = 0;
}

// A zero bound from the device means no rounding.
int boundOrOne(uint8_t bound)
{
    return bound == 0 ? 1 : bound;
}

// Integer division drops the remainder: 2550 with a bound of 16 becomes 159 * 16 = 2544. The bound
// must not be 0, which boundOrOne sees to.
uint16_t roundDown(uint16_t value, int bound)
{
    return static_cast<uint16_t>(value / bound * bound);
}

uint8_t colorScanMode(const SCANNERABILITYEX& ability)
{
    return (ability.ImageType & kImageTypeColorMode4) ? 4 : 3;
}

// One side's streams of one kind need colour from the scanner: a custom
// drop-out colour or advanced processing of colour data.
bool sideNeedsColor(uint8_t dropOut, uint8_t advance)
{
    return dropOut == kCustomDropOut || advance != 0;
}

// The three rules that make gray or line-art streams scan in colour: either
// side on its own, or both sides asking for different channels or
// processing from the same gray data.
bool streamsNeedColor(uint16_t mask, uint16_t frontBit, uint16_t rearBit, uint8_t frontDropOut,
                      uint8_t frontAdvance, uint8_t rearDropOut, uint8_t rearAdvance)
{
    const bool front = mask & frontBit;
    const bool rear = mask & rearBit;
    if (front && sideNeedsColor(frontDropOut, frontAdvance))
        return true;
    if (rear && sideNeedsColor(rearDropOut, rearAdvance))
        return true;
    // Neither side needs colour on its own here, but one gray scan cannot serve two different
    // requests: drop-outs 1 and 2 without processing need colour together, while either side alone
    // stays gray.
    return front && rear && (frontDropOut != rearDropOut || frontAdvance != rearAdvance);
}

// A resolution that is still 0 at the end makes buildScan mark the record unusable.
struct ColorChoice {
    bool color = false;
    int resolution = 0;
};

// The record has one resolution for all streams, so the highest wins: gray at 200 with line art at
// 400 gives 400. The mask must already be narrowed by chooseSource, or a stream that the source
// does not deliver could raise the resolution or force colour.
ColorChoice chooseColorAndResolution(const UISETTING& s, uint16_t mask, int scanSource)
{
    ColorChoice c;
    if (mask & kColorBits) {
        c.color = true;
        c.resolution = s.ColorRes;
    }
    if (mask & kStreamsGray) {
        c.resolution = std::max<int>(c.resolution, s.GrayRes);
        if (!c.color)
            c.color = streamsNeedColor(mask, 0x04, 0x08, s.FGColorDropOut, s.FGAdvanceProcess,
                                       s.RGColorDropOut, s.RGAdvanceProcess);
    }
    if (mask & kStreamsLineart) {
        c.resolution = std::max<int>(c.resolution, s.BWRes);
        if (!c.color)
            c.color = streamsNeedColor(mask, 0x01, 0x02, s.FBColorDropOut, s.FBAdvanceProcess,
                                       s.RBColorDropOut, s.RBAdvanceProcess);
    }
    // Duplex: a side whose gray and line-art streams are made from the same
    // data in different ways needs the colour data. A side without a
    // line-art stream has no line-art setting that could differ.
    if (scanSource == kSourceFeederDuplex && !c.color) {
        // 0x05 is front gray with front line art, 0x0A the same pair on the rear. Front drop-outs
        // of 1 for gray and 2 for line art, for instance, turn the whole job to colour.
        if ((mask & 0x05) == 0x05 && (s.FGColorDropOut != s.FBColorDropOut ||
                                      s.FGAdvanceProcess != s.FBAdvanceProcess))
            c.color = true;
        else if ((mask & 0x0A) == 0x0A && (s.RGColorDropOut != s.RBColorDropOut ||
                                           s.RGAdvanceProcess != s.RBAdvanceProcess))
            c.color = true;
    }
    return c;
}

void buildPreview(ScanParameterRecord& r, const SCANNERABILITYEX& ability)
{
    SCANPARAMETER& p = r.param;
    // Every source but the flatbed counts as the feeder, and a feeder preview scans the front side
    // even for a duplex job.
    const bool feeder = r.scanSource != kSourceFlatbed;
    const int maxWidth = feeder ? ability.ADFMaxWidth : ability.FlatbedMaxWidth;
    const int maxLength = feeder ? ability.ADFMaxLength : ability.FlatbedMaxLength;
    p.ScanMethod = feeder ? kMethodFeederFront : kMethodFlatbed;
    p.Xres = p.YRes = kPreviewResolution;
    p.BitsPerPixel = 24;
    p.ScanMode = colorScanMode(ability);
    r.pixelBound = boundOrOne(ability.ColorPixelBound);
    // The limits count in 1/300 inch: a width of 2550 gives 2550 * 32 / 300 = 272 pixels, which a
    // bound of 32 takes down to 256.
    p.PixelNum = roundDown(static_cast<uint16_t>(maxWidth * kPreviewResolution / 300), r.pixelBound);
    p.LineNum = static_cast<uint16_t>(maxLength * kPreviewResolution / 300);
    // Worked back from the rounded pixels so that both fields describe the same area: 256 pixels
    // give 256 * 300 / 32 = 2400, not the 2550 of the limit.
    p.Width = static_cast<uint16_t>(p.PixelNum * 300 / kPreviewResolution);
    p.Length = static_cast<uint16_t>(p.LineNum * 300 / kPreviewResolution);
    setConstantFields(p);
    p.ExtScanParam = kExtScanParamBase;
    p.EnableBatchScan = 0;
    p.byTotalPages = 1;
}

// Step of the source choice: which streams the source can deliver and the
// scan method that delivers them. Returns the stream mask of the job.
uint16_t chooseSource(ScanParameterRecord& r, const SCANNERABILITYEX& ability, int& maxWidth,
                      int& maxLength)
{
    // A working copy: streams dropped from it stay in r.imageType, except that a flatbed job left
    // without streams sets both to 1.
    uint16_t mask = r.imageType;
    SCANPARAMETER& p = r.param;
    if (r.scanSource == kSourceFlatbed) {
        mask &= kFrontBits;
        if (mask == 0) {
            r.imageType = 1;
            mask = 1;
        }
        maxWidth = ability.FlatbedMaxWidth;
        maxLength = ability.FlatbedMaxLength;
        p.ScanMethod = kMethodFlatbed;
        return mask;
    }
    if (ability.ScanMethod < 4)   // a feeder that reads one side only
        mask &= kFrontBits;
    maxWidth = ability.ADFMaxWidth;
    maxLength = ability.ADFMaxLength;
    // The streams left in the mask decide the method and replace the caller's feeder source. On a
    // feeder that reads both sides, 0x05 gives front, 0x0A rear and 0x0F duplex.
    if ((mask & kFrontBits) == 0) {
        p.ScanMethod = kMethodFeederRear;
        r.scanSource = kSourceFeederRear;
    } else if ((mask & kRearBits) == 0) {
        p.ScanMethod = kMethodFeederFront;
        r.scanSource = kSourceFeederFront;
    } else {
        p.ScanMethod = kMethodFeederDuplex;
        r.scanSource = kSourceFeederDuplex;
    }
    return mask;
}

// A margin that is not read keeps its 0 and adds nothing to the area. The first-page margin is
// asked for without an ability test, the other two pairs only when the scanner reports the
// matching function.
void readFeederMargins(ScanParameterRecord& r, const SCANNERABILITYEX& ability,
                       const OverscanReader& read)
{
    if (!read)
        return;
    r.overscan.headFirst = read(kTagOverscanHeadFirstPage);
    if (ability.DriverFunctionSupport2 & kTuneScanLengthFunction) {
        r.overscan.head = read(kTagOverscanHead);
        r.overscan.tail = read(kTagOverscanTail);
    }
    if (ability.ScannerCapability2 & kSupportHTuneScanLength) {
        r.overscan.left = read(kTagOverscanLeft);
        r.overscan.right = read(kTagOverscanRight);
    }
}

// Continuing needs StopAfterMultefeed to be 0 and stop-and-continue needs it to be 1, so the two
// flags exclude each other. With Ultrasonic at 1 and both abilities present, the word is 0x9410
// for the first case and 0x9018 for the second.
uint16_t extScanParam(const UISETTING& s, const SCANNERABILITYEX& ability)
{
    uint16_t ext = kExtScanParamBase;
    const uint32_t cap2 = ability.ScannerCapability2;
    if ((s.Ultrasonic || s.LengthDetection) && !s.StopAfterMultefeed)
        ext |= kExtContinueAfterMultifeed;
    if (s.Ultrasonic == 1 && (cap2 & kHaveUltraSonicSensor)) {
        ext |= kExtUltrasonic;
        if (s.StopAfterMultefeed == 1 && (cap2 & kCanMultifeedStopAndContinue))
            ext |= kExtStopAndContinue;
    }
    return ext;
}

// Turns the wanted number of images into pages, rounding up so that the last images still get a
// sheet. Ten images with mask 0x0F in duplex are 4 streams, so (10 + 3) / 4 = 3 sheets, or 6
// pages.
void setPageCount(SCANPARAMETER& p, const UISETTING& s, uint16_t mask)
{
    if (p.ScanMethod == kMethodFlatbed) {
        p.EnableBatchScan = 0;
        p.byTotalPages = 1;
        return;
    }
    if (s.ImageCount <= 0)
        return;
    p.EnableBatchScan = 0;
    const int streams = static_cast<int>(std::bitset<6>(mask & 0x3F).count());
    if (streams == 0)
        return;
    // Counted wide: any count a record can hold gives a page count.
    int64_t pages = (int64_t{s.ImageCount} + streams - 1) / streams;
    if (p.ScanMethod == kMethodFeederDuplex)
        pages *= 2;
    // The field is one byte, so without the cap 300 pages would be stored as 44.
    p.byTotalPages = static_cast<uint8_t>(std::min<int64_t>(pages, kMaxTotalPages));
}

void buildScan(ScanParameterRecord& r, const UISETTING& s, const SCANNERABILITYEX& ability,
               const OverscanReader& readOverscan)
{
    SCANPARAMETER& p = r.param;
    if (r.imageType == 0)
        r.imageType = 1;
    int maxWidth = 0;
    int maxLength = 0;
    const uint16_t mask = chooseSource(r, ability, maxWidth, maxLength);

    const ColorChoice choice = chooseColorAndResolution(s, mask, r.scanSource);
    if (choice.color) {
        p.BitsPerPixel = 24;
        p.ScanMode = colorScanMode(ability);
        p.ColorFilter = 0;
        r.pixelBound = boundOrOne(ability.ColorPixelBound);
    } else {
        // Line-art streams that need no colour come here too: a scan asks the device for 24 or 8
        // bits, never for 1.
        p.BitsPerPixel = 8;
        p.ScanMode = 2;
        r.pixelBound = boundOrOne(ability.GrayPixelBound);
        // Front gray can speak for both sides, because two gray sides with different drop-outs
        // have already been sent to colour. For the same reason a gray stream's custom drop-out
        // never gets this far.
        if (!(ability.ScannerCapability & kSupportGrayWhite))
            p.ColorFilter = 2;
        else if (mask & 0x04)
            p.ColorFilter = s.FGColorDropOut;
        else if (mask & 0x08)
            p.ColorFilter = s.RGColorDropOut;
        else
            p.ColorFilter = 0;
    }
    // The optical resolution is the ceiling: 600 asked of a 400 dpi scanner gives 400.
    const int resolution = std::min<int>(choice.resolution, ability.OpticalRes);
    p.Xres = p.YRes = static_cast<uint16_t>(resolution);
    if (p.Xres == 0) {
        // Nothing to scan at: keep the divisions below from running.
        r.usable = false;
        return;
    }

    if (s.PaperSize == 0) {
        p.Left = p.Top = 0;
        p.PixelNum = static_cast<uint16_t>(maxWidth * p.Xres / 300);
        p.LineNum = static_cast<uint16_t>(maxLength * p.YRes / 300);
        if (r.scanSource != kSourceFlatbed)
            readFeederMargins(r, ability, readOverscan);
    } else {
        p.Left = s.XPos;
        p.Top = s.YPos;
        p.PixelNum = static_cast<uint16_t>(s.Width * p.Xres / 300);
        p.LineNum = static_cast<uint16_t>(s.Length * p.YRes / 300);
    }

    // The margins count in 1/600 inch.
    const OverscanMargins& o = r.overscan;
    // The margins go in before the rounding, so that the final width still keeps to the bound.
    // Left and right margins of 30 each at 300 dpi add 60 * 300 / 600 = 30 pixels.
    p.PixelNum = static_cast<uint16_t>(p.PixelNum + (o.left + o.right) * p.Xres / 600);
    p.PixelNum = roundDown(p.PixelNum, r.pixelBound);
    p.Width = static_cast<uint16_t>(p.PixelNum * 300 / p.Xres);
    p.LineNum = static_cast<uint16_t>(p.LineNum + (o.head + o.tail + o.headFirst) * p.YRes / 600);
    p.Length = static_cast<uint16_t>(p.LineNum * 300 / p.YRes);

    setConstantFields(p);
    // These defaults must be set before setPageCount runs, since it leaves them alone for a feeder
    // job without an image limit.
    p.EnableBatchScan = 1;
    p.byTotalPages = 0;
    // Needs the final p.Length from above. A length of 3300 with a detection value of 30 gives
    // 3330 * 4 = 13320; when the condition fails, the field stays 0.
    if (s.PaperSize != 0 && s.LengthDetection == 1 &&
        (ability.ScannerCapability2 & kSupportPaperLength))
        p.wPaperLength = static_cast<uint16_t>((p.Length + s.LengthDetectionValue) * 4);
    p.ExtScanParam = extScanParam(s, ability);
    setPageCount(p, s, mask);
    // Changes a single bit, so it has to follow the assignment of the whole flag word.
    if (ability.ScannerCapability2 & kCanEjectPaperOppositeDirection) {
        if (s.EjectOpposite == 1)
            p.ExtScanParam |= kExtEjectOpposite;
        else
            p.ExtScanParam &= static_cast<uint16_t>(~kExtEjectOpposite);
    }
}

} // namespace

ScanParameterRecord buildScanParameterRecord(const UISETTING& setting,
                                             const SCANNERABILITYEX& ability, int scanSource,
                                             bool preview, const OverscanReader& readOverscan)
{
    ScanParameterRecord r;
    r.scanSource = scanSource;
    r.imageType = setting.ImageType;
    if (preview)
        buildPreview(r, ability);
    else
        buildScan(r, setting, ability, readOverscan);

    const SCANPARAMETER& p = r.param;
    // A record given up for lack of a resolution still has a PixelNum of 0 and so gets 0 bytes and
    // 0 lines. Otherwise 2544 pixels at 24 bits make 7632 bytes.
    if (p.BitsPerPixel == 24)
        r.bytesPerLine = p.PixelNum * 3;
    else if (p.BitsPerPixel == 1)
        r.bytesPerLine = (p.PixelNum + 7) / 8;
    else
        r.bytesPerLine = p.PixelNum;
    r.linesPerPage = p.LineNum;
    return r;
}

void describePage(const ScanParameterRecord& record, IMAGEINFO& info)
{
    const SCANPARAMETER& p = record.param;
    info.bits = p.BitsPerPixel;
    info.xResolution = p.Xres;
    info.yResolution = p.YRes;
    info.width = p.PixelNum;
    info.height = p.LineNum;
    info.lineBytes = static_cast<uint32_t>(record.bytesPerLine);
    // Any other depth leaves the type that info already had.
    if (p.BitsPerPixel == 8)
        info.type = kImageTypeGray;
    else if (p.BitsPerPixel == 24)
        info.type = kImageTypeColor;
    else if (p.BitsPerPixel == 1)
        info.type = kImageTypeLineart;
}
