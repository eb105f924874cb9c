// The maintenance data services through the exports over the simulated
// scanner: the PRNU measurement over small raw-data fixtures, the shading
// calibration command, flash RAM information and data, raw ultrasonic data
// and edge offsets; each service's failure paths, and the access lock left
// behind by none of them.
#include "support/SimulatedScannerTest.h"

#include "NvmRecord.h"

#include <algorithm>
#include <fstream>
#include <iterator>

using namespace qmsim;

namespace qmtest {
namespace {

// A sensor of 8 pixels read twice per colour; usable pixels 1 to 6.
MaintenanceShape SmallSensor(uint8_t bytesPerChannel, uint8_t ability1)
{
    // The last pixel is exclusive: 7 here makes pixel 6 the last one measured. The line count
    // covers all three colours, so 6 gives two lines per colour, which is what RawLines supplies.
    MaintenanceShape s;
    s.pixelPerLine = 8;
    s.bytesPerChannel = bytesPerChannel;
    s.lineCount = 6;
    s.ability1 = ability1;
    s.firstPixel = 1;
    s.lastPixel = 7;
    return s;
}

// Column averages per colour and pixel of the fixture: red peaks at pixels 3
// and 5 (equal), green is darkest at 2 and 6 (equal), blue is flat but for
// pixel 4. Pixels 0 and 7 lie outside the usable range and hold extremes.
const uint16_t kAverage[3][8] = {
    {250, 100, 120, 200, 150, 200, 110, 0},
    {0, 90, 40, 95, 97, 80, 40, 255},
    {255, 60, 60, 60, 61, 60, 60, 0},
};

// Two lines whose mean is the average: one 2 above it, one 2 below (one
// above it in 16-bit, to check the sum of two full words).
std::vector<uint8_t> RawLines(uint8_t bytesPerChannel, bool planar)
{
    // Each line holds 3 * 8 = 24 samples. Planar data puts the eight pixels of one colour
    // together, so position 10 is green, pixel 2; interleaved data puts three colours per pixel,
    // so position 10 is green, pixel 3.
    const size_t pixels = 8;
    std::vector<uint8_t> data;
    for (int line = 0; line < 2; ++line) {
        const int delta = line == 0 ? 2 : -2;
        for (size_t position = 0; position < 3 * pixels; ++position) {
            const size_t colour = planar ? position / pixels : position % 3;
            const size_t pixel = planar ? position % pixels : position / 3;
            uint32_t value = static_cast<uint32_t>(std::clamp(int(kAverage[colour][pixel]) + delta, 0, 255));
            // An average at either end of the range cannot be moved both ways: after clamping, 255
            // would become 255 and 253, with a mean of 254. Both lines therefore carry the extreme
            // itself.
            if (kAverage[colour][pixel] == 0 || kAverage[colour][pixel] == 255)
                value = kAverage[colour][pixel];
            if (bytesPerChannel == 2) {
                // Words go out high byte first. An average of 200 gives 202 * 256 + 128 = 51840
                // and 198 * 256 + 128 = 50816; their sum, 102656, needs more than 16 bits, while
                // the mean, 51328, fits again.
                value = value * 256 + 0x80;
                data.push_back(static_cast<uint8_t>(value >> 8));
                data.push_back(static_cast<uint8_t>(value));
            } else {
                data.push_back(static_cast<uint8_t>(value));
            }
        }
    }
    return data;
}

class Maintenance : public SimulatedScannerTest {
protected:
    void UseSensor(const MaintenanceShape& shape, bool planar)
    {
        // The lines are built from the same bytesPerChannel as the shape, so the size the driver
        // works out from the format matches the data held by the device. The caller has to keep
        // planar in step with the shape's ability1.
        device->Maintenance().SetShape(shape);
        device->Maintenance().SetPrnuData(RawLines(shape.bytesPerChannel, planar));
    }

    RAWDATAINFO Measure(uint8_t method, int32_t expected = 1)
    {
        RAWDATAINFO info;
        // The 0xCC fill makes a field that the service leaves alone stand out: a zero found later
        // was written by the call.
        memset(&info, 0xCC, sizeof info);
        info.PRNUMethod = method;
        EXPECT_EQ(GetRawDataInfo(&info), expected);
        return info;
    }

    static std::vector<uint16_t> Field(const RAWDATAINFO& info, size_t offset)
    {
        // The three values come out in the order red, green, blue. Copying bytes from the offset
        // works whatever the alignment of the field within the record.
        std::vector<uint16_t> values(3);
        memcpy(values.data(), reinterpret_cast<const uint8_t*>(&info) + offset, 6);
        return values;
    }

    // A service that holds the lock can be called right afterwards.
    void ExpectNoLockLeftBehind()
    {
        // The state is checked directly and then by use: a service that failed to release the lock
        // would leave the state other than idle.
        EXPECT_EQ(gCtrlState, CTRL_IDLE);
        EXPECT_EQ(LampOn(), 1);
    }
};

struct PrnuCase {
    // Also used as the suffix of the generated test name, so it has to be unique within the suite
    // and made of letters and digits.
    const char* name;
    uint8_t bytesPerChannel;
    uint8_t ability1;
    // Has to agree with ability1: this flag arranges the fixture's samples, while ability1 is what
    // the driver learns about their order from the device.
    bool planar;
};

// GoogleTest finds this overload by argument type and prints the case name in its messages instead
// of the bytes of the structure.
void PrintTo(const PrnuCase& c, std::ostream* out) { *out << c.name; }

class PrnuMeasurement : public Maintenance, public ::testing::WithParamInterface<PrnuCase> {};

TEST_P(PrnuMeasurement, FindsTheDarkestAndBrightestUsablePixelPerColour)
{
    const PrnuCase& c = GetParam();
    ASSERT_TRUE(Open("default"));
    UseSensor(SmallSensor(c.bytesPerChannel, c.ability1), c.planar);
    const RAWDATAINFO info = Measure(2);
    // The unary plus yields a temporary integer, so the macro binds no reference to the record's
    // member and a byte is printed as a number. The result is 3 in every case, whatever ability1
    // the device reported.
    EXPECT_EQ(+info.Ability1, 3u);
    // Repeats the widening done by RawLines: red's maximum of 200 is expected as 200 for bytes and
    // as 200 * 256 + 128 = 51328 for words.
    const uint16_t scale = c.bytesPerChannel == 2 ? 256 : 1;
    const uint16_t low = c.bytesPerChannel == 2 ? 0x80 : 0;
    auto scaled = [&](uint16_t v) { return static_cast<uint16_t>(v * scale + low); };
    EXPECT_EQ(Field(info, offsetof(RAWDATAINFO, max)),
              (std::vector<uint16_t>{scaled(200), scaled(97), scaled(61)}));
    // The first of equal pixels wins: red reaches 200 at pixels 3 and 5 and reports 3. Had pixel 0
    // been counted, red's maximum would be 250 at index 0.
    EXPECT_EQ(Field(info, offsetof(RAWDATAINFO, maxIndex)), (std::vector<uint16_t>{3, 4, 4}));
    EXPECT_EQ(Field(info, offsetof(RAWDATAINFO, min)), (std::vector<uint16_t>{scaled(100), scaled(40), scaled(60)}));
    // Ties go to the lower index here too: green is 40 at pixels 2 and 6 and reports 2, and blue
    // is 60 at several pixels and reports the first usable one, 1.
    EXPECT_EQ(Field(info, offsetof(RAWDATAINFO, minIndex)), (std::vector<uint16_t>{1, 2, 1}));
    // The averages come back as zero rather than as the 0xCC fill, so the service clears them and
    // does not report the column means.
    EXPECT_EQ(Field(info, offsetof(RAWDATAINFO, ave)), (std::vector<uint16_t>{0, 0, 0}));

    // On the wire: the PRNU request for the feeder's rear side, then the
    // format, the firmware status and the raw lines.
    const std::vector<CommandRecord> control = DataCommands(scsi::kSend10, scsi::kDataTypeRawDataControl);
    ASSERT_EQ(control.size(), 1u);
    EXPECT_EQ(Qualifier(control[0]), 0);
    // The first two bytes are the resolution, 0x0258 = 600, followed by three exposures of 100 and
    // three zero gains. PRNU method 2 shows up as the 5 in byte 11; method 0 leaves a zero there.
    EXPECT_EQ(control[0].dataOut,
              (std::vector<uint8_t>{0x02, 0x58, 100, 100, 100, 0, 0, 0, 4, 0, 1, 5, 0, 0, 0, 0}));
    const std::vector<CommandRecord> raw = DataCommands(scsi::kRead10, scsi::kDataTypePrnuData);
    ASSERT_EQ(raw.size(), 1u);
    // Two lines of 24 samples: 48 bytes for the byte layouts and 96 for the word layouts, all in a
    // single READ.
    EXPECT_EQ(TransferLength(raw[0]), 2u * 24 * c.bytesPerChannel);
    EXPECT_EQ(Qualifier(raw[0]), 0x0A0D);
    EXPECT_TRUE(LogHas("Get_Raw_Data_Info.StartPixel = 1, EndPixel = 7"));
    EXPECT_TRUE(LogHas("pRawInfo->maxIndex[R] = 3"));
    ExpectNoLockLeftBehind();
}

INSTANTIATE_TEST_SUITE_P(
    RawLayouts, PrnuMeasurement,
    ::testing::Values(PrnuCase{"InterleavedBytes", 1, 0x00, false}, PrnuCase{"PlanarBytes", 1, 0x80, true},
                      PrnuCase{"InterleavedWords", 2, 0x00, false}, PrnuCase{"PlanarWords", 2, 0x80, true},
                      // Only 0x80 itself names colour lines one after another.
                      PrnuCase{"OtherAbilityBitsAreInterleaved", 1, 0xC0, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Maintenance, AStartBeyondTheLineMeansPixel200)
{
    ASSERT_TRUE(Open("default"));
    MaintenanceShape shape = SmallSensor(1, 0);
    // Pixel 8 is the first position past an 8-pixel line, so it is rejected as a start and 200 is
    // used. An end of 0 is replaced by the line length, 8.
    shape.firstPixel = 8;
    shape.lastPixel = 0;
    UseSensor(shape, false);
    const RAWDATAINFO info = Measure(0);
    // A line shorter than 200 pixels gives no statistics.
    EXPECT_EQ(Field(info, offsetof(RAWDATAINFO, max)), (std::vector<uint16_t>{0, 0, 0}));
    // With a start of 200 and an end of 8 no pixel is visited, so the results keep their starting
    // values: 0 for the maxima and 0xFFFF for the minima. The call still returns 1.
    EXPECT_EQ(Field(info, offsetof(RAWDATAINFO, min)), (std::vector<uint16_t>{0xFFFF, 0xFFFF, 0xFFFF}));
    EXPECT_TRUE(LogHas("***FW returns StartPixel = 8"));
    EXPECT_TRUE(LogHas("***FW returns wEndPixel = 0"));
    EXPECT_TRUE(LogHas("Get_Raw_Data_Info.StartPixel = 200, EndPixel = 8"));
    EXPECT_EQ(DataCommands(scsi::kSend10, scsi::kDataTypeRawDataControl).at(0).dataOut[11], 0);
}

TEST_F(Maintenance, TheModelsOwnRawDataGivesPlausibleStatistics)
{
    // All models share one test body, so each round has to end with TerminateDriver before the
    // next Open. The trace adds the model's name to a failure message.
    for (const char* model : {"default", "flatbed", "quirky", "sheetfed"}) {
        SCOPED_TRACE(model);
        ASSERT_TRUE(Open(model));
        const RAWDATAINFO info = Measure(1);
        const std::vector<uint16_t> max = Field(info, offsetof(RAWDATAINFO, max));
        const std::vector<uint16_t> min = Field(info, offsetof(RAWDATAINFO, min));
        for (size_t c = 0; c < 3; ++c) {
            EXPECT_GT(min[c], 0);
            // This also catches a measurement that visited no pixel, since that leaves a maximum
            // of 0 below a minimum of 0xFFFF.
            EXPECT_GE(max[c], min[c]);
        }
        // Blue is the brightest colour of the simulated sensors.
        EXPECT_GT(max[2], max[0]);
        TerminateDriver();
    }
}

TEST_F(Maintenance, TheRawLinesAreDumpedAtLevel8)
{
    CDebugOptions options = LogOptionsIn(m_folder, {{"DEBUGLEVEL", "8"}});
    // The options are set before Open, so that the session runs at level 8 from its start.
    SetDriverLogOptionsForTesting(&options);
    ASSERT_TRUE(Open("default"));
    UseSensor(SmallSensor(2, 0), false);
    Measure(0);
    std::ifstream dump(m_folder / "private/PRNURaw_8x2.dat", std::ios::binary);
    ASSERT_TRUE(dump);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(dump)), std::istreambuf_iterator<char>());
    // A header of 44 bytes, then 2 lines * 24 samples * 2 bytes = 96 bytes of raw data.
    ASSERT_EQ(bytes.size(), 44u + 96);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "CALI");
    // The header checks look at one byte per value, the low one coming first. That is enough here
    // because the fixture's sizes all stay below 256.
    EXPECT_EQ(bytes[4], 3);    // colours
    EXPECT_EQ(bytes[6], 16);   // bits
    EXPECT_EQ(bytes[8], 2);    // lines
    EXPECT_EQ(bytes[10], 8);   // pixels per line
    EXPECT_EQ(bytes[12], 24);  // samples per line
    EXPECT_EQ(bytes[14], 8);
    EXPECT_EQ(bytes[16], 96);  // bytes that follow
    EXPECT_EQ(bytes[20], 1);
    const std::vector<uint8_t> raw = RawLines(2, false);
    // The dump holds the lines as they came from the device, high byte first; words swapped to the
    // host's order would fail this comparison.
    EXPECT_TRUE(std::equal(raw.begin(), raw.end(), bytes.begin() + 44));
}

struct PrnuRefusal {
    const char* name;
    // The refusal has to follow from this shape alone, since the test sets no raw lines to go with
    // it.
    MaintenanceShape shape;
    uint32_t code;
    // Null when the case expects no particular log line; the check is then skipped.
    const char* logLine;
};

void PrintTo(const PrnuRefusal& c, std::ostream* out) { *out << c.name; }

class PrnuRefused : public Maintenance, public ::testing::WithParamInterface<PrnuRefusal> {};

TEST_P(PrnuRefused, BeforeTheRawLinesAreRead)
{
    const PrnuRefusal& c = GetParam();
    ASSERT_TRUE(Open("default"));
    device->Maintenance().SetShape(c.shape);
    Measure(0, 0);
    EXPECT_EQ(gErrorCode, c.code);
    // The format is judged before the large transfer: a refused shape must not lead to a READ of
    // raw lines.
    EXPECT_TRUE(DataCommands(scsi::kRead10, scsi::kDataTypePrnuData).empty());
    if (c.logLine) {
        EXPECT_TRUE(LogHas(c.logLine));
    }
    ExpectNoLockLeftBehind();
}

MaintenanceShape With(uint16_t pixels, uint8_t bytesPerChannel, uint8_t lineCount)
{
    // Fields not named in the arguments keep the defaults of MaintenanceShape.
    MaintenanceShape s;
    s.pixelPerLine = pixels;
    s.bytesPerChannel = bytesPerChannel;
    s.lineCount = lineCount;
    return s;
}

// Two lines shared by three colours leave 2 / 3 = 0 whole lines each. The last case needs 65535 *
// 2 * 255 = 33422850 bytes, more than the 16777215 that the three-byte length of one READ can
// state.
INSTANTIATE_TEST_SUITE_P(
    DeviceSizes, PrnuRefused,
    ::testing::Values(
        PrnuRefusal{"ThreeBytesPerSample", With(100, 3, 6), QM_ERR_NOT_SUPPORTED,
                    "******Get_Raw_Data_Info==>caliFormat.bytesPerChannel=3 IS INVALID!!"},
        PrnuRefusal{"NoWholeLinePerColour", With(100, 1, 2), QM_ERR_NOT_SUPPORTED, nullptr},
        PrnuRefusal{"MoreThanOneReadCanState", With(65535, 2, 255), QM_ERR_NOT_SUPPORTED, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Shading calibration ----

TEST_F(Maintenance, ShadingCalibrationSendsTheStoredControlAndTheCarriageSteps)
{
    ASSERT_TRUE(Open("default"));
    SetRawDataControl control{};
    control.resolution = 300;
    control.rExposure = 11;
    control.gExposure = 12;
    control.bExposure = 13;
    control.rGain = 21;
    control.gGain = 22;
    control.bGain = 23;
    // A negative count travels as a sign bit and a magnitude, not as two's complement: 70000 is
    // 0x011170, and setting the top bit of its first byte gives 0x81, 0x11, 0x70.
    control.carriageSteps = -70000;  // 0x011170
    control.RawDataMode = 2;
    EXPECT_EQ(SendRawDataControl(&control), 1);
    // The call only stores the control; nothing is sent until ShadingCalibration. The check relies
    // on the command log being empty after Open.
    EXPECT_TRUE(device->CommandLog().empty());
    EXPECT_TRUE(LogHas("lpRawDataControl->carriageSteps = -70000"));

    EXPECT_EQ(ShadingCalibration(7), 1);
    const std::vector<CommandRecord> sent = DataCommands(scsi::kSend10, scsi::kDataTypeRawDataControl);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(Qualifier(sent[0]), 0x0A0D);
    // The stored values follow the resolution 0x012C = 300 in order: exposures, gains and the mode
    // 2. The 7 in byte 9 is the argument of ShadingCalibration. The carriage steps are not part of
    // this block and go out separately.
    EXPECT_EQ(sent[0].dataOut, (std::vector<uint8_t>{0x01, 0x2C, 11, 12, 13, 21, 22, 23, 2, 7, 0, 0, 0, 0, 0, 0}));
    const std::vector<CommandRecord> optical = DataCommands(scsi::kSend10, scsi::kDataTypeOpticalUnit);
    ASSERT_EQ(optical.size(), 1u);
    EXPECT_EQ(Qualifier(optical[0]), 0);
    EXPECT_EQ(optical[0].dataOut, (std::vector<uint8_t>{0, 0, 0x81, 0x11, 0x70, 0, 0, 0}));
    // The log shows the first byte with its sign bit included: 0x81 is 129.
    EXPECT_TRUE(LogHas("OpticalUnit.carriageSteps1 = 129"));
}

// ---- Flash RAM ----

TEST_F(Maintenance, FlashInformationGetsTheRawLineAsType2)
{
    ASSERT_TRUE(Open("sheetfed"));  // 2-byte units, 5104 pixels of 2 bytes
    FLASHRAMINFO info;
    memset(&info, 0xCC, sizeof info);
    EXPECT_EQ(ReadFlashRAMInfo(&info), 1);
    uint32_t sizes[8];
    // The sizes are copied out as eight 32-bit values, one per flash RAM type, so that the index
    // is the type number.
    memcpy(sizes, reinterpret_cast<const uint8_t*>(&info) + offsetof(FLASHRAMINFO, FlashRamSize), sizeof sizes);
    EXPECT_EQ(info.BytesPerUnit, 2);
    // Bit 2 of the ability byte stands for type 2, the entry that receives the raw line size.
    EXPECT_EQ(info.Ability1, 0x04);
    EXPECT_EQ(sizes[0], 0x10000u);
    EXPECT_EQ(sizes[1], 0x20000u);
    // One raw line of all three colours: 2 * 5104 * 3 = 30624 bytes, worked out from the
    // calibration format. The neighbouring entries are sizes in their own right and must not be
    // overwritten by it.
    EXPECT_EQ(sizes[2], 2u * 5104 * 3);
    EXPECT_EQ(sizes[3], 0x2000u);
    EXPECT_TRUE(LogHas("  FW.pFlashRAMInfo->FlashRamSize[0] = 65536"));
    EXPECT_TRUE(LogHas("caliFormat.pixelPerLine          =5104"));
    EXPECT_TRUE(LogHas("caliFormat.TrueGray_DarkShading  =0"));
    EXPECT_TRUE(LogHas("  AP.pFlashRAMInfo->Ability1 = 0x04"));
}

TEST_F(Maintenance, FlashInformationWithoutTheFormatStillNamesTheRawType)
{
    ASSERT_TRUE(Open("default"));
    // The second READ, the calibration format, fails.
    device->ScriptStatus(scsi::kRead10, scsi::kStatusGood);
    // Scripted statuses are used up in order per operation code, so the good one queued before
    // lets the flash information through and this one hits the format.
    device->ScriptStatus(scsi::kRead10, scsi::kStatusCheckCondition, MakeSense(0x05, 0x24, 0));
    FLASHRAMINFO info;
    memset(&info, 0xCC, sizeof info);
    EXPECT_EQ(ReadFlashRAMInfo(&info), 0);
    uint32_t sizes[8];
    memcpy(sizes, reinterpret_cast<const uint8_t*>(&info) + offsetof(FLASHRAMINFO, FlashRamSize), sizeof sizes);
    EXPECT_EQ(info.Ability1 & 0x04, 0x04);
    // Zero instead of the 0xCC fill shows that the record was written despite the return value of
    // 0. The size of type 2 is zero as well, because it depends on the missing format.
    EXPECT_EQ(info.BytesPerUnit, 0);
    EXPECT_EQ(sizes[0], 0x10000u);
    EXPECT_EQ(sizes[2], 0u);
    ExpectNoLockLeftBehind();
}

TEST_F(Maintenance, FlashDataIsReadInPiecesOf32768Bytes)
{
    ASSERT_TRUE(Open("default"));
    // One byte more than requested serves as a guard: it must still hold 0xA5 after the read, so
    // the last, shorter piece may not be rounded up.
    std::vector<uint8_t> buffer(70000 + 1, 0);
    buffer.back() = 0xA5;
    EXPECT_EQ(ReadFlashRAMData(buffer.data(), 70000, 1), 1);
    const std::vector<CommandRecord> reads = DataCommands(scsi::kRead10, scsi::kDataTypeFlashData);
    ASSERT_EQ(reads.size(), 3u);
    // 70000 = 32768 + 32768 + 4464; the last piece asks for just the remainder.
    const uint32_t pieces[] = {32768, 32768, 4464};
    for (size_t i = 0; i < reads.size(); ++i) {
        EXPECT_EQ(TransferLength(reads[i]), pieces[i]);
        EXPECT_EQ(reads[i].cdb[3], 1);  // the flash RAM type
        EXPECT_EQ(Qualifier(reads[i]), 0x0A0D);
    }
    for (uint32_t offset = 0; offset < 70000; ++offset)
        ASSERT_EQ(buffer[offset], FlashByte(1, offset)) << offset;
    EXPECT_EQ(buffer.back(), 0xA5);

    // A length of zero succeeds without a command, so the number of READs stays at 3.
    EXPECT_EQ(ReadFlashRAMData(buffer.data(), 0, 1), 1);
    EXPECT_EQ(DataCommands(scsi::kRead10, scsi::kDataTypeFlashData).size(), 3u);
    const size_t before = device->CommandLog().size();
    // Writing reports success but sends nothing, which the unchanged length of the command log
    // shows.
    EXPECT_EQ(WriteFlashRAMData(buffer.data(), 10, 1), 1);
    EXPECT_EQ(device->CommandLog().size(), before);
    EXPECT_TRUE(LogHas("CScanner::Write_FlashRAM_Data *** DO NOTHING***"));
}

TEST_F(Maintenance, AFailedFlashPieceEndsTheRead)
{
    ASSERT_TRUE(Open("default"));
    device->ScriptStatus(scsi::kRead10, scsi::kStatusGood);
    device->ScriptStatus(scsi::kRead10, scsi::kStatusCheckCondition, MakeSense(0x05, 0x24, 0));
    std::vector<uint8_t> buffer(100000);
    EXPECT_EQ(ReadFlashRAMData(buffer.data(), 100000, 0), 0);
    // 100000 bytes would take four pieces, 3 * 32768 + 1696. The second one fails, and neither of
    // the remaining two may be requested.
    EXPECT_EQ(DataCommands(scsi::kRead10, scsi::kDataTypeFlashData).size(), 2u);
    ExpectNoLockLeftBehind();
}

// ---- Ultrasonic sensors ----

TEST_F(Maintenance, UltrasonicRawDataOfASensorDevice)
{
    ASSERT_TRUE(Open("quirky"));
    std::vector<uint8_t> buffer(200);
    EXPECT_EQ(ReadUltraSonicRawData(buffer.data(), 200), 1);
    for (uint32_t i = 0; i < 200; ++i)
        ASSERT_EQ(buffer[i], UltrasonicByte(i)) << i;
    EXPECT_EQ(Qualifier(DataCommands(scsi::kRead10, scsi::kDataTypeUltrasonicData).at(0)), 0x0A0D);

    // 0x1000000 is one more than a three-byte transfer length can hold. The request is refused
    // before any command, so the 200-byte buffer is not touched and the READ count stays at 1.
    EXPECT_EQ(ReadUltraSonicRawData(buffer.data(), 0x1000000), 0);
    EXPECT_EQ(gErrorCode, QM_ERR_NOT_SUPPORTED);
    EXPECT_EQ(DataCommands(scsi::kRead10, scsi::kDataTypeUltrasonicData).size(), 1u);
}

TEST_F(Maintenance, UltrasonicRawDataWithoutSensorsIsANoOperation)
{
    ASSERT_TRUE(Open("default"));
    std::vector<uint8_t> buffer(16, 0x5A);
    EXPECT_EQ(ReadUltraSonicRawData(buffer.data(), 16), 1);
    // Success here means that nothing was done: the buffer keeps its fill and no command is sent,
    // so a caller cannot tell this from a real read by the return value.
    EXPECT_EQ(buffer, std::vector<uint8_t>(16, 0x5A));
    EXPECT_TRUE(device->CommandLog().empty());
}

// ---- Edge offsets ----

TEST_F(Maintenance, EdgeDataChangesOnlyTheEdgesOfItsScanMethod)
{
    ASSERT_TRUE(Open("default"));
    // Taken before the call, for the byte by byte comparison at the end.
    const NvramImage before = device->Nvram();
    LeadingSizeEdgeData edge{};
    // Six different values, so that an edge taken from the wrong field shows up. Scan method 1
    // uses only ADF_Leading and ADF_Side.
    edge.FBLeading = 11;
    edge.FBLeftSide = 12;
    edge.ADF_Leading = -13;
    edge.ADF_ReverseLeading = 14;
    edge.ADF_Side = 15;
    edge.ADF_ReverseSide = 16;
    EXPECT_EQ(SendEdgeData(&edge, 1), 1);
    const std::vector<CommandRecord> writes = DataCommands(scsi::kSend10, scsi::kDataTypeNvramWrite);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(Qualifier(writes[0]), 0x14);
    // The edges are not written on their own: a block of 128 bytes goes out, so the other bytes
    // have to be read first and sent back unchanged.
    EXPECT_EQ(writes[0].dataOut.size(), 128u);

    NVMDATA record;
    ASSERT_EQ(ReadNVMData(&record), 1);
    EXPECT_EQ(+record.LeadingEdgeADFFrontPage, -13);
    EXPECT_EQ(+record.SideEdgeADFFrontPage, 15);
    EXPECT_EQ(+record.LeadingEdgeFlatbed, 0);
    EXPECT_EQ(+record.LeadingEdgeADFRearPage, 0);
    // Everything else is the record as it was.
    const NvramImage after = device->Nvram();
    for (size_t i = 0; i < after.size(); ++i) {
        // Two 16-bit values cover bytes 20 to 23: -13 is stored as 0xFF 0xF3 and 15 as 0x00 0x0F.
        const bool frontEdge = i >= 20 && i < 24;  // big-endian at 20 and 22
        ASSERT_TRUE(frontEdge || after[i] == before[i]) << i;
    }
}

TEST_F(Maintenance, EdgeDataOfAnUnknownScanMethodWritesNothing)
{
    ASSERT_TRUE(Open("default"));
    LeadingSizeEdgeData edge{};
    // Methods 0, 1 and 5 are accepted elsewhere in these tests; 3 is not among the known ones and
    // must be refused before the record is written.
    EXPECT_EQ(SendEdgeData(&edge, 3), 0);
    EXPECT_EQ(gErrorCode, QM_ERR_PARAMETER_CHECK);
    EXPECT_TRUE(DataCommands(scsi::kSend10, scsi::kDataTypeNvramWrite).empty());
    EXPECT_TRUE(LogHas("CScanner::Send_Edge_Data. unknown ScanMethod error=151"));
}

// ---- Services the base family does not offer ----

TEST_F(Maintenance, RawDataOfTheBaseFamilyIsNotSupported)
{
    ASSERT_TRUE(Open("default"));
    uint8_t buffer[8];
    EXPECT_EQ(ReadRawData(buffer, sizeof buffer), 0);
    EXPECT_EQ(gErrorCode, QM_ERR_NOT_SUPPORTED);
    // Cleared so that the next check cannot pass on the code left by the call before. That call
    // gets null pointers, so it has to refuse without reading through them.
    gErrorCode = 0;
    EXPECT_EQ(SendControlRawData(nullptr, nullptr), 0);
    EXPECT_EQ(gErrorCode, QM_ERR_NOT_SUPPORTED);
    EXPECT_TRUE(device->CommandLog().empty());
}

// ---- A failure part way through leaves no lock behind ----

struct EarlyFailure {
    const char* name;
    uint8_t opcode;  // the command that fails
    int after;       // commands of that operation code that succeed first
    // Run only after the device is open and the failure is scripted; it has to return the
    // service's own result, which is expected to be 0.
    std::function<int32_t()> call;
};

void PrintTo(const EarlyFailure& c, std::ostream* out) { *out << c.name; }

class FailingService : public Maintenance, public ::testing::WithParamInterface<EarlyFailure> {};

TEST_P(FailingService, FailsAndTheNextServiceSucceeds)
{
    const EarlyFailure& c = GetParam();
    // This model has ultrasonic sensors. On one without them the ultrasonic service succeeds
    // without a command and could not fail as its case demands.
    ASSERT_TRUE(Open("quirky"));
    // Only commands with this operation code take the scripted statuses. PrnuRawLines queues two
    // good ones, for the format and the firmware status, so that the third READ fails; the SEND
    // before them is not affected.
    for (int i = 0; i < c.after; ++i)
        device->ScriptStatus(c.opcode, scsi::kStatusGood);
    device->ScriptStatus(c.opcode, scsi::kStatusCheckCondition, MakeSense(0x05, 0x24, 0));
    EXPECT_EQ(c.call(), 0);
    EXPECT_NE(gErrorCode, 0u);
    ExpectNoLockLeftBehind();
    uint8_t number = 0;
    EXPECT_EQ(ReadLEDNumber(&number), 1);
}

// The services write into these at namespace scope because the calls are lambdas without captures,
// which are created when the suite is registered and run later.
RAWDATAINFO gInfo;
FLASHRAMINFO gFlash;
uint8_t gBuffer[64];

INSTANTIATE_TEST_SUITE_P(
    EachService, FailingService,
    ::testing::Values(EarlyFailure{"PrnuRequest", scsi::kSend10, 0, [] { return GetRawDataInfo(&gInfo); }},
                      EarlyFailure{"PrnuFormat", scsi::kRead10, 0, [] { return GetRawDataInfo(&gInfo); }},
                      EarlyFailure{"PrnuStatus", scsi::kRead10, 1, [] { return GetRawDataInfo(&gInfo); }},
                      EarlyFailure{"PrnuRawLines", scsi::kRead10, 2, [] { return GetRawDataInfo(&gInfo); }},
                      EarlyFailure{"ShadingControl", scsi::kSend10, 0, [] { return ShadingCalibration(1); }},
                      EarlyFailure{"OpticalUnit", scsi::kSend10, 1, [] { return ShadingCalibration(1); }},
                      EarlyFailure{"FlashInformation", scsi::kRead10, 0, [] { return ReadFlashRAMInfo(&gFlash); }},
                      EarlyFailure{"FlashData", scsi::kRead10, 0,
                                   [] { return ReadFlashRAMData(gBuffer, sizeof gBuffer, 0); }},
                      EarlyFailure{"UltrasonicData", scsi::kRead10, 0,
                                   [] { return ReadUltraSonicRawData(gBuffer, sizeof gBuffer); }},
                      EarlyFailure{"EdgeDataRead", scsi::kRead10, 0,
                                   [] {
                                       LeadingSizeEdgeData edge{};
                                       return SendEdgeData(&edge, 0);
                                   }},
                      EarlyFailure{"EdgeDataWrite", scsi::kSend10, 0,
                                   [] {
                                       LeadingSizeEdgeData edge{};
                                       // The method has to be a known one: an unknown method would
                                       // also return 0 with an error set, but without ever
                                       // reaching the write.
                                       return SendEdgeData(&edge, 5);
                                   }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qmtest
