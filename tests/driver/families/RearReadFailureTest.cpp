// A READ of a duplex page's rear that fails after the front's end, page by
// page: the default family's reader, which reads front and rear in turns,
// fails the page with the READ's code (where the page has no earlier code
// to keep: a multi-feed at the front's end stays the page's code when the
// job does not read on after it); the CZ8's reader of a sheet sent whole
// front, then whole rear, fails the rear alone and the front comes whole.
#include "../scanner/pipeline/ScanJobFixture.h"

#include <string>
#include <vector>

namespace qmtest {
namespace rear_read_failure_test {

using qmsim::PageFaultKind;

// The CZ8 model sending the whole front, then the whole rear.
void WholeFrontThenWholeRear(qmsim::ModelDescription& m)
{
    m.inquiry.abilityEx5 = 0;
    m.sidesInBlocks = true;
}

struct Row {
    const char* name;
    const char* model;
    bool multiFeedAtFrontEnd;  // the front's end comes with a multi-feed
    int rearRead;              // the page's READ that is the rear's first
    uint32_t frontCode;        // what the caller is told of the front (0: it comes whole)
    uint32_t rearCode;         // and of the rear (0: the front's failure ended the job)
};

// Sheets of 100 lines through a window of 150: the default model reads the
// front in one READ, then the rear; the CZ8 reads the front in four READs
// of up to 4096 bytes, then the rear.
const Row kRows[] = {
    {"default front ended", "default", false, 2, QM_ERR_PAPER_JAM, 0},
    {"default front ended with a multi-feed", "default", true, 2, QM_ERR_END_OF_PAGE_MULTI_FEED,
     QM_ERR_END_OF_PAGE_MULTI_FEED},
    {"cz8 whole front first", "cz8", false, 5, 0, QM_ERR_PAPER_JAM},
};

class RearReadFailure : public ScanJobTest, public ::testing::WithParamInterface<Row> {};

// The rear's first READ jams, in a job that does not read on after a
// multi-feed. The caller reads the sheet's sides page by page: each fails
// with its code, or comes whole without a failed read; a page that fails
// (not for a multi-feed) ends the job.
TEST_P(RearReadFailure, FailsThePagesSidesWithTheirCodes)
{
    const Row& row = GetParam();
    OpenForScans(row.model, std::string(row.model) == "cz8" ? WholeFrontThenWholeRear : nullptr);
    device->Pages().LoadFeeder(1);
    device->Pages().SetSheetLength(200);
    Job job;
    job.method = 4;
    job.width = 256;
    job.length = 300;
    job.pages = 2;
    SCANPARAMETER p = job.Record();
    ASSERT_EQ(SetScanParameter(&p), 1) << gErrorCode;
    SetIdentityGamma();
    if (row.multiFeedAtFrontEnd)
        device->Pages().PlanFault({1, 1, PageFaultKind::MultiFeedAtEnd});
    device->Pages().PlanFault({1, row.rearRead, PageFaultKind::Jam});

    const ReadPage front = ScanPage(65536);
    const std::vector<qmsim::SentSide> sent = device->Pages().SentSides();
    ASSERT_FALSE(sent.empty());
    if (row.frontCode == 0) {
        EXPECT_TRUE(front.bytes == Expected(sent[0], job.BytesPerLine())) << "the front";
        EXPECT_EQ(front.failedReads, 0) << "the front, code " << front.code;
        EXPECT_EQ(front.stopResult, 1);
    } else {
        EXPECT_EQ(front.code, row.frontCode) << "the front";
    }
    if (row.rearCode == 0) {
        EXPECT_EQ(front.stopResult, 0);
        EXPECT_EQ(ScannerInst->bInAPJobState.load(), 0) << "the job is over";
    } else {
        EXPECT_EQ(ScanPage(65536).code, row.rearCode) << "the rear";
    }
    EndScanJob();
    EXPECT_FALSE(device->Reserved());
}

INSTANTIATE_TEST_SUITE_P(Models, RearReadFailure, ::testing::ValuesIn(kRows), RowName());

}  // namespace rear_read_failure_test
}  // namespace qmtest
