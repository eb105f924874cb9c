// The code a thread reads after a page that failed: the read and StopScan
// of a page that jammed fail for the page's code and tell it. A later call
// of the same thread that fails without a code of its own tells the code it
// found, which another thread left, or that the reason is not known where
// it found none; never the page's code again, once the job is over.
#include "ScanJobFixture.h"

#include "../support/SetUpCalls.h"

#include <thread>

namespace qmtest {
namespace {

// The thread's last call that failed for the page's code.
enum class FailedForThePage {
    Read,      // the read; another thread's EndScanJob ends the job
    StopScan,  // StopScan, which ends the job
};

struct CodeAfterRow {
    const char* name;
    FailedForThePage last;
    uint32_t found;  // the driver's code as another thread leaves it after the job
    uint32_t told;   // what the thread reads after its refused call
};

void PrintTo(const CodeAfterRow& row, std::ostream* out)
{
    *out << row.name;
}

class CodeAfterAFailedPage : public ScanJobTest, public ::testing::WithParamInterface<CodeAfterRow> {};

TEST_P(CodeAfterAFailedPage, IsTheCodeTheRefusedCallFound)
{
    const CodeAfterRow& row = GetParam();
    ASSERT_TRUE(OpenForScans("default"));
    device->Pages().LoadFeeder(1);
    device->Pages().PlanFault({1, 1, qmsim::PageFaultKind::Jam});
    Job job;
    job.method = 1;
    job.pages = 1;
    SCANPARAMETER p = job.Record();
    ASSERT_EQ(SetScanParameter(&p), 1) << gErrorCode;
    ASSERT_EQ(StartScan(), 1) << gErrorCode;
    const ReadPage page = ReadOpenPage(65536);
    ASSERT_EQ(page.failedReads, 1);
    ASSERT_EQ(page.code, QM_ERR_PAPER_JAM);
    if (row.last == FailedForThePage::StopScan)
        EXPECT_EQ(StopScan(), 0);
    else
        std::thread([] { EXPECT_EQ(EndScanJob(), 1); }).join();
    ASSERT_EQ(CodeOnThisThread(), QM_ERR_PAPER_JAM);
    SetCodeOnAnotherThread(row.found);

    EXPECT_EQ(SetAStructureMember(), 0);

    EXPECT_EQ(CodeOnThisThread(), row.told);
}

INSTANTIATE_TEST_SUITE_P(
    Jam, CodeAfterAFailedPage,
    ::testing::Values(CodeAfterRow{"after its read", FailedForThePage::Read, 0, QM_ERR_NOT_SUPPORTED},
                      CodeAfterRow{"after its read beside an earlier code", FailedForThePage::Read,
                                   QM_ERR_WARMING_UP, QM_ERR_WARMING_UP},
                      CodeAfterRow{"after its StopScan", FailedForThePage::StopScan, 0, QM_ERR_NOT_SUPPORTED},
                      CodeAfterRow{"after its StopScan beside an earlier code", FailedForThePage::StopScan,
                                   QM_ERR_WARMING_UP, QM_ERR_WARMING_UP}),
    RowName());

}  // namespace
}  // namespace qmtest
