// Scan parameters through SetScanParameter over the simulated scanner: the
// firmware copy the driver makes of the caller's record and the SET WINDOW
// descriptor the device receives from it; the refusals and their codes; the
// lamp warm-up; the job gate and the duplex rear side; and the small
// conversions that belong to the parameters.
#include "support/SimulatedScannerTest.h"

#include <chrono>

using namespace qmsim;

namespace qmtest {
namespace {

// A caller's record: sizes in 1/300 inch, counts in pixels and lines.
struct Request {
    uint8_t mode;
    uint8_t method;
    uint8_t bitsPerPixel;
    uint16_t resolution;
    uint16_t width;
    uint16_t pixels;
    uint32_t length;
    uint32_t lines;
    uint8_t pages = 0;
    uint16_t extScanParam = 0;
    uint8_t halftonePattern = 0;
    uint8_t colorFilter = 0;
};

SCANPARAMETER Record(const Request& r)
{
    SCANPARAMETER p{};
    p.Width = r.width;
    p.Length = static_cast<uint16_t>(r.length);
    p.HiWordLength = static_cast<uint16_t>(r.length >> 16);
    p.PixelNum = r.pixels;
    p.LineNum = static_cast<uint16_t>(r.lines);
    p.HiWordLineNum = static_cast<uint16_t>(r.lines >> 16);
    p.ScanMode = r.mode;
    p.ScanMethod = r.method;
    p.BitsPerPixel = r.bitsPerPixel;
    p.Xres = p.YRes = r.resolution;
    p.byTotalPages = r.pages;
    p.ExtScanParam = r.extScanParam;
    p.HTPatternNo = r.halftonePattern;
    p.ColorFilter = r.colorFilter;
    return p;
}

// What the firmware copy asks the device for.
struct Firmware {
    uint16_t resolution;
    uint16_t pixels;
    uint32_t lines;
    uint16_t width;
    uint32_t length;
    uint8_t mode;
    uint8_t bitsPerPixel;
    uint8_t colorFilter;
    uint8_t pages;
};

// Fields of the window descriptor the device received.
struct Window {
    uint8_t imageComposition;
    uint8_t bitsPerPixel;
    uint32_t lineWidthBytes;
    uint32_t lineCount;
    uint8_t pagesPerJob;
};

// The driver's own work between the two copies.
struct Work {
    bool scaled = false;
    bool driverLineart = false;
    bool colorDrop = false;
    uint32_t originalPixels = 0;  // not 0: the lines are cut back to this many pixels
};

enum : uint8_t { kLineart = 0, kHalftone = 1, kGray = 2, kColor = 4, kYCbCr = 6 };
enum : uint8_t { kFlatbed = 0, kFeeder = 1, kTransparency = 2, kDuplex = 4 };

struct ParameterCase {
    const char* name;
    const char* model;
    std::function<void(ModelDescription&)> tweak;
    int group;  // -1: the device's own configuration
    Request request;
    Firmware firmware;
    Window window;
    Work work;
};

void PrintTo(const ParameterCase& c, std::ostream* out) { *out << c.name; }

class ScanParameterTable : public SimulatedScannerTest, public ::testing::WithParamInterface<ParameterCase> {};

TEST_P(ScanParameterTable, FirmwareCopyAndWindowDescriptor)
{
    const ParameterCase& c = GetParam();
    ASSERT_TRUE(Open(c.model, c.tweak));
    if (c.group >= 0) {
        const DeviceInformation& opened = CScanner::m_CurDevInfo.DevInfo;
        PutDeviceInGroup(static_cast<ModelGroup>(c.group), opened.wVendorID, opened.wProductID);
    }
    SCANPARAMETER request = Record(c.request);
    const SCANPARAMETER before = request;
    ASSERT_EQ(SetScanParameter(&request), 1) << gErrorCode;
    EXPECT_EQ(memcmp(&request, &before, sizeof request), 0) << "the caller's record is not written";

    const SCANPARAMETER& fw = *ScannerInst->pFWparam;
    EXPECT_EQ(+fw.Xres, c.firmware.resolution);
    EXPECT_EQ(+fw.YRes, c.firmware.resolution);
    EXPECT_EQ(+fw.PixelNum, c.firmware.pixels);
    EXPECT_EQ(uint32_t(fw.HiWordLineNum) << 16 | fw.LineNum, c.firmware.lines);
    EXPECT_EQ(ScannerInst->dwFWLineNum, c.firmware.lines);
    EXPECT_EQ(+fw.Width, c.firmware.width);
    EXPECT_EQ(uint32_t(fw.HiWordLength) << 16 | fw.Length, c.firmware.length);
    EXPECT_EQ(+fw.ScanMode, c.firmware.mode);
    EXPECT_EQ(+fw.BitsPerPixel, c.firmware.bitsPerPixel);
    EXPECT_EQ(+fw.ColorFilter, c.firmware.colorFilter);
    EXPECT_EQ(+fw.byTotalPages, c.firmware.pages);
    EXPECT_EQ(memcmp(ScannerInst->pAPparam, &before, sizeof before) == 0, c.request.mode != kYCbCr)
        << "the application copy is the caller's record (12 bits per pixel for YCbCr)";

    EXPECT_EQ(ScannerInst->bScaleImage, c.work.scaled ? 1 : 0);
    EXPECT_EQ(ScannerInst->bDriverLineart, c.work.driverLineart ? 1 : 0);
    EXPECT_EQ(ScannerInst->bDriverColorDrop, c.work.colorDrop ? 1 : 0);
    if (c.request.mode < kPixelBoundModes) {
        const PIXELBOUNDINFO& bound = ScannerInst->PixelBoundInfo[c.request.mode];
        EXPECT_EQ(bound.bAdjusted, c.work.originalPixels ? 1 : 0);
        if (c.work.originalPixels) {
            EXPECT_EQ(bound.dwOrgPixelNum, c.work.originalPixels);
        }
    }

    // The device reader builds its SET WINDOW from the firmware copy.
    ASSERT_EQ(ScannerInst->pIoObject->SetWindowCmd(ScannerInst->pFWparam, false), 1);
    const ScanWindow w = device->Window();
    EXPECT_EQ(w.xResolution, c.firmware.resolution);
    EXPECT_EQ(w.yResolution, c.firmware.resolution);
    EXPECT_EQ(w.width, uint32_t(c.firmware.width) * 4);
    EXPECT_EQ(w.length, c.firmware.length * 4);
    EXPECT_EQ(w.imageComposition, c.window.imageComposition);
    EXPECT_EQ(w.bitsPerPixel, c.window.bitsPerPixel);
    EXPECT_EQ(w.lineWidthBytes, c.window.lineWidthBytes);
    EXPECT_EQ(w.lineCount, c.window.lineCount);
    EXPECT_EQ(w.pagesPerJob, c.window.pagesPerJob);
    EXPECT_EQ(w.useTransparency, c.request.method == kTransparency ? 0x80 : 0);
}

void WithTransparencyUnit(ModelDescription& m)
{
    m.inquiry.extendedAbility |= 0x80;
    m.accessories = BuildAccessoryImage(true, true);
}

INSTANTIATE_TEST_SUITE_P(
    ThroughTheExports, ScanParameterTable,
    ::testing::Values(
        ParameterCase{"FlatbedGray200", "default", nullptr, -1,
                      {kGray, kFlatbed, 8, 200, 2550, 1700, 3300, 2200},
                      {200, 1700, 2200, 2550, 3300, kGray, 8, 2, 0},
                      {2, 8, 1700, 2200, 0},
                      {}},
        ParameterCase{"FeederColor300OnePage", "default", nullptr, -1,
                      {kColor, kFeeder, 24, 300, 2550, 2550, 3300, 3300},
                      {300, 2550, 3300, 2550, 3300, kColor, 24, 0, 1},
                      {5, 8, 7650, 3300, 1},
                      {}},
        ParameterCase{"DuplexLineart600WholeSheets", "default", nullptr, -1,
                      {kLineart, kDuplex, 1, 600, 2544, 5088, 3300, 6600, 3},
                      {600, 5088, 6600, 2544, 3300, kLineart, 1, 2, 4},
                      {0, 1, 636, 13200, 2},
                      {}},
        ParameterCase{"TransparencyHalftoneOffTheDeviceBound", "default",
                      [](ModelDescription& m) {
                          WithTransparencyUnit(m);
                          m.inquiry.halftonePixelBound = 16;
                          m.inquiry.errorDiffusionPixelBound = 16;
                      },
                      -1,
                      {kHalftone, kTransparency, 1, 150, 2000, 1000, 1500, 750, 0, 0, 1},
                      {150, 1008, 750, 2016, 1500, kHalftone, 1, 2, 0},
                      {1, 1, 126, 750, 0},
                      {false, false, false, 1000}},
        ParameterCase{"HalftoneWithTheLastPatternTakesTheHalftoneBound", "default",
                      [](ModelDescription& m) {
                          m.inquiry.halftonePixelBound = 16;  // the pattern count is 5
                          m.inquiry.errorDiffusionPixelBound = 8;
                      },
                      -1,
                      {kHalftone, kFlatbed, 1, 150, 2000, 1000, 1500, 750, 0, 0, 5},
                      {150, 1008, 750, 2016, 1500, kHalftone, 1, 2, 0},
                      {1, 1, 126, 750, 0},
                      {false, false, false, 1000}},
        ParameterCase{"Gray60RaisedToTheLowestResolution", "default", nullptr, -1,
                      {kGray, kFlatbed, 8, 60, 2550, 510, 3300, 660},
                      {75, 637, 825, 2550, 3300, kGray, 8, 2, 0},
                      {2, 8, 637, 825, 0},
                      {true}},
        ParameterCase{"LongFeederDocumentPast65535Lines", "default", nullptr, -1,
                      {kGray, kFeeder, 8, 600, 2550, 5100, 36000, 72000},
                      {600, 5100, 72000, 2550, 36000, kGray, 8, 2, 1},
                      {2, 8, 5100, 72000, 1},
                      {}},
        ParameterCase{"InterlacedDuplexRoundsThe32BitLineCount", "default",
                      [](ModelDescription& m) { m.inquiry.interlaceLineNumber = 2; }, -1,
                      {kGray, kDuplex, 8, 600, 2550, 5100, 32768, 65535},
                      {600, 5100, 65536, 2550, 32768, kGray, 8, 2, 2},
                      {2, 8, 5100, 131072, 1},
                      {}},
        ParameterCase{"YCbCrWithAnOddColorBoundRaisedByTheDoubledBound", "series", nullptr, -1,
                      {kYCbCr, kFlatbed, 24, 300, 1000, 1000, 1001, 1001},
                      {300, 1002, 1002, 1002, 1001, kYCbCr, 24, 0, 0},
                      {5, 8, 3006, 1002, 0},
                      {false, false, false, 1000}},
        ParameterCase{"FourBitGrayRaisedByItsOwnBound", "default",
                      [](ModelDescription& m) {
                          m.inquiry.grayPixelBound = 4;
                          m.inquiry.gray4BitsPixelBound = 8;
                      },
                      -1,
                      {kGray, kFlatbed, 4, 300, 1004, 1004, 600, 600},
                      {300, 1008, 600, 1008, 600, kGray, 4, 2, 0},
                      {2, 4, 504, 600, 0},
                      {false, false, false, 1004}},
        ParameterCase{"FlatbedLongerThanTheGlass", "default", nullptr, -1,
                      {kGray, kFlatbed, 8, 300, 2550, 2550, 4000, 4000},
                      {300, 2550, 3508, 2550, 3508, kGray, 8, 2, 0},
                      {2, 8, 2550, 3508, 0},
                      {}},
        ParameterCase{"LineartScannedAsGrayWhenTheDriverDoesGamma", "quirky", nullptr, -1,
                      {kLineart, kFlatbed, 1, 300, 1600, 1600, 300, 300},
                      {300, 1600, 300, 1600, 300, kGray, 8, 0, 0},
                      {2, 8, 1600, 300, 0},
                      {true, true}},
        ParameterCase{"DropoutGroupScansColorForAFilteredGray", "default", nullptr, DropoutGrayGroup,
                      {kGray, kFlatbed, 8, 300, 850, 850, 300, 300, 0, 0, 0, 1},
                      {300, 850, 300, 850, 300, kColor, 24, 0, 0},
                      {5, 8, 2550, 300, 0},
                      {true, false, true}},
        ParameterCase{"Color150GroupScans200AsColor150", "default", nullptr, Color150Group,
                      {kColor, kFlatbed, 24, 200, 2550, 1700, 3300, 2200},
                      {150, 1275, 1650, 2550, 3300, kColor, 24, 0, 0},
                      {5, 8, 3825, 1650, 0},
                      {true}},
        ParameterCase{"FixedResolutionGroupScans250At300", "default", nullptr, FixedResGroup,
                      {kColor, kFlatbed, 24, 250, 2550, 2125, 3300, 2750},
                      {300, 2550, 3300, 2550, 3300, kColor, 24, 0, 0},
                      {5, 8, 7650, 3300, 0},
                      {true}},
        ParameterCase{"ContinuousGroupScans250At300", "default", nullptr, ContinuousResGroup,
                      {kGray, kFeeder, 8, 250, 2550, 2125, 3300, 2750, 0, 0xA000},
                      {300, 2550, 3300, 2550, 3300, kGray, 8, 2, 1},
                      {2, 8, 2550, 3300, 1},
                      {true}}),
    [](const auto& info) { return std::string(info.param.name); });

using ScanParameters = SimulatedScannerTest;

TEST_F(ScanParameters, ScaleVariablesOfARaisedResolution)
{
    ASSERT_TRUE(Open("default"));
    SCANPARAMETER p = Record({kGray, kFlatbed, 8, 60, 2550, 510, 3300, 660});
    ASSERT_EQ(SetScanParameter(&p), 1);
    const SCALEVAR& v = ScannerInst->scaleVar;
    // Both rates are the smaller one: 637 / 510 pixels against 825 / 660 lines.
    EXPECT_DOUBLE_EQ(v.dXRate, 637.0 / 510);
    EXPECT_DOUBLE_EQ(v.dYRate, 637.0 / 510);
    EXPECT_EQ(v.lXRate, 1278u);
    EXPECT_EQ(v.dwSrcPix, 637u);
    EXPECT_EQ(v.dwSrcLine, 825u);
    EXPECT_EQ(v.dwDesPix, 510u);
    EXPECT_EQ(v.dwDesLine, 660u);
    EXPECT_EQ(v.dwSrcBytesPerLine, 637u);
    EXPECT_EQ(v.dwChannels, 1u);
    EXPECT_EQ(ScannerInst->dwResizeBufSize, 2u * 2 * 637);
    EXPECT_NE(ScannerInst->pResizeBuf, nullptr);
    EXPECT_TRUE(LogHas("scaleVar.dwSrcLine = 825"));

    // Continuous feeding has no end of page: the caller's line count is open.
    PutDeviceInGroup(ContinuousResGroup, 0x3f2a, 0x0101);
    SCANPARAMETER continuous = Record({kGray, kFeeder, 8, 250, 2550, 2125, 3300, 2750, 0, 0xA000});
    ASSERT_EQ(SetScanParameter(&continuous), 1);
    EXPECT_EQ(ScannerInst->bContinuousScan, 1);
    EXPECT_EQ(ScannerInst->scaleVar.dwDesLine, 0xFFFFFFFFu);
}

// ---- Refusals ----

struct RefusalCase {
    const char* name;
    const char* model;
    std::function<void(ModelDescription&)> tweak;
    std::function<void(ScsiDevice&)> prepare;
    Request request;
    uint32_t code;
    bool jobStarted;  // the refusal comes after the implicit job start
};

void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.name; }

class ScanParameterRefusal : public SimulatedScannerTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(ScanParameterRefusal, KeepsTheStoredCopies)
{
    const RefusalCase& c = GetParam();
    ASSERT_TRUE(Open(c.model, c.tweak));
    SCANPARAMETER accepted = Record({kGray, kFlatbed, 8, 300, 2550, 2550, 3300, 3300});
    ASSERT_EQ(SetScanParameter(&accepted), 1);
    const SCANPARAMETER apBefore = *ScannerInst->pAPparam;
    const SCANPARAMETER fwBefore = *ScannerInst->pFWparam;
    ScannerInst->bInAPJobState = 0;
    if (c.prepare)
        c.prepare(*device);

    SCANPARAMETER request = Record(c.request);
    EXPECT_EQ(SetScanParameter(&request), 0);
    EXPECT_EQ(gErrorCode, c.code);
    EXPECT_EQ(memcmp(ScannerInst->pAPparam, &apBefore, sizeof apBefore), 0);
    EXPECT_EQ(memcmp(ScannerInst->pFWparam, &fwBefore, sizeof fwBefore), 0);
    EXPECT_EQ(ScannerInst->bInAPJobState, c.jobStarted ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    WithTheirCodes, ScanParameterRefusal,
    ::testing::Values(
        RefusalCase{"JpegModeWithoutTheYCbCrAbility", "default", nullptr, nullptr,
                    {8, kFlatbed, 24, 300, 2550, 2550, 3300, 3300}, QM_ERR_ILLEGAL_PARAMETER, false},
        RefusalCase{"ZeroWidth", "default", nullptr, nullptr, {kGray, kFlatbed, 8, 300, 0, 2550, 3300, 3300},
                    QM_ERR_ILLEGAL_PARAMETER, true},
        RefusalCase{"ZeroLines", "default", nullptr, nullptr, {kGray, kFlatbed, 8, 300, 2550, 2550, 3300, 0},
                    QM_ERR_ILLEGAL_PARAMETER, true},
        RefusalCase{"LineartOffTheCallersBound", "default", nullptr, nullptr,
                    {kLineart, kFlatbed, 1, 300, 1001, 1001, 3300, 3300}, QM_ERR_PARAMETER_CHECK, true},
        RefusalCase{"FeederWithoutPaper", "default", nullptr, [](ScsiDevice& d) { d.SetPaperInFeeder(false); },
                    {kGray, kFeeder, 8, 300, 2550, 2550, 3300, 3300}, QM_ERR_NO_PAPER, true},
        RefusalCase{"FeederDetached", "default", nullptr,
                    [](ScsiDevice& d) { d.SetAccessories(BuildAccessoryImage(false, false)); },
                    {kGray, kDuplex, 8, 300, 2550, 2550, 3300, 3300}, QM_ERR_NO_ACCESSORY, true},
        RefusalCase{"NoTransparencyUnit", "default", nullptr, nullptr,
                    {kGray, kTransparency, 8, 300, 2550, 2550, 3300, 3300}, QM_ERR_NO_TRANSPARENCY_UNIT, true},
        RefusalCase{"PaperCheckThatFails", "default", nullptr,
                    [](ScsiDevice& d) { d.ScriptStatus(scsi::kMediaCheck, 2, MakeSense(0x02, 0, 0)); },
                    {kGray, kFeeder, 8, 300, 2550, 2550, 3300, 3300}, QM_ERR_POWER_OR_CABLE, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ScanParameters, AWarmingLampIsAnsweredWith164ThenTheCallSucceeds)
{
    ASSERT_TRUE(Open("default"));
    auto simulated = std::chrono::steady_clock::now();
    device->Services().SetClock([&simulated] { return simulated; });
    device->Services().SetWarmUp(std::chrono::seconds(5));
    device->Services().SetLamp(LampState::Off);
    SCANPARAMETER p = Record({kGray, kFlatbed, 8, 300, 2550, 2550, 3300, 3300});
    auto lampReads = [this] { return DataCommands(scsi::kRead10, scsi::kDataTypeLamp).size(); };
    auto lampSends = [this] { return DataCommands(scsi::kSend10, scsi::kDataTypeLamp); };

    // Off: switched on, and the caller is told to wait.
    EXPECT_EQ(SetScanParameter(&p), 0);
    EXPECT_EQ(gErrorCode, QM_ERR_WARMING_UP);
    ASSERT_EQ(lampSends().size(), 1u);
    EXPECT_EQ(lampSends()[0].dataOut, std::vector<uint8_t>{1});
    EXPECT_EQ(device->Services().Lamp(), LampState::Warming);

    // Warming: asked once, then answered from the driver's memory until the
    // interval is over.
    EXPECT_EQ(SetScanParameter(&p), 0);
    EXPECT_EQ(gErrorCode, QM_ERR_WARMING_UP);
    EXPECT_EQ(lampReads(), 2u);
    seconds += CScanner::GET_LIGHT_STATUS_INTERVAL - 1;
    simulated += std::chrono::seconds(5);
    EXPECT_EQ(SetScanParameter(&p), 0);
    EXPECT_EQ(gErrorCode, QM_ERR_WARMING_UP);
    EXPECT_EQ(lampReads(), 2u);
    EXPECT_EQ(lampSends().size(), 1u);

    seconds += 1;
    gErrorCode = 0;
    EXPECT_EQ(SetScanParameter(&p), 1);
    EXPECT_EQ(lampReads(), 3u);
    EXPECT_EQ(ScannerInst->dwLightTime, 0);
    uint8_t status = 9;
    EXPECT_EQ(GetLightStatus(&status), 1);
    EXPECT_EQ(status, 1);
}

TEST_F(ScanParameters, APagePendingInTheJobAnswersWithoutLookingAtTheRecord)
{
    ASSERT_TRUE(Open("default"));
    SCANPARAMETER first = Record({kGray, kFlatbed, 8, 300, 2550, 2550, 3300, 3300});
    ASSERT_EQ(SetScanParameter(&first), 1);
    const SCANPARAMETER fwBefore = *ScannerInst->pFWparam;
    device->ClearCommandLog();

    ScannerInst->dwAPPage = 0;
    ScannerInst->dwIOPage = 1;
    SCANPARAMETER zero{};
    EXPECT_EQ(SetScanParameter(&zero), 1);
    uint8_t status = 0;
    EXPECT_EQ(GetLightStatus(&status), 1);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(GetADFStatus(&status), 1);
    EXPECT_EQ(status, 1);
    EXPECT_TRUE(device->CommandLog().empty());
    EXPECT_EQ(memcmp(ScannerInst->pFWparam, &fwBefore, sizeof fwBefore), 0);
    EXPECT_TRUE(LogHas("Set_Scan_Parameter -- InJobState, just return, bInDriverJobState=0, bInAPJobState=1, "
                       "return TRUE"));

    // The page has been read: the gate opens.
    ScannerInst->dwAPPage = 1;
    EXPECT_EQ(SetScanParameter(&zero), 0);
    EXPECT_EQ(gErrorCode, QM_ERR_ILLEGAL_PARAMETER);
}

TEST_F(ScanParameters, TheRearSideOfADuplexSheetIsTakenWithItsFront)
{
    ASSERT_TRUE(Open("default"));
    for (uint16_t ext : {uint16_t(0), uint16_t(0x8800)}) {
        SCANPARAMETER duplex = Record({kGray, kDuplex, 8, 300, 2550, 2550, 3300, 3300, 0, ext});
        ScannerInst->dwAPPage = -2;
        ASSERT_EQ(SetScanParameter(&duplex), 1);
        ScannerInst->dwAPPage = 1;
        device->ClearCommandLog();
        SCANPARAMETER zero{};
        // Front and rear read together (0x8800): the rear is a call of its own.
        EXPECT_EQ(SetScanParameter(&zero), ext ? 0 : 1) << ext;
        EXPECT_EQ(device->CommandLog().empty(), ext == 0) << ext;
    }
}

TEST_F(ScanParameters, PagesOfAFeederJobAndTheTransferBothFlag)
{
    ASSERT_TRUE(Open("quirky"));  // batch scanning asked for by the partner brand's models
    SCANPARAMETER batch = Record({kGray, kFeeder, 8, 300, 2550, 2552, 3300, 3300, 0, 0x8800});
    batch.EnableBatchScan = 1;
    ASSERT_EQ(SetScanParameter(&batch), 1);
    EXPECT_EQ(+ScannerInst->pFWparam->byTotalPages, 0);
    EXPECT_EQ(+ScannerInst->pFWparam->EnableBatchScan, 1);
    // Front and rear together only on a duplex scan.
    EXPECT_EQ(+ScannerInst->pFWparam->ExtScanParam, 0x8000);
}

// ---- Conversions ----

TEST(ScanParameterConversions, Double2WordIsSignAndMagnitudeInDeviceOrder)
{
    const struct {
        double value;
        uint16_t word;  // before the swap to device order
    } cases[] = {
        {0.299, 0x0132},          {-0.331, 0x1000 | 338}, {-0.5, 0x1200}, {1.5, 0x0600},
        {0.0, 0x0000},            {3.999, 0x0FFE},        {5.0, 0x0FFF},  {-7.25, 0x1FFF},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CScanner::Double2Word(c.value), CIoObject::SwapWORD(c.word)) << c.value;
}

TEST(ScanParameterConversions, Discard16BitKeepsTheSecondByteOfEachSample)
{
    const uint8_t source[] = {0x12, 0x34, 0x56, 0x78, 0x9A};
    uint8_t destination[3] = {0xEE, 0xEE, 0xEE};
    CScanner::Discard_16bit_2_8bit(source, destination, sizeof source);
    EXPECT_EQ(destination[0], 0x34);
    EXPECT_EQ(destination[1], 0x78);
    EXPECT_EQ(destination[2], 0xEE);  // half a sample is not read
}

// The caller's read position of a finished page on its last line, over a
// ring of two page buffers.
class FlipPointer : public ::testing::Test {
protected:
    void SetUp() override
    {
        scanner.pAPparam = &ap;
        scanner.pImageHeader = headers;
        ap.ScanMode = 2;
        ap.BitsPerPixel = 8;
        ap.PixelNum = 10;  // 10-byte lines
        for (int i = 0; i < 2; ++i) {
            nodes[i].pOffset = nodes[i].pCurRead = memory[i];
            nodes[i].pEnd = memory[i] + sizeof memory[i];
            nodes[i].pNext = &nodes[1 - i];
        }
        list.pPageList = list.pCurReadPage = &nodes[0];
        scanner.ThreadParam[THREADID_APREAD].wSrcID = THREADID_PACK;
        scanner.ThreadParam[THREADID_PACK].pOutBuf = &list;
    }
    void TearDown() override
    {
        scanner.pAPparam = nullptr;
        scanner.pImageHeader = nullptr;
    }

    CScanner scanner;
    SCANPARAMETER ap{};
    IMAGEHEADER headers[kPageRecordCount] = {};
    uint8_t memory[2][30] = {};
    PAGESTRUCT nodes[2] = {};
    BUFFERSTRUCT list{};
};

TEST_F(FlipPointer, SkipsAllButTheLastLineAcrossBuffers)
{
    headers[3].dwEffective[THREADID_PACK] = 50;  // five lines: 30 in the first buffer, 20 in the second
    scanner.InitFlipPointer(3, 0);
    EXPECT_EQ(list.pCurReadPage, &nodes[1]);
    EXPECT_EQ(nodes[1].pCurRead, memory[1] + 10);
}

TEST_F(FlipPointer, APageShorterThanALineStaysAtItsStart)
{
    headers[0].dwEffective[THREADID_PACK] = 4;
    scanner.InitFlipPointer(0, 0);
    EXPECT_EQ(list.pCurReadPage, &nodes[0]);
    EXPECT_EQ(nodes[0].pCurRead, memory[0]);
    scanner.InitFlipPointer(kPageRecordCount, 0);  // no such record: nothing moves
    EXPECT_EQ(nodes[0].pCurRead, memory[0]);
}

}  // namespace
}  // namespace qmtest
