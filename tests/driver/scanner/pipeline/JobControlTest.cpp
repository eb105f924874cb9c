// Job and page control through the exports: a job runs whichever conversion
// stage it needs, a device held by another user fails the page with 150 (not
// a padded success), every job decides anew between memory and the spool,
// the spool files are private and go away, and the calls outside a job
// answer as the caller expects.
#include "../support/ReferenceImages.h"
#include "ScanJobFixture.h"

#include "AccessCtrl.h"
#include "MainAPI.h"
#include "WaitUntil.h"

#include <atomic>
#include <filesystem>
#include <future>
#include <sys/stat.h>

namespace qmtest {
namespace {

using qmsim::ModelDescription;

// A status the driver never tells.
constexpr uint32_t kNoCodeRead = 0xFFFFFFFFu;

void PlanarColour(ModelDescription& m)
{
    m.inquiry.abilityEx5 |= 0x40;
}

struct StageJob {
    const char* name;
    const char* model;
    void (*tweak)(ModelDescription&);
    uint8_t mode;
    uint16_t resolution;
};

const StageJob kStageJobs[] = {
    {"planar colour is packed", "default", PlanarColour, 4, 150},
    {"planar model scanning gray", "default", PlanarColour, 2, 150},
    {"below the lowest resolution is resized", "flatbed", nullptr, 2, 60},
    {"YCbCr output is converted", "flatbed", nullptr, 6, 150},
};

class StageJobs : public ScanJobTest, public ::testing::WithParamInterface<StageJob> {};

TEST_P(StageJobs, AJobRunsTheStageItNeedsAndTheNextJobRuns)
{
    const StageJob& c = GetParam();
    OpenForScans(c.model, c.tweak);
    device->Pages().LoadFeeder(2);
    Job job;
    job.mode = c.mode;
    job.resolution = c.resolution;
    job.width = 320;  // whole bytes of lineart at 60 dpi too
    SCANPARAMETER p = job.Record();
    if (c.mode == 6)
        p.BitsPerPixel = 24;
    ASSERT_EQ(SetScanParameter(&p), 1) << gErrorCode;
    ReadPage page = ScanPage(65536);
    EXPECT_EQ(page.stopResult, 1) << page.code;
    EXPECT_EQ(page.failedReads, 0);
    EXPECT_EQ(EndScanJob(), 1);

    Job plain;
    plain.mode = 2;
    SCANPARAMETER q = plain.Record();
    ASSERT_EQ(SetScanParameter(&q), 1) << gErrorCode;
    page = ScanPage(65536);
    EXPECT_EQ(page.stopResult, 1);
    EXPECT_EQ(page.bytes.size(), plain.BytesPerLine() * plain.Lines());
    EXPECT_EQ(EndScanJob(), 1);
}

INSTANTIATE_TEST_SUITE_P(Jobs, StageJobs, ::testing::ValuesIn(kStageJobs), RowName());

class JobControl : public ScanJobTest {
protected:
    // One ReadScanEx2 of `size` bytes, its record in `io`.
    int32_t ReadOnce(uint32_t size, IO_STATUS2* io)
    {
        buffer.resize(size);
        *io = IO_STATUS2{};
        io->pFrontBuffer = buffer.data();
        io->dwBufferSize = size;
        return ReadScanEx2(io);
    }

    // Opens the default model and scans a page of a job left open.
    void ScanAPageOfAJob()
    {
        OpenForScans("default");
        SCANPARAMETER p = Job().Record();
        ASSERT_EQ(SetScanParameter(&p), 1) << gErrorCode;
        ASSERT_EQ(ScanPage(65536).stopResult, 1);
    }

    std::vector<uint8_t> buffer;
};

TEST_F(JobControl, ADeviceHeldByAnotherUserFailsThePageWith150)
{
    OpenForScans("flatbed");
    Job job;
    SCANPARAMETER p = job.Record();
    ASSERT_EQ(SetScanParameter(&p), 1) << gErrorCode;
    CAccessCtrl* lock = ScannerInst->pAccCtrl;
    ASSERT_EQ(lock->DoAccessCtrl("test", CTRL_COMMAND, 0), 1);
    device->ClearCommandLog();
    // The reader waits that long for the holder before it gives up.
    CAccessCtrl::SetJobWaitForTesting(100);

    ASSERT_EQ(StartScan(), 1);
    IO_STATUS2 io{};
    EXPECT_EQ(ReadOnce(1000, &io), 0);
    EXPECT_EQ(io.byStatus[0] & 0x01, 0) << "no more data will come";
    EXPECT_EQ(io.dwEffective, 0u);
    uint32_t code = 0;
    GetScannerStatusEx(nullptr, nullptr, nullptr, &code);
    EXPECT_EQ(code, QM_ERR_BUSY);
    EXPECT_EQ(StopScan(), 0);
    EXPECT_TRUE(device->CommandLog().empty()) << "no command reached the device";
    lock->DoAccessCtrl("test", CTRL_IDLE, 1);
    CAccessCtrl::SetJobWaitForTesting(CAccessCtrl::kDefaultJobWaitMs);

    // The caller sets the parameters again after a failed job.
    ASSERT_EQ(SetScanParameter(&p), 1) << gErrorCode;
    EXPECT_EQ(ScanPage(65536).stopResult, 1);
    EXPECT_EQ(EndScanJob(), 1);
}

// A cancel ends the job: the page being read is reported as cancelled, the
// next page start is refused without feeding a sheet, and the next job runs.
TEST_F(JobControl, ACancelReportsThePageAndEndsTheJob)
{
    OpenForScans("default");
    device->Pages().LoadFeeder(4);
    Job job;
    job.method = 1;
    SCANPARAMETER p = job.Record();
    ASSERT_EQ(SetScanParameter(&p), 1) << gErrorCode;
    ASSERT_EQ(ScanPage(65536).stopResult, 1);
    ASSERT_EQ(StartScan(), 1);
    IO_STATUS2 io{};
    ASSERT_EQ(ReadOnce(1000, &io), 1);

    EXPECT_EQ(DoCancel(), 1);
    EXPECT_EQ(ReadOnce(1000, &io), 0);
    EXPECT_EQ(io.byStatus[0] & 0x01, 0) << "no more data will come";
    uint32_t code = 0;
    GetScannerStatusEx(nullptr, nullptr, nullptr, &code);
    EXPECT_EQ(code, QM_ERR_STOP_BUTTON);
    EXPECT_EQ(StopScan(), 0);
    // Neither new parameters nor a page start go on with the cancelled job.
    EXPECT_EQ(SetScanParameter(&p), 1) << gErrorCode;
    EXPECT_EQ(StartScan(), 0);
    GetScannerStatusEx(nullptr, nullptr, nullptr, &code);
    EXPECT_EQ(code, QM_ERR_STOP_BUTTON);
    EXPECT_EQ(device->Pages().PagesStarted(), 2);
    EXPECT_EQ(EndScanJob(), 1);
    EXPECT_FALSE(device->Reserved());

    ReadPage next = ScanPage(65536);
    EXPECT_EQ(next.stopResult, 1);
    EXPECT_EQ(next.bytes.size(), job.BytesPerLine() * job.Lines());
    EXPECT_EQ(EndScanJob(), 1);
}

// Between the pages of a job a status read of the NVRAM answers from the
// record kept at its last read; a write of the caller's makes that record
// stale, so the next read inside the job brings the new value.
struct NvramChange {
    const char* name;
    int32_t (*write)(uint16_t minutes);
};

const NvramChange kNvramChanges[] = {
    {"the whole record",
     [](uint16_t minutes) {
         NVMDATA record{};
         if (!ReadNVMData(&record))
             return 0;
         record.PowerSavingTime = minutes;
         return WriteNVMData(&record);
     }},
    {"one value", [](uint16_t minutes) { return SetNVRAMValue(&minutes, sizeof minutes, 10); }},
};

class NvramInsideAJob : public ScanJobTest, public ::testing::WithParamInterface<NvramChange> {};

TEST_P(NvramInsideAJob, AReadAfterTheCallersWriteGivesTheNewValue)
{
    OpenForScans("default");
    device->Pages().LoadFeeder(2);
    Job job;
    job.method = 1;
    SCANPARAMETER p = job.Record();
    ASSERT_EQ(StartScanJob(), 1);
    ASSERT_EQ(SetScanParameter(&p), 1) << gErrorCode;
    ASSERT_EQ(ScanPage(65536).stopResult, 1);
    // The next page's parameters: the job is open again.
    p = job.Record();
    ASSERT_EQ(SetScanParameter(&p), 1) << gErrorCode;
    NVMDATA before{};
    ASSERT_EQ(ReadNVMData(&before), 1);
    const uint16_t minutes = static_cast<uint16_t>(before.PowerSavingTime + 7);
    ASSERT_EQ(GetParam().write(minutes), 1) << gErrorCode;
    NVMDATA after{};
    ASSERT_EQ(ReadNVMData(&after), 1);
    EXPECT_EQ(after.PowerSavingTime, minutes);
    EXPECT_EQ(ScanPage(65536).stopResult, 1);
    EXPECT_EQ(EndScanJob(), 1);
}

INSTANTIATE_TEST_SUITE_P(Writes, NvramInsideAJob, ::testing::ValuesIn(kNvramChanges), RowName());

TEST_F(JobControl, EveryJobDecidesBetweenMemoryAndTheSpoolAnew)
{
    OpenForScans("flatbed", PlanarColour);
    // A budget of 1 MB: a 150 dpi colour page and its packed copy fit, the
    // same page at 300 dpi does not.
    CMacPlatform::SetTotalMemoryOverride(5000000);
    const struct {
        uint16_t resolution;
        bool spooled;
    } jobs[] = {{300, true}, {150, false}, {300, true}};
    size_t pages = 0;
    for (const auto& j : jobs) {
        SCOPED_TRACE(j.resolution);
        Job job;
        job.mode = 4;
        job.resolution = j.resolution;
        job.width = 256;
        SCANPARAMETER p = job.Record();
        ASSERT_EQ(SetScanParameter(&p), 1) << gErrorCode;
        ReadPage page = ScanPage(65536);
        ASSERT_EQ(page.stopResult, 1) << page.code;
        EXPECT_EQ(ScannerInst->bUseDisk, j.spooled ? 1 : 0);
        const std::vector<qmsim::SentSide> sent = device->Pages().SentSides();
        ASSERT_EQ(sent.size(), ++pages);
        EXPECT_TRUE(page.bytes == ReferencePack(sent.back().bytes, job.Pixels())) << "the page is packed either way";
        EXPECT_EQ(EndScanJob(), 1);
    }
}

TEST_F(JobControl, SpoolFilesArePrivateAndGoAwayWithTheJobAndTheirFolderWithTheDriver)
{
    OpenForScans("default");
    device->Pages().LoadFeeder(2);
    CMacPlatform::SetTotalMemoryOverride(1000);
    Job job;
    job.method = 4;
    job.pages = 2;
    SCANPARAMETER p = job.Record();
    ASSERT_EQ(SetScanParameter(&p), 1) << gErrorCode;
    ASSERT_EQ(StartScan(), 1);

    namespace fs = std::filesystem;
    std::vector<fs::path> folders;
    for (const fs::directory_entry& entry : fs::directory_iterator(m_folder / "temp"))
        if (entry.path().filename().string().rfind("spool-", 0) == 0)
            folders.push_back(entry.path());
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_EQ(ModeOf(folders[0]), 0700u);
    for (const char* name : {"KernDrvFront.raw", "KernDrvRear.raw"}) {
        const std::string file = (folders[0] / name).string();
        ASSERT_TRUE(Exists(file)) << name;
        EXPECT_EQ(ModeOf(file), 0600u) << name;
    }
    ReadPage front = ReadOpenPage(65536);
    EXPECT_EQ(front.bytes.size(), job.BytesPerLine() * job.Lines());
    EXPECT_EQ(EndScanJob(), 1);
    EXPECT_FALSE(Exists((folders[0] / "KernDrvFront.raw").string()));
    EXPECT_FALSE(Exists((folders[0] / "KernDrvRear.raw").string()));
    EXPECT_TRUE(Exists(folders[0].string()));
    TerminateDriver();
    EXPECT_FALSE(Exists(folders[0].string()));
}

TEST_F(JobControl, CallsOutsideAJobAnswerWithoutTouchingTheDevice)
{
    OpenForScans("flatbed");
    EXPECT_EQ(StopScan(), 1);
    EXPECT_EQ(EndScanJob(), 1);
    EXPECT_EQ(DoCancel(), 1);
    ASSERT_EQ(StartScanJob(), 1);
    const int32_t job = CScanner::lJobIndex;
    EXPECT_EQ(StartScanJob(), 1);
    EXPECT_EQ(CScanner::lJobIndex, job) << "a second start changes nothing";
    // A page that never started ends the job.
    EXPECT_EQ(StopScan(), 1);
    EXPECT_EQ(ScannerInst->bInAPJobState.load(), 0);
    EXPECT_TRUE(device->CommandLog().empty());
}

// A status query of another thread that has begun when the job ends reads
// the code after the end has freed the page records: none of them, and the
// code outside a job.
TEST_F(JobControl, AStatusQueryBesideTheJobsEndReadsNoFreedRecord)
{
    ASSERT_NO_FATAL_FAILURE(ScanAPageOfAJob());
    std::promise<void> looking, ended;
    std::shared_future<void> endedSeen = ended.get_future().share();
    std::atomic<bool> firstLook{true};
    CScanner::SetPageCodeLookForTesting([&] {
        if (!firstLook.exchange(false))
            return;
        looking.set_value();
        endedSeen.wait_for(kPatience);
    });
    std::future<uint32_t> status = std::async(std::launch::async, [] {
        uint32_t code = kNoCodeRead;
        GetScannerStatusEx(nullptr, nullptr, nullptr, &code);
        return code;
    });
    const bool queryBegun = looking.get_future().wait_for(kPatience) == std::future_status::ready;
    EXPECT_TRUE(queryBegun);
    EXPECT_EQ(EndScanJob(), 1);
    EXPECT_EQ(ScannerInst->pImageHeader, nullptr);
    ended.set_value();
    EXPECT_EQ(status.get(), 0u);
    CScanner::SetPageCodeLookForTesting(nullptr);
}

// The destructor closes the object again after a close of its own: the
// second close finds the records' lock destroyed by the first and leaves it.
TEST_F(JobControl, AnObjectClosedAfterAJobIsClosedAgainWhenDestroyed)
{
    ASSERT_NO_FATAL_FAILURE(ScanAPageOfAJob());
    ASSERT_EQ(EndScanJob(), 1);
    EXPECT_EQ(ScannerInst->Terminate_Driver(), 1);
    EXPECT_EQ(TerminateDriver(), 1);
    EXPECT_EQ(ScannerInst, nullptr);
}

}  // namespace
}  // namespace qmtest

namespace qmtest {
namespace {

class FirstPageSetUp : public ScanJobTest {
protected:
    const char* LogLevel() const override { return "4"; }
};

TEST_F(FirstPageSetUp, LogsTheFirmwareParametersWithTheirSignsOnce)
{
    OpenForScans("default");
    device->Pages().LoadFeeder(2);
    Job job;
    job.method = 1;
    job.pages = 2;
    SCANPARAMETER p = job.Record();
    p.Contrast = 200;  // -56 as the device takes it
    ASSERT_EQ(SetScanParameter(&p), 1) << gErrorCode;
    EXPECT_EQ(ScanPage(65536).stopResult, 1);
    EXPECT_EQ(ScanPage(65536).stopResult, 1);
    const std::vector<std::string> messages = Messages();
    auto count = [&](const std::string& line) { return std::count(messages.begin(), messages.end(), line); };
    EXPECT_EQ(count("===========FW.ScanParameter==========="), 1);
    EXPECT_EQ(count("FW.ScanParam.Left           =0"), 1);
    EXPECT_EQ(count("FW.ScanParam.Contrast       =-56"), 1);
    EXPECT_EQ(count("FW.ScanParam.IntelMultifeedStyle=0"), 1);
    EXPECT_EQ(count("FW.ScanParam.UltraSonicIntension=0"), 1);
    // The window goes to the device for every page of this model.
    EXPECT_EQ(device->CommandsWith(qmsim::scsi::kSetWindow).size(), 2u);
    EXPECT_EQ(EndScanJob(), 1);
}

}  // namespace
}  // namespace qmtest

namespace qmtest {
namespace {

class JobEnds : public ScanJobTest {};

TEST_F(JobEnds, AContinuousJobOnAFamilyWithoutAContinuousReaderEndsWith123)
{
    // The generic scanner object has no continuous reader: the job is
    // refused when its parameters are set, before any sheet is fed.
    CScanner::SetMakerForTesting([] { return new CScanner(); });
    OpenForScans("default");
    CScanner::SetMakerForTesting(nullptr);
    device->Pages().LoadFeeder(2);
    Job job;
    job.method = 1;
    job.pages = 2;
    job.extScanParam = 0xA000;  // continuous feeding
    SCANPARAMETER p = job.Record();
    EXPECT_EQ(SetScanParameter(&p), 0);
    EXPECT_EQ(gErrorCode, QM_ERR_NOT_SUPPORTED);
    EXPECT_EQ(EndScanJob(), 1);
    EXPECT_TRUE(device->CommandsWith(0x1B).empty()) << "no sheet was scanned";
    EXPECT_FALSE(device->Reserved());
}

// The spool is written by a stage of its own after the reader, or by the
// stage that packs the reader's lines.
struct SpoolWriter {
    const char* name;
    void (*tweak)(ModelDescription&);
    uint8_t mode;
    uint16_t width;
};

const SpoolWriter kSpoolWriters[] = {
    {"spool stage", nullptr, 2, 1200},
    {"pack stage", PlanarColour, 4, 400},
};

class SpoolFailures : public ScanJobTest, public ::testing::WithParamInterface<SpoolWriter> {};

TEST_P(SpoolFailures, ASpoolThatCannotBeWrittenFailsThePageWith250)
{
    const SpoolWriter& c = GetParam();
    // The page's second block waits until the spool's folder has gone.
    OpenForScans("oem", c.tweak);
    device->Pages().LoadFeeder(1);
    CMacPlatform::SetTotalMemoryOverride(1000);
    Job job;
    job.mode = c.mode;
    job.method = 1;
    job.pages = 1;
    job.resolution = 300;
    job.width = c.width;
    job.length = 900;  // 4 blocks
    SCANPARAMETER p = job.Record();
    ASSERT_EQ(SetScanParameter(&p), 1) << gErrorCode;
    device->Pages().PlanFault({1, 2, qmsim::PageFaultKind::HeldAnswer});
    ASSERT_EQ(StartScan(), 1);
    ASSERT_TRUE(simulated->WaitUntilHolding(std::chrono::minutes(2)));
    // The first block whole: once the caller has it, the spool holds it and
    // nothing writes there until the next block comes.
    const std::vector<qmsim::CommandRecord> reads = DataCommands(0x28, 0);
    ASSERT_EQ(reads.size(), 2u);
    const uint32_t firstBlockLines = TransferLength(reads[0]) / job.BytesPerLine();
    std::vector<uint8_t> buffer(firstBlockLines * job.BytesPerLine());
    IO_STATUS2 io{};
    io.pFrontBuffer = buffer.data();
    io.dwBufferSize = static_cast<uint32_t>(buffer.size());
    const int32_t firstRead = ReadScanEx2(&io);
    EXPECT_EQ(io.dwEffective, buffer.size());
    // The spool's folder goes away while the device is still sending.
    for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator(m_folder / "temp"))
        std::filesystem::remove_all(entry.path());
    simulated->LetGo();
    ASSERT_EQ(firstRead, 1);
    ReadPage rest = ReadOpenPage(65536);
    EXPECT_GE(rest.failedReads, 1);
    EXPECT_EQ(rest.lastStatus & 0x01, 0);
    EXPECT_EQ(rest.code, QM_ERR_SYSTEM);
    EXPECT_EQ(StopScan(), 0);
    EXPECT_EQ(EndScanJob(), 1);
}

INSTANTIATE_TEST_SUITE_P(Writers, SpoolFailures, ::testing::ValuesIn(kSpoolWriters), RowName());

}  // namespace
}  // namespace qmtest

namespace qmtest {
namespace {

class Overscan : public ScanJobTest {};

TEST_F(Overscan, ATunedTrailingLengthShortensTheFeederWindowForTheJobOnly)
{
    OpenForScans("oem", [](qmsim::ModelDescription& m) { m.inquiry.abilityEx5 |= 0x04; });
    device->Pages().LoadFeeder(2);
    Job job;
    job.method = 1;
    job.pages = 1;
    job.length = 600;
    SCANPARAMETER p = job.Record();
    ASSERT_EQ(SetScanParameter(&p), 1) << gErrorCode;
    ASSERT_EQ(TuneScanLength(0, 100, 0), 1);
    // Half the tuned lines come off the length (1/300 inch), the lines follow.
    ReadPage page = ScanPage(65536);
    EXPECT_EQ(page.stopResult, 1);
    EXPECT_EQ(device->Window().length, (600u - 50) * 4);
    EXPECT_EQ(device->Window().lineCount, (600u - 50) * job.resolution / 300);
    EXPECT_EQ(page.bytes.size(), job.BytesPerLine() * ((600u - 50) * job.resolution / 300));

    // The next job with the same parameters scans the whole window again.
    ReadPage next = ScanPage(65536);
    EXPECT_EQ(next.stopResult, 1);
    EXPECT_EQ(device->Window().length, 600u * 4);
    EXPECT_EQ(EndScanJob(), 1);
}

}  // namespace
}  // namespace qmtest
