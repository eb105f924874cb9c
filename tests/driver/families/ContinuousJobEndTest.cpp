// A continuous duplex job that the reader ends on a failure, on every model
// that sends a sheet's sides interlaced in blocks: a multi-feed inside the
// second of three sheets that the caller did not ask to read on after, or a
// sheet longer than the page buffers read a side at a time (152). The read
// that ends the job says that no more comes (the failed front's says more:
// its sheet's rear follows); a caller that goes on all the same (StopScan,
// StartScan) gets a continuous job of the sheets left, as the window asks;
// every page a read tells good is a side the device sent, byte for byte, a
// page that failed holds the start of one; and the job is over after the
// caller's StopScan.
#include "../scanner/pipeline/ScanJobFixture.h"

#include <future>

namespace qmtest {
namespace {

using qmsim::SentSide;

constexpr uint16_t kContinuousFeeding = 0x8000 | 0x2000;
constexpr uint8_t kScanCommand = 0x1B;

const char* const kInterlacingModels[] = {"default", "ycbcr", "ushape", "oem", "cz8"};

// How the caller reads the job's pages: with ReadScanEx2, closing a page
// whose read failed and opening the next itself (StopScan, StartScan) while
// the reads say more comes, or reading on as the reads move from page to
// page; or with ReadScanEx, which tells no status, going on after a failed
// read while the feeder has paper.
enum class Caller { Ex2GoingOn, Ex2ReadingOn, Ex };

struct EndRow {
    const char* model;
    int multiFeedRead;  // the READ of the second sheet that reports a multi-feed; 0: a sheet too long instead
    Caller caller;
};

std::vector<EndRow> EndRows()
{
    std::vector<EndRow> rows;
    for (const char* model : kInterlacingModels) {
        for (int read : {1, 2, 4})
            for (Caller caller : {Caller::Ex2GoingOn, Caller::Ex2ReadingOn, Caller::Ex})
                rows.push_back({model, read, caller});
        for (Caller caller : {Caller::Ex2GoingOn, Caller::Ex})
            rows.push_back({model, 0, caller});
    }
    return rows;
}

std::string EndRowName(const ::testing::TestParamInfo<EndRow>& info)
{
    const EndRow& row = info.param;
    const char* callers[] = {"ReadScanEx2_going_on", "ReadScanEx2_reading_on", "ReadScanEx"};
    const std::string event =
        row.multiFeedRead ? "multi_feed_at_read_" + std::to_string(row.multiFeedRead) : std::string("sheet_too_long");
    return std::string(row.model) + "_" + event + "_" + callers[int(row.caller)];
}

class ContinuousJobEnd : public ScanJobTest, public ::testing::WithParamInterface<EndRow> {
protected:
    // A gray duplex job at 150 dpi through a window 128 pixels wide and an
    // inch long, that does not read on after a multi-feed.
    static Job DuplexJob()
    {
        Job job;
        job.mode = 2;
        job.method = 4;
        job.resolution = 150;
        job.width = 256;
        job.length = 300;
        job.extScanParam = kContinuousFeeding;
        return job;
    }

    // One read of up to `size` bytes of the open page, as the caller reads.
    static int32_t ReadOnce(Caller caller, std::vector<uint8_t>& buffer, uint32_t* effective, uint8_t* status)
    {
        if (caller == Caller::Ex) {
            IO_STATUS io{};
            io.pBuffer = buffer.data();
            io.dwRequest = static_cast<uint32_t>(buffer.size());
            const int32_t result = ReadScanEx(&io);
            *effective = io.dwEffective;
            // No status: a page ends with a short read.
            *status = io.dwEffective < buffer.size() ? 0x83 : 0x81;
            return result;
        }
        IO_STATUS2 io{};
        io.dwStructSize = sizeof io;
        io.pFrontBuffer = buffer.data();
        io.dwBufferSize = static_cast<uint32_t>(buffer.size());
        const int32_t result = ReadScanEx2(&io);
        *effective = io.dwEffective;
        *status = io.byStatus[0];
        return result;
    }

    // The open page, read until it ends or a read says no more comes.
    static ReadPage ReadSide(Caller caller, uint32_t readSize)
    {
        ReadPage page;
        std::vector<uint8_t> buffer(readSize);
        for (int i = 0; i < 1000; ++i) {
            uint32_t effective = 0;
            uint8_t status = 0;
            const int32_t result = ReadOnce(caller, buffer, &effective, &status);
            page.reads++;
            if (!result) {
                page.failedReads++;
                page.code = CodeOnThisThread();
            }
            page.bytes.insert(page.bytes.end(), buffer.begin(), buffer.begin() + effective);
            page.lastStatus = status;
            if ((status & 0x02) || !(status & 0x01) || (!result && page.failedReads > 3))
                break;
        }
        return page;
    }

    // Whether the caller goes on after a page whose read failed.
    static bool GoesOn(Caller caller, const ReadPage& page)
    {
        if (caller == Caller::Ex2ReadingOn)
            return false;
        if (caller == Caller::Ex2GoingOn)
            return page.lastStatus & 0x01;
        uint8_t feeder = 0;
        return GetADFStatus(&feeder) && (feeder & 0x01);
    }

    // Reads the job's pages as the row's caller does.
    std::vector<ReadPage> ReadJob(Caller caller, uint32_t readSize)
    {
        std::vector<ReadPage> pages;
        for (int i = 0; i < 12; ++i) {
            pages.push_back(ReadSide(caller, readSize));
            const ReadPage& page = pages.back();
            if (!(page.lastStatus & 0x01) || (page.bytes.empty() && page.failedReads == 0))
                break;
            if (page.failedReads == 0)
                continue;
            if (!GoesOn(caller, page)) {
                if (caller == Caller::Ex)
                    break;
                continue;
            }
            StopScan();
            restarts.push_back(pages.size());
            if (StartScan() != 1)
                break;
        }
        return pages;
    }

    // What the caller gets of a page: side `side` of what the device sent,
    // whole (`good`), or its start with the read failing for `code`; side
    // -1: nothing.
    struct Got {
        int side;
        bool good;
        uint32_t code = 0;
    };

    // The pages of the row's job. The multi-fed second sheet fails; the
    // caller that goes on gets the third sheet in a job of its own, a
    // caller that reads on the second sheet's rear. A sheet too long fails
    // its front, and the job with it. (ReadScanEx's caller reads again after
    // the job's end: that read opens a job of no sheet.)
    static std::vector<Got> ExpectedPages(const EndRow& row)
    {
        if (!row.multiFeedRead) {
            if (row.caller == Caller::Ex)
                return {{0, false, QM_ERR_NO_MEMORY}, {2, false, QM_ERR_NO_MEMORY}, {4, false, QM_ERR_NO_MEMORY}};
            return {{0, false, QM_ERR_NO_MEMORY}};
        }
        std::vector<Got> pages = {{0, true}, {1, true}, {2, false, QM_ERR_MULTI_FEED}};
        if (row.caller == Caller::Ex2ReadingOn) {
            pages.push_back({3, false, QM_ERR_MULTI_FEED});
            return pages;
        }
        pages.push_back({4, true});
        pages.push_back({5, true});
        if (row.caller == Caller::Ex)
            pages.push_back({-1, false, QM_ERR_NO_PAPER});
        return pages;
    }

    void ExpectPages(const std::vector<ReadPage>& pages, const std::vector<Got>& expected) const
    {
        const std::vector<SentSide> sent = device->Pages().SentSides();
        const uint32_t line = DuplexJob().BytesPerLine();
        ASSERT_EQ(pages.size(), expected.size());
        for (size_t i = 0; i < pages.size(); ++i) {
            const ReadPage& page = pages[i];
            const Got& got = expected[i];
            EXPECT_EQ(page.failedReads == 0, got.good) << "page " << i;
            EXPECT_EQ(page.code, got.code) << "page " << i;
            if (got.side < 0) {
                EXPECT_TRUE(page.bytes.empty()) << "page " << i;
                continue;
            }
            ASSERT_LT(size_t(got.side), sent.size()) << "page " << i;
            const std::vector<uint8_t> side = Expected(sent[size_t(got.side)], line);
            if (got.good) {
                EXPECT_TRUE(page.bytes == side) << "page " << i << " of " << page.bytes.size()
                                                << " bytes told good is not side " << got.side;
            } else {
                EXPECT_TRUE(!page.bytes.empty() && page.bytes.size() < side.size() &&
                            std::equal(page.bytes.begin(), page.bytes.end(), side.begin()))
                    << "page " << i << " of " << page.bytes.size() << " bytes is not the start of side " << got.side;
            }
        }
    }

    std::vector<size_t> restarts;  // pages read before each job the caller opened
};

TEST_P(ContinuousJobEnd, NoMoreAfterTheEndAndNoPageOfOtherBytes)
{
    const EndRow& row = GetParam();
    ASSERT_TRUE(OpenForScans(row.model));
    device->Pages().LoadFeeder(3);
    uint32_t readSize = 65536;
    if (row.multiFeedRead) {
        device->Pages().PlanFault({2, row.multiFeedRead, qmsim::PageFaultKind::MultiFeed});
    } else {
        // Eight inches through the one-inch window, longer than the page
        // buffers hold, read a side at a time.
        device->Pages().SetSheetLength(2400);
        readSize = 8192;
    }
    SCANPARAMETER p = DuplexJob().Record();
    p.EnableBatchScan = 1;
    ASSERT_EQ(SetScanParameter(&p), 1) << gErrorCode;
    SetIdentityGamma();
    ASSERT_EQ(StartScan(), 1) << gErrorCode;

    std::future<std::vector<ReadPage>> reading =
        std::async(std::launch::async, [&] { return ReadJob(row.caller, readSize); });
    if (reading.wait_for(kPatience) != std::future_status::ready) {
        ADD_FAILURE() << "the job did not come back: cancelled";
        DoCancel();
    }
    const std::vector<ReadPage> pages = reading.get();

    ExpectPages(pages, ExpectedPages(row));
    if (row.caller != Caller::Ex) {
        // More comes after every page but the last.
        for (size_t i = 0; i < pages.size(); ++i)
            EXPECT_EQ(pages[i].lastStatus & 0x01, i + 1 < pages.size() ? 1 : 0) << "page " << i;
        // Each job the caller opened after a failure scans the sheets left in one SCAN.
        EXPECT_EQ(device->CommandsWith(kScanCommand).size(), 1 + restarts.size());
    }
    StopScan();
    EXPECT_EQ(ScannerInst->bInAPJobState.load(), 0) << "the job is over";
    EXPECT_FALSE(device->Reserved());
    EXPECT_EQ(EndScanJob(), 1);
}

INSTANTIATE_TEST_SUITE_P(Models, ContinuousJobEnd, ::testing::ValuesIn(EndRows()), EndRowName);

}  // namespace
}  // namespace qmtest
