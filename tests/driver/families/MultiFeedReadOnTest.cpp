// A multi-feed that the feeder's MEDIA CHECK reports after a page, in a job
// that asked to read on after one, on every family that reads its pages
// with SCSI-style commands: the page counts as read, the reader goes on to
// the next sheet in the same job (the device said paper is left), and the
// job sends the device what a job without the condition sends. A set-up
// command that reports a multi-feed also counts the page as read, but
// nothing said paper is left, so the job ends with it. (The tagged family
// is not among them: its transport hands on no answer with a condition, so
// its reader learns of no sheet left and ends the job.) A caller that
// stops such a page without reading its end is told the page's code by
// the failed StopScan, whether the reader stored it before the stop or
// while the stop waited for the page.
#include "../scanner/pipeline/ScanJobFixture.h"

#include "ScannerObject.h"
#include "WaitUntil.h"

#include <algorithm>
#include <future>
#include <string>
#include <utility>
#include <vector>

namespace qmtest {
namespace multi_feed_read_on_test {

namespace scsi = qmsim::scsi;

constexpr uint16_t kReadOnAfterMultiFeed = 0x8400;

qmsim::SenseBytes MultiFeedSense(uint32_t code)
{
    return qmsim::MakeSense(0x00, 0x80, code == QM_ERR_END_OF_PAGE_MULTI_FEED ? 0x15 : 0x05);
}

// Two small gray feeder pages in one job that reads on after a multi-feed.
SCANPARAMETER TwoSheetJob()
{
    Job job;
    job.method = 1;
    job.resolution = 150;
    job.pages = 2;
    job.extScanParam = kReadOnAfterMultiFeed;
    return job.Record();
}

// One job of two sheets as the caller saw it and as the device saw it.
struct JobSeen {
    ReadPage first, second;
    int32_t jobsOpened = 0;  // after the first (the job's own start not counted)
    std::vector<uint8_t> commands;  // the device's operation codes, sense requests left out
    size_t sidesSent = 0;
};

struct Row {
    const char* model;
    uint32_t code;  // what page 1's MEDIA CHECK reports
    std::vector<std::string> lines;  // the reader's lines of page 1
};

// Lines of the reader that reads its pages with the base procedure.
std::vector<std::string> BaseReaderLines(uint32_t code)
{
    return {"             CScanner::ReadFromScanner.Media Check error = " + std::to_string(code),
            "             ret=1, haspaper =1, bNeedCancel=0, bExitIO1 = 0",
            "             ReadFromScanner.bExitIO = 0"};
}

std::vector<std::string> Cz8ReaderLines(uint32_t code)
{
    return {"             CZ8::ReadFromScanner.MediaCheck error = " + std::to_string(code),
            "             ReadFromScanner.bExitIO = 0"};
}

std::vector<Row> Rows()
{
    std::vector<Row> rows;
    for (uint32_t code : {QM_ERR_MULTI_FEED, QM_ERR_END_OF_PAGE_MULTI_FEED}) {
        // The model series, the OEM model and the fourth chip type read
        // with the base procedure as the default family does.
        for (const char* model : {"default", "sheetfed", "series", "oem", "tz2200"})
            rows.push_back({model, code, BaseReaderLines(code)});
        rows.push_back({"cz8", code, Cz8ReaderLines(code)});
    }
    return rows;
}

struct RowNameWithCode {
    std::string operator()(const ::testing::TestParamInfo<Row>& info) const
    {
        return std::string(info.param.model) + "_" + std::to_string(info.param.code);
    }
};

class MultiFeedTest : public ScanJobTest {
protected:
    const char* LogLevel() const override { return "3"; }

    bool LoggedSince(size_t mark, const std::string& line) const
    {
        const std::vector<std::string> logged = MessagesSince(mark);
        return std::find(logged.begin(), logged.end(), line) != logged.end();
    }
};

class MultiFeedReadOn : public MultiFeedTest, public ::testing::WithParamInterface<Row> {
protected:
    // Two sheets read in one job; with `code`, page 1's MEDIA CHECK
    // reports it after answering that paper is left.
    JobSeen ReadTwoSheets(uint32_t code)
    {
        JobSeen seen;
        device->Pages().LoadFeeder(2);
        SCANPARAMETER p = TwoSheetJob();
        EXPECT_EQ(SetScanParameter(&p), 1) << gErrorCode;
        device->ClearCommandLog();
        const size_t sidesBefore = device->Pages().SentSides().size();
        if (code != 0)
            device->ScriptConditionAfterAnswer(scsi::kMediaCheck, MultiFeedSense(code));
        const int32_t jobIndex = CScanner::lJobIndex;
        seen.first = ScanPage(100000);
        seen.second = ScanPage(100000);
        seen.jobsOpened = CScanner::lJobIndex - jobIndex;
        EXPECT_EQ(EndScanJob(), 1);
        for (const qmsim::CommandRecord& c : device->CommandLog())
            if (c.cdb[0] != scsi::kRequestSense)
                seen.commands.push_back(c.cdb[0]);
        seen.sidesSent = device->Pages().SentSides().size() - sidesBefore;
        return seen;
    }
};

TEST_P(MultiFeedReadOn, MediaCheckConditionGoesOnInTheSameJob)
{
    const Row& row = GetParam();
    ASSERT_TRUE(OpenForScans(row.model));
    const JobSeen clean = ReadTwoSheets(0);
    ASSERT_EQ(clean.jobsOpened, 0);
    const size_t mark = MessageCount();
    const JobSeen seen = ReadTwoSheets(row.code);

    EXPECT_EQ(seen.jobsOpened, 0) << "both sheets are pages of one job";
    EXPECT_EQ(seen.first.code, row.code);
    EXPECT_EQ(seen.first.stopResult, 1);
    EXPECT_EQ(seen.second.stopResult, 1);
    // Each sheet whole, as a sheet of the job without the condition.
    EXPECT_EQ(seen.sidesSent, 2u);
    EXPECT_EQ(seen.first.bytes.size(), clean.first.bytes.size());
    EXPECT_EQ(seen.second.bytes.size(), clean.second.bytes.size());
    // No second window, reservation or calibration of a new job.
    EXPECT_EQ(seen.commands, clean.commands);
    for (const std::string& line : row.lines)
        EXPECT_TRUE(LoggedSince(mark, line)) << "no line \"" << line << "\"";
}

INSTANTIATE_TEST_SUITE_P(Families, MultiFeedReadOn, ::testing::ValuesIn(Rows()), RowNameWithCode());

// The window of page 1 reports a multi-feed: nothing of the sheet is fed.
TEST_F(MultiFeedTest, SetUpConditionCountsThePageAndEndsTheJob)
{
    ASSERT_TRUE(OpenForScans("default"));
    device->Pages().LoadFeeder(2);
    SCANPARAMETER p = TwoSheetJob();
    ASSERT_EQ(SetScanParameter(&p), 1) << gErrorCode;
    device->ScriptStatus(scsi::kSetWindow, scsi::kStatusCheckCondition, MultiFeedSense(QM_ERR_MULTI_FEED));
    const size_t mark = MessageCount();
    const ReadPage page = ScanPage(100000);
    EXPECT_EQ(page.code, QM_ERR_MULTI_FEED);
    EXPECT_TRUE(page.bytes.empty());
    EXPECT_EQ(device->Pages().PagesStarted(), 0) << "the sheet was not fed";
    EXPECT_EQ(ScannerInst->bInAPJobState.load(), 0) << "the job ended with the page";
    for (const char* line : {"             CScanner::ReadFromScanner.DoDriverJob error = 187",
                             "             ret=1, haspaper =0, bNeedCancel=0, bExitIO1 = 1"})
        EXPECT_TRUE(LoggedSince(mark, line)) << "no line \"" << line << "\"";
    EXPECT_EQ(EndScanJob(), 1);
}

// ---- A stop before the page's end was read ----

// When the reader stores the code of the page's MEDIA CHECK: its answer is
// held until the caller's StopScan has begun, or the stop comes once the
// code is stored.
enum class Store { WhileTheStopWaits, BeforeTheStop };

struct StopRow {
    const char* model;
    uint32_t code;   // what the sheet's MEDIA CHECK reports
    bool lastSheet;  // the second of two sheets, else the first
    Store store;
};

std::vector<StopRow> StopRows()
{
    std::vector<StopRow> rows;
    for (const char* model : {"default", "ycbcr", "quirky", "ushape", "sheetfed", "series", "oem", "cz8", "tz2200"})
        for (uint32_t code : {QM_ERR_MULTI_FEED, QM_ERR_END_OF_PAGE_MULTI_FEED})
            for (bool lastSheet : {false, true})
                for (Store store : {Store::WhileTheStopWaits, Store::BeforeTheStop})
                    rows.push_back({model, code, lastSheet, store});
    return rows;
}

struct StopRowName {
    std::string operator()(const ::testing::TestParamInfo<StopRow>& info) const
    {
        const StopRow& row = info.param;
        return std::string(row.model) + "_" + std::to_string(row.code) + (row.lastSheet ? "_last" : "_first") +
               (row.store == Store::WhileTheStopWaits ? "_stored_while_the_stop_waits" : "_stored_before_the_stop");
    }
};

class StopBeforeThePageEnd : public MultiFeedTest, public ::testing::WithParamInterface<StopRow> {
protected:
    // StopScan on a thread of its own: its result and the code it told.
    static std::future<std::pair<int32_t, uint32_t>> StopOnAnotherThread()
    {
        return std::async(std::launch::async, [] {
            const int32_t result = StopScan();
            return std::make_pair(result, CodeOnThisThread());
        });
    }
};

// The caller reads the page's bytes with ReadScanEx and stops the page
// without reading its end: the stop fails (the multi-feed was not
// reported yet) and tells the page's code.
TEST_P(StopBeforeThePageEnd, TheFailedStopTellsThePagesCode)
{
    const StopRow& row = GetParam();
    ASSERT_TRUE(OpenForScans(row.model));
    device->Pages().LoadFeeder(2);
    SCANPARAMETER p = TwoSheetJob();
    ASSERT_EQ(SetScanParameter(&p), 1) << gErrorCode;
    if (row.lastSheet) {
        const ReadPage first = ScanPage(100000);
        ASSERT_EQ(first.stopResult, 1);
    }
    device->ScriptConditionAfterAnswer(scsi::kMediaCheck, MultiFeedSense(row.code));
    if (row.store == Store::WhileTheStopWaits)
        device->HoldAnswer(scsi::kMediaCheck);
    ASSERT_EQ(StartScan(), 1);
    const uint32_t pageBytes = uint32_t(p.PixelNum) * p.BitsPerPixel / 8 * p.LineNum;
    std::vector<uint8_t> buffer(pageBytes);
    IO_STATUS io{};
    io.pBuffer = buffer.data();
    io.dwRequest = pageBytes;
    ASSERT_EQ(ReadScanEx(&io), 1);
    ASSERT_EQ(io.dwEffective, pageBytes);

    std::future<std::pair<int32_t, uint32_t>> stop;
    if (row.store == Store::WhileTheStopWaits) {
        ASSERT_TRUE(simulated->WaitUntilHolding(kPatience)) << "the MEDIA CHECK was not held";
        const size_t mark = MessageCount();
        stop = StopOnAnotherThread();
        EXPECT_TRUE(waitUntil([&] { return LoggedSince(mark, "CScanner::Stop_Scan() in"); }))
            << "the stop did not begin";
        simulated->LetGo();
    } else {
        EXPECT_TRUE(waitUntil([&] { return gErrorCode.load() == row.code; })) << "the reader stored no code";
        stop = StopOnAnotherThread();
    }
    const std::pair<int32_t, uint32_t> stopped = stop.get();
    EXPECT_EQ(stopped.first, 0);
    EXPECT_EQ(stopped.second, row.code);
    EXPECT_EQ(EndScanJob(), 1);
}

INSTANTIATE_TEST_SUITE_P(Families, StopBeforeThePageEnd, ::testing::ValuesIn(StopRows()), StopRowName());

}  // namespace multi_feed_read_on_test
}  // namespace qmtest
