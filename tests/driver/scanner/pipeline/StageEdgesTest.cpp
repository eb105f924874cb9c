// The edges of a job's stages, through the exports over the simulated
// scanner, on jobs whose planar colour lines the pack stage turns into
// pixels (a conversion whose result is known to the byte): the budget that
// decides between memory and the spool, a page closed part way in a job that
// spools, a conversion that fails on a duplex sheet or gets no memory for a
// step, and a multi-feed at the end of a step.
#include "../support/ReferenceImages.h"
#include "ScanJobFixture.h"

#include "ConversionStages.h"
#include "JobControl.h"
#include "PageBuffers.h"
#include "ScannerObject.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

namespace qmtest {
namespace stage_edges_test {

using Bytes = std::vector<uint8_t>;
using qmsim::ModelDescription;
using qmsim::SentSide;

constexpr uint8_t kRead10 = 0x28;
constexpr uint16_t kBothSides = 0x8800;

void PlanarColour(ModelDescription& m)
{
    m.inquiry.abilityEx5 |= 0x40;
}

// A colour job of `lines` lines of 1200 pixels at 300 dpi: pages of several
// READs (a READ carries 72 of its lines).
Job PackedJob(uint8_t method, int pages, uint16_t lines = 900)
{
    Job job;
    job.mode = 4;
    job.method = method;
    job.resolution = 300;
    job.width = 1200;
    job.length = lines;
    job.pages = static_cast<uint8_t>(pages);
    return job;
}

class StageEdges : public ScanJobTest {
protected:
    void TearDown() override
    {
        pipeline::SetPipelineBudgetOverride(0);
        pipeline::FailConversionReservationForTesting(0);
        ScanJobTest::TearDown();
    }

    // The packed lines the caller should get of a side the device sent.
    static Bytes Packed(const SentSide& side, const Job& job) { return ReferencePack(side.bytes, job.Pixels()); }

    // The spool file of the front sides, while a job spools.
    std::filesystem::path FrontSpool() const
    {
        for (const auto& entry : std::filesystem::directory_iterator(m_folder / "temp"))
            if (entry.path().filename().string().rfind("spool-", 0) == 0)
                return entry.path() / "KernDrvFront.raw";
        return {};
    }

    // Waits until stage `id` has finished the caller's current page.
    static bool StageFinishesPage(uint16_t id)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (std::chrono::steady_clock::now() < until) {
            {
                pipeline::MutexHold hold(&ScannerInst->ThreadMutex[id]);
                if (!ScannerInst->pImageHeader[ScannerInst->dwAPPageIndex].bStatus[id])
                    return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
};

// ---- The budget ----

class BudgetEdge : public StageEdges {
protected:
    // The job's memory total is a line of the log.
    const char* LogLevel() const override { return "4"; }

    uint64_t LoggedTotal() const
    {
        const std::string key = "TotalOfMemory we need for all threads = ";
        uint64_t total = 0;
        for (const std::string& message : Messages())
            if (message.rfind(key, 0) == 0)
                total = std::strtoull(message.c_str() + key.size(), nullptr, 10);
        return total;
    }
};

TEST_F(BudgetEdge, AJobOfExactlyTheBudgetStaysInMemoryAndOneByteMoreSpools)
{
    OpenForScans("flatbed", PlanarColour);
    const Job job = PackedJob(0, 0, 300);
    SCANPARAMETER p = job.Record();
    ASSERT_EQ(SetScanParameter(&p), 1) << gErrorCode;
    ASSERT_EQ(ScanPage(65536).stopResult, 1);
    EXPECT_EQ(ScannerInst->bUseDisk, 0);
    EXPECT_EQ(EndScanJob(), 1);
    const uint64_t total = LoggedTotal();
    ASSERT_GT(total, 0u);

    const struct {
        uint64_t budget;
        bool spooled;
    } budgets[] = {{total, false}, {total - 1, true}, {total, false}};
    for (const auto& b : budgets) {
        SCOPED_TRACE(b.budget);
        pipeline::SetPipelineBudgetOverride(b.budget);
        ASSERT_EQ(SetScanParameter(&p), 1) << gErrorCode;
        const ReadPage page = ScanPage(65536);
        ASSERT_EQ(page.stopResult, 1) << page.code;
        EXPECT_EQ(ScannerInst->bUseDisk, b.spooled ? 1 : 0);
        EXPECT_EQ(LoggedTotal(), total);
        EXPECT_TRUE(page.bytes == Packed(device->Pages().SentSides().back(), job));
        EXPECT_EQ(EndScanJob(), 1);
    }
}

// ---- A page closed part way ----

// The caller closes a page of a spooled job after its first bytes: the next
// page is the next sheet, and the spool holds nothing of the first.
TEST_F(StageEdges, APageClosedPartWayInASpooledJobLeavesNothingOfItToTheNext)
{
    OpenForScans("default", PlanarColour);
    device->Pages().LoadFeeder(2);
    CMacPlatform::SetTotalMemoryOverride(1000);  // a budget of 200 bytes: the spool, rings of a few lines
    const Job job = PackedJob(1, 2);
    SCANPARAMETER p = job.Record();
    ASSERT_EQ(SetScanParameter(&p), 1) << gErrorCode;
    ASSERT_EQ(StartScan(), 1);
    Bytes some(1000);
    IO_STATUS2 io{};
    io.pFrontBuffer = some.data();
    io.dwBufferSize = static_cast<uint32_t>(some.size());
    ASSERT_EQ(ReadScanEx2(&io), 1);
    EXPECT_EQ(StopScan(), 1);
    ASSERT_EQ(ScannerInst->bUseDisk, 1);

    ASSERT_EQ(StartScan(), 1);
    const ReadPage next = ReadOpenPage(65536);
    const uint64_t pageBytes = uint64_t(job.BytesPerLine()) * job.Lines();
    const std::filesystem::path spool = FrontSpool();
    ASSERT_FALSE(spool.empty());
    EXPECT_EQ(std::filesystem::file_size(spool), pageBytes) << "only the page's own bytes are in the spool";
    EXPECT_EQ(StopScan(), 1);
    const std::vector<SentSide> sent = device->Pages().SentSides();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(next.bytes.size(), pageBytes);
    EXPECT_TRUE(next.bytes == Packed(sent[1], job)) << "the second sheet";
    EXPECT_EQ(EndScanJob(), 1);
}

// ---- A conversion that fails ----

struct DuplexFailure {
    const char* name;
    uint32_t step;    // the failing reservation: 1 the front's, 2 the rear's (each side one READ)
    bool bothSides;   // front and rear in one read
};

const DuplexFailure kDuplexFailures[] = {
    {"the front side's step", 1, false},
    {"the rear side's step", 2, false},
    {"the front side's step, both sides per read", 1, true},
    {"the rear side's step, both sides per read", 2, true},
};

class DuplexFailures : public StageEdges, public ::testing::WithParamInterface<DuplexFailure> {};

// Whichever side's conversion fails, the sheet fails for the caller with the
// code: the stage hands on nothing more of either side.
TEST_P(DuplexFailures, BothSidesReportTheFailure)
{
    const DuplexFailure& c = GetParam();
    OpenForScans("default", PlanarColour);
    device->Pages().LoadFeeder(1);
    Job job = PackedJob(4, 2, 60);  // a side in one READ
    job.extScanParam = c.bothSides ? kBothSides : 0;
    SCANPARAMETER p = job.Record();
    ASSERT_EQ(SetScanParameter(&p), 1) << gErrorCode;
    pipeline::FailConversionReservationForTesting(c.step);
    const ReadPage page = ScanPage(65536, c.bothSides);
    EXPECT_EQ(page.code, QM_ERR_NO_MEMORY);
    EXPECT_GE(page.failedReads, 1) << "the failure reaches the caller through a read";
    EXPECT_NE(page.stopResult, 1);
    const std::vector<SentSide> sent = device->Pages().SentSides();
    ASSERT_EQ(sent.size(), 2u);
    // What came of the front before the failure is its beginning.
    const Bytes front = Packed(sent[0], job);
    ASSERT_LE(page.bytes.size(), front.size());
    EXPECT_TRUE(std::equal(page.bytes.begin(), page.bytes.end(), front.begin()));
    if (c.step == 1) {
        EXPECT_TRUE(page.bytes.empty()) << "nothing of the failed step";
    }
    EndScanJob();
    EXPECT_FALSE(device->Reserved());
}

INSTANTIATE_TEST_SUITE_P(Steps, DuplexFailures, ::testing::ValuesIn(kDuplexFailures), RowName());

enum class Buffers { Memory, Spool };

class StepFailures : public StageEdges, public ::testing::WithParamInterface<Buffers> {};

// A step that gets no memory fails the page with 152; the steps before it
// reach the caller whole, nothing of it does.
TEST_P(StepFailures, AStepWithoutMemoryFailsThePageWith152AndHandsOnNothingOfIt)
{
    OpenForScans("flatbed", PlanarColour);
    if (GetParam() == Buffers::Spool)
        CMacPlatform::SetTotalMemoryOverride(1000);
    const Job job = PackedJob(0, 0);
    SCANPARAMETER p = job.Record();
    ASSERT_EQ(SetScanParameter(&p), 1) << gErrorCode;
    pipeline::FailConversionReservationForTesting(3);
    const ReadPage page = ScanPage(65536);
    EXPECT_EQ(page.code, QM_ERR_NO_MEMORY);
    EXPECT_GE(page.failedReads, 1);
    EXPECT_EQ(ScannerInst ? ScannerInst->bUseDisk : -1, GetParam() == Buffers::Spool ? 1 : 0);
    const Bytes whole = Packed(device->Pages().SentSides().back(), job);
    ASSERT_LT(page.bytes.size(), whole.size());
    EXPECT_GT(page.bytes.size(), 0u) << "the two steps before";
    EXPECT_EQ(page.bytes.size() % job.BytesPerLine(), 0u) << "whole steps of whole lines";
    size_t first = 0;
    while (first < page.bytes.size() && page.bytes[first] == whole[first])
        ++first;
    EXPECT_EQ(first, page.bytes.size()) << "differs first at line " << first / job.BytesPerLine();
    EndScanJob();
}

// ---- A multi-feed ----

class MultiFeedAtAStep : public StageEdges, public ::testing::WithParamInterface<Buffers> {};

// The device reports a multi-feed with its third READ, after the whole lines
// of the first two: the pack stage's step that ends there counts before the
// multi-feed, so the caller reads exactly those bytes before the multi-feed
// is reported, however the stage's steps fell.
TEST_P(MultiFeedAtAStep, TheCallerGetsExactlyTheBytesBeforeIt)
{
    OpenForScans("oem", PlanarColour);  // READs of 256 KiB
    device->Pages().LoadFeeder(1);
    if (GetParam() == Buffers::Spool)
        CMacPlatform::SetTotalMemoryOverride(1000);
    device->Pages().PlanFault({1, 3, qmsim::PageFaultKind::MultiFeed});
    const Job job = PackedJob(1, 1);
    SCANPARAMETER p = job.Record();
    ASSERT_EQ(SetScanParameter(&p), 1) << gErrorCode;
    ASSERT_EQ(StartScan(), 1);
    // The stage has the whole page before the caller reads: its steps fell
    // as the READs came.
    ASSERT_TRUE(StageFinishesPage(THREADID_PACK));
    const std::vector<qmsim::CommandRecord> reads = DataCommands(kRead10, 0);
    ASSERT_GE(reads.size(), 3u);
    const uint64_t before = uint64_t(TransferLength(reads[0])) + TransferLength(reads[1]);
    ASSERT_EQ(before % job.BytesPerLine(), 0u);

    // Reads of one line: the one that reports the multi-feed ends the bytes before it.
    const uint32_t line = job.BytesPerLine();
    Bytes buffer(line);
    uint64_t delivered = 0;
    bool reported = false;
    for (int i = 0; i < 10000 && !reported; ++i) {
        IO_STATUS2 io{};
        io.pFrontBuffer = buffer.data();
        io.dwBufferSize = line;
        const int32_t result = ReadScanEx2(&io);
        delivered += io.dwEffective;
        reported = result == 0;
        if (!result || (io.byStatus[0] & 0x02) || !(io.byStatus[0] & 0x01))
            break;
    }
    EXPECT_TRUE(reported);
    EXPECT_EQ(delivered, before);
    uint32_t code = 0;
    GetScannerStatusEx(nullptr, nullptr, nullptr, &code);
    EXPECT_EQ(code, QM_ERR_MULTI_FEED);
    StopScan();
    EndScanJob();
}

std::string BuffersName(const ::testing::TestParamInfo<Buffers>& info)
{
    return info.param == Buffers::Spool ? "spooled" : "in_memory";
}

INSTANTIATE_TEST_SUITE_P(Buffers, StepFailures, ::testing::Values(Buffers::Memory, Buffers::Spool), BuffersName);
INSTANTIATE_TEST_SUITE_P(Buffers, MultiFeedAtAStep, ::testing::Values(Buffers::Memory, Buffers::Spool), BuffersName);

}  // namespace stage_edges_test
}  // namespace qmtest
