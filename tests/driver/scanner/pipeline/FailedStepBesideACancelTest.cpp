// A step of a feeder page that fails while the caller cancels the job, in
// the device reader and in the CZ8 family's page reader: the device holds
// the step's answer (or the answer of the step after it) while the caller
// cancels and reads, and the caller's read, cancelled, reads the
// page's record; the failure comes after, and the reader records it in the
// same record. The caller is told that the page was cancelled (or why it
// failed, where it failed first), and the job ends with the device let go.
//
// The device's answer is let go by a thread that learns of the caller's
// read through a relaxed atomic, which orders nothing: the reader's record
// of the failure and the caller's look at the record meet in the order of
// the record's own lock alone, which ThreadSanitizer judges.
#include "ScanJobFixture.h"

#include "WaitUntil.h"

#include <atomic>
#include <thread>

namespace qmtest {
namespace {

struct FailedStepRow {
    const char* name;
    uint8_t refused;  // the step that fails with a check condition (0: the page's first READ jams)
    uint8_t held;     // the step whose answer is held: that one, or one after it
    int heldNth;      // which command of that step from the page's start
    uint32_t told;    // what the caller's read tells
    const char* model = "default";
    bool carriedOut = false;  // the refused step is carried out, then reports its condition
};

void PrintTo(const FailedStepRow& row, std::ostream* out)
{
    *out << row.name;
}

class FailedStepBesideACancel : public ScanJobTest, public ::testing::WithParamInterface<FailedStepRow> {};

TEST_P(FailedStepBesideACancel, TheCallerIsToldTheCancelAndTheJobEnds)
{
    const FailedStepRow& row = GetParam();
    ASSERT_TRUE(OpenForScans(row.model));
    device->Pages().LoadFeeder(2);
    Job job;
    job.method = 1;
    job.pages = 1;
    SCANPARAMETER p = job.Record();
    ASSERT_EQ(SetScanParameter(&p), 1) << gErrorCode;
    const qmsim::SenseBytes internalError = qmsim::MakeSense(0x04, 0x44, 0x00);
    if (row.refused && row.carriedOut)
        device->ScriptConditionAfterAnswer(row.refused, internalError);
    else if (row.refused)
        device->ScriptStatus(row.refused, qmsim::scsi::kStatusCheckCondition, internalError);
    else
        device->Pages().PlanFault({1, 1, qmsim::PageFaultKind::Jam});
    device->HoldAnswer(row.held, row.heldNth);
    // Made before the caller's read, so that nothing of that read comes
    // before what this thread does.
    std::atomic<bool> callerRead{false};
    std::thread letGo([&] {
        EXPECT_TRUE(waitUntil([&] { return callerRead.load(std::memory_order_relaxed); }));
        simulated->LetGo();
    });
    EXPECT_EQ(StartScan(), 1) << gErrorCode;
    const bool holding = simulated->WaitUntilHolding(kPatience);
    const std::vector<qmsim::CommandRecord> sent = device->CommandLog();
    // An image READ (data type 0) where a READ of the page is held.
    const bool imageRead = !sent.empty() && sent.back().cdb[0] == qmsim::scsi::kRead10 && sent.back().cdb[2] == 0;
    const uint8_t heldStep = sent.empty() || (row.refused == 0 && !imageRead) ? 0 : sent.back().cdb[0];

    EXPECT_EQ(DoCancel(), 1);
    const int32_t read = ReadOnce(65536);
    callerRead.store(true, std::memory_order_relaxed);
    letGo.join();

    EXPECT_TRUE(holding) << "the step's answer was not held";
    EXPECT_EQ(heldStep, row.held) << "another step was held";
    EXPECT_EQ(read, 0);
    EXPECT_EQ(CodeOnThisThread(), row.told);
    StopScan();
    EXPECT_EQ(EndScanJob(), 1);
    EXPECT_FALSE(device->Reserved()) << "the device was not let go";
    EXPECT_EQ(simulated->HoldsOutlasted(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, FailedStepBesideACancel,
    ::testing::Values(
        // The page's set-up reads from the device before its window is set.
        FailedStepRow{"a READ of the set-up", qmsim::scsi::kRead10, qmsim::scsi::kRead10, 1, QM_ERR_STOP_BUTTON},
        FailedStepRow{"the SCAN", qmsim::scsi::kScan, qmsim::scsi::kScan, 1, QM_ERR_STOP_BUTTON},
        // The default model's page set-up reads three times before the image.
        FailedStepRow{"the page's first READ", 0, qmsim::scsi::kRead10, 4, QM_ERR_STOP_BUTTON},
        // The reader records the refused SCAN, then lets the device go: the
        // page has failed before the cancel.
        FailedStepRow{"the SCAN then its RELEASE UNIT", qmsim::scsi::kScan, qmsim::scsi::kReleaseUnit, 1,
                      QM_ERR_SCANNER_INTERNAL},
        // After the page's READs: the reader records the failure of a step
        // of the page's end (carried out, the unit let go) while the page is
        // still its own.
        FailedStepRow{"the RELEASE UNIT", qmsim::scsi::kReleaseUnit, qmsim::scsi::kReleaseUnit, 1,
                      QM_ERR_STOP_BUTTON, "default", true},
        FailedStepRow{"the MEDIA CHECK", qmsim::scsi::kMediaCheck, qmsim::scsi::kMediaCheck, 1, QM_ERR_STOP_BUTTON,
                      "default", true},
        // The CZ8 family's page reader.
        FailedStepRow{"cz8 the SCAN", qmsim::scsi::kScan, qmsim::scsi::kScan, 1, QM_ERR_STOP_BUTTON, "cz8"},
        FailedStepRow{"cz8 the RELEASE UNIT", qmsim::scsi::kReleaseUnit, qmsim::scsi::kReleaseUnit, 1,
                      QM_ERR_STOP_BUTTON, "cz8", true},
        FailedStepRow{"cz8 the MEDIA CHECK", qmsim::scsi::kMediaCheck, qmsim::scsi::kMediaCheck, 1,
                      QM_ERR_STOP_BUTTON, "cz8", true}),
    RowName());

}  // namespace
}  // namespace qmtest
