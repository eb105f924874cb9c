// Continuous scanning through the exports over the simulated scanner: one
// SCAN, then page after page until the feeder is empty, each page's bytes
// equal to the sheet the device sent, the device let go by the reader after
// the job's last page; a scanner object without a continuous reader refuses
// the job when its parameters are set. A multi-feed that a sheet's MEDIA
// CHECK reports, in a job that asked to read on after one, keeps the job
// going to the next sheet on every model that scans page after page; a
// later MEDIA CHECK that fails for another reason ends the job with its
// code. The read that ends a page of which a sheet's MEDIA CHECK reports a
// multi-feed fails and tells the page's code, also where the reader stores
// it while the read waits for the page's end, and where the next page has
// its own code before the read's call ends. Duplex stacks come as two
// pages a sheet, whichever way the model sends the sides; a sheet that
// outgrows the page buffers where the caller cannot take it as it comes
// ends the job with a code. A cancel that comes as a read opens the next
// page ends the job, and that read fails with 159. A rear that fails after
// its whole front fails alone. Interlaced sheets come whole whatever their
// length, their last block short or not; a multi-feed in a side sent on its
// own fails the read that takes its byte, and nothing past the front's end
// goes to the next sheet. A caller's wait that the reader's wait for room
// would hold up ends the reader too; one the room it made lets go on does
// not end the job.
#include "../scanner/pipeline/ScanJobFixture.h"

#include "PageBuffers.h"
#include "WaitUntil.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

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

// ---- A multi-feed of a continuous job that asked to read on after one ----

constexpr uint16_t kReadOnAfterMultiFeed = 0x0400;

// The models whose families read page after page continuously; the OEM
// model reads as the default family does. (The model series always scans
// page by page: its configuration makes a feeder job's page count 1.)
const char* const kContinuousModels[] = {"default", "ycbcr", "quirky", "ushape", "sheetfed", "oem", "cz8"};

class ContinuousMultiFeed : public ContinuousScan {
protected:
    const char* LogLevel() const override { return "3"; }

    static qmsim::SenseBytes MultiFeedSense(uint32_t code)
    {
        return qmsim::MakeSense(0x00, 0x80, code == QM_ERR_END_OF_PAGE_MULTI_FEED ? 0x15 : 0x05);
    }

    // Opens the model (changed by `tweak`) and sets a continuous gray job
    // over `sheets` sheets that reads on after a multi-feed.
    void SetReadOnJob(const char* model, int sheets, uint8_t method = 1,
                      const std::function<void(qmsim::ModelDescription&)>& tweak = nullptr)
    {
        ASSERT_TRUE(OpenForScans(model, tweak));
        device->Pages().LoadFeeder(sheets);
        Job job = FeederJob(2);
        job.method = method;
        job.extScanParam |= kReadOnAfterMultiFeed;
        SCANPARAMETER p = job.Record();
        p.EnableBatchScan = 1;
        ASSERT_EQ(SetScanParameter(&p), 1) << gErrorCode;
        SetIdentityGamma();
    }

    // Reads the job's pages as a caller that reads on after a multi-feed:
    // the read that ends a page of 187 fails and leaves the page open, and
    // the caller goes on to the next page itself (after 189 the read does;
    // so does a read that ends the page after the one that failed).
    // `rearToo` reads both sides of a duplex sheet at once.
    std::vector<ReadPage> ReadReadingOn(uint32_t readSize, int most = 10, bool rearToo = false)
    {
        std::vector<ReadPage> pages;
        for (int i = 0; i < most; ++i) {
            pages.push_back(ReadOpenPage(readSize, rearToo));
            const ReadPage& page = pages.back();
            if (!(page.lastStatus & 0x01) || page.bytes.empty())
                break;
            if (page.lastResult == 0 && page.code == QM_ERR_MULTI_FEED) {
                EXPECT_EQ(StopScan(), 1) << "page " << i;
                EXPECT_EQ(StartScan(), 1) << "page " << i;
            }
        }
        return pages;
    }

    // The sheets' MEDIA CHECKs from now answer in turn: as usual (null), or
    // with the condition of `sense` after their answer.
    void ScriptMediaChecks(const std::vector<const qmsim::SenseBytes*>& sheets)
    {
        for (const qmsim::SenseBytes* sense : sheets) {
            if (sense)
                device->ScriptConditionAfterAnswer(qmsim::scsi::kMediaCheck, *sense);
            else
                device->ScriptStatus(qmsim::scsi::kMediaCheck, qmsim::scsi::kStatusGood);
        }
    }

    // One read of more than the open page, which waits for the page's end
    // and ends it: its result, and the code its thread reads after it.
    static std::pair<int32_t, uint32_t> ReadThatEndsThePage()
    {
        uint8_t status = 0;
        const int32_t result = ReadOnce(65536, &status);
        EXPECT_TRUE(status & 0x02) << "the read did not end the page";
        return std::make_pair(result, CodeOnThisThread());
    }
};

struct EndingReadRow {
    const char* model;
    uint32_t code;   // what the sheet's MEDIA CHECK reports after its answer
    bool lastSheet;  // the second of two sheets, else the first
};

std::vector<EndingReadRow> EndingReadRows()
{
    std::vector<EndingReadRow> rows;
    for (const char* model : kContinuousModels)
        for (uint32_t code : {QM_ERR_MULTI_FEED, QM_ERR_END_OF_PAGE_MULTI_FEED})
            for (bool lastSheet : {false, true})
                rows.push_back({model, code, lastSheet});
    return rows;
}

struct EndingReadRowName {
    std::string operator()(const ::testing::TestParamInfo<EndingReadRow>& info) const
    {
        const EndingReadRow& row = info.param;
        return std::string(row.model) + "_" + std::to_string(row.code) + (row.lastSheet ? "_last" : "_first");
    }
};

class ReadEndingAMultiFeedPage : public ContinuousMultiFeed, public ::testing::WithParamInterface<EndingReadRow> {};

// The sheet's MEDIA CHECK is held until the read that waits for the page's
// end has begun: the reader stores the code during the read, which then
// goes on to the next page (189) or ends the job (the last sheet).
TEST_P(ReadEndingAMultiFeedPage, FailsAndTellsThePagesCode)
{
    const EndingReadRow& row = GetParam();
    SetReadOnJob(row.model, 2);
    const qmsim::SenseBytes sense = MultiFeedSense(row.code);
    if (row.lastSheet)
        ScriptMediaChecks({nullptr, &sense});
    else
        ScriptMediaChecks({&sense});
    device->HoldAnswer(qmsim::scsi::kMediaCheck, row.lastSheet ? 2 : 1);
    ASSERT_EQ(StartScan(), 1) << gErrorCode;
    if (row.lastSheet) {
        const ReadPage first = ReadOpenPage(65536);
        ASSERT_EQ(first.failedReads, 0);
        ASSERT_EQ(first.lastStatus, 0x83);
    }

    ASSERT_TRUE(simulated->WaitUntilHolding(kPatience)) << "the MEDIA CHECK was not held";
    const size_t mark = MessageCount();
    std::future<std::pair<int32_t, uint32_t>> read = std::async(std::launch::async, ReadThatEndsThePage);
    EXPECT_TRUE(waitUntil([&] {
        const std::vector<std::string> lines = MessagesSince(mark);
        return std::any_of(lines.begin(), lines.end(),
                           [](const std::string& line) { return line.rfind("==> ReadScanEx2()", 0) == 0; });
    })) << "the read did not begin";
    simulated->LetGo();
    const std::pair<int32_t, uint32_t> ended = read.get();
    EXPECT_EQ(ended.first, 0);
    EXPECT_EQ(ended.second, row.code);
    StopScan();
    EXPECT_EQ(EndScanJob(), 1);
}

INSTANTIATE_TEST_SUITE_P(Models, ReadEndingAMultiFeedPage, ::testing::ValuesIn(EndingReadRows()),
                         EndingReadRowName());

class ReadEndingAMultiFeedPageAfterTheNext : public ContinuousMultiFeed,
                                             public ::testing::WithParamInterface<const char*> {};

// The first of two sheets ends with 189. The read that ends its page goes
// on to the second page, and the reader reads the second sheet meanwhile:
// a look at the current page's code waits until the reader has ended the
// job (the second sheet's end in its page's record). The read tells its
// own page's code all the same.
TEST_P(ReadEndingAMultiFeedPageAfterTheNext, TellsItsOwnPagesCode)
{
    SetReadOnJob(GetParam(), 2);
    const qmsim::SenseBytes sense = MultiFeedSense(QM_ERR_END_OF_PAGE_MULTI_FEED);
    ScriptMediaChecks({&sense});
    ASSERT_EQ(StartScan(), 1) << gErrorCode;
    bool readerEnded = true;
    CScanner::SetPageCodeLookForTesting([&readerEnded] {
        readerEnded = waitUntil([] { return ScannerInst->ThreadState[THREADID_DATAIN] == THREADSTATE_EXIT; });
    });

    const std::pair<int32_t, uint32_t> ended = ReadThatEndsThePage();

    CScanner::SetPageCodeLookForTesting(nullptr);
    EXPECT_TRUE(readerEnded) << "the reader did not end the job";
    EXPECT_EQ(ended.first, 0);
    EXPECT_EQ(ended.second, QM_ERR_END_OF_PAGE_MULTI_FEED);
    const ReadPage second = ReadOpenPage(65536);
    EXPECT_EQ(second.failedReads, 0);
    EXPECT_EQ(second.lastStatus & 0x01, 0) << "no page after the second";
    StopScan();
    EXPECT_EQ(EndScanJob(), 1);
}

INSTANTIATE_TEST_SUITE_P(Models, ReadEndingAMultiFeedPageAfterTheNext, ::testing::ValuesIn(kContinuousModels),
                         [](const auto& info) { return std::string(info.param); });

struct StackRow {
    const char* model;
    uint32_t code;  // what the second sheet's MEDIA CHECK reports after its answer
    bool jamLater;  // the fourth sheet's MEDIA CHECK reports a jam after its answer
    std::string reader;        // the reader's name in its failure line
    std::string exitDecision;  // and in its line of the exit decision
};

std::vector<StackRow> StackRows()
{
    std::vector<StackRow> rows;
    for (const char* model : kContinuousModels) {
        const bool cz8 = std::string(model) == "cz8";
        for (uint32_t code : {QM_ERR_MULTI_FEED, QM_ERR_END_OF_PAGE_MULTI_FEED})
            for (bool jamLater : {false, true})
                rows.push_back({model, code, jamLater, cz8 ? "CZ8::ReadContFromScanner" : "ReadContFromScanner",
                                cz8 ? "ReadFromScanner" : "ReadContFromScanner"});
    }
    return rows;
}

struct StackRowName {
    std::string operator()(const ::testing::TestParamInfo<StackRow>& info) const
    {
        const StackRow& row = info.param;
        return std::string(row.model) + "_" + std::to_string(row.code) + (row.jamLater ? "_then_a_jam" : "");
    }
};

class MultiFeedInAStack : public ContinuousMultiFeed, public ::testing::WithParamInterface<StackRow> {
protected:
    // The first of `lines` from `from` on that begins with `start`.
    static std::string FirstFrom(const std::vector<std::string>& lines, size_t from, const std::string& start)
    {
        for (size_t i = from; i < lines.size(); ++i)
            if (lines[i].compare(0, start.size(), start) == 0)
                return lines[i];
        return std::string();
    }
};

// The multi-feed on the second of five sheets: five pages in one job, and
// the reader's lines say the job goes on after it. With a jam that the
// fourth sheet's MEDIA CHECK reports, the job ends with that page and its
// code, a sheet left in the feeder.
TEST_P(MultiFeedInAStack, TheJobReadsOnToTheNextSheet)
{
    const StackRow& row = GetParam();
    SetReadOnJob(row.model, 5);
    const qmsim::SenseBytes multiFeed = MultiFeedSense(row.code);
    const qmsim::SenseBytes jam = qmsim::MakeSense(0x00, 0x80, 0x01);
    if (row.jamLater)
        ScriptMediaChecks({nullptr, &multiFeed, nullptr, &jam});
    else
        ScriptMediaChecks({nullptr, &multiFeed});
    const size_t mark = MessageCount();
    const int32_t jobIndex = CScanner::lJobIndex;
    ASSERT_EQ(StartScan(), 1) << gErrorCode;
    const std::vector<ReadPage> pages = ReadReadingOn(65536);

    const size_t sheets = row.jamLater ? 4 : 5;
    const std::vector<SentSide> sent = device->Pages().SentSides();
    ASSERT_EQ(sent.size(), sheets) << "sheets fed";
    ASSERT_EQ(pages.size(), sheets);
    EXPECT_EQ(CScanner::lJobIndex, jobIndex) << "the sheets are pages of one job";
    EXPECT_EQ(device->CommandsWith(0x1B).size(), 1u) << "one SCAN for the job";
    const Job job = FeederJob(2);
    for (size_t i = 0; i < sheets; ++i)
        EXPECT_TRUE(pages[i].bytes == Expected(sent[i], job.BytesPerLine())) << "page " << i;
    EXPECT_EQ(pages[1].code, row.code) << "the multi-feed page";
    EXPECT_EQ(pages[sheets - 1].lastStatus & 0x01, 0) << "no page after the last";
    if (row.jamLater) {
        EXPECT_EQ(pages[3].code, QM_ERR_PAPER_JAM);
        EXPECT_EQ(ScannerInst->bInAPJobState.load(), 0) << "the jam ended the job";
    }

    // The reader's lines: it goes on after the multi-feed, and ends the job
    // at the jam.
    const std::vector<std::string> lines = Messages();
    const std::string in = "             ";
    const std::string exitLine = in + row.exitDecision + ".bExitIO";
    const std::string multiFeedLine = in + row.reader + ".MediaCheck error = " + std::to_string(row.code);
    const auto failed = std::find(lines.begin() + static_cast<std::ptrdiff_t>(mark), lines.end(), multiFeedLine);
    ASSERT_NE(failed, lines.end()) << "no line \"" << multiFeedLine << "\"";
    EXPECT_EQ(FirstFrom(lines, static_cast<size_t>(failed - lines.begin()), exitLine), exitLine + " = 0");
    if (row.jamLater) {
        const std::string jamLine = in + row.reader + ".MediaCheck error = " + std::to_string(QM_ERR_PAPER_JAM);
        const auto jammed = std::find(failed, lines.end(), jamLine);
        ASSERT_NE(jammed, lines.end()) << "no line \"" << jamLine << "\"";
        EXPECT_EQ(FirstFrom(lines, static_cast<size_t>(jammed - lines.begin()), exitLine), exitLine + " = 1");
    }
    StopScan();
    EXPECT_EQ(EndScanJob(), 1);
    EXPECT_FALSE(device->Reserved());
}

INSTANTIATE_TEST_SUITE_P(Models, MultiFeedInAStack, ::testing::ValuesIn(StackRows()), StackRowName());

// ---- Continuous duplex jobs ----

// How a model sends the two sides of a sheet: in blocks of lines of each
// side, front then rear; the whole front, then the whole rear; or each side
// in a pass of its own, the rear last line first.
enum class Duplex { Interlaced, SeparateSides, ThreePass };

// What happens to the stack: nothing; the end of the second sheet comes
// with a multi-feed; the first READ of the third sheet jams, and that
// sheet's MEDIA CHECK then reports a multi-feed after its answer.
enum class Event { Plain, MultiFeed, Jam };

struct DuplexRow {
    const char* model;
    Duplex kind;
    Event event;
};

// No model sends the whole front before the whole rear: the default and
// the CZ8 model stand in for such a device (the simulated device sends its
// sides so when it says it scans them in blocks and names no interlace).
void WholeFrontThenWholeRear(qmsim::ModelDescription& m)
{
    m.inquiry.abilityEx5 = 0;
    m.sidesInBlocks = true;
}

std::vector<DuplexRow> DuplexRows()
{
    // The continuous models that scan both sides, each of its own kind (the
    // quirky model has no duplex).
    const std::pair<const char*, Duplex> kinds[] = {
        {"default", Duplex::Interlaced},    {"ycbcr", Duplex::Interlaced}, {"ushape", Duplex::Interlaced},
        {"oem", Duplex::Interlaced},        {"cz8", Duplex::Interlaced},   {"sheetfed", Duplex::ThreePass},
        {"default", Duplex::SeparateSides}, {"cz8", Duplex::SeparateSides},
    };
    std::vector<DuplexRow> rows;
    for (const auto& kind : kinds)
        for (Event event : {Event::Plain, Event::MultiFeed, Event::Jam})
            rows.push_back({kind.first, kind.second, event});
    return rows;
}

struct DuplexRowName {
    std::string operator()(const ::testing::TestParamInfo<DuplexRow>& info) const
    {
        const DuplexRow& row = info.param;
        const char* kinds[] = {"interlaced", "separate_sides", "three_pass"};
        const char* events[] = {"plain", "multi_feed", "jam"};
        return std::string(row.model) + "_" + kinds[int(row.kind)] + "_" + events[int(row.event)];
    }
};

// Sheets of eight inches, read by a caller in one way.
struct EightInchRow {
    const char* name;
    const char* model;
    uint8_t method;
    Duplex kind;
    bool bothAtOnce;  // the caller reads both sides of a sheet in one call
};

class ContinuousDuplex : public ContinuousMultiFeed {
protected:
    const char* LogLevel() const override { return "4"; }

    // Opens the row's model for a continuous duplex job of `sheets` sheets.
    void SetDuplexJob(const char* model, Duplex kind, int sheets)
    {
        SetReadOnJob(model, sheets, 4, kind == Duplex::SeparateSides ? WholeFrontThenWholeRear : nullptr);
    }

    // Two sheets of eight inches through the one-inch window, longer than
    // the page buffers hold (the window and five inches), read as `row`
    // says in reads of `readSize` bytes.
    std::vector<ReadPage> ReadEightInchSheets(const EightInchRow& row, uint32_t readSize)
    {
        SetReadOnJob(row.model, 2, row.method, row.kind == Duplex::SeparateSides ? WholeFrontThenWholeRear : nullptr);
        device->Pages().SetSheetLength(2400);
        SCANPARAMETER p = FeederJob(2).Record();
        p.ScanMethod = row.method;
        p.ExtScanParam |= kReadOnAfterMultiFeed | (row.bothAtOnce ? 0x0800 : 0);
        p.EnableBatchScan = 1;
        EXPECT_EQ(SetScanParameter(&p), 1) << gErrorCode;
        EXPECT_EQ(StartScan(), 1) << gErrorCode;
        const bool both = row.bothAtOnce;
        return Bounded([=] { return ReadReadingOn(readSize, 6, both); });
    }

    // Runs `read` (the caller's reads of the job); a job that does not
    // come back within the bound is cancelled, and the test fails.
    template <typename Read>
    std::vector<ReadPage> Bounded(Read read)
    {
        std::future<std::vector<ReadPage>> reading = std::async(std::launch::async, read);
        if (reading.wait_for(kPatience) != std::future_status::ready) {
            ADD_FAILURE() << "the job did not come back: cancelled";
            DoCancel();
        }
        return reading.get();
    }

    // The job's READs carry at most 256 KiB, where the default and the CZ8
    // models take up to 16 MiB: sheets sent whole front, then whole rear
    // come in less time, and a side of more than 256 KiB in several READs.
    static void ReadInSmallBlocks() { ScannerInst->QuirkBlock[QUIRK_15M_DRIVER_BUFFER] = 0; }

    // One side read in reads of `readSize` bytes: with ReadScanEx2 until
    // its status says the page ended or no more comes; with ReadScanEx,
    // which says neither, until a read brings fewer bytes than it asked for.
    // Either way until a read fails.
    ReadPage ReadSide(bool ex2, uint32_t readSize)
    {
        if (ex2)
            return ReadOpenPage(readSize, false, 200);
        ReadPage page;
        std::vector<uint8_t> buffer(readSize);
        for (int i = 0; i < 200; ++i) {
            IO_STATUS io{};
            io.pBuffer = buffer.data();
            io.dwRequest = readSize;
            const int32_t result = ReadScanEx(&io);
            page.reads++;
            page.bytes.insert(page.bytes.end(), buffer.begin(), buffer.begin() + io.dwEffective);
            if (!result) {
                page.failedReads++;
                break;
            }
            if (io.dwEffective < readSize)
                break;
        }
        page.code = CodeOnThisThread();
        return page;
    }

    // What the caller got of each side: its bytes, failed reads and code.
    static std::string Described(const std::vector<ReadPage>& sides)
    {
        std::string text;
        for (const ReadPage& side : sides)
            text += "[" + std::to_string(side.bytes.size()) + " bytes, " + std::to_string(side.failedReads) +
                    " failed (the first at " + std::to_string(side.failedAt) + "), code " +
                    std::to_string(side.code) + "] ";
        return text;
    }

    // Sides read one after the other as ReadSide reads them, until a read
    // fails, a side comes empty or (ReadScanEx2) no more comes; `sides`
    // holds those read so far meanwhile.
    void ReadSides(bool ex2, uint32_t readSize, std::vector<ReadPage>& sides)
    {
        Bounded([&] {
            for (int i = 0; i < 12; ++i) {
                sides.push_back(ReadSide(ex2, readSize));
                const ReadPage& side = sides.back();
                if (side.failedReads > 0 || side.bytes.empty() || (ex2 && !(side.lastStatus & 0x01)))
                    break;
            }
            return std::vector<ReadPage>();
        });
    }

    // The reader's lines that tell how it read each page and whether the
    // job goes on, from `mark` on.
    std::vector<std::string> ReaderLines(size_t mark) const
    {
        std::vector<std::string> lines;
        for (const std::string& line : MessagesSince(mark))
            if (line.find(" in, page = ") != std::string::npos || line.find(".dwOneBlock = ") != std::string::npos ||
                line.find(". pImageHeader[") != std::string::npos || line.find(". dwIOPage=") != std::string::npos ||
                line.find(".bExitIO = ") != std::string::npos || line.find(" error = ") != std::string::npos)
                lines.push_back(line);
        return lines;
    }
};

class ContinuousDuplexStack : public ContinuousDuplex, public ::testing::WithParamInterface<DuplexRow> {
protected:
    // The device's pages of sheet `sheet` (from 1): one a sheet, or one a
    // side in three passes.
    static std::vector<int> PagesOf(const DuplexRow& row, int sheet)
    {
        if (row.kind == Duplex::ThreePass)
            return {2 * sheet - 1, 2 * sheet};
        return {sheet};
    }

    // The reader's lines of the job as the family's continuous reader writes
    // them: `codes` holds each side's outcome.
    std::vector<std::string> ExpectedLines(const DuplexRow& row, const std::vector<uint32_t>& codes,
                                           uint32_t bytesPerLine) const
    {
        const bool cz8 = std::string(row.model) == "cz8";
        const std::string in = "             ";
        const std::string reader = cz8 ? "CZ8::ReadContFromScanner" : "ReadContFromScanner";
        const std::string exitDecision = cz8 ? "ReadFromScanner" : "ReadContFromScanner";
        const qmsim::ModelDescription* model = qmsim::FindModel(row.model);
        const uint32_t interlace = std::max<uint32_t>(model->inquiry.interlaceLineNumber, 1);
        // Otherwise the family's read block, whole lines of it.
        const uint32_t block = row.kind == Duplex::Interlaced
                                   ? 2 * interlace * bytesPerLine
                                   : ScannerInst->GetOneBlockSize(bytesPerLine) / bytesPerLine * bytesPerLine;
        const int step = row.kind == Duplex::ThreePass ? 1 : 2;
        std::vector<std::string> lines;
        for (size_t page = 0; page < codes.size(); page += step) {
            const bool last = page + step >= codes.size();
            lines.push_back(in + reader + " in, page = " + std::to_string(page));
            lines.push_back(in + reader + ".dwOneBlock = " + std::to_string(block));
            if (codes[page] == QM_ERR_PAPER_JAM)
                lines.push_back(in + reader + ".Read Image error = " + std::to_string(QM_ERR_PAPER_JAM));
            for (int side = 0; side < step; ++side)
                lines.push_back(in + reader + ". pImageHeader[" + std::to_string(page + side) +
                                "].dwError=" + std::to_string(codes[page + side]));
            lines.push_back(in + reader + ". dwIOPage=" + std::to_string(page + step) +
                            ", dwIOPageIndex=" + std::to_string(page + step));
            lines.push_back(in + exitDecision + ".bExitIO = " + (last ? "1" : "0"));
        }
        return lines;
    }
};

// Five sheets in one continuous job: every side reaches the caller whole and
// in order, equal to what the device sent, after one SCAN; the sides of a
// sheet that ended with a multi-feed fail once with its code, and the job
// goes on. A jam ends the job with its code, the multi-feed that the
// sheet's MEDIA CHECK reports after it leaving that code as it is, and the
// rest of the stack in the feeder.
TEST_P(ContinuousDuplexStack, EverySideWholeAndInOrder)
{
    const DuplexRow& row = GetParam();
    SetDuplexJob(row.model, row.kind, 5);
    const qmsim::SenseBytes multiFeed = MultiFeedSense(QM_ERR_MULTI_FEED);
    if (row.event == Event::MultiFeed)
        for (int page : PagesOf(row, 2))
            device->Pages().PlanFault({page, 1, qmsim::PageFaultKind::MultiFeedAtEnd});
    if (row.event == Event::Jam) {
        device->Pages().PlanFault({PagesOf(row, 3).front(), 1, qmsim::PageFaultKind::Jam});
        // The MEDIA CHECKs of the device's pages before the jammed one.
        std::vector<const qmsim::SenseBytes*> checks(size_t(PagesOf(row, 3).front() - 1), nullptr);
        checks.push_back(&multiFeed);
        ScriptMediaChecks(checks);
    }
    const size_t mark = MessageCount();
    const int32_t jobIndex = CScanner::lJobIndex;
    ASSERT_EQ(StartScan(), 1) << gErrorCode;
    const std::vector<ReadPage> pages = Bounded([this] { return ReadReadingOn(65536, 12); });

    const size_t sides = row.event == Event::Jam ? 5 : 10;  // the jammed side the last
    ASSERT_EQ(pages.size(), sides);
    const std::vector<SentSide> sent = device->Pages().SentSides();
    ASSERT_GE(sent.size(), sides - (row.event == Event::Jam ? 1 : 0));
    const Job job = FeederJob(2);
    std::vector<uint32_t> codes;
    for (size_t i = 0; i < sides; ++i) {
        const bool jammed = row.event == Event::Jam && i == sides - 1;
        const bool multiFed = row.event == Event::MultiFeed && i / 2 == 1;
        codes.push_back(jammed ? QM_ERR_PAPER_JAM : multiFed ? QM_ERR_END_OF_PAGE_MULTI_FEED : QM_ERR_END_OF_PAGE);
        if (jammed) {
            EXPECT_EQ(pages[i].code, QM_ERR_PAPER_JAM) << "the jammed side";
            EXPECT_TRUE(pages[i].bytes.empty());
            continue;
        }
        EXPECT_EQ(sent[i].side, int(i % 2)) << "side " << i;
        const std::vector<uint8_t> expected = Expected(sent[i], job.BytesPerLine());
        EXPECT_EQ(pages[i].bytes.size(), expected.size()) << "side " << i;
        EXPECT_TRUE(pages[i].bytes == expected) << "side " << i;
        EXPECT_EQ(pages[i].failedReads, multiFed ? 1 : 0) << "side " << i;
        if (multiFed) {
            EXPECT_EQ(pages[i].code, QM_ERR_END_OF_PAGE_MULTI_FEED) << "side " << i;
        }
    }
    // For a one-pass sheet the reader's lines name both sides' records;
    // the jam fails both.
    if (row.event == Event::Jam && row.kind != Duplex::ThreePass)
        codes.push_back(QM_ERR_PAPER_JAM);
    EXPECT_EQ(pages.back().lastStatus & 0x01, 0) << "no page after the last";
    EXPECT_EQ(CScanner::lJobIndex, jobIndex) << "the sheets are pages of one job";
    EXPECT_EQ(device->CommandsWith(0x1B).size(), 1u) << "one SCAN for the job";
    EXPECT_EQ(ReaderLines(mark), ExpectedLines(row, codes, job.BytesPerLine()));
    StopScan();
    EXPECT_EQ(ScannerInst->bInAPJobState.load(), 0) << "the job is over";
    EXPECT_FALSE(device->Reserved());
    EXPECT_EQ(device->Pages().PaperInFeeder(), row.event == Event::Jam) << "sheets left in the feeder";
    EXPECT_EQ(EndScanJob(), 1);
}

INSTANTIATE_TEST_SUITE_P(Models, ContinuousDuplexStack, ::testing::ValuesIn(DuplexRows()), DuplexRowName());

// Interlaced sheets whose last block is whole, short, or a single line.
struct InterlacedLengthRow {
    const char* model;
    uint32_t lines;  // of each sheet, at 150 dpi; the blocks have 16 lines a side
};

std::vector<InterlacedLengthRow> InterlacedLengthRows()
{
    std::vector<InterlacedLengthRow> rows;
    for (const char* model : {"default", "cz8"})
        for (uint32_t lines : {160u, 150u, 161u})
            rows.push_back({model, lines});
    return rows;
}

struct InterlacedLengthRowName {
    std::string operator()(const ::testing::TestParamInfo<InterlacedLengthRow>& info) const
    {
        return std::string(info.param.model) + "_" + std::to_string(info.param.lines) + "_lines";
    }
};

class InterlacedSheetLength : public ContinuousDuplex, public ::testing::WithParamInterface<InterlacedLengthRow> {
protected:
    const char* LogLevel() const override { return "0"; }
};

// The device sends each block with the front's lines first and the rear's
// one side block in, also the sheet's last block when it is short: each
// side of two sheets reaches the caller whole, equal to what the device
// sent, whatever the sheet's length.
TEST_P(InterlacedSheetLength, EverySideWhole)
{
    const InterlacedLengthRow& row = GetParam();
    SetReadOnJob(row.model, 2, 4, [](qmsim::ModelDescription& m) { m.inquiry.interlaceLineNumber = 16; });
    device->Pages().SetSheetLength(2 * row.lines);
    ASSERT_EQ(StartScan(), 1) << gErrorCode;
    const std::vector<ReadPage> pages = Bounded([this] { return ReadReadingOn(65536, 6); });
    const std::vector<SentSide> sent = device->Pages().SentSides();
    ASSERT_EQ(sent.size(), 4u);
    ASSERT_EQ(pages.size(), 4u) << Described(pages);
    for (size_t i = 0; i < sent.size(); ++i) {
        EXPECT_EQ(sent[i].lines, row.lines) << "side " << i;
        EXPECT_TRUE(pages[i].bytes == Expected(sent[i], FeederJob(2).BytesPerLine())) << "side " << i;
        EXPECT_EQ(pages[i].failedReads, 0) << "side " << i;
    }
    StopScan();
    EXPECT_EQ(EndScanJob(), 1);
}

INSTANTIATE_TEST_SUITE_P(Sheets, InterlacedSheetLength, ::testing::ValuesIn(InterlacedLengthRows()),
                         InterlacedLengthRowName());

class PastTheBuffers : public ContinuousDuplex, public ::testing::WithParamInterface<EightInchRow> {};

// A continuous scan has no page length: two sheets longer than the page
// buffers hold (the window and five inches), which the device reads in
// blocks larger than those buffers, reach a caller that takes them as they
// come whole, in one job.
TEST_P(PastTheBuffers, SheetsReachTheCallerWhole)
{
    const EightInchRow& row = GetParam();
    const bool both = row.bothAtOnce;
    const std::vector<ReadPage> pages = ReadEightInchSheets(row, 65536);
    const std::vector<SentSide> sent = device->Pages().SentSides();
    const size_t sides = row.method == 4 ? 4 : 2;
    ASSERT_EQ(sent.size(), sides);
    ASSERT_EQ(pages.size(), both ? sides / 2 : sides);
    const uint32_t line = FeederJob(2).BytesPerLine();
    for (size_t i = 0; i < sides; ++i) {
        const ReadPage& page = pages[both ? i / 2 : i];
        const std::vector<uint8_t>& bytes = both && i % 2 ? page.rear : page.bytes;
        EXPECT_EQ(sent[i].lines, 1200u) << "side " << i;
        EXPECT_TRUE(bytes == Expected(sent[i], line)) << "side " << i;
        EXPECT_EQ(page.failedReads, 0) << "side " << i;
    }
    EXPECT_EQ(pages.back().lastStatus & 0x01, 0) << "no page after the last";
    EXPECT_EQ(device->CommandsWith(0x1B).size(), 1u) << "one SCAN for the job";
    StopScan();
    EXPECT_EQ(EndScanJob(), 1);
}

INSTANTIATE_TEST_SUITE_P(Sheets, PastTheBuffers,
                         ::testing::Values(EightInchRow{"simplex", "default", 1, Duplex::Interlaced, false},
                                           EightInchRow{"interlaced both at once", "cz8", 4, Duplex::Interlaced,
                                                        true}),
                         RowName());

class LongSheet : public ContinuousDuplex, public ::testing::WithParamInterface<EightInchRow> {};

// A sheet longer than the page buffers hold (the window and five inches)
// read in a way that cannot take both sides as they come: the reader fills
// the buffer of the side the caller does not read yet (or, in three passes,
// of the rear, which the caller reads last line first once it is whole),
// and the job ends with the page failing for want of memory instead of the
// caller and the reader waiting for each other. (A caller that reads both
// sides at once takes a little of the front before it waits for the rear:
// its reads are small enough that the front's rest does not fit.)
TEST_P(LongSheet, EndsTheJobWhenTheCallerCannotTakeWhatFillsTheBuffer)
{
    const std::vector<ReadPage> pages = ReadEightInchSheets(GetParam(), 8192);
    ASSERT_FALSE(pages.empty());
    EXPECT_EQ(pages.back().lastStatus & 0x01, 0) << "no page after it";
    EXPECT_EQ(pages.back().code, QM_ERR_NO_MEMORY);
    // The page's failure ends the stages as a cancel would: the device is
    // let go before the caller's next call, and no READ reaches it after.
    const size_t reads = DataCommands(0x28, 0x00).size();
    EXPECT_TRUE(waitUntil([this] { return !device->Reserved(); })) << "the device was not let go";
    EXPECT_EQ(DataCommands(0x28, 0x00).size(), reads);
    StopScan();
    EXPECT_EQ(ScannerInst->bInAPJobState.load(), 0) << "the job is over";
    EXPECT_FALSE(device->Reserved());
    EXPECT_EQ(EndScanJob(), 1);
}

INSTANTIATE_TEST_SUITE_P(Sheets, LongSheet,
                         ::testing::Values(EightInchRow{"three pass rear", "sheetfed", 4, Duplex::ThreePass, false},
                                           EightInchRow{"interlaced a side at a time", "default", 4,
                                                        Duplex::Interlaced, false},
                                           EightInchRow{"separate sides both at once", "cz8", 4,
                                                        Duplex::SeparateSides, true}),
                         RowName());

// A sheet of six and a half inches, sent whole front, then whole rear, read
// both sides at once: the reader fills the front's buffer (the window and
// five inches) and waits for room. The caller's first read takes some of
// the front, and then waits for the rear while the reader, held as it
// wakes, has not gone on yet: the room the caller made lets it go on, so
// the caller's wait does not hold it up. The sheet comes whole, without a
// failed read.
TEST_F(ContinuousDuplex, RoomTheCallerMadeLetsTheReaderGoOn)
{
    SetReadOnJob("cz8", 1, 4, WholeFrontThenWholeRear);
    device->Pages().SetSheetLength(1950);
    SCANPARAMETER p = FeederJob(2).Record();
    p.ScanMethod = 4;
    p.ExtScanParam |= kReadOnAfterMultiFeed | 0x0800;
    p.EnableBatchScan = 1;
    ASSERT_EQ(SetScanParameter(&p), 1) << gErrorCode;
    std::mutex mutex;
    std::condition_variable changed;
    bool first = true, held = false, looked = false;
    pipeline::SetRoomWaitLookForTesting([&](pipeline::RoomWaitStep step, uint16_t stage) {
        std::unique_lock<std::mutex> lock(mutex);
        if (step == pipeline::RoomWaitStep::StageWakes && stage == THREADID_DATAIN && first) {
            first = false;
            held = true;
            // Until the caller has looked, or the job ends without its look.
            const auto bound = std::chrono::steady_clock::now() + kPatience;
            while (!looked && !ScannerInst->bCancel && std::chrono::steady_clock::now() < bound)
                changed.wait_for(lock, std::chrono::milliseconds(20));
            held = false;
        } else if (step == pipeline::RoomWaitStep::CallerLooks && held) {
            looked = true;
            changed.notify_all();
        }
    });
    ASSERT_EQ(StartScan(), 1) << gErrorCode;
    EXPECT_TRUE(waitUntil([] { return ScannerInst->RoomWaitSide[THREADID_DATAIN] == pipeline::kFrontRoom; }))
        << "the reader did not wait for room";
    const std::vector<ReadPage> pages = Bounded([this] { return ReadReadingOn(65536, 3, true); });
    pipeline::SetRoomWaitLookForTesting(nullptr);

    EXPECT_TRUE(looked) << "the caller did not wait while the reader was held";
    const std::vector<SentSide> sent = device->Pages().SentSides();
    ASSERT_EQ(sent.size(), 2u);
    ASSERT_EQ(pages.size(), 1u) << Described(pages);
    const uint32_t line = FeederJob(2).BytesPerLine();
    EXPECT_EQ(sent[0].lines, 975u);
    EXPECT_TRUE(pages[0].bytes == Expected(sent[0], line)) << "the front";
    EXPECT_TRUE(pages[0].rear == Expected(sent[1], line)) << "the rear";
    EXPECT_EQ(pages[0].failedReads, 0) << Described(pages);
    StopScan();
    EXPECT_EQ(EndScanJob(), 1);
    EXPECT_FALSE(device->Reserved());
}

// ---- A cancel as a read opens the next page ----

// Where the cancel comes: as the read that ends sheet 2's front opens its
// rear, or as the read that ends sheet 2's rear opens sheet 3's front.
struct CancelAtOpeningRow {
    const char* model;
    Duplex kind;
    bool ex2;        // the caller reads with ReadScanEx2, else with ReadScanEx
    bool nextSheet;  // at sheet 3's front, else at sheet 2's rear
};

std::vector<CancelAtOpeningRow> CancelAtOpeningRows()
{
    const std::pair<const char*, Duplex> kinds[] = {{"cz8", Duplex::Interlaced}, {"default", Duplex::SeparateSides}};
    std::vector<CancelAtOpeningRow> rows;
    for (const auto& kind : kinds)
        for (bool ex2 : {false, true})
            for (bool nextSheet : {false, true})
                rows.push_back({kind.first, kind.second, ex2, nextSheet});
    return rows;
}

struct CancelAtOpeningRowName {
    std::string operator()(const ::testing::TestParamInfo<CancelAtOpeningRow>& info) const
    {
        const CancelAtOpeningRow& row = info.param;
        return std::string(row.model) + (row.kind == Duplex::Interlaced ? "_interlaced" : "_separate_sides") +
               (row.ex2 ? "_ReadScanEx2" : "_ReadScanEx") + (row.nextSheet ? "_at_sheet_3" : "_at_sheet_2_rear");
    }
};

class CancelAsAReadOpensTheNextPage : public ContinuousDuplex,
                                      public ::testing::WithParamInterface<CancelAtOpeningRow> {
protected:
    const char* LogLevel() const override { return "0"; }
};

// The caller reads side after side of a continuous duplex job, and cancels
// it from another thread at the moment the read that ends a side of sheet 2
// opens the next page. The cancel ends the job: that read fails with 159,
// the side it ended being the last the caller gets, the device is let go,
// the cancel still refuses the caller's next page start once, and the next
// job is whole.
TEST_P(CancelAsAReadOpensTheNextPage, EndsTheJobAndTheReadSaysSo)
{
    const CancelAtOpeningRow& row = GetParam();
    SetDuplexJob(row.model, row.kind, 5);
    ReadInSmallBlocks();
    // The job's page starts: the caller's, then the one each read that ends
    // a side makes (sheet 1's rear, sheet 2's front, its rear, sheet 3's front).
    const int cancelAt = row.nextSheet ? 5 : 4;
    int starts = 0;
    int32_t cancelled = -1;
    std::vector<ReadPage> sides;
    size_t sideCancelled = 0;
    CScanner::SetPageStartLookForTesting([&] {
        if (++starts != cancelAt)
            return;
        sideCancelled = sides.size();
        std::thread([&cancelled] { cancelled = DoCancel(); }).join();
    });
    ASSERT_EQ(StartScan(), 1) << gErrorCode;
    ReadSides(row.ex2, 5000, sides);
    CScanner::SetPageStartLookForTesting(nullptr);

    ASSERT_EQ(cancelled, 1) << "the cancel did not come";
    ASSERT_EQ(sides.size(), sideCancelled + 1) << "sides read after the cancel: " << Described(sides);
    const std::vector<SentSide> sent = device->Pages().SentSides();
    ASSERT_GT(sent.size(), sideCancelled);
    const ReadPage& last = sides.back();
    EXPECT_TRUE(last.bytes == Expected(sent[sideCancelled], FeederJob(2).BytesPerLine())) << "the side it ended";
    EXPECT_EQ(last.failedReads, 1) << "the read that met the cancel";
    EXPECT_EQ(last.code, QM_ERR_STOP_BUTTON);
    StopScan();
    EXPECT_EQ(ScannerInst->bInAPJobState.load(), 0) << "the job is over";
    EXPECT_FALSE(device->Reserved());
    EXPECT_EQ(StartScan(), 0) << "the cancel refuses the next page start";
    EXPECT_EQ(CodeOnThisThread(), QM_ERR_STOP_BUTTON);
    EXPECT_EQ(EndScanJob(), 1);

    // The next job scans the rest of the stack whole.
    SCANPARAMETER p = FeederJob(2).Record();
    p.ScanMethod = 4;
    p.EnableBatchScan = 1;
    ASSERT_EQ(SetScanParameter(&p), 1) << gErrorCode;
    const size_t before = device->Pages().SentSides().size();
    ASSERT_EQ(StartScan(), 1) << gErrorCode;
    const std::vector<ReadPage> next = Bounded([this] { return ReadAllPages(65536, 12); });
    const std::vector<SentSide> nextSent = device->Pages().SentSides();
    ASSERT_GT(nextSent.size(), before);
    ASSERT_GE(next.size(), nextSent.size() - before);
    for (size_t i = before; i < nextSent.size(); ++i)
        EXPECT_TRUE(next[i - before].bytes == Expected(nextSent[i], FeederJob(2).BytesPerLine())) << "side " << i;
    StopScan();
    EXPECT_EQ(EndScanJob(), 1);
    EXPECT_FALSE(device->Reserved());
}

INSTANTIATE_TEST_SUITE_P(Models, CancelAsAReadOpensTheNextPage, ::testing::ValuesIn(CancelAtOpeningRows()),
                         CancelAtOpeningRowName());

// ---- A failure at the rear of a sheet whose whole front came first ----

struct RearFailureRow {
    const char* model;
    const char* failure;
    qmsim::PageFaultKind fault;
    uint32_t code;
    bool ex2;  // the caller reads with ReadScanEx2, else with ReadScanEx
};

std::vector<RearFailureRow> RearFailureRows()
{
    struct Fault {
        const char* name;
        qmsim::PageFaultKind kind;
        uint32_t code;
    };
    const Fault faults[] = {{"jam", qmsim::PageFaultKind::Jam, QM_ERR_PAPER_JAM},
                            {"cover_open", qmsim::PageFaultKind::CoverOpen, QM_ERR_COVER_OPEN},
                            {"lost_data_phase", qmsim::PageFaultKind::TransferError, QM_ERR_NOT_FOUND}};
    std::vector<RearFailureRow> rows;
    for (const char* model : {"default", "cz8"})
        for (const Fault& fault : faults)
            for (bool ex2 : {false, true})
                rows.push_back({model, fault.name, fault.kind, fault.code, ex2});
    return rows;
}

struct RearFailureRowName {
    std::string operator()(const ::testing::TestParamInfo<RearFailureRow>& info) const
    {
        const RearFailureRow& row = info.param;
        return std::string(row.model) + "_" + row.failure + (row.ex2 ? "_ReadScanEx2" : "_ReadScanEx");
    }
};

class RearFailureAfterAWholeFront : public ContinuousDuplex, public ::testing::WithParamInterface<RearFailureRow> {
protected:
    const char* LogLevel() const override { return "0"; }
};

// The second of two sheets sent whole front, then whole rear fails at its
// rear's first READ (the sheet's second): the front reaches the caller
// whole, equal to what the device sent, without a failed read; the rear
// fails with the failure's code, and the job ends there.
TEST_P(RearFailureAfterAWholeFront, FailsTheRearAlone)
{
    const RearFailureRow& row = GetParam();
    SetDuplexJob(row.model, Duplex::SeparateSides, 2);
    ReadInSmallBlocks();
    device->Pages().PlanFault({2, 2, row.fault});
    ASSERT_EQ(StartScan(), 1) << gErrorCode;
    std::vector<ReadPage> sides;
    ReadSides(row.ex2, 5000, sides);

    ASSERT_EQ(sides.size(), 4u) << Described(sides);
    const std::vector<SentSide> sent = device->Pages().SentSides();
    ASSERT_EQ(sent.size(), 4u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_TRUE(sides[i].bytes == Expected(sent[i], FeederJob(2).BytesPerLine())) << "side " << i;
        EXPECT_EQ(sides[i].failedReads, 0) << "side " << i;
    }
    EXPECT_TRUE(sides[3].bytes.empty()) << "the failed rear";
    EXPECT_EQ(sides[3].failedReads, 1);
    EXPECT_EQ(sides[3].code, row.code);
    if (row.ex2) {
        EXPECT_EQ(sides[3].lastStatus & 0x01, 0) << "no page after the failed rear";
    }
    StopScan();
    EXPECT_EQ(ScannerInst->bInAPJobState.load(), 0) << "the job is over";
    EXPECT_FALSE(device->Reserved());
    EXPECT_EQ(EndScanJob(), 1);
}

INSTANTIATE_TEST_SUITE_P(Models, RearFailureAfterAWholeFront, ::testing::ValuesIn(RearFailureRows()),
                         RearFailureRowName());

// ---- A multi-feed on a sheet sent whole front, then whole rear ----

// Where the first of two sheets reports a multi-feed (one that the READ's
// bytes come with): at the front's first READ or at the rear's first READ,
// in a job that reads on after it or not.
struct SideMultiFeedRow {
    const char* model;
    bool rear;    // at the rear's first READ, else at the front's
    bool readOn;  // the job reads on after a multi-feed
};

std::vector<SideMultiFeedRow> SideMultiFeedRows()
{
    std::vector<SideMultiFeedRow> rows;
    for (const char* model : {"default", "cz8"}) {
        rows.push_back({model, false, true});
        rows.push_back({model, true, true});
        rows.push_back({model, false, false});
    }
    return rows;
}

struct SideMultiFeedRowName {
    std::string operator()(const ::testing::TestParamInfo<SideMultiFeedRow>& info) const
    {
        const SideMultiFeedRow& row = info.param;
        return std::string(row.model) + (row.rear ? "_rear" : "_front") + (row.readOn ? "_read_on" : "_ending");
    }
};

class SideMultiFeed : public ContinuousDuplex, public ::testing::WithParamInterface<SideMultiFeedRow> {
protected:
    const char* LogLevel() const override { return "0"; }

    // Two inches of 1275 gray pixels, read in blocks of at most 256 KiB:
    // each side in two READs, of 204 lines and 96, so that a multi-feed can
    // come before a side's end, and the front ends inside its second READ.
    static Job WideJob()
    {
        Job job = FeederJob(2);
        job.method = 4;
        job.width = 2550;
        job.length = 600;
        return job;
    }
    static constexpr uint32_t kLines = 300;
    static constexpr uint32_t kFirstReadLines = 204;
    static constexpr uint32_t kReadLines = 12;  // the caller's reads
};

// The caller reads each side in reads of twelve lines. A multi-feed fails
// the read that takes the side's last byte before it: in the side it was
// reported in, the last of that READ; in the rear, its first when the front
// reported it (it came before the rear's first byte). Read on after, the
// sides come whole, and the default model, which carries the bytes after a
// sheet's end over to the next sheet, takes nothing past the front's end
// for the next sheet. A job that does not read on ends with the front's
// bytes before the multi-feed, and no READ of the rear is sent.
TEST_P(SideMultiFeed, FailsOnceAtItsByte)
{
    const SideMultiFeedRow& row = GetParam();
    if (std::string(row.model) == "default") {
        configuration = CurrentModelConfiguration();
        configuration.contScanEopToNextPage.push_back({qmsim::kSimVendorId, qmsim::kDefaultModelProductId});
        SetModelConfigurationForTesting(&configuration);
    }
    SetDuplexJob(row.model, Duplex::SeparateSides, 2);
    ReadInSmallBlocks();
    const Job job = WideJob();
    SCANPARAMETER p = job.Record();
    p.ExtScanParam |= row.readOn ? kReadOnAfterMultiFeed : 0;
    p.EnableBatchScan = 1;
    ASSERT_EQ(SetScanParameter(&p), 1) << gErrorCode;
    device->Pages().SetSheetLength(job.length);
    device->Pages().PlanFault({1, row.rear ? 3 : 1, qmsim::PageFaultKind::MultiFeed});
    ASSERT_EQ(StartScan(), 1) << gErrorCode;
    const uint32_t line = job.BytesPerLine();
    const std::vector<ReadPage> sides = Bounded([&] { return ReadReadingOn(kReadLines * line, 6); });
    const std::vector<SentSide> sent = device->Pages().SentSides();

    if (!row.readOn) {
        // The read that fails goes on to the rear, which fails alike, empty,
        // unless the reader has not ended the sheet by then: the job ends
        // there with the front.
        ASSERT_EQ(sides.size(), 1u) << Described(sides);
        const std::vector<uint8_t> front = Expected(sent[0], line);
        EXPECT_TRUE(sides[0].bytes == std::vector<uint8_t>(front.begin(), front.begin() + kFirstReadLines * line));
        EXPECT_EQ(sides[0].failedAt, kFirstReadLines * line);
        EXPECT_EQ(sides[0].code, QM_ERR_MULTI_FEED);
        EXPECT_EQ(sides[0].lastStatus & 0x01, 0) << "no page after the sheet";
        EXPECT_EQ(DataCommands(0x28, 0x00).size(), 1u) << "the image READs";
    } else {
        ASSERT_EQ(sides.size(), 4u) << Described(sides);
        ASSERT_EQ(sent.size(), 4u);
        for (size_t i = 0; i < sides.size(); ++i) {
            EXPECT_EQ(sent[i].lines, kLines);
            EXPECT_TRUE(sides[i].bytes == Expected(sent[i], line)) << "side " << i;
        }
        const size_t atFront = row.rear ? 0 : kFirstReadLines * line;
        const size_t atRear = row.rear ? kFirstReadLines * line : kReadLines * line;
        EXPECT_EQ(sides[0].failedAt, atFront) << Described(sides);
        EXPECT_EQ(sides[1].failedAt, atRear) << Described(sides);
        EXPECT_EQ(sides[2].failedReads + sides[3].failedReads, 0) << Described(sides);
    }
    StopScan();
    EXPECT_EQ(ScannerInst->bInAPJobState.load(), 0) << "the job is over";
    EXPECT_FALSE(device->Reserved());
    EXPECT_EQ(EndScanJob(), 1);
}

INSTANTIATE_TEST_SUITE_P(Sheets, SideMultiFeed, ::testing::ValuesIn(SideMultiFeedRows()), SideMultiFeedRowName());

}  // namespace
}  // namespace qmtest
