// The scan-parameter record as a pure function: one table over the source
// choice, the colour rules, resolution capping, the area, the overscan
// margins, the page limit and the flag word.
#include "GatewayFixture.h"

#include "scanparameter.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

namespace qmtest {
namespace {

// Marks a field that a case does not check. No expected value in the tables is negative, so -1
// cannot hide a real one.
constexpr int kAny = -1;

// The initializers name their fields and must keep this order. A new field also needs its own
// check() line in the loop below, otherwise its expected value is ignored without notice.
struct Expected {
    int method = kAny;
    int source = kAny;
    int bits = kAny;
    int res = kAny;
    int pixelNum = kAny;
    int lineNum = kAny;
    int width = kAny;
    int length = kAny;
    int colorFilter = kAny;
    int totalPages = kAny;
    int batch = kAny;
    int ext = kAny;
    int imageType = kAny;
    int paperLength = kAny;
    int bytesPerLine = kAny;
};

// setup changes a fresh pair of default settings and abilities. scanSource is the source asked
// for, 0 for the flatbed or 1 for the feeder, while e.source is the one the record settles on,
// which can also be 2 for duplex or 3 for the rear side.
struct Case {
    const char* name;
    std::function<void(UISETTING&, SCANNERABILITYEX&)> setup;
    int scanSource;
    bool preview;
    Expected e;
};

UISETTING Gray200()
{
    UISETTING s{};
    // All fields not set below are zero, so the paper size is 0, the whole area, and no drop-out
    // colour or detection is chosen.
    s.ImageType = 0x04;
    s.BWRes = s.GrayRes = s.ColorRes = 200;
    s.ImageCount = -1;
    return s;
}

// The case name goes into the message, because all cases report from the same source line.
void check(int expected, int actual, const char* field, const char* name)
{
    if (expected != kAny) {
        EXPECT_EQ(actual, expected) << name << ": " << field;
    }
}

TEST(ScanParameterTest, RecordFollowsSettingsAndAbilities)
{
    // Lengths are in 1/300 inch and are recomputed from the rounded pixel counts. In the flatbed
    // preview at 32 dpi, 256 pixels give 256 * 300 / 32 = 2400, and 374 lines give 3506 after the
    // fraction is dropped. The feeder's 4200 become 4200 * 32 / 300 = 448 lines.
    const Case cases[] = {
        {"preview of the flatbed rounds the width to the colour bound",
         [](UISETTING&, SCANNERABILITYEX&) {}, 0, true,
         {.method = 0, .source = 0, .bits = 24, .res = 32, .pixelNum = 256, .lineNum = 374,
          .width = 2400, .length = 3506, .totalPages = 1, .batch = 0, .ext = 0x9000,
          .bytesPerLine = 768}},
        {"preview of the feeder takes the feeder area",
         [](UISETTING&, SCANNERABILITYEX&) {}, 1, true,
         {.method = 1, .source = 1, .pixelNum = 256, .lineNum = 448, .length = 4200}},
        {"rear line-art on the flatbed becomes a front line-art job",
         [](UISETTING& s, SCANNERABILITYEX&) { s.ImageType = 0x02; }, 0, false,
         {.method = 0, .source = 0, .bits = 8, .res = 200, .totalPages = 1, .batch = 0,
          .imageType = 1}},
        {"a stream mask of 0 becomes front line-art",
         [](UISETTING& s, SCANNERABILITYEX&) { s.ImageType = 0; }, 1, false,
         {.method = 1, .source = 1, .imageType = 1}},
        {"rear streams only on the feeder scan the rear side",
         [](UISETTING& s, SCANNERABILITYEX&) { s.ImageType = 0x08; }, 1, false,
         {.method = 5, .source = 3}},
        {"front and rear streams scan duplex",
         [](UISETTING& s, SCANNERABILITYEX&) { s.ImageType = 0x05 | 0x02; }, 1, false,
         {.method = 4, .source = 2}},
        {"a feeder without duplex drops the rear streams",
         [](UISETTING& s, SCANNERABILITYEX& a) {
             s.ImageType = 0x0C;
             // The feeder reads one side only, so 0x0C loses its rear gray stream and the front
             // gray stream is left to scan.
             a.ScanMethod = 0x01;
         },
         1, false, {.method = 1, .source = 1}},
        {"gray sides on different channels scan in colour",
         [](UISETTING& s, SCANNERABILITYEX&) {
             s.ImageType = 0x0C;
             // One scan has one colour filter. Two sides that want channels 1 and 2 can only be
             // served from 24-bit data, and the filter is then 0.
             s.FGColorDropOut = 1;
             s.RGColorDropOut = 2;
         },
         1, false, {.method = 4, .bits = 24, .colorFilter = 0}},
        {"gray sides on one channel scan gray through that channel",
         [](UISETTING& s, SCANNERABILITYEX&) {
             s.ImageType = 0x0C;
             // The same channel on both sides can be filtered during the scan, which keeps the
             // data at 8 bits.
             s.FGColorDropOut = s.RGColorDropOut = 1;
         },
         1, false, {.bits = 8, .colorFilter = 1}},
        {"without gray under white light the green channel is used",
         [](UISETTING& s, SCANNERABILITYEX& a) {
             s.ImageType = 0x0C;
             s.FGColorDropOut = s.RGColorDropOut = 1;
             // The settings equal those of the case before. Without the capability bits the record
             // uses filter 2 although both sides ask for 1.
             a.ScannerCapability = 0;
         },
         1, false, {.bits = 8, .colorFilter = 2}},
        {"a custom drop-out colour needs colour data",
         [](UISETTING& s, SCANNERABILITYEX&) {
             s.ImageType = 0x01;
             // Line-art alone is scanned with 8 bits; this drop-out value raises it to 24.
             s.FBColorDropOut = 4;
         },
         1, false, {.bits = 24}},
        {"duplex gray of one side on a channel without line-art there stays gray",
         [](UISETTING& s, SCANNERABILITYEX&) {
             s.ImageType = 0x04 | 0x02;
             // The front side has only a gray stream and the rear only line-art. Their channels 1
             // and 3 differ, but the record stays gray and takes the filter of the front gray
             // stream.
             s.FGColorDropOut = 1;
             s.RBColorDropOut = 3;
         },
         1, false, {.method = 4, .bits = 8, .colorFilter = 1}},
        {"duplex gray and line-art of one side on different channels",
         [](UISETTING& s, SCANNERABILITYEX&) {
             s.ImageType = 0x04 | 0x01 | 0x02;
             s.FGColorDropOut = 1;
             // The front line-art stream is what differs from the case before. One side now needs
             // channels 1 and 3 at once, which takes colour data.
             s.FBColorDropOut = 3;
             s.RBColorDropOut = 3;
         },
         1, false, {.method = 4, .bits = 24}},
        {"the highest stream resolution is scanned",
         [](UISETTING& s, SCANNERABILITYEX&) {
             s.ImageType = 0x01 | 0x04 | 0x10;
             s.BWRes = 200;
             s.GrayRes = 300;
             // All streams come from one pass, so it runs at the largest of 200, 300 and 600 dpi.
             s.ColorRes = 600;
         },
         1, false, {.res = 600}},
        {"the resolution is capped at the optical resolution",
         [](UISETTING& s, SCANNERABILITYEX& a) {
             s.ImageType = 0x01 | 0x04 | 0x10;
             s.BWRes = 200;
             s.GrayRes = 300;
             s.ColorRes = 600;
             // The requested 600 dpi are cut to 300. At 300 dpi a line of the feeder area is 2528
             // pixels in colour but 2544 in gray in the margin table below, as colour has its own
             // pixel bound.
             a.OpticalRes = 300;
         },
         1, false, {.res = 300, .pixelNum = 2528, .lineNum = 4200}},
        {"a duplex limit of 5 files from two streams is 6 pages",
         [](UISETTING& s, SCANNERABILITYEX&) {
             s.ImageType = 0x03;
             // Each page gives one file, so 5 files need 5 pages; a duplex sheet has two sides,
             // which makes it 6.
             s.ImageCount = 5;
         },
         1, false, {.method = 4, .totalPages = 6, .batch = 0}},
        {"a limit of 1000 files is 255 pages",
         [](UISETTING& s, SCANNERABILITYEX&) { s.ImageCount = 1000; }, 1, false,
         {.totalPages = 255, .batch = 0}},
        {"the largest limit a record holds is 255 duplex pages",
         [](UISETTING& s, SCANNERABILITYEX&) {
             s.ImageType = 0x03;
             // An odd number of this size cannot be rounded up to whole sheets within an int. The
             // cap of 255 also holds after the rounding, although it is odd.
             s.ImageCount = INT32_MAX;
         },
         1, false, {.method = 4, .totalPages = 255, .batch = 0}},
        {"a feeder job without a limit scans in batch",
         [](UISETTING&, SCANNERABILITYEX&) {}, 1, false, {.totalPages = 0, .batch = 1}},
        {"a chosen area at 200 dpi, with the paper length for the length check",
         [](UISETTING& s, SCANNERABILITYEX& a) {
             s.PaperSize = 3;
             s.XPos = 30;
             s.YPos = 60;
             // At 200 dpi 2550 gives 1700 pixels, rounded down to 1696, and the width is set back
             // to 1696 * 300 / 200 = 2544. The length of 3300 gives 2200 lines and needs no
             // rounding.
             s.Width = 2550;
             s.Length = 3300;
             s.LengthDetection = 1;
             // The tolerance is added to the page length before the scaling: (3300 + 150) * 4 =
             // 13800.
             s.LengthDetectionValue = 150;
             a.ScannerCapability2 = 0x00020000;
         },
         1, false,
         {.pixelNum = 1696, .lineNum = 2200, .width = 2544, .length = 3300,
          .paperLength = (3300 + 150) * 4, .bytesPerLine = 1696}},
        {"ultrasonic detection that stops after a multi-feed",
         [](UISETTING& s, SCANNERABILITYEX& a) {
             s.Ultrasonic = 1;
             // Compared with the next case, both flag words contain 0x9010. Stopping adds 0x08 to
             // it; going on with the opposite eject adds 0x402.
             s.StopAfterMultefeed = 1;
             a.ScannerCapability2 = 0x04000000 | 0x08000000;
         },
         1, false, {.ext = 0x9018}},
        {"ultrasonic detection that goes on after a multi-feed, eject opposite",
         [](UISETTING& s, SCANNERABILITYEX& a) {
             s.Ultrasonic = 1;
             s.EjectOpposite = 1;
             a.ScannerCapability2 = 0x04000000 | 0x20000000;
         },
         1, false, {.ext = 0x9412}},
        {"a zero pixel bound leaves the width unrounded",
         [](UISETTING& s, SCANNERABILITYEX& a) {
             s.PaperSize = 3;
             s.Width = 1001;
             s.Length = 300;
             // A bound of 0 must not be used as a divisor. 1001 * 200 / 300 gives 667 pixels, and
             // 667 * 300 / 200 gives a width of 1000, with both fractions dropped.
             a.GrayPixelBound = 0;
         },
         1, false, {.pixelNum = 667, .width = 1000}},
    };
    for (const Case& c : cases) {
        // Settings and abilities are built anew for each case, because setup changes them in
        // place.
        UISETTING s = Gray200();
        SCANNERABILITYEX a = DuplexScannerAbility();
        c.setup(s, a);
        // No margin reader is passed, so feeder areas stay at their plain size: 4200 lines at 300
        // dpi, against 4230 with the head margin in the next test.
        const ScanParameterRecord r = buildScanParameterRecord(s, a, c.scanSource, c.preview, {});
        const SCANPARAMETER& p = r.param;
        EXPECT_TRUE(r.usable) << c.name;
        check(c.e.method, p.ScanMethod, "ScanMethod", c.name);
        check(c.e.source, r.scanSource, "scanSource", c.name);
        check(c.e.bits, p.BitsPerPixel, "BitsPerPixel", c.name);
        check(c.e.res, p.Xres, "Xres", c.name);
        // The table has one resolution, which must hold in both directions.
        check(c.e.res, p.YRes, "YRes", c.name);
        check(c.e.pixelNum, p.PixelNum, "PixelNum", c.name);
        check(c.e.lineNum, p.LineNum, "LineNum", c.name);
        check(c.e.width, p.Width, "Width", c.name);
        check(c.e.length, p.Length, "Length", c.name);
        check(c.e.colorFilter, p.ColorFilter, "ColorFilter", c.name);
        check(c.e.totalPages, p.byTotalPages, "byTotalPages", c.name);
        check(c.e.batch, p.EnableBatchScan, "EnableBatchScan", c.name);
        check(c.e.ext, p.ExtScanParam, "ExtScanParam", c.name);
        check(c.e.imageType, r.imageType, "ImageType", c.name);
        check(c.e.paperLength, p.wPaperLength, "wPaperLength", c.name);
        check(c.e.bytesPerLine, r.bytesPerLine, "bytesPerLine", c.name);
        // Constant fields.
        EXPECT_EQ(p.ScanSpeed, 1) << c.name;
        EXPECT_EQ(p.HTPatternNo, 1) << c.name;
        EXPECT_EQ(p.Highlight, 255) << c.name;
    }
}

TEST(ScanParameterTest, FeederMarginsAreReadByAbilityAndWidenTheArea)
{
    // The values are halved at 300 dpi. Tag 19 adds 30 lines; tags 1 and 3 add 60 + 50 more, 140
    // in all. Tags 5 and 7 add 20 + 22 pixels before the width is rounded: 2544 + 42 would be only
    // 2586, not the expected 2592.
    const std::map<uint16_t, uint16_t> margins = {{1, 120}, {3, 100}, {5, 40}, {7, 44}, {19, 60}};
    const struct {
        const char* name;
        uint32_t functions2;
        uint32_t capability2;
        int paperSize;
        int source;
        // Compared as a list, so the order of the reads and the absence of needless ones are both
        // checked.
        std::vector<uint16_t> tagsRead;
        int pixelNum;
        int lineNum;
    } cases[] = {
        {"head of the first page only", 0, 0, 0, 1, {19}, 2544, 4200 + 30},
        {"head and tail", 0x80, 0, 0, 1, {19, 1, 3}, 2544, 4200 + 140},
        {"all four sides", 0x80, 0x00400000, 0, 1, {19, 1, 3, 5, 7}, 2592, 4200 + 140},
        {"a chosen area reads no margins", 0x80, 0x00400000, 1, 1, {}, kAny, kAny},
        {"the flatbed reads no margins", 0x80, 0x00400000, 0, 0, {}, 2544, 3508},
    };
    for (const auto& c : cases) {
        UISETTING s = Gray200();
        // At 300 dpi one line is one unit of length, so the margins can be read off the line count
        // directly.
        s.GrayRes = 300;
        s.PaperSize = static_cast<uint8_t>(c.paperSize);
        // Width and length matter only in the case with a chosen area; the others take the area
        // from the abilities.
        s.Width = 2550;
        s.Length = 4200;
        SCANNERABILITYEX a = DuplexScannerAbility();
        a.DriverFunctionSupport2 = c.functions2;
        a.ScannerCapability2 = c.capability2;
        std::vector<uint16_t> read;
        const ScanParameterRecord r = buildScanParameterRecord(s, a, c.source, false, [&](uint16_t tag) {
            read.push_back(tag);
            // at() throws for a tag that is not in the map, so a read of an unexpected tag fails
            // the test.
            return margins.at(tag);
        });
        EXPECT_EQ(read, c.tagsRead) << c.name;
        check(c.pixelNum, r.param.PixelNum, "PixelNum", c.name);
        check(c.lineNum, r.param.LineNum, "LineNum", c.name);
        if (c.lineNum != kAny) {
            // The length sent to the scanner has to grow together with the line count, or the two
            // would describe different areas.
            EXPECT_EQ(r.param.Length, r.param.LineNum) << c.name;  // 300 dpi
        }
    }
}

TEST(ScanParameterTest, SettingsWithoutAResolutionAreRefused)
{
    UISETTING s = Gray200();
    s.ImageType = 0x10;
    // The other resolutions are still 200, but no selected stream uses them, so they cannot stand
    // in for the missing one.
    s.ColorRes = 0;  // a colour stream without a resolution
    EXPECT_FALSE(buildScanParameterRecord(s, DuplexScannerAbility(), 0, false, {}).usable);
    // Restored so that the next refusal can come only from the missing side.
    s.ColorRes = 200;

    // On this feeder the rear stream is dropped and no stream is left to give a resolution. The
    // flatbed differs: there rear line-art is turned into front line-art.
    s.ImageType = 0x02;  // rear only on a feeder that reads one side
    SCANNERABILITYEX simplex = DuplexScannerAbility();
    simplex.ScanMethod = 0x01;
    EXPECT_FALSE(buildScanParameterRecord(s, simplex, 1, false, {}).usable);

    s.ImageType = 0x04;
    SCANNERABILITYEX noOptics = DuplexScannerAbility();
    // The resolution is capped at the optical one, so a value of 0 here leaves nothing to scan
    // with, although the stream itself asks for 200 dpi.
    noOptics.OpticalRes = 0;
    EXPECT_FALSE(buildScanParameterRecord(s, noOptics, 1, false, {}).usable);
}

TEST(ScanParameterTest, PageDescriptionFollowsTheRecord)
{
    UISETTING s = Gray200();
    s.ImageType = 0x10;
    const ScanParameterRecord r = buildScanParameterRecord(s, DuplexScannerAbility(), 1, false, {});
    IMAGEINFO info{};
    // A marker in a field that describePage() does not own; the last check shows that the call
    // fills in its own fields without clearing the rest.
    info.reserved2[0] = 9;
    describePage(r, info);
    EXPECT_EQ(info.type, kImageTypeColor);
    EXPECT_EQ(info.bits, 24);
    EXPECT_EQ(info.width, r.param.PixelNum);
    EXPECT_EQ(info.height, r.param.LineNum);
    EXPECT_EQ(info.xResolution, 200u);
    // Colour takes three bytes a pixel and the line has no padding behind the last one.
    EXPECT_EQ(info.lineBytes, r.param.PixelNum * 3u);
    EXPECT_EQ(info.reserved2[0], 9);
}

}  // namespace
}  // namespace qmtest
