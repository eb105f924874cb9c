// Scan jobs through the exports against the simulated scanner: for every
// kind of job (flatbed, feeder simplex, one-pass and three-pass duplex; gray,
// colour, lineart; 150 to 600 dpi; read sizes from one line to the whole
// page; page buffers in memory or the disk spool) each page's bytes equal
// what the device scanned, and the job ends after its last page, also with
// paper left in the feeder; a device reserved for the whole job is reserved
// before its first SCAN and let go after its last command.
#include "ScanJobFixture.h"

#include <algorithm>
#include <thread>

namespace qmtest {
namespace {

using qmsim::ModelDescription;
using qmsim::SentSide;

constexpr uint32_t kOneLine = 0;    // read sizes: one line of the page
constexpr uint32_t kWholePage = 1;  // the whole page in one read
constexpr uint16_t kBothSides = 0x8800;

void ThreePass(ModelDescription& m)
{
    m.inquiry.abilityEx7 |= 0x20;
}

// The device is reserved for the whole job (RESERVE and RELEASE UNIT 2).
void ReservesTheJob(ModelDescription& m)
{
    m.inquiry.abilityEx7 |= 0x04;
}

void ThreePassReserved(ModelDescription& m)
{
    ThreePass(m);
    ReservesTheJob(m);
}

bool ReservesJob(void (*tweak)(ModelDescription&))
{
    return tweak == ReservesTheJob || tweak == ThreePassReserved;
}

constexpr uint8_t kJobReservation = 2;  // the control byte of the job's RESERVE and RELEASE UNIT

bool IsJobReservation(const qmsim::CommandRecord& r, uint8_t opcode)
{
    return r.cdb[0] == opcode && r.cdb[5] == kJobReservation;
}

struct Case {
    const char* name;
    const char* model;
    void (*tweak)(ModelDescription&);
    Job job;
    int sheets;
    uint32_t readSize;  // bytes, or kOneLine / kWholePage
    bool spool = false;
    bool bothSidesPerRead = false;
    int extraSheets = 0;  // left in the feeder after the job's pages
};

Job MakeJob(uint8_t mode, uint8_t method, uint16_t resolution, uint16_t extScanParam = 0)
{
    Job job;
    job.mode = mode;
    job.method = method;
    job.resolution = resolution;
    job.width = 256;  // a lineart line of whole bytes at every resolution
    job.length = 300;
    job.extScanParam = extScanParam;
    return job;
}

const Case kCases[] = {
    {"flatbed gray 150", "flatbed", nullptr, MakeJob(2, 0, 150), 1, 4096},
    {"flatbed colour 300 one line", "flatbed", nullptr, MakeJob(4, 0, 300), 1, kOneLine},
    {"flatbed lineart 600 whole page", "flatbed", nullptr, MakeJob(0, 0, 600), 1, kWholePage},
    {"flatbed colour 600 64 KiB", "flatbed", nullptr, MakeJob(4, 0, 600), 1, 65536},
    {"flatbed gray 300 spooled", "flatbed", nullptr, MakeJob(2, 0, 300), 1, 65536, true},
    {"feeder gray 300", "default", nullptr, MakeJob(2, 1, 300), 3, 65536},
    {"feeder gray 150 reserved, sheets left over", "default", ReservesTheJob, MakeJob(2, 1, 150), 2, 65536, false,
     false, 2},
    {"feeder colour 150 one line", "default", nullptr, MakeJob(4, 1, 150), 2, kOneLine},
    {"feeder lineart 300 spooled", "default", nullptr, MakeJob(0, 1, 300), 2, 1000, true},
    {"duplex gray 300", "default", nullptr, MakeJob(2, 4, 300), 2, 65536},
    {"duplex gray 150 reserved, a sheet left over", "default", ReservesTheJob, MakeJob(2, 4, 150), 1, 65536, false,
     false, 1},
    {"three-pass colour 150 reserved", "default", ThreePassReserved, MakeJob(4, 4, 150), 1, 65536},
    {"duplex colour 600 whole page", "default", nullptr, MakeJob(4, 4, 600), 1, kWholePage},
    {"duplex colour 150 both sides per read", "default", nullptr, MakeJob(4, 4, 150, kBothSides), 2, 7000, false,
     true},
    {"duplex gray 150 spooled", "default", nullptr, MakeJob(2, 4, 150), 2, 65536, true},
    {"duplex gray 300 spooled both sides", "default", nullptr, MakeJob(2, 4, 300, kBothSides), 1, 10000, true,
     true},
    {"three-pass gray 300", "default", ThreePass, MakeJob(2, 4, 300), 2, 65536},
    {"three-pass colour 150 one line", "default", ThreePass, MakeJob(4, 4, 150), 1, kOneLine},
    {"three-pass lineart 600 odd reads", "default", ThreePass, MakeJob(0, 4, 600), 1, 999},
    {"three-pass colour 300 spooled", "default", ThreePass, MakeJob(4, 4, 300), 1, 30000, true},
};

class ScanJobTable : public ScanJobTest, public ::testing::WithParamInterface<Case> {
protected:
    // The pipeline's decisions (memory or disk) are logged at level 4.
    const char* LogLevel() const override { return "4"; }
};

TEST_P(ScanJobTable, EveryPageEqualsWhatTheDeviceScanned)
{
    const Case& c = GetParam();
    OpenForScans(c.model, c.tweak);
    const bool duplex = c.job.method == 4;
    const int sides = duplex ? 2 * c.sheets : c.sheets;
    device->Pages().LoadFeeder(c.sheets + c.extraSheets);
    if (c.spool)
        CMacPlatform::SetTotalMemoryOverride(1000);  // a budget of 200 bytes

    Job job = c.job;
    job.pages = c.job.method == 0 ? 0 : static_cast<uint8_t>(sides);
    SCANPARAMETER p = job.Record();
    ASSERT_EQ(SetScanParameter(&p), 1) << gErrorCode;

    const uint32_t pageBytes = job.BytesPerLine() * job.Lines();
    uint32_t readSize = c.readSize == kOneLine ? job.BytesPerLine() : c.readSize == kWholePage ? pageBytes : c.readSize;
    std::vector<ReadPage> pages;
    const int calls = c.bothSidesPerRead ? c.sheets : sides;
    for (int i = 0; i < calls - 1; ++i) {
        pages.push_back(ScanPage(readSize, c.bothSidesPerRead));
        ASSERT_EQ(pages.back().stopResult, 1) << "page " << i << ", code " << pages.back().code;
        ASSERT_EQ(pages.back().failedReads, 0) << "page " << i;
    }
    ASSERT_EQ(StartScan(), 1);
    pages.push_back(ReadOpenPage(readSize, c.bothSidesPerRead));
    ASSERT_EQ(pages.back().failedReads, 0) << "last page";
    if (ReservesJob(c.tweak)) {
        // With the job's last page read the reader lets the device go by
        // itself, whatever paper the feeder still holds.
        auto released = [&] {
            const std::vector<qmsim::CommandRecord> log = device->CommandLog();
            return std::any_of(log.begin(), log.end(), [](const qmsim::CommandRecord& r) {
                return IsJobReservation(r, qmsim::scsi::kReleaseUnit);
            });
        };
        // Ends as soon as the release came; the bound is for slow sanitizer builds.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (!released() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_TRUE(released()) << "the job's RELEASE UNIT before StopScan";
    }
    pages.back().stopResult = StopScan();
    ASSERT_EQ(pages.back().stopResult, 1) << "last page, code " << pages.back().code;
    if (ReservesJob(c.tweak)) {
        // One reservation around the whole job: before its first SCAN, after its last command.
        const std::vector<qmsim::CommandRecord> log = device->CommandLog();
        ASSERT_FALSE(log.empty());
        const auto reserve = std::find_if(log.begin(), log.end(), [](const qmsim::CommandRecord& r) {
            return IsJobReservation(r, qmsim::scsi::kReserveUnit);
        });
        const auto firstScan = std::find_if(log.begin(), log.end(),
                                            [](const qmsim::CommandRecord& r) { return r.cdb[0] == qmsim::scsi::kScan; });
        EXPECT_TRUE(reserve < firstScan) << "RESERVE UNIT (2) before the first SCAN";
        EXPECT_TRUE(IsJobReservation(log.back(), qmsim::scsi::kReleaseUnit)) << "RELEASE UNIT (2) last";
        EXPECT_EQ(std::count_if(log.begin(), log.end(),
                                [](const qmsim::CommandRecord& r) {
                                    return IsJobReservation(r, qmsim::scsi::kReserveUnit) ||
                                           IsJobReservation(r, qmsim::scsi::kReleaseUnit);
                                }),
                  2);
    }
    std::vector<SentSide> sent = device->Pages().SentSides();
    ASSERT_EQ(sent.size(), size_t(sides));
    for (int i = 0; i < sides; ++i) {
        const int call = c.bothSidesPerRead ? i / 2 : i;
        const std::vector<uint8_t>& got =
            c.bothSidesPerRead && i % 2 == 1 ? pages[size_t(call)].rear : pages[size_t(call)].bytes;
        EXPECT_EQ(sent[size_t(i)].side, duplex ? i % 2 : 0);
        ASSERT_EQ(got.size(), pageBytes) << "side " << i;
        EXPECT_TRUE(got == Expected(sent[size_t(i)], job.BytesPerLine())) << "side " << i;
    }
    EXPECT_EQ(LogHas("******* USE DISK ***********"), c.spool);
    // The last page ended the job: the device was let go.
    EXPECT_EQ(StartScanJob(), 1);
    EXPECT_EQ(EndScanJob(), 1);
    EXPECT_FALSE(device->Reserved());
}

INSTANTIATE_TEST_SUITE_P(Jobs, ScanJobTable, ::testing::ValuesIn(kCases), RowName());

}  // namespace
}  // namespace qmtest
