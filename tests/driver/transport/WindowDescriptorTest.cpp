// The 71-byte window descriptor built from the scan parameters and the
// scanner's inquiry bytes.
#include "PlatformTestSupport.h"
#include "RecordingTransport.h"

#include <gtest/gtest.h>

#include <functional>

using namespace qmtest;

namespace {

// A gray flatbed page of 8.5 x 11 inches at 300 dpi.
SCANPARAMETER BaseParameters()
{
    // Value initialisation leaves the fields not set below at zero, and the base descriptor
    // depends on that: a zero Brightness, for example, comes out as 0x80 in byte 22. The cases
    // also start from these zeros, so a case has to set just the fields it is about.
    SCANPARAMETER p {};
    p.Left = 100;
    p.Top = 200;
    // Width and Length are the scan area, while PixelNum and LineNum are the image size. They go
    // to different bytes: the area is multiplied by four and fills bytes 14 to 21, and the line
    // size and line count fill bytes 45 to 48.
    p.Width = 2550;
    p.Length = 3300;
    p.PixelNum = 2550;
    p.LineNum = 3300;
    p.ScanMode = 2;
    p.ScanMethod = 0;
    p.BitsPerPixel = 8;
    p.HTPatternNo = 1;
    p.Highlight = 255;
    p.Xres = p.YRes = 300;
    // Bit 0x8000 marks the option bits of this field as valid. Cases that assign a value without
    // it, such as 0x4000 or 0x2000 | 0x0400, expect the options to be ignored.
    p.ExtScanParam = 0x9000;
    p.byTotalPages = 1;
    return p;
}

// Fields of several bytes have the high byte first. Positions and sizes are the parameters times
// four: Left 100 gives 400, or 00 00 01 90, and Width 2550 gives 10200, or 00 00 27 D8. The factor
// does not follow the resolution, as the LargeArea case shows: at 1200 dpi, Left 0xFFFF still
// becomes 0x0003FFFC. The first literal has 36 bytes and ends in a space, so that the joined text
// keeps its step of three characters; the second has 35.
constexpr const char* kBaseDescriptor =
    "00 00 01 2C 01 2C 00 00 01 90 00 00 03 20 00 00 27 D8 00 00 33 90 80 80 80 02 08 00 00 03 00 00 00 00 00 00 "
    "00 00 00 00 FF 1D 50 FF 00 09 F6 0C E4 00 00 00 64 00 64 00 64 00 00 00 00 00 01 00 00 00 00 00 00 00 00";

using Inquiry = std::vector<std::pair<size_t, uint8_t>>;
using Bytes = std::vector<std::pair<size_t, uint8_t>>;

// One row of the table: an edit of the base page, the device abilities it runs against, and the
// bytes that should change. A byte not listed must keep its base value, so a row also catches a
// change that spills into another field.
struct DescriptorCase {
    const char* name;
    // Edits a fresh copy of the base parameters, so an operation such as ExtScanParam |= 0x0001
    // works on 0x9000 and keeps the valid bit, while a plain assignment drops it unless the row
    // includes 0x8000.
    std::function<void(SCANPARAMETER&)> change;
    // Offsets here count in the inquiry data, not in the descriptor, although the numbers overlap.
    // Inquiry byte 51 with 0x80 lets the exposures through to descriptor bytes 51 to 56, and
    // inquiry byte 128 with 0x20 stops the doubling of duplex lines.
    Inquiry inquiry;
    // Passed on as the background scan argument. It adds 0x40 to byte 63 beside the other options
    // there: option 0x02 together with a background scan gives 0x42.
    bool background;
    // A row may also name a byte whose value equals the base, as Mode6 does with byte 26, to state
    // it openly; writing it over the base changes nothing.
    Bytes expected;  // descriptor bytes that differ from the base page's
};

// The method decides which other fields count. In the rows, methods 1, 4 and 5 set the feeder bit
// 0x80 in byte 42, turning 0x50 into 0xD0, while 0, 2 and 3 leave it clear. Method 4 also halves
// the page count, rounding down: 5 pages give 2 and 1 page gives 0.
void Method(SCANPARAMETER& p, uint8_t method) { p.ScanMethod = method; }

// The line size in bytes 45 and 46 is pixels times bits per pixel, divided by eight and rounded
// down: 2550 pixels at 1 bit give 318, or 01 3E, and at 24 bits 7650, or 1D E2. What exceeds 16
// bits goes to byte 59: 30000 pixels at 24 bits make 90000, or 0x15F90, so byte 59 is 1 and the
// rest 5F 90. The line count overflows into byte 60 in the same way, after any doubling: 0x12345
// duplex lines become 0x2468A.
const std::vector<DescriptorCase>& Cases()
{
    // Some values need working out. Brightness and contrast are shifted by 128 within a byte, so
    // 0x80 gives 0 and 0xFF gives 127. A halftone pattern from 1 to the count in inquiry byte 63
    // is sent less one, so 3 gives 2; with a count of 5, both 0 and 6 give 5. Bit 0x80 of
    // Reserved[3] adds 4 to the multi-feed style, so style 3 gives 7, and the lower bits of that
    // byte have no effect.
    static const std::vector<DescriptorCase> cases = {
        // Scan modes: image composition, compression, and the ADF filter bits.
        {"Mode0", [](SCANPARAMETER& p) { p.ScanMode = 0; }, {}, false, {{25, 0}}},
        {"Mode1", [](SCANPARAMETER& p) { p.ScanMode = 1; }, {{63, 5}}, false, {{25, 1}, {28, 0}}},
        {"Mode3", [](SCANPARAMETER& p) { p.ScanMode = 3; }, {}, false, {{25, 2}}},
        {"Mode4", [](SCANPARAMETER& p) { p.ScanMode = 4; }, {}, false, {{25, 5}, {42, 0x60}}},
        {"Mode6", [](SCANPARAMETER& p) { p.ScanMode = 6; p.BitsPerPixel = 1; }, {}, false,
         {{25, 5}, {26, 8}, {32, 1}, {42, 0x60}, {45, 0x01}, {46, 0x3E}}},
        {"Mode7", [](SCANPARAMETER& p) { p.ScanMode = 7; p.CompressionArg = 80; }, {}, false,
         {{25, 5}, {32, 2}, {33, 1}, {42, 0x60}, {65, 80}}},
        {"Mode8", [](SCANPARAMETER& p) { p.ScanMode = 8; p.CompressionArg = 60; }, {}, false,
         {{25, 5}, {32, 2}, {33, 2}, {42, 0x60}, {65, 60}}},
        {"Mode9", [](SCANPARAMETER& p) { p.ScanMode = 9; p.CompressionArg = 40; }, {}, false,
         {{25, 5}, {32, 2}, {33, 3}, {42, 0x60}, {65, 40}}},
        {"Mode10", [](SCANPARAMETER& p) { p.ScanMode = 10; p.CompressionArg = 20; }, {}, false,
         {{25, 5}, {32, 2}, {33, 4}, {42, 0x60}, {65, 20}}},
        {"Mode11FollowsColorFilter", [](SCANPARAMETER& p) { p.ScanMode = 11; p.CompressionArg = 90; p.ColorFilter = 1; },
         {}, false, {{25, 2}, {32, 2}, {33, 4}, {42, 0x48}, {65, 90}}},
        {"Mode11CompressionPlus",
         [](SCANPARAMETER& p) { p.ScanMode = 11; p.CompressionArg = 90; p.ExtScanParam |= 0x0001; }, {}, false,
         {{25, 2}, {32, 3}, {33, 4}, {65, 90}}},
        {"Mode7CompressionPlus", [](SCANPARAMETER& p) { p.ScanMode = 7; p.ExtScanParam |= 0x0001; }, {}, false,
         {{25, 5}, {32, 3}, {33, 1}, {42, 0x60}}},
        {"Mode12NotJpegQuality", [](SCANPARAMETER& p) { p.ScanMode = 12; p.CompressionArg = 70; p.ExtScanParam |= 1; },
         {}, false, {{25, 5}, {32, 4}, {33, 1}}},
        // Bits per pixel.
        {"Bits24", [](SCANPARAMETER& p) { p.BitsPerPixel = 24; }, {}, false, {{26, 8}, {45, 0x1D}, {46, 0xE2}}},
        {"Bits48", [](SCANPARAMETER& p) { p.BitsPerPixel = 48; }, {}, false, {{26, 12}, {45, 0x3B}, {46, 0xC4}}},
        {"Bits16", [](SCANPARAMETER& p) { p.BitsPerPixel = 16; }, {}, false, {{26, 12}, {45, 0x13}, {46, 0xEC}}},
        {"Bits1", [](SCANPARAMETER& p) { p.BitsPerPixel = 1; }, {}, false, {{26, 1}, {45, 0x01}, {46, 0x3E}}},
        // Brightness and contrast are signed around 128.
        {"BrightnessMinus128", [](SCANPARAMETER& p) { p.Brightness = 0x80; p.Contrast = 0x7F; }, {}, false,
         {{22, 0}, {24, 255}}},
        {"BrightnessPlus127", [](SCANPARAMETER& p) { p.Brightness = 0x7F; p.Contrast = 0xFF; }, {}, false,
         {{22, 255}, {24, 127}}},
        // Halftone pattern, only for image composition 1.
        {"HalftoneInRange", [](SCANPARAMETER& p) { p.ScanMode = 1; p.HTPatternNo = 3; }, {{63, 5}}, false,
         {{25, 1}, {28, 2}}},
        {"HalftoneHighest", [](SCANPARAMETER& p) { p.ScanMode = 1; p.HTPatternNo = 5; }, {{63, 5}}, false,
         {{25, 1}, {28, 4}}},
        {"HalftoneAboveRange", [](SCANPARAMETER& p) { p.ScanMode = 1; p.HTPatternNo = 6; }, {{63, 5}}, false,
         {{25, 1}, {28, 5}}},
        {"HalftoneZero", [](SCANPARAMETER& p) { p.ScanMode = 1; p.HTPatternNo = 0; }, {{63, 5}}, false,
         {{25, 1}, {28, 5}}},
        {"HalftoneOtherMode", [](SCANPARAMETER& p) { p.HTPatternNo = 3; }, {{63, 5}}, false, {}},
        {"Invert", [](SCANPARAMETER& p) { p.Invert = 1; }, {}, false, {{29, 0x83}}},
        // The ADF byte: feeder bit and colour filter.
        {"FilterNoneWithInquiryBit", [](SCANPARAMETER& p) { p.ColorFilter = 0; }, {{52, 0x80}}, false, {{42, 0x70}}},
        {"FilterRed", [](SCANPARAMETER& p) { p.ColorFilter = 1; }, {}, false, {{42, 0x48}}},
        {"FilterGreen", [](SCANPARAMETER& p) { p.ColorFilter = 2; }, {}, false, {{42, 0x50}}},
        {"FilterBlue", [](SCANPARAMETER& p) { p.ColorFilter = 3; }, {}, false, {{42, 0x58}}},
        {"Filter4", [](SCANPARAMETER& p) { p.ColorFilter = 4; }, {}, false, {{42, 0x78}}},
        {"FilterUnknown", [](SCANPARAMETER& p) { p.ColorFilter = 5; }, {}, false, {{42, 0x40}}},
        {"FeederFront", [](SCANPARAMETER& p) { Method(p, 1); p.ColorFilter = 3; }, {}, false, {{42, 0xD8}}},
        {"FeederColour", [](SCANPARAMETER& p) { Method(p, 1); p.ScanMode = 4; }, {}, false, {{25, 5}, {42, 0xE0}}},
        {"TransparencyIsNoFeeder", [](SCANPARAMETER& p) { Method(p, 2); }, {}, false, {{42, 0x50}, {49, 0x80}}},
        // Line width and line count.
        {"WideColourLine", [](SCANPARAMETER& p) { p.PixelNum = 30000; p.BitsPerPixel = 24; }, {}, false,
         {{26, 8}, {45, 0x5F}, {46, 0x90}, {59, 0x01}}},
        {"HighLineCount", [](SCANPARAMETER& p) { p.HiWordLineNum = 1; p.LineNum = 0x2345; }, {}, false,
         {{47, 0x23}, {48, 0x45}, {60, 0x01}}},
        {"DuplexDoublesLines",
         [](SCANPARAMETER& p) { Method(p, 4); p.LineNum = 3000; p.byTotalPages = 5; p.ExtScanParam = 0; }, {}, false,
         {{42, 0xD0}, {47, 0x17}, {48, 0x70}, {57, 0x10}, {62, 2}}},
        {"DuplexNotDoubledWithInquiryBit",
         [](SCANPARAMETER& p) { Method(p, 4); p.LineNum = 3000; p.byTotalPages = 5; p.ExtScanParam = 0; },
         {{128, 0x20}}, false, {{42, 0xD0}, {47, 0x0B}, {48, 0xB8}, {57, 0x10}, {62, 2}}},
        {"DuplexHighLineCount",
         [](SCANPARAMETER& p) { Method(p, 4); p.HiWordLineNum = 1; p.LineNum = 0x2345; p.ExtScanParam = 0; }, {},
         false, {{42, 0xD0}, {47, 0x46}, {48, 0x8A}, {57, 0x10}, {60, 0x02}, {62, 0}}},
        // UseTrans.
        {"UseTransOption", [](SCANPARAMETER& p) { p.ExtScanParam = 0xC000; }, {}, false, {{49, 0x08}}},
        {"UseTransBoth", [](SCANPARAMETER& p) { Method(p, 2); p.ExtScanParam = 0xC000; }, {}, false,
         {{42, 0x50}, {49, 0x88}}},
        {"UseTransOptionNeedsValidBit", [](SCANPARAMETER& p) { p.ExtScanParam = 0x4000; }, {}, false, {}},
        // Exposures only for scan method 3 on a device that takes them.
        {"ExposuresSent",
         [](SCANPARAMETER& p) { Method(p, 3); p.RExp = 200; p.GExp = 300; p.BExp = 0x0400; }, {{51, 0x80}}, false,
         {{51, 0x00}, {52, 0xC8}, {53, 0x01}, {54, 0x2C}, {55, 0x04}, {56, 0x00}}},
        {"ExposuresNeedInquiryBit", [](SCANPARAMETER& p) { Method(p, 3); p.RExp = 200; }, {}, false, {}},
        {"ExposuresNeedMethod3", [](SCANPARAMETER& p) { p.RExp = 200; }, {{51, 0x80}}, false, {}},
        // SetCapEx1.
        {"RearOnly", [](SCANPARAMETER& p) { Method(p, 5); p.ExtScanParam = 0; }, {}, false, {{42, 0xD0}, {57, 0x08}}},
        {"CapEx1Options", [](SCANPARAMETER& p) { Method(p, 1); p.ExtScanParam = 0x8000 | 0x2000 | 0x0400; }, {},
         false, {{42, 0xD0}, {57, 0x44}}},
        {"CapEx1OptionsNeedValidBit", [](SCANPARAMETER& p) { Method(p, 1); p.ExtScanParam = 0x2000 | 0x0400; }, {},
         false, {{42, 0xD0}}},
        {"CapEx1OptionsNotOnFlatbed", [](SCANPARAMETER& p) { p.ExtScanParam = 0x8000 | 0x2000 | 0x0400; }, {}, false,
         {}},
        {"CapEx1DuplexFlags", [](SCANPARAMETER& p) { Method(p, 4); p.ExtScanParam = 0x8000 | 0x0100 | 0x0080; },
         {{128, 0x20}}, false, {{42, 0xD0}, {57, 0x13}, {62, 0}}},
        {"CapEx1DuplexFlagsNeedInquiryBit",
         [](SCANPARAMETER& p) { Method(p, 4); p.ExtScanParam = 0x8000 | 0x0100 | 0x0080; }, {}, false,
         {{42, 0xD0}, {47, 0x19}, {48, 0xC8}, {57, 0x10}, {62, 0}}},
        {"CapEx1DuplexFlagsOnlyForDuplex", [](SCANPARAMETER& p) { Method(p, 1); p.ExtScanParam = 0x8180; },
         {{128, 0x20}}, false, {{42, 0xD0}}},
        // SetCapEx2, the ultrasonic strength and the multi-feed style.
        {"CapEx2Options",
         [](SCANPARAMETER& p) { Method(p, 1); p.ExtScanParam = 0x8000 | 0x20 | 0x10 | 0x04 | 0x02; p.UltraSonicIntension = 7; },
         {}, false, {{42, 0xD0}, {63, 0x36}, {64, 7}}},
        {"CapEx2StopAndContinue", [](SCANPARAMETER& p) { Method(p, 1); p.ExtScanParam = 0x8008; }, {{133, 0x80}},
         false, {{42, 0xD0}, {63, 0x08}}},
        {"CapEx2StopAndContinueUnsupportedStillSent", [](SCANPARAMETER& p) { Method(p, 1); p.ExtScanParam = 0x8008; },
         {}, false, {{42, 0xD0}, {63, 0x08}}},
        {"CapEx2StopConflictsWithContinue", [](SCANPARAMETER& p) { Method(p, 1); p.ExtScanParam = 0x8408; },
         {{133, 0x80}}, false, {{42, 0xD0}, {57, 0x40}, {63, 0x00}}},
        {"CapEx2NotOnFlatbed", [](SCANPARAMETER& p) { p.ExtScanParam = 0x803E; p.UltraSonicIntension = 7; }, {},
         false, {}},
        {"UltrasonicNeedsValidBit", [](SCANPARAMETER& p) { Method(p, 1); p.ExtScanParam = 0x0010; p.UltraSonicIntension = 7; },
         {}, false, {{42, 0xD0}}},
        {"BackgroundScan", [](SCANPARAMETER&) {}, {}, true, {{63, 0x40}}},
        {"BackgroundScanWithOptions", [](SCANPARAMETER& p) { Method(p, 1); p.ExtScanParam = 0x8002; }, {}, true,
         {{42, 0xD0}, {63, 0x42}}},
        {"MultiFeedStyle",
         [](SCANPARAMETER& p) { Method(p, 1); p.ExtScanParam = 0x8000; p.IntelligentMultiFeedStyle = 3; p.Reserved[3] = 0x80; },
         {}, false, {{42, 0xD0}, {70, 7}}},
        {"MultiFeedStyleWithoutExtraBit",
         [](SCANPARAMETER& p) { Method(p, 1); p.ExtScanParam = 0x8000; p.IntelligentMultiFeedStyle = 1; p.Reserved[3] = 0x7F; },
         {}, false, {{42, 0xD0}, {70, 1}}},
        {"MultiFeedStyleNotOnFlatbed",
         [](SCANPARAMETER& p) { p.IntelligentMultiFeedStyle = 3; p.Reserved[3] = 0x80; }, {}, false, {}},
        // Fields taken as they are.
        {"PlainFields",
         [](SCANPARAMETER& p) { p.wPaperLength = 0x1234; p.BGline = 9; p.Highlight = 200; p.Shadow = 10; }, {}, false,
         {{34, 0x12}, {35, 0x34}, {43, 200}, {44, 10}, {61, 9}}},
        {"LargeArea", [](SCANPARAMETER& p) { p.Left = 0xFFFF; p.Length = 0x4000; p.Xres = 1200; }, {}, false,
         {{2, 0x04}, {3, 0xB0}, {7, 0x03}, {8, 0xFF}, {9, 0xFC}, {19, 0x01}, {20, 0x00}, {21, 0x00}}},
    };
    // The table is a function-local static, built on the first call, so the returned reference
    // stays valid after the function ends.
    return cases;
}

// Reads two digits and skips one separator at a time. The bound i + 1 < size lets the last pair
// through although no space follows it: 71 bytes make 212 characters, and the last pair starts at
// 210. Empty text gives no bytes, and a pair that does not start with a number makes std::stoul
// throw.
std::vector<uint8_t> FromHex(const std::string& text)
{
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i + 1 < text.size(); i += 3)
        bytes.push_back(static_cast<uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
    return bytes;
}

class WindowDescriptorTest : public ::testing::Test {
protected:
    // The error code is a global that outlasts a test, so it is cleared here; otherwise a rejected
    // mode in one test could fail the zero check in another.
    WindowDescriptorTest() { gErrorCode = 0; }
};

TEST_F(WindowDescriptorTest, BasePage)
{
    RecordingTransport transport;
    SCANPARAMETER p = BaseParameters();
    unsigned char descriptor[kWindowDescriptorSize];
    // The filler differs from what the base page expects in any byte, so a byte that the builder
    // leaves unwritten shows up as EE in the comparison.
    memset(descriptor, 0xEE, sizeof descriptor);
    ASSERT_EQ(transport.ParamToWindowDescription(&p, descriptor, false), 1);
    EXPECT_EQ(Hex(descriptor, sizeof descriptor), kBaseDescriptor);
}

TEST_F(WindowDescriptorTest, EveryCase)
{
    const std::vector<uint8_t> base = FromHex(kBaseDescriptor);
    // Stops the test before any row indexes the expected bytes, since operator[] on the vector
    // does not check its range.
    ASSERT_EQ(base.size(), kWindowDescriptorSize);
    for (const DescriptorCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        // A new transport for each row keeps the inquiry bytes of one row from reaching the next.
        RecordingTransport transport;
        transport.SetInquiryBytes(c.inquiry);
        SCANPARAMETER p = BaseParameters();
        c.change(p);
        std::vector<uint8_t> expected = base;
        for (const auto& [offset, value] : c.expected)
            expected[offset] = value;
        unsigned char descriptor[kWindowDescriptorSize];
        ASSERT_EQ(transport.ParamToWindowDescription(&p, descriptor, c.background), 1);
        // Comparing as hex text makes a failure print both descriptors whole, so that the wrong
        // offset can be found.
        EXPECT_EQ(Hex(descriptor, sizeof descriptor), Hex(expected));
        EXPECT_EQ(gErrorCode, 0u);
    }
}

TEST_F(WindowDescriptorTest, ModesOutsideTheTableAreRejected)
{
    // 5 is a gap inside the table and 13 the first number past its end; 200 and 255 stand for the
    // far end of the byte. The modes that are accepted are 0 to 4 and 6 to 12.
    for (uint8_t mode : {5, 13, 200, 255}) {
        // Without the cast, the uint8_t would be printed as a character instead of a number.
        SCOPED_TRACE(static_cast<int>(mode));
        RecordingTransport transport;
        // Cleared for each mode, so that the code checked below must come from this call and not
        // from the mode before.
        gErrorCode = 0;
        SCANPARAMETER p = BaseParameters();
        p.ScanMode = mode;
        unsigned char descriptor[kWindowDescriptorSize] = {};
        EXPECT_EQ(transport.ParamToWindowDescription(&p, descriptor, false), 0);
        EXPECT_EQ(gErrorCode, QM_ERR_ILLEGAL_IMAGE_MODE);
    }
}

TEST_F(WindowDescriptorTest, LogLinesAndTheirLevels)
{
    // Declared before the log so that it is destroyed after it.
    TempFolder folder;
    ScopedDriverLog log(folder, "6");
    RecordingTransport transport;
    SCANPARAMETER p = BaseParameters();
    unsigned char descriptor[kWindowDescriptorSize];
    transport.ParamToWindowDescription(&p, descriptor, true);
    std::vector<std::string> messages = log.Messages();
    // Guards the subtraction below: with fewer than 39 messages, end() - 39 would point before the
    // start of the vector.
    ASSERT_GE(messages.size(), 39u);
    // Taking the last 39 lines leaves out whatever was logged before the call. They are the entry
    // line, 37 lines between and the exit line, so a line added to or removed from the builder's
    // log shifts these positions and the count must change with it.
    std::vector<std::string> tail(messages.end() - 39, messages.end());
    EXPECT_EQ(tail.front(), " =>CIoObject::ParamToWindowDescription, IsBackgroundScan = 1");
    EXPECT_EQ(tail[1], "WindowDesc.XRes        =300");
    // 0x40 is the background scan bit, set because the call above passes true; the flatbed base
    // page adds no other option to it.
    EXPECT_EQ(tail[35], "WindowDesc.SetCapEx2      =0x40");
    EXPECT_EQ(tail.back(), " <=CIoObject::ParamToWindowDescription");
}

TEST_F(WindowDescriptorTest, SizesAndCountsAreWrittenAtLevelFour)
{
    TempFolder folder;
    ScopedDriverLog log(folder, "4");
    RecordingTransport transport;
    SCANPARAMETER p = BaseParameters();
    unsigned char descriptor[kWindowDescriptorSize];
    transport.ParamToWindowDescription(&p, descriptor, false);
    std::vector<std::string> messages = log.Messages();
    std::vector<std::string> fields;
    // rfind with position 0 tests whether the message starts with the prefix. The prefix is 11
    // characters long, and the name runs from there to the first space or equals sign: in
    // "WindowDesc.XRes        =300" that is position 15, which leaves the four characters XRes.
    for (const std::string& m : messages)
        if (m.rfind("WindowDesc.", 0) == 0)
            fields.push_back(m.substr(11, m.find_first_of(" =") - 11));
    std::vector<std::string> expected = {"XRes",     "YRes",     "XStart",          "YStart",
                                         "Width",    "Length",   "BitsPerPixel",    "PixelNum",
                                         "LineNum",  "HiByteLineWidth", "HiByteLineCount", "byBGLine",
                                         "PagesPerJob"};
    // Compares the order as well as the names, so a field that moves to or from this log level, or
    // is logged in another place, fails here.
    EXPECT_EQ(fields, expected);
    // The exit line that level 6 shows must be absent at level 4.
    EXPECT_FALSE(HasMessage(messages, " <=CIoObject::ParamToWindowDescription"));
}

TEST_F(WindowDescriptorTest, MultiFeedConflictAndMissingAbilityAreLogged)
{
    TempFolder folder;
    ScopedDriverLog log(folder, "3");
    RecordingTransport transport;
    SCANPARAMETER p = BaseParameters();
    // A feeder method is needed, because the multi-feed options are ignored on the flatbed method
    // 0 of the base page.
    p.ScanMethod = 1;
    // 0x8408 is the valid bit 0x8000 with the two options 0x0400 and 0x0008, which exclude each
    // other. In the descriptor, the first wins: byte 57 gets 0x40 and byte 63 stays 0. No inquiry
    // bytes are set here, so the line about the missing ability is expected too.
    p.ExtScanParam = 0x8408;
    unsigned char descriptor[kWindowDescriptorSize];
    transport.ParamToWindowDescription(&p, descriptor, false);
    std::vector<std::string> messages = log.Messages();
    EXPECT_TRUE(HasMessage(messages, "ParamToWindowDescription.Multifeed setting error!!!"));
    EXPECT_TRUE(HasMessage(messages, "Inquiry not support QM_SCSI_MULTIFEED_STOP_AND_CONTINUE, but AP set "
                                     "kMultiFeedStopContNextPage bit"));
}

TEST_F(WindowDescriptorTest, NoAbilityLineWhenTheDeviceCanStopAndContinue)
{
    TempFolder folder;
    ScopedDriverLog log(folder, "3");
    RecordingTransport transport;
    // Bit 0x80 of inquiry byte 133 reports the stop and continue ability. It affects the log but
    // not the descriptor: the table expects 0x08 in byte 63 with and without it.
    transport.SetInquiryBytes({{133, 0x80}});
    SCANPARAMETER p = BaseParameters();
    p.ScanMethod = 1;
    // Only option 0x0008 is set beside the valid bit, without the conflicting 0x0400, so neither
    // of the two lines has a cause.
    p.ExtScanParam = 0x8008;
    unsigned char descriptor[kWindowDescriptorSize];
    transport.ParamToWindowDescription(&p, descriptor, false);
    std::vector<std::string> messages = log.Messages();
    EXPECT_FALSE(HasMessage(messages, "ParamToWindowDescription.Multifeed setting error!!!"));
    EXPECT_FALSE(HasMessage(messages, "Inquiry not support QM_SCSI_MULTIFEED_STOP_AND_CONTINUE, but AP set "
                                      "kMultiFeedStopContNextPage bit"));
}

}  // namespace
