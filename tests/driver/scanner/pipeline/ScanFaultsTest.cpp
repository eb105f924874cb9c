// Faults of the device during a feeder job: each gives its code through the
// read and the driver's status, the pages before it arrive whole, and the
// driver starts the next job afterwards; after a multi-feed that the caller
// asked to read on past, the same job goes on to the next sheet. A page that
// failed keeps its first code when a later command of the same page reports
// a multi-feed, whether or not the caller asked to read on past one. Transfer
// faults of every kind at the start of a page leave the device fit for the
// next job on every model.
#include "ScanJobFixture.h"

#include "ScannerObject.h"

namespace qmtest {
namespace scan_faults_test {

using qmsim::PageFaultKind;

constexpr uint16_t kReadOnAfterMultiFeed = 0x8400;

struct Case {
    const char* name;
    PageFaultKind kind;
    int read;  // of page 2; 0: its SCAN
    uint16_t extScanParam;
    uint32_t code;          // what the driver reports for page 2
    bool pageTwoWhole;      // page 2 arrives complete
    bool jobGoesOn;         // page 3 follows
    uint32_t sheetLength;   // 0: as long as the window
    // Plants a fault of another command of page 2 instead (null: none).
    void (*plant)(qmsim::ScsiDevice&) = nullptr;
    const char* model = "oem";
};

// Page 2's RELEASE UNIT reports a jam; page 1's goes well.
void RefuseSecondRelease(qmsim::ScsiDevice& device)
{
    device.ScriptStatus(qmsim::scsi::kReleaseUnit, qmsim::scsi::kStatusGood);
    device.ScriptStatus(qmsim::scsi::kReleaseUnit, qmsim::scsi::kStatusCheckCondition,
                        qmsim::MakeSense(0x04, 0x80, 0x01));
}

// Page 2's RELEASE UNIT reports a multi-feed after all of its lines came.
void MultiFeedAtSecondRelease(qmsim::ScsiDevice& device)
{
    device.ScriptStatus(qmsim::scsi::kReleaseUnit, qmsim::scsi::kStatusGood);
    device.ScriptStatus(qmsim::scsi::kReleaseUnit, qmsim::scsi::kStatusCheckCondition,
                        qmsim::MakeSense(0x00, 0x80, 0x05));
}

// Page 2's RELEASE UNIT reports a jam, and its MEDIA CHECK a multi-feed
// (of `ascq`) after answering that paper is left; page 1's go well.
template <uint8_t ascq>
void MultiFeedAtSecondMediaCheckAfterARefusedRelease(qmsim::ScsiDevice& device)
{
    RefuseSecondRelease(device);
    device.ScriptStatus(qmsim::scsi::kMediaCheck, qmsim::scsi::kStatusGood);
    device.ScriptConditionAfterAnswer(qmsim::scsi::kMediaCheck, qmsim::MakeSense(0x00, 0x80, ascq));
}

// Page 2's second READ reports a jam, and its RELEASE UNIT a multi-feed (of
// `ascq`); page 1's goes well.
template <uint8_t ascq>
void MultiFeedAtSecondReleaseAfterAJam(qmsim::ScsiDevice& device)
{
    device.Pages().PlanFault({2, 2, PageFaultKind::Jam});
    device.ScriptStatus(qmsim::scsi::kReleaseUnit, qmsim::scsi::kStatusGood);
    device.ScriptStatus(qmsim::scsi::kReleaseUnit, qmsim::scsi::kStatusCheckCondition,
                        qmsim::MakeSense(0x00, 0x80, ascq));
}

constexpr uint8_t kMultiFeedAscq = 0x05;
constexpr uint8_t kMultiFeedAtEndAscq = 0x15;

const Case kCases[] = {
    {"multi-feed stops the job", PageFaultKind::MultiFeed, 2, 0, QM_ERR_MULTI_FEED, false, false, 0},
    {"multi-feed read on", PageFaultKind::MultiFeed, 2, kReadOnAfterMultiFeed, QM_ERR_MULTI_FEED, true, true, 0},
    {"multi-feed at the end of the page", PageFaultKind::MultiFeedAtEnd, 1, 0, QM_ERR_END_OF_PAGE_MULTI_FEED, true,
     true, 500},
    // The sheet ends with the second READ, whose end counts twice its bytes.
    {"end of page counting more than was read", PageFaultKind::EndCountBeyondRead, 1, 0, QM_ERR_END_OF_PAGE, true,
     true, 436},
    {"jam", PageFaultKind::Jam, 2, 0, QM_ERR_PAPER_JAM, false, false, 0},
    {"cover open", PageFaultKind::CoverOpen, 2, 0, QM_ERR_COVER_OPEN, false, false, 0},
    {"no paper at the scan", PageFaultKind::NoPaper, 0, 0, QM_ERR_NO_PAPER, false, false, 0},
    {"stall", PageFaultKind::Stall, 3, 0, QM_ERR_NOT_FOUND, false, false, 0},
    {"disconnect mid-page", PageFaultKind::Disconnect, 2, 0, QM_ERR_NOT_FOUND, false, false, 0},
    {"release unit refused after the page", PageFaultKind::Jam, 0, 0, QM_ERR_PAPER_JAM, true, false, 0,
     RefuseSecondRelease},
    // The caller asked to read on after a multi-feed: the reader goes on to the third sheet.
    {"multi-feed at the release read on", PageFaultKind::Jam, 0, kReadOnAfterMultiFeed, QM_ERR_MULTI_FEED, true,
     true, 0, MultiFeedAtSecondRelease},
    {"multi-feed at the release stops the job", PageFaultKind::Jam, 0, 0, QM_ERR_MULTI_FEED, true, false, 0,
     MultiFeedAtSecondRelease},
    // A failure, then a multi-feed of the same page: the page fails with
    // the failure's code, whatever the caller asked after a multi-feed.
    {"jam at a read then multi-feed at the release read on", PageFaultKind::Jam, 0, kReadOnAfterMultiFeed,
     QM_ERR_PAPER_JAM, false, false, 0, MultiFeedAtSecondReleaseAfterAJam<kMultiFeedAscq>},
    {"jam at a read then multi-feed at the end at the release read on", PageFaultKind::Jam, 0,
     kReadOnAfterMultiFeed, QM_ERR_PAPER_JAM, false, false, 0, MultiFeedAtSecondReleaseAfterAJam<kMultiFeedAtEndAscq>},
    {"jam at a read then multi-feed at the release", PageFaultKind::Jam, 0, 0, QM_ERR_PAPER_JAM, false, false, 0,
     MultiFeedAtSecondReleaseAfterAJam<kMultiFeedAscq>},
    {"jam at the release then multi-feed at the media check read on", PageFaultKind::Jam, 0, kReadOnAfterMultiFeed,
     QM_ERR_PAPER_JAM, true, false, 0, MultiFeedAtSecondMediaCheckAfterARefusedRelease<kMultiFeedAscq>},
    {"jam at the release then multi-feed at the end at the media check read on", PageFaultKind::Jam, 0,
     kReadOnAfterMultiFeed, QM_ERR_PAPER_JAM, true, false, 0,
     MultiFeedAtSecondMediaCheckAfterARefusedRelease<kMultiFeedAtEndAscq>},
    {"jam at the release then multi-feed at the media check", PageFaultKind::Jam, 0, 0, QM_ERR_PAPER_JAM, true,
     false, 0, MultiFeedAtSecondMediaCheckAfterARefusedRelease<kMultiFeedAscq>},
    // The same on the CZ8, whose page reader is its own.
    {"cz8 jam at a read then multi-feed at the release read on", PageFaultKind::Jam, 0, kReadOnAfterMultiFeed,
     QM_ERR_PAPER_JAM, false, false, 0, MultiFeedAtSecondReleaseAfterAJam<kMultiFeedAscq>, "cz8"},
    {"cz8 jam at a read then multi-feed at the end at the release read on", PageFaultKind::Jam, 0,
     kReadOnAfterMultiFeed, QM_ERR_PAPER_JAM, false, false, 0, MultiFeedAtSecondReleaseAfterAJam<kMultiFeedAtEndAscq>,
     "cz8"},
    {"cz8 jam at a read then multi-feed at the release", PageFaultKind::Jam, 0, 0, QM_ERR_PAPER_JAM, false, false, 0,
     MultiFeedAtSecondReleaseAfterAJam<kMultiFeedAscq>, "cz8"},
    {"cz8 jam at the release then multi-feed at the media check read on", PageFaultKind::Jam, 0,
     kReadOnAfterMultiFeed, QM_ERR_PAPER_JAM, true, false, 0,
     MultiFeedAtSecondMediaCheckAfterARefusedRelease<kMultiFeedAscq>, "cz8"},
    {"cz8 jam at the release then multi-feed at the end at the media check read on", PageFaultKind::Jam, 0,
     kReadOnAfterMultiFeed, QM_ERR_PAPER_JAM, true, false, 0,
     MultiFeedAtSecondMediaCheckAfterARefusedRelease<kMultiFeedAtEndAscq>, "cz8"},
    {"cz8 jam at the release then multi-feed at the media check", PageFaultKind::Jam, 0, 0, QM_ERR_PAPER_JAM, true,
     false, 0, MultiFeedAtSecondMediaCheckAfterARefusedRelease<kMultiFeedAscq>, "cz8"},
};

class ScanFaults : public ScanJobTest, public ::testing::WithParamInterface<Case> {};

TEST_P(ScanFaults, TheFaultGivesItsCodeAndLosesNoEarlierPage)
{
    const Case& c = GetParam();
    OpenForScans(c.model);
    const std::shared_ptr<qmsim::SimDevice> usb = host->Devices().front();
    device->Pages().LoadFeeder(3);
    device->Pages().SetSheetLength(c.sheetLength);
    Job job = GrayFeederJob(c.extScanParam);
    SCANPARAMETER p = job.Record();
    ASSERT_EQ(SetScanParameter(&p), 1) << gErrorCode;
    SetIdentityGamma();
    // After the parameters, whose check may ask the feeder already.
    if (c.plant)
        c.plant(*device);
    else
        device->Pages().PlanFault({2, c.read, c.kind});

    const uint32_t readSize = 100000;
    ReadPage first = ScanPage(readSize);
    const int32_t jobIndex = CScanner::lJobIndex;
    ASSERT_EQ(StartScan(), 1);
    ReadPage second = ReadOpenPage(readSize);
    // Once the caller has seen the page end, the reader has decided: a page
    // that ends the job leaves it waiting for no next sheet.
    ASSERT_TRUE((second.lastStatus & 0x02) || !(second.lastStatus & 0x01));
    EXPECT_EQ(ScannerInst->ThreadState[THREADID_DATAIN].load() == THREADSTATE_EXIT, !c.jobGoesOn)
        << "the reader's state after the page";
    second.stopResult = StopScan();
    std::vector<qmsim::SentSide> sent = device->Pages().SentSides();
    ASSERT_GE(sent.size(), 1u);
    EXPECT_EQ(first.stopResult, 1);
    EXPECT_TRUE(first.bytes == Expected(sent[0], job.BytesPerLine()));

    EXPECT_EQ(second.code, c.code);
    // A fault reaches the caller through a read; the end of a page does not fail one.
    EXPECT_EQ(second.failedReads >= 1, c.code != QM_ERR_END_OF_PAGE) << second.failedReads;
    // No paper at the scan: the device sent nothing of the page.
    const std::vector<uint8_t> whole = sent.size() > 1 ? Expected(sent[1], job.BytesPerLine()) : std::vector<uint8_t>();
    if (!whole.empty()) {
        EXPECT_EQ(second.bytes == whole, c.pageTwoWhole);
    }
    // What did arrive of the page is the page's beginning.
    ASSERT_LE(second.bytes.size(), whole.size());
    EXPECT_TRUE(std::equal(second.bytes.begin(), second.bytes.end(), whole.begin()));
    if (c.jobGoesOn) {
        EXPECT_EQ(second.stopResult, 1);
        ReadPage third = ScanPage(readSize);
        EXPECT_EQ(third.stopResult, 1);
        sent = device->Pages().SentSides();
        ASSERT_EQ(sent.size(), 3u);
        EXPECT_TRUE(third.bytes == Expected(sent[2], job.BytesPerLine()));
        EXPECT_EQ(CScanner::lJobIndex, jobIndex) << "the three sheets are pages of one job";
    } else {
        // The job ended with the page: nothing more is scanned.
        EXPECT_EQ(ScannerInst->bInAPJobState.load(), 0);
        EXPECT_EQ(device->Pages().PagesStarted(), 2);
    }
    EXPECT_EQ(EndScanJob(), 1);

    if (c.kind == PageFaultKind::Disconnect) {
        // Plugged in again, the device answers the next job.
        host->Detach(usb);
        host->Attach(usb);
    }

    // The next job runs.
    device->Pages().LoadFeeder(1);
    Job next = GrayFeederJob();
    next.pages = 1;
    next.width = next.length = 300;
    SCANPARAMETER q = next.Record();
    const int32_t set = SetScanParameter(&q);
    ASSERT_EQ(set, 1) << gErrorCode;
    SetIdentityGamma();
    ReadPage again = ScanPage(readSize);
    EXPECT_EQ(again.stopResult, 1);
    sent = device->Pages().SentSides();
    EXPECT_TRUE(again.bytes == Expected(sent.back(), next.BytesPerLine()));
    EXPECT_EQ(EndScanJob(), 1);
}

INSTANTIATE_TEST_SUITE_P(Faults, ScanFaults, ::testing::ValuesIn(kCases), RowName());

// ---- A transfer fault at the start of a page ----

using qmsim::Direction;
using qmsim::TransferFault;

struct TransferCase {
    std::string name;
    std::string model;
    TransferFault fault;
};

std::vector<TransferCase> TransferCases()
{
    const std::pair<const char*, TransferFault> kinds[] = {{"error", TransferFault::Error},
                                                           {"short read", TransferFault::ShortRead},
                                                           {"stall", TransferFault::Stall},
                                                           {"timeout", TransferFault::Timeout},
                                                           {"short write", TransferFault::ShortWrite}};
    std::vector<TransferCase> cases;
    for (const char* model : {"default", "oem", "cz8", "tz2200"})
        for (const auto& kind : kinds)
            cases.push_back({std::string(model) + " " + kind.first, model, kind.second});
    return cases;
}

// A small gray feeder page of one sheet.
Job SmallFeederJob()
{
    Job job = GrayFeederJob();
    job.width = job.length = 300;
    job.pages = 1;
    return job;
}

class TransferFaultAtStart : public ScanJobTest, public ::testing::WithParamInterface<TransferCase> {};

// The second bulk transfer after StartScan belongs to the page's first
// command (its data or its status): whatever goes wrong there fails the
// page, and the device is brought back in step for the next job.
TEST_P(TransferFaultAtStart, FailsThePageAndTheNextJobRuns)
{
    const TransferCase& c = GetParam();
    OpenForScans(c.model);
    CMacPlatform::SetBulkTimeoutMs(200);  // a timeout costs little
    device->Pages().LoadFeeder(2);
    const Job job = SmallFeederJob();
    SCANPARAMETER p = job.Record();
    ASSERT_EQ(SetScanParameter(&p), 1) << gErrorCode;
    simulated->FailTransfer(2, c.fault, Direction::Any, 4);
    const ReadPage failed = ScanPage(100000);
    EXPECT_EQ(failed.code, QM_ERR_NOT_FOUND);
    EXPECT_TRUE(failed.bytes.empty());
    EndScanJob();

    SCANPARAMETER q = job.Record();
    ASSERT_EQ(SetScanParameter(&q), 1) << gErrorCode;
    SetIdentityGamma();
    const ReadPage again = ScanPage(100000);
    EXPECT_EQ(again.stopResult, 1) << again.code;
    const std::vector<qmsim::SentSide> sent = device->Pages().SentSides();
    ASSERT_FALSE(sent.empty());
    // The caller's lines of what the device sent (some models send more).
    std::vector<uint8_t> expected = Expected(sent.back(), job.BytesPerLine());
    expected.resize(size_t(job.Lines()) * job.BytesPerLine());
    EXPECT_TRUE(again.bytes == expected);
    EXPECT_EQ(EndScanJob(), 1);
}

INSTANTIATE_TEST_SUITE_P(Transfers, TransferFaultAtStart, ::testing::ValuesIn(TransferCases()), RowName());

}  // namespace scan_faults_test
}  // namespace qmtest
