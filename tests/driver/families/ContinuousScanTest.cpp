// Continuous scanning through the exports over the simulated scanner: one
// SCAN, then page after page until the feeder is empty, each page's bytes
// equal to the sheet the device sent, the device let go by the reader after
// the job's last page; a scanner object without a continuous reader refuses
// the job when its parameters are set.
#include "../scanner/pipeline/ScanJobFixture.h"

#include "PageBuffers.h"

#include <chrono>
#include <thread>

namespace qmtest {
namespace {

using qmsim::SentSide;

constexpr uint16_t kContinuous = 0x8000 | 0x2000;
constexpr uint8_t kReleaseUnit = 0x17;

class ContinuousScan : public ScanJobTest {
protected:
    // Reads pages as a continuous job delivers them: the read that ends a
    // page opens the next, until a read says no more comes.
    std::vector<ReadPage> ReadAllPages(uint32_t readSize, int most = 10)
    {
        std::vector<ReadPage> pages;
        for (int i = 0; i < most; ++i) {
            pages.push_back(ReadOpenPage(readSize));
            if (!(pages.back().lastStatus & 0x01) || pages.back().bytes.empty())
                break;
        }
        return pages;
    }

    static Job FeederJob(uint8_t mode)
    {
        Job job;
        job.mode = mode;
        job.method = 1;
        job.resolution = 150;
        job.width = 256;
        job.length = 300;
        job.extScanParam = kContinuous;
        return job;
    }
};

struct Row {
    const char* name;
    uint8_t mode;
    uint32_t readSize;
    uint32_t sheetLength;  // 1/300 inch; 0: the window's length
    uint8_t totalPages;    // 0: until the feeder is empty
};

class ContinuousStack : public ContinuousScan, public ::testing::WithParamInterface<Row> {};

TEST_P(ContinuousStack, FiveSheetsEachEqualToWhatTheDeviceSent)
{
    const Row& row = GetParam();
    OpenForScans("default");
    device->Pages().LoadFeeder(5);
    device->Pages().SetSheetLength(row.sheetLength);
    Job job = FeederJob(row.mode);
    job.pages = row.totalPages;
    SCANPARAMETER p = job.Record();
    p.EnableBatchScan = 1;
    ASSERT_EQ(SetScanParameter(&p), 1) << gErrorCode;
    ASSERT_EQ(StartScan(), 1) << gErrorCode;
    const size_t expectedPages = row.totalPages ? row.totalPages : 5;

    std::vector<ReadPage> pages;
    if (row.totalPages) {
        // The reader stops after the last page of the job by itself: it lets
        // the device go before the caller has read that page.
        pages = ReadAllPages(row.readSize, row.totalPages - 1);
        // Ends as soon as the release came; the bound is for slow sanitizer builds.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (device->CommandsWith(kReleaseUnit).empty() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_EQ(device->CommandsWith(kReleaseUnit).size(), 1u) << "the device was let go after the last page";
    }
    for (const ReadPage& page : ReadAllPages(row.readSize))
        pages.push_back(page);
    std::vector<SentSide> sent = device->Pages().SentSides();
    ASSERT_EQ(sent.size(), expectedPages);
    // One SCAN for the whole stack.
    EXPECT_EQ(device->CommandsWith(0x1B).size(), 1u);
    ASSERT_GE(pages.size(), expectedPages);
    EXPECT_EQ(pages[expectedPages - 1].lastStatus & 0x01, 0) << "no page after the last";
    for (size_t i = 0; i < expectedPages; ++i) {
        const std::vector<uint8_t> expected = Expected(sent[i], job.BytesPerLine());
        ASSERT_EQ(pages[i].bytes.size(), expected.size()) << "page " << i;
        EXPECT_TRUE(pages[i].bytes == expected) << "page " << i;
    }
    StopScan();
    EXPECT_EQ(EndScanJob(), 1);
    EXPECT_FALSE(device->Reserved());
}

INSTANTIATE_TEST_SUITE_P(Sheets, ContinuousStack,
                         ::testing::Values(Row{"gray whole sheets", 2, 65536, 0, 0},
                                           Row{"colour short sheets", 4, 10000, 200, 0},
                                           Row{"gray one line reads", 2, 256 * 150 / 300, 150, 0},
                                           Row{"three of five sheets", 2, 65536, 0, 3}),
                         RowName());

TEST_F(ContinuousScan, ScannerWithoutContinuousReaderRefusesTheParameters)
{
    CScanner::SetMakerForTesting([] { return new CScanner(); });
    OpenForScans("default");
    CScanner::SetMakerForTesting(nullptr);
    device->Pages().LoadFeeder(2);
    SCANPARAMETER p = FeederJob(2).Record();
    EXPECT_EQ(SetScanParameter(&p), 0);
    EXPECT_EQ(gErrorCode, QM_ERR_NOT_SUPPORTED);
    // Nothing was scanned; a page-by-page job still works.
    p.ExtScanParam = 0x8000;
    p.byTotalPages = 1;
    ASSERT_EQ(SetScanParameter(&p), 1) << gErrorCode;
    ReadPage page = ScanPage(65536);
    EXPECT_EQ(page.stopResult, 1);
    EXPECT_EQ(page.bytes.size(), size_t(FeederJob(2).BytesPerLine()) * FeederJob(2).Lines());
    EndScanJob();
}

}  // namespace
}  // namespace qmtest
