// The third chip type's family through the exports over the simulated
// tagged model: opening with the device's information and capability
// streams, the ability record, the scan-parameter rules the offered modes
// and resolutions decide, flatbed, feeder and line-interleaved duplex pages
// equal to what the device scanned, the end of a page and a multi-feed,
// transfer faults during a page, and hostile device streams refused without
// harm.
#include "../scanner/pipeline/ScanJobFixture.h"

#include "TZ4400.h"
#include "TaggedDevice.h"

#include <optional>

namespace qmtest {
namespace {

using qmsim::ModelDescription;
using qmsim::SentSide;
using qmsim::TaggedDevice;
using qmsim::TaggedScript;
using qmsim::TagRecord;
using namespace qmsim::tagtype;

using Tweak = std::function<void(ModelDescription&)>;

// Replaces (or with `record` of tag 0 removes) the device-information record of `tag`.
void SetInfo(ModelDescription& m, uint32_t tag, std::optional<TagRecord> record)
{
    // Erasing first and appending afterwards means a replaced record ends up last in the list,
    // whatever place it had before. An empty optional stops after the erase, which is how a row
    // makes the device report nothing at all for a tag. Every record of the tag goes, so no older
    // duplicate can answer in place of the new one.
    auto& records = m.tagged.deviceInformation;
    records.erase(std::remove_if(records.begin(), records.end(), [tag](const TagRecord& r) { return r.tag == tag; }),
                  records.end());
    if (record)
        records.push_back(*record);
}

// Shared ground for the suites below: OpenTagged builds the simulated device and starts the driver
// on it, GrayJob and Record make the request, and IdentityGamma makes the delivered bytes
// comparable with the scanned ones. A page test calls them in that order, with SetScanParameter
// before the curves are sent.
class Tz4400Test : public ScanJobTest {
protected:
    // Attaches the tagged model (changed by `tweak`), selects it and starts
    // the driver; reads the ability record when the start succeeded.
    int32_t OpenTagged(const Tweak& tweak = nullptr)
    {
        // This is a copy, so a row's tweak stays within its own test. The tweak has to run before
        // AttachModel, because the device is made from the description passed there.
        ModelDescription m = *qmsim::FindModel("tagged");
        if (tweak)
            tweak(m);
        simulated = host->AttachModel(m);
        tagged = simulated->FunctionAs<TaggedDevice>();
        char name[64];
        snprintf(name, sizeof name, "usb:0x%04x:0x%04x", m.vendorId, m.productId);
        EXPECT_EQ(SelectDevice(name), 1);
        // The result is handed back instead of asserted here, because one test expects the start
        // to fail. The ability record is filled only after a successful start, so a test must
        // check the return value before it reads `ability`.
        const int32_t opened = InitializeDriver();
        if (opened) {
            EXPECT_EQ(GetScannerAbilityEx(&ability), 1);
        }
        // The cast gives null when no scanner was created or when the driver chose another
        // family's class. The opening suite asserts that it is not null; the other tests use the
        // pointer directly once the start has returned 1.
        family = dynamic_cast<CTZ4400*>(CScanner::m_pScanner);
        // The commands of the start are dropped here, so the counts and the empty-log check in the
        // tests see only what the test itself caused.
        tagged->ClearCommandLog();
        return opened;
    }

    // Identity curves: the device's tables leave the scanned bytes as they are.
    static void IdentityGamma()
    {
        // Entry i holds i, so a scanned byte of 137 reaches the caller as 137 and pages can be
        // compared byte for byte. The ASSERT inside this helper leaves only the helper: the test
        // that called it goes on, though it is marked as failed.
        uint8_t identity[256];
        for (int i = 0; i < 256; ++i)
            identity[i] = static_cast<uint8_t>(i);
        ASSERT_EQ(SetGammaTable(identity, 0, 256), 1);
    }

    // Width and length are in 1/300 inch, so 300 at a resolution of 200 gives 300 * 200 / 300 =
    // 200 pixels and 200 lines. In 8-bit gray that is a page of 40000 bytes, the figure the
    // page-end rows further down count with.
    static Job GrayJob(uint8_t method)
    {
        Job job;
        job.method = method;
        job.resolution = 200;  // offered in X and in Y
        job.width = 300;
        job.length = 300;
        return job;
    }

    // Builds the driver's record from the job and corrects the filter for gray. Tests that scan
    // gray must come through here: with ColorFilter 0 the model refuses the scan, as one of the
    // parameter rows shows.
    static SCANPARAMETER Record(const Job& job)
    {
        SCANPARAMETER p = job.Record();
        if (job.mode == 2)
            p.ColorFilter = 2;  // the model's gray is its green channel
        return p;
    }

    std::shared_ptr<TaggedDevice> tagged;
    // Borrowed from the driver's global scanner pointer and never deleted here. It is null until
    // OpenTagged has run.
    CTZ4400* family = nullptr;
};

// ---- Opening and the ability record ----

struct OpenRow {
    const char* name;
    // Run on the model before it is attached; null leaves the model as built.
    Tweak tweak;
    const char* vendor;      // the ability's 12 bytes (no terminator when full)
    std::string model;       // the ability's 20 bytes as they are
    bool blackBackground;
    // Length of the capability stream the family should have kept. With 0 the test also expects
    // its buffer pointer to be null, so code using the buffer has to check for that.
    uint64_t capabilityBytes;
};

class Tz4400Open : public Tz4400Test, public ::testing::WithParamInterface<OpenRow> {};

TEST_P(Tz4400Open, StartsWithTheDeviceStreamsAndReportsTheirTexts)
{
    // The two names are compared differently on purpose. The vendor is cut at its first zero or at
    // the end of the field, since a name of 12 bytes fills it without a terminator. The model is
    // compared over its whole field, so leftover bytes behind a short name would fail the test.
    const OpenRow& row = GetParam();
    ASSERT_EQ(OpenTagged(row.tweak), 1) << gErrorCode;
    ASSERT_NE(family, nullptr);
    EXPECT_GT(family->qwDeviceInformation, 0u);
    EXPECT_EQ(family->qwDeviceCapability, row.capabilityBytes);
    EXPECT_EQ(family->pDeviceCapability != nullptr, row.capabilityBytes > 0);
    // Two rows frame this bit from both sides: a capability byte of 0x08 must set the quirk, and
    // 0xF7, which is every bit except 0x08, must not.
    EXPECT_EQ(family->HasQuirk(QUIRK_BLACK_BACKGROUND), row.blackBackground);
    EXPECT_EQ(std::string(ability.VendorName, strnlen(ability.VendorName, sizeof ability.VendorName)), row.vendor);
    EXPECT_EQ(std::string(ability.ModelName, sizeof ability.ModelName), row.model);
    EXPECT_EQ(std::string(ability.FirmwareVersion, 4), "1.05");
    EXPECT_EQ(ability.HalftoneNum, 4);
    EXPECT_EQ(ability.ErrorDiffusionNum, 1);
    const uint8_t patterns[4] = {1, 2, 3, 4};
    EXPECT_EQ(memcmp(ability.HalftoneIndex, patterns, 4), 0);
    // The opened device's information decides the scans: X resolutions as
    // an array or a range alike.
    uint64_t lower = 0, upper = 0;
    // Result 1 means that 300 is a member. The row that replaces the X resolutions with the range
    // 100 to 600 in steps of 100 has to answer just as the model's own record does.
    EXPECT_EQ(family->IsMatchedDeviceInfo(7, 300, &lower, &upper), 1);
}

// Fills up with zero bytes to the field's full size, which the comparison of whole fields needs. A
// text longer than `size` would be cut by the same resize.
std::string Padded(const std::string& text, size_t size)
{
    std::string padded = text;
    padded.resize(size, '\0');
    return padded;
}

// The 25-letter product name shows the cut at the field's size: A to T are 20 letters, and U to Y
// are dropped with no terminator put in their place. The row with an empty capability stream must
// still start, unlike an empty device-information stream, which the next test expects to be
// refused.
INSTANTIATE_TEST_SUITE_P(
    DeviceInformation, Tz4400Open,
    ::testing::Values(
        OpenRow{"as built", nullptr, "PAGEMOOR", Padded("PM-M4400", 20), false, 2},
        OpenRow{"resolutions as ranges",
                [](ModelDescription& m) { SetInfo(m, 7, qmsim::TagRange(7, kRange + kUint16, 100, 600, 100)); },
                "PAGEMOOR", Padded("PM-M4400", 20), false, 2},
        OpenRow{"product name of 25 bytes",
                [](ModelDescription& m) { SetInfo(m, 2, qmsim::TagText(2, "ABCDEFGHIJKLMNOPQRSTUVWXY")); }, "PAGEMOOR",
                "ABCDEFGHIJKLMNOPQRST", false, 2},
        OpenRow{"vendor name of exactly 12 bytes",
                [](ModelDescription& m) { SetInfo(m, 1, qmsim::TagText(1, "VENDOR-12345")); }, "VENDOR-12345",
                Padded("PM-M4400", 20), false, 2},
        // Without a product tag the base's name stays: the NVRAM's formal name.
        OpenRow{"no product name: the NVRAM's formal name stays",
                [](ModelDescription& m) { SetInfo(m, 2, std::nullopt); }, "PAGEMOOR", Padded("PM-M4400", 20), false, 2},
        OpenRow{"empty capability stream", [](ModelDescription& m) { m.tagged.capability.clear(); }, "PAGEMOOR",
                Padded("PM-M4400", 20), false, 0},
        OpenRow{"black background", [](ModelDescription& m) { m.tagged.capability = {0x08}; }, "PAGEMOOR",
                Padded("PM-M4400", 20), true, 1},
        OpenRow{"every other capability bit", [](ModelDescription& m) { m.tagged.capability = {0xF7}; }, "PAGEMOOR",
                Padded("PM-M4400", 20), false, 1}),
    RowName());

TEST_F(Tz4400Test, DeviceInformationOfNoBytesFailsTheStart)
{
    // The device information is needed for a start: without a byte of it InitializeDriver returns
    // 0 and leaves an error code behind.
    EXPECT_EQ(OpenTagged([](ModelDescription& m) { m.tagged.deviceInformation.clear(); }), 0);
    EXPECT_NE(gErrorCode, 0u);
}

// ---- Device information lookups and the block size ----

struct MatchRow {
    const char* name;
    uint32_t tag;
    uint64_t value;
    // 1 when the value is offered, 2 when it is not offered but the record could be read, and 0
    // when the tag is missing or its data cannot be used. Only 0 comes with an error code.
    int result;
    uint64_t lower;  // checked for result 2 of lists and ranges
    uint64_t upper;
};

class Tz4400Match : public Tz4400Test, public ::testing::WithParamInterface<MatchRow> {};

TEST_P(Tz4400Match, MemberOrNeighbours)
{
    const MatchRow& row = GetParam();
    // Each planted tag stands for one shape of data. Tag 25 carries the four bytes of 100 and 200
    // as little-endian 16-bit values, so the third value of a range, the step, is absent. Tag 33
    // has a data type number that the lookup does not know.
    ASSERT_EQ(OpenTagged([](ModelDescription& m) {
                  SetInfo(m, 7, qmsim::TagArray(7, kArray + kUint16, {75, 150, 300, 600}));
                  SetInfo(m, 8, qmsim::TagRange(8, kRange + kUint16, 100, 600, 100));
                  SetInfo(m, 24, qmsim::TagRange(24, kRange + kUint16, 100, 600, 0));
                  SetInfo(m, 25, qmsim::TagBytes(25, kRange + kUint16, {100, 0, 200, 0}));  // no step
                  SetInfo(m, 32, qmsim::TagRange(32, kRange + kUint64, 0, ~uint64_t(0), 1));
                  SetInfo(m, 33, qmsim::TagBytes(33, 250, {1, 2, 3, 4}));
              }),
              1);
    // Both start at 7, a value that no expected neighbour has, so the test can tell an output that
    // was written from one left alone. The text record relies on this: it answers 2 and `lower`
    // must still be 7.
    uint64_t lower = 7, upper = 7;
    // Cleared so that a code left by the opening cannot pass for the code of this lookup.
    gErrorCode = 0;
    EXPECT_EQ(family->IsMatchedDeviceInfo(row.tag, row.value, &lower, &upper), row.result);
    if (row.result == 2 && row.tag != 3) {
        EXPECT_EQ(lower, row.lower);
        EXPECT_EQ(upper, row.upper);
    }
    if (row.result == 0) {
        EXPECT_EQ(gErrorCode, QM_ERR_NOT_SUPPORTED);
    }
    if (row.tag == 3) {
        EXPECT_EQ(lower, 7u);  // a text reports no neighbours
    }
}

constexpr uint64_t kAllOnes = ~uint64_t(0);

// Arrays and ranges treat values outside their ends differently. Below the array 75 to 600 the
// neighbours are 0 and 75, and above it 600 and all ones. Outside the range 100 to 600 both
// neighbours are the nearer end, so 50 gives 100 and 100, and 700 gives 600 and 600. Inside a
// range they are the steps around the value: 250 gives 200 and 300. The widest range has 2^64
// members, so membership has to be calculated, as stepping through them would not finish.
INSTANTIATE_TEST_SUITE_P(
    Lists, Tz4400Match,
    ::testing::Values(MatchRow{"array between members", 7, 200, 2, 150, 300},
                      MatchRow{"array member", 7, 600, 1, 0, 0},
                      MatchRow{"array above every member", 7, 1200, 2, 600, kAllOnes},
                      MatchRow{"array below every member", 7, 50, 2, 0, 75},
                      MatchRow{"range between members", 8, 250, 2, 200, 300},
                      MatchRow{"range member", 8, 400, 1, 0, 0},
                      MatchRow{"range below the minimum", 8, 50, 2, 100, 100},
                      MatchRow{"range above the maximum", 8, 700, 2, 600, 600},
                      MatchRow{"range of step 0 has its minimum only", 24, 300, 2, 100, 600},
                      MatchRow{"range of step 0 at its minimum", 24, 100, 1, 0, 0},
                      MatchRow{"the widest range is not walked", 32, 123456789, 1, 0, 0},
                      MatchRow{"range narrower than its three values", 25, 150, 0, 0, 0},
                      MatchRow{"unknown data type", 33, 1, 0, 0, 0},
                      MatchRow{"text", 3, 1, 2, 0, 0},
                      MatchRow{"missing tag", 99, 1, 0, 0, 0}),
    RowName());

TEST_F(Tz4400Test, ReadBlocksAreWholeLinePairsWithinOneMebibyte)
{
    // A block is the largest multiple of two lines that fits into 0x100000 bytes. For a line of
    // 1000 bytes a pair is 2000, 1048576 / 2000 is 524 whole pairs, and 524 * 2000 = 1048000. At
    // 0x80000 exactly one pair fits; one byte more and none does, so the answer is 0. A line of 0
    // bytes also answers 0 and must not reach the division.
    ASSERT_EQ(OpenTagged(), 1);
    const struct {
        uint32_t line, block;
    } cases[] = {{1000, 1048000}, {1, 0x100000}, {0x80000, 0x100000}, {0x80001, 0}, {700000, 0}, {0, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(family->GetOneBlockSize(c.line), c.block) << c.line;
    uint8_t accessories[8];
    // Filled with a value other than zero, so that the count of eight zeros below proves that the
    // call cleared the whole buffer.
    memset(accessories, 0x5A, sizeof accessories);
    EXPECT_EQ(family->Detect_Other_Accessories(accessories, sizeof accessories), 1);
    EXPECT_EQ(std::count(accessories, accessories + 8, 0), 8);
    EXPECT_EQ(family->Do_Calibration(0, 0, 0), 1);
    EXPECT_EQ(family->Set_Power_Save_Time(15), 1);
    // The calls above succeed without a word to the device: the log emptied by OpenTagged is still
    // empty.
    EXPECT_TRUE(tagged->CommandLog().empty());
}

// ---- Gamma ----

TEST_F(Tz4400Test, DeviceGammaTablesAreLittleEndian)
{
    ASSERT_EQ(OpenTagged(), 1);
    // 256 levels of two bytes each make 512 bytes for a table, and three such tables lie one after
    // another in pDefaultGamma.
    ASSERT_EQ(family->GammaTableSize, 512);
    // Reads the entry anew at each call, low byte first. Level 200 of table 1 lies at 512 + 400,
    // with its high byte right behind it. Reading it byte by byte keeps the check independent of
    // the byte order of the machine running the test.
    auto entry = [this](int table, int level) {
        const uint8_t* t = family->pDefaultGamma + table * 512 + 2 * level;
        return t[0] | t[1] << 8;
    };
    // Even before the caller sends curves.
    for (int table = 0; table < 3; ++table)
        EXPECT_EQ(entry(table, 200), 200) << table;
    // A gray scan (binary scans get complemented curves).
    SCANPARAMETER p = Record(GrayJob(0));
    ASSERT_EQ(SetScanParameter(&p), 1) << gErrorCode;
    uint8_t curve[256];
    for (int i = 0; i < 256; ++i)
        curve[i] = static_cast<uint8_t>(255 - i);
    // Index 0 writes all three tables. The curve is reversed, so level 1 must read 254 and level
    // 128 must read 127.
    ASSERT_EQ(SetGammaTable(curve, 0, 256), 1);
    for (int table = 0; table < 3; ++table)
        for (int level : {0, 1, 128, 255})
            EXPECT_EQ(entry(table, level), 255 - level) << table << " " << level;
    uint8_t flat[256];
    memset(flat, 9, sizeof flat);
    // Index 2 reaches table 1 alone: its level 100 becomes 9, while table 0 keeps 255 - 100 = 155
    // from the curve before.
    ASSERT_EQ(SetGammaTable(flat, 2, 256), 1);
    EXPECT_EQ(entry(1, 100), 9);
    EXPECT_EQ(entry(0, 100), 155);
    ASSERT_EQ(SetGammaTable(flat, 17, 256), 1);  // a rear table has no device table
    EXPECT_EQ(entry(0, 100), 155);
    // A job's tables are not touched while it runs.
    family->bInDriverJobState = 1;
    // The call still reports success while a job runs, but it must leave the table alone: the
    // reversed curve would have put 155 at level 100, and the 9 has to stay. The flag is set by
    // hand and is taken back before EndScanJob runs.
    EXPECT_EQ(family->Set_Gamma_Table(curve, 2, 256), 1);
    family->bInDriverJobState = 0;
    EXPECT_EQ(entry(1, 100), 9);
    EndScanJob();
}

// ---- Scan parameters ----

struct ParameterRow {
    const char* name;
    Tweak tweak;
    // Applied to the finished record of a 300 by 300 gray flatbed page at 300 dpi, after Record
    // has set the gray filter. A row that switches to another mode therefore has to deal with that
    // filter itself.
    std::function<void(SCANPARAMETER&)> change;
    int32_t result;
    uint32_t code;  // of a refusal
    uint16_t fwXres, fwYres;
    uint8_t fwMode;
    uint32_t fwLines;  // 0: not checked
    // True when the lines the device delivers must be converted before the caller gets them,
    // either because a resolution was replaced or because lineart is made from gray.
    bool scaled;
    bool driverLineart;
    uint16_t fwPixels = 0;       // 0: not checked
    uint16_t callerPixels = 0;   // not 0: a page's lines are cut back to this many pixels
};

class Tz4400Parameters : public Tz4400Test, public ::testing::WithParamInterface<ParameterRow> {};

// `p` stays the caller's request, while family->pFWparam holds what the device will be asked for.
// The rows state how the second follows from the first. A refused request ends the test early,
// after its error code has been checked.
TEST_P(Tz4400Parameters, FollowTheOfferedModesAndResolutions)
{
    const ParameterRow& row = GetParam();
    ASSERT_EQ(OpenTagged(row.tweak), 1) << gErrorCode;
    Job job = GrayJob(0);
    job.resolution = 300;
    SCANPARAMETER p = Record(job);
    if (row.change)
        row.change(p);
    gErrorCode = 0;
    ASSERT_EQ(SetScanParameter(&p), row.result) << gErrorCode;
    if (!row.result) {
        EXPECT_EQ(gErrorCode, row.code);
        return;
    }
    const SCANPARAMETER& fw = *family->pFWparam;
    EXPECT_EQ(fw.Xres, row.fwXres);
    EXPECT_EQ(fw.YRes, row.fwYres);
    EXPECT_EQ(fw.ScanMode, row.fwMode);
    if (row.fwLines) {
        // The number of lines is split over two 16-bit fields, and both halves are needed for
        // pages of more than 65535 lines.
        EXPECT_EQ(uint32_t(fw.HiWordLineNum) << 16 | fw.LineNum, row.fwLines);
    }
    EXPECT_EQ(family->bScaleImage != 0, row.scaled);
    EXPECT_EQ(family->bDriverLineart != 0, row.driverLineart);
    if (row.scaled) {
        // The rate is device pixels per caller pixel: a device line of 600 pixels for a caller's
        // line of 300 gives 2.0. The target width has to be the caller's own pixel count and not
        // the device's.
        EXPECT_DOUBLE_EQ(family->scaleVar.dXRate, double(fw.PixelNum) / family->pAPparam->PixelNum);
        EXPECT_EQ(family->scaleVar.dwDesPix, family->pAPparam->PixelNum);
    }
    EXPECT_EQ(family->b3passDuplex, 0);
    if (row.fwPixels) {
        EXPECT_EQ(fw.PixelNum, row.fwPixels);
        // The width in 1/300 inch must be raised together with the pixels, so that the window sent
        // to the device agrees with itself: 304 pixels at 300 dpi are a width of 304.
        EXPECT_EQ(fw.Width, uint32_t(row.fwPixels) * 300 / fw.Xres);
    }
    if (row.callerPixels) {
        // The bounds are kept per scan mode, hence the index by the caller's mode. dwOrgPixelNum
        // remembers the width from before the rounding, which is what each line is cut back to.
        const PIXELBOUNDINFO& bound = family->PixelBoundInfo[p.ScanMode];
        EXPECT_EQ(bound.bAdjusted, 1);
        EXPECT_EQ(bound.dwOrgPixelNum, row.callerPixels);
        // The device scans the raised width; the caller gets its own.
        IdentityGamma();
        const ReadPage page = ScanPage(65536);
        EXPECT_EQ(page.stopResult, 1) << page.code;
        const std::vector<SentSide> sent = tagged->SentSides();
        ASSERT_EQ(sent.size(), 1u);
        // Shows that the device really scanned the raised width, 304 bytes for each line. The
        // comparison that follows then shows that the 3 extra bytes of each line were taken out
        // and did not shift the lines after it.
        ASSERT_EQ(sent[0].bytesPerLine, row.fwPixels);
        EXPECT_TRUE(page.bytes == Expected(sent[0], row.callerPixels));
    }
    EndScanJob();
}

void ThreeXResolutions(ModelDescription& m)
{
    // Leaves out 200, so a request for it has to be moved to a neighbour. For 200 the distances to
    // 150 and 300 are 50 and 100, which gives 150. For 225 both are 75, and the lower one wins.
    SetInfo(m, 7, qmsim::TagArray(7, kArray + kUint16, {150, 300, 600}));
}
void NoLineart(ModelDescription& m)
{
    // These are the device's numbers for modes, which differ from the caller's: colour is 5 here,
    // as in byte 26 of the window, but ScanMode 4 in the parameters. Without 0 in the list lineart
    // is not offered, and the driver has to scan gray and make the lineart itself.
    SetInfo(m, 10, qmsim::TagArray(10, kArray + kUint8, {2, 5}));
}
void YFollowsX(ModelDescription& m)
{
    m.tagged.capability = {0x41, 0x01};  // capability bit 1 clear
}
// Keeps the size of the area and recalculates the counts for the new resolutions: a width of 300
// at 200 dpi gives 200 pixels. The product is formed in 32 bits, but the result has to fit 16. A
// row that changes Width or Length afterwards must set the counts again.
void Resolution(SCANPARAMETER& p, uint16_t x, uint16_t y)
{
    p.Xres = x;
    p.YRes = y;
    p.PixelNum = static_cast<uint16_t>(uint32_t(p.Width) * x / 300);
    p.LineNum = static_cast<uint16_t>(uint32_t(p.Length) * y / 300);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, Tz4400Parameters,
    ::testing::Values(
        ParameterRow{"offered resolution", nullptr, nullptr, 1, 0, 300, 300, 2, 300, false, false},
        ParameterRow{"200 becomes the nearer 150", ThreeXResolutions, [](SCANPARAMETER& p) { Resolution(p, 200, 200); },
                     1, 0, 150, 200, 2, 0, true, false},
        ParameterRow{"225 is a tie and takes the lower 150", ThreeXResolutions,
                     [](SCANPARAMETER& p) { Resolution(p, 225, 200); }, 1, 0, 150, 200, 2, 0, true, false},
        ParameterRow{"100 below the lowest takes 150", ThreeXResolutions,
                     [](SCANPARAMETER& p) { Resolution(p, 100, 100); }, 1, 0, 150, 100, 2, 0, true, false},
        ParameterRow{"lineart offered", nullptr, [](SCANPARAMETER& p) { p.ScanMode = 0, p.BitsPerPixel = 1; }, 1, 0,
                     300, 300, 0, 300, false, false},
        ParameterRow{"lineart made of gray", NoLineart, [](SCANPARAMETER& p) { p.ScanMode = 0, p.BitsPerPixel = 1; },
                     1, 0, 300, 300, 2, 300, true, true},
        ParameterRow{"Y follows X without capability bit 1", YFollowsX,
                     [](SCANPARAMETER& p) { Resolution(p, 300, 600); }, 1, 0, 300, 300, 2, 0, true, false},
        ParameterRow{"half height at 600 by 600", nullptr,
                     [](SCANPARAMETER& p) {
                         Resolution(p, 600, 600);
                         // With this value the device scans 300 lines per inch where the caller
                         // asked for 600, while X stays at 600. The difference in height has to be
                         // made up by the driver, so the row expects scaling.
                         p.ExtScanParam = 0x8020;
                     },
                     1, 0, 600, 300, 2, 0, true, false},
        ParameterRow{"lines rounded up to the line boundary",
                     [](ModelDescription& m) { SetInfo(m, 14, qmsim::TagScalar(14, kUint32, 8)); },
                     [](SCANPARAMETER& p) {
                         // 1001 lines against a boundary of 8: 125 groups are 1000 lines, one too
                         // few, so 126 groups or 1008 lines are scanned. Rounding down would lose
                         // the last line the caller asked for.
                         p.Length = 1001;
                         p.LineNum = 1001;
                     },
                     1, 0, 300, 300, 2, 1008, false, false},
        ParameterRow{"pixels off the gray bound are raised and cut back",
                     [](ModelDescription& m) { SetInfo(m, 12, qmsim::TagScalar(12, kUint8, 8)); },
                     [](SCANPARAMETER& p) {
                         // 301 pixels against a bound of 8 are raised to 38 * 8 = 304, and the
                         // caller still gets 301. This is a cut and not a change of resolution, so
                         // the row expects bScaleImage to stay 0.
                         p.Width = 301;
                         p.PixelNum = 301;
                     },
                     1, 0, 300, 300, 2, 300, false, false, 304, 301},
        ParameterRow{"colour", nullptr,
                     [](SCANPARAMETER& p) {
                         p.ScanMode = 4;
                         p.BitsPerPixel = 24;
                         // Takes back the green filter that Record sets for gray, since the filter
                         // belongs to gray scans.
                         p.ColorFilter = 0;
                     },
                     1, 0, 300, 300, 4, 300, false, false},
        ParameterRow{"no colour mode",
                     [](ModelDescription& m) { SetInfo(m, 10, qmsim::TagArray(10, kArray + kUint8, {0, 2})); },
                     [](SCANPARAMETER& p) {
                         p.ScanMode = 4;
                         p.BitsPerPixel = 24;
                     },
                     0, QM_ERR_NOT_SUPPORTED, 0, 0, 0, 0, false, false},
        ParameterRow{"gray of white light not offered", nullptr, [](SCANPARAMETER& p) { p.ColorFilter = 0; }, 0,
                     QM_ERR_NOT_SUPPORTED, 0, 0, 0, 0, false, false},
        ParameterRow{"transparency", nullptr, [](SCANPARAMETER& p) { p.ScanMethod = 2; }, 0,
                     QM_ERR_NO_TRANSPARENCY_UNIT, 0, 0, 0, 0, false, false},
        ParameterRow{"feeder without paper", [](ModelDescription& m) { m.abilities.feeder = false; },
                     [](SCANPARAMETER& p) { p.ScanMethod = 1; }, 0, QM_ERR_NO_PAPER, 0, 0, 0, 0, false, false},
        ParameterRow{"bits that do not fit the mode", nullptr, [](SCANPARAMETER& p) { p.BitsPerPixel = 200; }, 0,
                     QM_ERR_ILLEGAL_PARAMETER, 0, 0, 0, 0, false, false},
        ParameterRow{"no pixels", nullptr, [](SCANPARAMETER& p) { p.PixelNum = 0; }, 0, QM_ERR_ILLEGAL_PARAMETER, 0, 0, 0, 0, false, false},
        ParameterRow{"narrower than one pixel bound after scaling",
                     [](ModelDescription& m) {
                         ThreeXResolutions(m);
                         SetInfo(m, 12, qmsim::TagScalar(12, kUint8, 64));
                     },
                     [](SCANPARAMETER& p) {
                         // Resolution works from the old width of 300, so Width and PixelNum must
                         // be set after it. At the offered 150 dpi a width of 60 gives 60 * 150 /
                         // 300 = 30 pixels, less than a single unit of 64, and the request is
                         // refused.
                         Resolution(p, 200, 200);
                         p.Width = 60;
                         p.PixelNum = 40;
                     },
                     0, QM_ERR_ILLEGAL_PARAMETER, 0, 0, 0, 0, false, false},
        ParameterRow{"a flatbed of no length has no line to scan",
                     [](ModelDescription& m) { SetInfo(m, 17, std::nullopt); }, nullptr, 0,
                     QM_ERR_ILLEGAL_PARAMETER, 0, 0, 0, 0, false, false},
        ParameterRow{"continuous feeding", nullptr,
                     [](SCANPARAMETER& p) {
                         p.ScanMethod = 1;
                         p.ExtScanParam = 0xA000;
                     },
                     0, QM_ERR_NOT_SUPPORTED, 0, 0, 0, 0, false, false},
        ParameterRow{"Y resolutions as a text offer none",
                     [](ModelDescription& m) { SetInfo(m, 8, qmsim::TagText(8, "300")); },
                     [](SCANPARAMETER& p) { Resolution(p, 300, 200); }, 0, QM_ERR_NOT_SUPPORTED, 0, 0, 0, 0, false, false},
        ParameterRow{"a single X resolution is the one offered",
                     [](ModelDescription& m) { SetInfo(m, 7, qmsim::TagScalar(7, kUint16, 600)); }, nullptr, 1, 0,
                     600, 300, 2, 0, true, false},
        ParameterRow{"duplex without a duplex transfer tag is read as one sheet",
                     [](ModelDescription& m) { SetInfo(m, 34, std::nullopt); },
                     [](SCANPARAMETER& p) { p.ScanMethod = 4; }, 1, 0, 300, 300, 2, 300, false, false}),
    RowName());

// The lamp off: it is switched on and the caller waits for it; once
// ready the parameters are taken.
TEST_F(Tz4400Test, LampOffIsSwitchedOnAndWarmsUp)
{
    ASSERT_EQ(OpenTagged(), 1);
    // The three values used here are 0 for a lamp that is off, 2 for one that is still warming up
    // and 1 for one that is ready. Both 0 and 2 make SetScanParameter refuse with the same code,
    // so a caller simply repeats the same request until it is taken.
    tagged->SetLampStatus(0);
    SCANPARAMETER p = Record(GrayJob(0));
    EXPECT_EQ(SetScanParameter(&p), 0);
    EXPECT_EQ(gErrorCode, QM_ERR_WARMING_UP);
    // What the driver sent to switch the lamp on: a single byte of 1. Exactly one byte is
    // expected, so a longer or missing transfer fails here.
    const std::vector<uint8_t> sent = tagged->Stored(0x0026, 0);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], 1);
    tagged->SetLampStatus(2);
    EXPECT_EQ(SetScanParameter(&p), 0);
    EXPECT_EQ(gErrorCode, QM_ERR_WARMING_UP);
    tagged->SetLampStatus(1);
    seconds += 5;  // past the warm-up answer's interval
    EXPECT_EQ(SetScanParameter(&p), 1) << gErrorCode;
    EndScanJob();
}

// ---- Pages ----

struct PageRow {
    const char* name;
    uint8_t mode;
    uint8_t method;
    uint32_t sheetLength;  // 0: as long as the window
    // 0 for the flatbed rows, which scan one side without the feeder. In duplex each sheet yields
    // two pages.
    int sheets;            // feeder sheets scanned in the job
    // Bytes the caller takes per read. Sizes such as 7000 do not divide by the colour line of 200
    // * 3 = 600 bytes, so reads end inside a line and the next one has to go on from there.
    uint32_t readSize;
};

class Tz4400Pages : public Tz4400Test, public ::testing::WithParamInterface<PageRow> {};

TEST_P(Tz4400Pages, EqualWhatTheDeviceScanned)
{
    const PageRow& row = GetParam();
    ASSERT_EQ(OpenTagged(), 1) << gErrorCode;
    tagged->LoadFeeder(row.sheets);
    tagged->SetSheetLength(row.sheetLength);
    Job job = GrayJob(row.method);
    job.mode = row.mode;
    const bool duplex = row.method == 4;
    SCANPARAMETER p = Record(job);
    // Counts sides and not sheets: two duplex sheets are 4 pages.
    p.byTotalPages = static_cast<uint8_t>(row.sheets * (duplex ? 2 : 1));
    ASSERT_EQ(SetScanParameter(&p), 1) << gErrorCode;
    IdentityGamma();
    const int sides = (row.method == 0 ? 1 : row.sheets) * (duplex ? 2 : 1);
    std::vector<ReadPage> pages;
    for (int i = 0; i < sides; ++i) {
        // All sides are read within one job. In duplex the front of a sheet comes first and its
        // rear with the next ScanPage, which the side check below mirrors with i % 2.
        pages.push_back(ScanPage(row.readSize));
        ASSERT_EQ(pages.back().stopResult, 1) << "side " << i << ", code " << pages.back().code;
    }
    EndScanJob();
    const std::vector<SentSide> sent = tagged->SentSides();
    ASSERT_EQ(sent.size(), pages.size());
    for (size_t i = 0; i < sent.size(); ++i) {
        EXPECT_EQ(sent[i].side, duplex ? int(i % 2) : 0);
        if (row.sheetLength) {
            // Confirms that the sheet really ended before the window did; otherwise the row would
            // only repeat the case of a full page.
            EXPECT_LT(sent[i].lines, job.Lines());
        }
        const std::vector<uint8_t> expected = Expected(sent[i], job.BytesPerLine());
        EXPECT_TRUE(pages[i].bytes == expected) << "side " << i << ": " << pages[i].bytes.size() << " bytes against "
                                                << expected.size();
    }
    EXPECT_FALSE(tagged->Reserved());
    // The window as the device got it, and its gamma tables little-endian.
    const std::vector<uint8_t> window = tagged->Window();
    ASSERT_EQ(window.size(), 64u);
    // The fields checked here are 16-bit and little-endian: 200 pixels are the bytes 200 and 0.
    // Byte 24 is the paper source, with 0 for the flatbed, 1 for the feeder and 3 for duplex,
    // which are not the caller's method numbers. Byte 26 is the device's mode.
    EXPECT_EQ(window[12] | window[13] << 8, job.Pixels());
    EXPECT_EQ(window[16] | window[17] << 8, int(job.Lines()));
    EXPECT_EQ(window[24], row.method == 0 ? 0 : row.method == 4 ? 3 : 1);
    EXPECT_EQ(window[26], row.mode == 2 ? 2 : 5);
    // Gray sends its table under number 2 and colour is checked under number 3. As identity curves
    // were set, level 255 must be stored as 255 and 0 in bytes 510 and 511.
    const std::vector<uint8_t> table = tagged->Stored(qmsim::vexo::kSendGamma, row.mode == 2 ? 2 : 3);
    ASSERT_EQ(table.size(), 512u);
    for (int level : {1, 100, 255})
        EXPECT_EQ(table[2 * level] | table[2 * level + 1] << 8, level) << level;
    // Feeder pages end with the device's end of page; a flatbed page does not.
    const auto reads = tagged->CommandsWith(qmsim::vexo::kReadImage);
    ASSERT_FALSE(reads.empty());
    EXPECT_EQ(reads.back().status, row.method == 0 ? qmsim::vexo::kStatusGood : qmsim::vexo::kStatusEndOfPage);
}

INSTANTIATE_TEST_SUITE_P(Sheets, Tz4400Pages,
                         ::testing::Values(PageRow{"flatbed gray", 2, 0, 0, 0, 65536},
                                           PageRow{"flatbed colour", 4, 0, 0, 0, 7000},
                                           PageRow{"feeder gray two sheets", 2, 1, 0, 2, 65536},
                                           PageRow{"feeder colour two short sheets", 4, 1, 200, 2, 10000},
                                           PageRow{"duplex gray two sheets", 2, 4, 0, 2, 65536},
                                           PageRow{"duplex colour short sheet", 4, 4, 170, 1, 9000}),
                         RowName());

// The one-pass duplex sheet as the device sends it: a front line, then a
// rear line; the last block ends the page with its byte count.
TEST_F(Tz4400Test, InterleavedLinesSplitIntoFrontAndRear)
{
    ASSERT_EQ(OpenTagged(), 1);
    Job job = GrayJob(4);
    job.width = 150;  // 100 pixels of 8 bits
    job.length = 12;  // 8 lines
    SCANPARAMETER p = Record(job);
    ASSERT_EQ(SetScanParameter(&p), 1) << gErrorCode;
    IdentityGamma();
    // Lines 1, 3, 5, ... are the front, 2, 4, 6, ... the rear; the sheet
    // ends after 4 pairs and a half-pair's bytes.
    std::vector<uint8_t> block;
    // Nine lines of 100 bytes make 900. Eight of them are four pairs, and the ninth has no
    // partner. Each line is filled with its own number, so a byte in a page tells which line it
    // came from.
    for (int line = 0; line < 9; ++line)
        block.insert(block.end(), 100, static_cast<uint8_t>(line + 1));
    tagged->QueueImage(block, qmsim::vexo::kStatusEndOfPage);
    // Only one block is queued, so the rear page has to come from the data that arrived while the
    // front was read. Each side gets 4 * 100 bytes of whole lines and half of the ninth line, 50
    // bytes, which makes 450.
    const ReadPage front = ScanPage(65536);
    const ReadPage rear = ScanPage(65536);
    EndScanJob();
    ASSERT_EQ(front.bytes.size(), 450u) << front.code;
    ASSERT_EQ(rear.bytes.size(), 450u) << rear.code;
    for (int line = 0; line < 4; ++line) {
        EXPECT_EQ(front.bytes[line * 100], 2 * line + 1);
        EXPECT_EQ(rear.bytes[line * 100], 2 * line + 2);
    }
    EXPECT_EQ(front.bytes[449], 9);  // the last line shared evenly
    EXPECT_EQ(rear.bytes[449], 9);
}

struct EndRow {
    const char* name;
    uint32_t lastBlockBytes;  // what the end-of-page block carries
    // An end that counts 0 bytes still keeps one line, 200 bytes, but never more than the page has
    // left. After 39950 bytes only 50 remain, so the page ends at 40000 and not at 40150.
    uint32_t kept;            // bytes of the page
    uint32_t before = 0;      // bytes the device sent in a read before, without the end
};

class Tz4400PageEnd : public Tz4400Test, public ::testing::WithParamInterface<EndRow> {};

TEST_P(Tz4400PageEnd, KeepsTheBytesTheEndOfPageCounts)
{
    const EndRow& row = GetParam();
    ASSERT_EQ(OpenTagged(), 1);
    Job job = GrayJob(1);
    SCANPARAMETER p = Record(job);
    ASSERT_EQ(SetScanParameter(&p), 1) << gErrorCode;
    IdentityGamma();
    // The page's first read asks for the whole page; the sheet ends in it
    // (or in the read after it).
    if (row.before)
        tagged->QueueImage(std::vector<uint8_t>(row.before, 0x40));
    // The end-of-page status comes with the number of bytes that belong to the page. The driver
    // must go by that number and not by the amount it asked for, which here is much larger.
    tagged->QueueImage(std::vector<uint8_t>(row.lastBlockBytes, 0x41), qmsim::vexo::kStatusEndOfPage);
    const ReadPage page = ScanPage(65536);
    EndScanJob();
    EXPECT_EQ(page.bytes.size(), row.kept) << page.code;
}

// The page is 200 lines of 200 bytes.
INSTANTIATE_TEST_SUITE_P(Counts, Tz4400PageEnd,
                         ::testing::Values(EndRow{"two lines", 400, 400}, EndRow{"no bytes keeps one line", 0, 200},
                                           // The last read asks for 50 bytes: a line would run past the page.
                                           EndRow{"no bytes after all but part of a line keeps what was asked", 0,
                                                  40000, 39950}),
                         RowName());

struct ShortBlockRow {
    const char* name;
    uint8_t method;
    // The sizes are chosen to stop at awkward places in lines of 200 bytes. 333 is one line and
    // 133 bytes of the next; 477 is a duplex pair and 77 bytes of a front line; 350 is a front
    // line and 150 bytes of its rear line. The next block has to go on at that very byte, or all
    // later lines shift or change sides.
    uint32_t firstBlock;  // bytes the device announces for the first image read
};

class Tz4400ShortBlock : public Tz4400Test, public ::testing::WithParamInterface<ShortBlockRow> {};

// The device may answer "good" with fewer bytes than asked; the rest of the
// page follows in the next reads and the pages still equal what it scanned.
TEST_P(Tz4400ShortBlock, KeepsOnlyTheBytesThatCame)
{
    const ShortBlockRow& row = GetParam();
    ASSERT_EQ(OpenTagged(), 1);
    tagged->LoadFeeder(1);
    Job job = GrayJob(row.method);
    const bool duplex = row.method == 4;
    SCANPARAMETER p = Record(job);
    p.byTotalPages = duplex ? 2 : 0;
    ASSERT_EQ(SetScanParameter(&p), 1) << gErrorCode;
    IdentityGamma();
    TaggedScript shortBlock;
    shortBlock.announce = row.firstBlock;
    // The script applies to one image read, and the reads after it are answered in the normal way.
    tagged->Script(qmsim::vexo::kReadImage, shortBlock);
    std::vector<ReadPage> pages{ScanPage(65536)};
    if (duplex)
        pages.push_back(ScanPage(65536));
    EndScanJob();
    const std::vector<SentSide> sent = tagged->SentSides();
    ASSERT_EQ(sent.size(), pages.size());
    for (size_t i = 0; i < sent.size(); ++i) {
        const std::vector<uint8_t> expected = Expected(sent[i], job.BytesPerLine());
        EXPECT_TRUE(pages[i].bytes == expected) << "side " << i << ", code " << pages[i].code << ": "
                                                << pages[i].bytes.size() << " bytes against " << expected.size();
    }
    // Makes sure that the short block was really met: a page that arrived in a single read would
    // not have tested the continuation.
    EXPECT_GT(tagged->CommandsWith(qmsim::vexo::kReadImage).size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Blocks, Tz4400ShortBlock,
                         ::testing::Values(ShortBlockRow{"flatbed, part of a line", 0, 333},
                                           ShortBlockRow{"flatbed, nothing", 0, 0},
                                           ShortBlockRow{"duplex, a pair and part of a front line", 4, 2 * 200 + 77},
                                           ShortBlockRow{"duplex, part of a rear line", 4, 200 + 150}),
                         RowName());

// A device that keeps answering "good" without data ends the page as not
// answering instead of being asked forever.
TEST_F(Tz4400Test, ReadsThatNeverBringDataFailThePage)
{
    ASSERT_EQ(OpenTagged(), 1);
    Job job = GrayJob(0);
    SCANPARAMETER p = Record(job);
    ASSERT_EQ(SetScanParameter(&p), 1) << gErrorCode;
    IdentityGamma();
    TaggedScript nothing;
    nothing.announce = 0;
    // One empty answer for each read the driver is expected to try. The count of 101 checked below
    // fixes the limit: the driver gives up with the 101st answer without data, so a change of its
    // patience has to be made here as well.
    for (int i = 0; i < 101; ++i)
        tagged->Script(qmsim::vexo::kReadImage, nothing);
    const ReadPage page = ScanPage(65536);
    EndScanJob();
    EXPECT_EQ(page.code, QM_ERR_NOT_FOUND);
    EXPECT_TRUE(page.bytes.empty());
    EXPECT_EQ(tagged->CommandsWith(qmsim::vexo::kReadImage).size(), 101u);
    // A failed page must still give the device back, or the next job could not use it.
    EXPECT_FALSE(tagged->Reserved());
}

struct MultiFeedRow {
    const char* name;
    uint16_t extScanParam;
    // Whether the rest of the sheet must be delivered after the report. The error code is the same
    // in both cases; only the amount of data differs.
    bool readsOn;
};

class Tz4400MultiFeed : public Tz4400Test, public ::testing::WithParamInterface<MultiFeedRow> {};

TEST_P(Tz4400MultiFeed, EndsThePageUnlessTheCallerReadsOn)
{
    const MultiFeedRow& row = GetParam();
    ASSERT_EQ(OpenTagged(), 1);
    // Two sheets are loaded and two pages requested, so that a second SCAN would be possible. The
    // check for exactly one shows that the driver stops feeding after the report.
    tagged->LoadFeeder(2);
    Job job = GrayJob(1);
    job.extScanParam = row.extScanParam;
    job.pages = 2;
    SCANPARAMETER p = Record(job);
    ASSERT_EQ(SetScanParameter(&p), 1) << gErrorCode;
    IdentityGamma();
    // The first image read of the page reports the multi-feed with its block.
    TaggedScript multiFeed;
    // Only the status of this read is changed. Its data still comes, which is why the row that
    // reads on can expect the complete page.
    multiFeed.status = qmsim::vexo::kStatusMultiFeed;
    tagged->Script(qmsim::vexo::kReadImage, multiFeed);
    const ReadPage page = ScanPage(65536);
    const std::vector<SentSide> sent = tagged->SentSides();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(page.code, QM_ERR_MULTI_FEED);
    EXPECT_EQ(family->pImageHeader ? family->pImageHeader[0].bMultifeed : 1, 1);
    if (row.readsOn) {
        EXPECT_TRUE(page.bytes == Expected(sent[0], job.BytesPerLine()));
    } else {
        // When the page ends at the report, how much of it arrives is left open; it only must not
        // exceed what the device scanned.
        EXPECT_LE(page.bytes.size(), sent[0].bytes.size());
    }
    EXPECT_EQ(tagged->CommandsWith(qmsim::vexo::kScan).size(), 1u);
    EndScanJob();
    EXPECT_FALSE(tagged->Reserved());
}

INSTANTIATE_TEST_SUITE_P(Feeds, Tz4400MultiFeed,
                         ::testing::Values(MultiFeedRow{"page ends", 0, false},
                                           MultiFeedRow{"caller reads on", 0x8400, true}),
                         RowName());

// ---- Transfer faults during a page ----

using qmsim::TaggedPhase;
using qmsim::TransferFault;
using qmsim::vexo::kReadImage;
using qmsim::vexo::kScan;

struct TransferRow {
    const char* name;
    uint16_t code;  // the command whose answer is lost
    // Counted from 1 over the commands of that code. For image reads it is 2, since the first one
    // brings the ten lines; for SCAN it is 1, the one that feeds the sheet.
    int nth;        // which of them in the page
    TransferFault fault;
    TaggedPhase phase;
};

class Tz4400TransferFault : public Tz4400Test, public ::testing::WithParamInterface<TransferRow> {};

// The device has carried out the command whose answer is lost: a read's
// bytes are gone and a SCAN has fed its sheet. The page fails with the
// transport's code instead of being cut short or scanned again, the job
// ends, and the next job runs.
TEST_P(Tz4400TransferFault, FailsThePageAndTheNextJobRuns)
{
    const TransferRow& row = GetParam();
    ASSERT_EQ(OpenTagged(), 1);
    CMacPlatform::SetBulkTimeoutMs(200);  // a timeout costs little
    // The failed page uses up one sheet and the following job another, so there must be paper left
    // after the fault.
    tagged->LoadFeeder(3);
    Job job = GrayJob(1);
    job.pages = 2;
    SCANPARAMETER p = Record(job);
    ASSERT_EQ(SetScanParameter(&p), 1) << gErrorCode;
    IdentityGamma();
    // The first read brings ten lines; the rest of the page is to follow.
    TaggedScript tenLines;
    // 10 * 200 = 2000 bytes come in the first read. This leaves most of the page open, so a second
    // read is certain to be sent and to meet the fault.
    tenLines.announce = 10 * job.BytesPerLine();
    tagged->Script(kReadImage, tenLines);
    tagged->FailAnswer(row.code, row.nth, row.fault, row.phase);
    const ReadPage page = ScanPage(65536);
    EXPECT_EQ(page.code, QM_ERR_NOT_FOUND);
    EXPECT_GE(page.failedReads, 1);
    std::vector<SentSide> sent = tagged->SentSides();
    ASSERT_EQ(sent.size(), 1u);
    const std::vector<uint8_t> whole = Expected(sent[0], job.BytesPerLine());
    // What arrived is the page's beginning, up to the lost read.
    ASSERT_LT(page.bytes.size(), whole.size());
    // Whatever reached the caller must match the start of the sheet byte for byte. In the row
    // where the status of the scan is lost it may be empty, and an empty page passes as well.
    EXPECT_TRUE(std::equal(page.bytes.begin(), page.bytes.end(), whole.begin()));
    // Nothing was asked again, and the job ended with the page.
    EXPECT_EQ(tagged->CommandsWith(row.code).size(), size_t(row.nth));
    // Sending SCAN again would feed a second sheet and deliver its image as though it were the
    // first, so one SCAN is all this page may cause.
    EXPECT_EQ(tagged->CommandsWith(qmsim::vexo::kScan).size(), 1u);
    EndScanJob();
    EXPECT_FALSE(tagged->Reserved());

    SCANPARAMETER q = Record(job);
    q.byTotalPages = 1;
    ASSERT_EQ(SetScanParameter(&q), 1) << gErrorCode;
    IdentityGamma();
    const ReadPage next = ScanPage(65536);
    EXPECT_EQ(next.stopResult, 1) << next.code;
    sent = tagged->SentSides();
    // Two sides over both jobs: the one that was lost and the new one. The second job is compared
    // with sent[1], which shows that it got a fresh sheet and no leftovers from the failed page.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_TRUE(next.bytes == Expected(sent[1], job.BytesPerLine()));
    EndScanJob();
}

INSTANTIATE_TEST_SUITE_P(
    Transfers, Tz4400TransferFault,
    ::testing::Values(TransferRow{"timeout in the data", kReadImage, 2, TransferFault::Timeout, TaggedPhase::Data},
                      TransferRow{"error in the data", kReadImage, 2, TransferFault::Error, TaggedPhase::Data},
                      TransferRow{"short data", kReadImage, 2, TransferFault::ShortRead, TaggedPhase::Data},
                      TransferRow{"stalled data", kReadImage, 2, TransferFault::Stall, TaggedPhase::Data},
                      TransferRow{"timeout in the status of a read", kReadImage, 2, TransferFault::Timeout,
                                  TaggedPhase::CommandStatus},
                      TransferRow{"timeout in the status of the scan", kScan, 1, TransferFault::Timeout,
                                  TaggedPhase::CommandStatus}),
    RowName());

// ---- Hostile device streams ----

struct HostileRow {
    const char* name;
    std::function<void(TaggedDevice&)> plant;
};

class Tz4400Hostile : public Tz4400Test, public ::testing::WithParamInterface<HostileRow> {};

TEST_P(Tz4400Hostile, RefusedWithoutHarm)
{
    const HostileRow& row = GetParam();
    ASSERT_EQ(OpenTagged(), 1);
    // The streams are changed on a device that has already been opened, so they first count at the
    // second start below. A start that refuses them ends the test with nothing more to check.
    row.plant(*tagged);
    // A new start reads the planted streams; whatever it decides, a scan
    // over them is refused or read within the page.
    if (InitializeDriver() != 1)
        return;
    Job job = GrayJob(0);
    SCANPARAMETER p = Record(job);
    if (SetScanParameter(&p) == 1) {
        IdentityGamma();
        const ReadPage page = ScanPage(65536);
        // The upper limit is the page the caller asked for, 200 lines of 200 bytes or 40000. Sizes
        // claimed by the device must not raise it.
        EXPECT_LE(page.bytes.size(), size_t(job.Lines()) * job.BytesPerLine());
        EndScanJob();
    } else {
        EXPECT_NE(gErrorCode, 0u);
    }
}

std::vector<uint8_t> StreamOf(std::vector<TagRecord> records)
{
    return qmsim::BuildTagStream(records);
}

INSTANTIATE_TEST_SUITE_P(
    Streams, Tz4400Hostile,
    ::testing::Values(
        HostileRow{"truncated inside a record",
                   [](TaggedDevice& d) {
                       std::vector<uint8_t> s = d.DeviceInformation();
                       // Five bytes off the end leave the last record shorter than it declares
                       // itself to be.
                       s.resize(s.size() - 5);
                       d.SetDeviceInformation(s);
                   }},
        HostileRow{"narrow resolution and bound records",
                   [](TaggedDevice& d) {
                       // Each of these records has fewer bytes than its type needs: one byte for a
                       // 16-bit value, three for a range of 64-bit values that would take 24, and
                       // none for a 32-bit bound. A reader that trusts the type instead of the
                       // record's length would run into the next record.
                       TagRecord x = qmsim::TagBytes(7, kArray + kUint16, {0x2C});
                       TagRecord y = qmsim::TagBytes(8, kRange + kUint64, {1, 2, 3});
                       TagRecord bound = qmsim::TagBytes(12, kUint32, {});
                       TagRecord text = qmsim::TagText(2, "PM");
                       text.declaredSize = 4000;  // claims more than the stream holds
                       d.SetDeviceInformation(StreamOf({qmsim::TagText(1, "X"), x, y, bound,
                                                        qmsim::TagArray(10, kArray + kUint8, {2}), text}));
                   }},
        HostileRow{"oversized capability count",
                   [](TaggedDevice& d) {
                       // The transport's inquiry reads the capability first; the family's start second.
                       TaggedScript size;
                       // Announces 2^40 bytes, far more than a capability stream holds. The two
                       // plain scripts below are used up by earlier reads, so this count meets the
                       // third one.
                       size.streamSize = uint64_t(1) << 40;
                       d.Script(qmsim::vexo::kReadCapability, TaggedScript());
                       d.Script(qmsim::vexo::kReadCapability, TaggedScript());
                       d.Script(qmsim::vexo::kReadCapability, size);
                   }},
        HostileRow{"oversized device information count",
                   [](TaggedDevice& d) {
                       TaggedScript size;
                       // The largest 64-bit number, to which not even 1 can be added without
                       // wrapping round to 0. A check that adds to the count before comparing
                       // would see a small size and let it through.
                       size.streamSize = ~uint64_t(0);
                       for (int i = 0; i < 2; ++i)
                           d.Script(qmsim::vexo::kReadDeviceInformation, TaggedScript());
                       d.Script(qmsim::vexo::kReadDeviceInformation, size);
                   }},
        HostileRow{"a zero-width line boundary and huge bounds",
                   [](TaggedDevice& d) {
                       std::vector<uint8_t> s = d.DeviceInformation();
                       // Rounding up by adding the boundary less one would wrap in 64 bits: 200
                       // lines + 2^64 - 2 gives 198. The pixel bound is the largest 32-bit value,
                       // wider than any line the 16-bit pixel count can describe.
                       const std::vector<uint8_t> more = StreamOf({qmsim::TagScalar(14, kUint64, ~uint64_t(0)),
                                                                   qmsim::TagScalar(12, kUint32, 0xFFFFFFFF)});
                       std::vector<uint8_t> front = more;
                       // The planted records go in front of the device's own, so a search that
                       // takes the first match finds them even if the same tags occur again later.
                       front.insert(front.end(), s.begin(), s.end());
                       d.SetDeviceInformation(front);
                   }}),
    RowName());

}  // namespace
}  // namespace qmtest

