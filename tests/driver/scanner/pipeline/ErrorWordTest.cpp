// The driver's code word around successful calls of a scan job, the same
// whichever call reads the page (ReadScanEx, ReadScanEx2, ReadScan): a
// successful call leaves the word as it was; it holds the last failure's
// code, the caller's own or another's, until another failure, which a
// failed read of the caller's is too. The status
// calls tell, during the job, the code of the page the caller is on, and
// after it the word.
#include "ScanJobFixture.h"

#include "AccessCtrl.h"
#include "PageBuffers.h"
#include "ScannerObject.h"
#include "WaitUntil.h"

#include <filesystem>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace qmtest {
namespace error_word_test {

namespace scsi = qmsim::scsi;
using pipeline::IsMultiFeed;
using qmsim::PageFaultKind;

constexpr uint16_t kReadOnAfterMultiFeed = 0x8400;

enum class Read { Ex, Ex2, Plain };

const char* Name(Read read)
{
    switch (read) {
    case Read::Ex: return "ReadScanEx";
    case Read::Ex2: return "ReadScanEx2";
    case Read::Plain: return "ReadScan";
    }
    return "";
}

// Small gray feeder pages (150 lines of 150 bytes) in a job that reads on
// after a multi-feed.
Job SmallReadOnJob(uint8_t sheets)
{
    Job job;
    job.method = 1;
    job.pages = sheets;
    job.extScanParam = kReadOnAfterMultiFeed;
    return job;
}

class ErrorWord : public ScanJobTest {
protected:
    // One read of the open page into a buffer of `size` bytes: its result,
    // and the bytes it delivered (all of them for ReadScan, which does not
    // tell). `pageEnded` is set when the read told the page's end.
    int32_t ReadWith(Read read, uint32_t size, uint32_t* delivered, bool* pageEnded)
    {
        std::vector<uint8_t> buffer(size);
        *pageEnded = false;
        switch (read) {
        case Read::Ex: {
            IO_STATUS io{};
            io.pBuffer = buffer.data();
            io.dwRequest = size;
            const int32_t result = ReadScanEx(&io);
            *delivered = io.dwEffective;
            *pageEnded = io.dwEffective < size;
            return result;
        }
        case Read::Ex2: {
            IO_STATUS2 io{};
            io.dwStructSize = sizeof io;
            io.pFrontBuffer = buffer.data();
            io.dwBufferSize = size;
            const int32_t result = ReadScanEx2(&io);
            *delivered = io.dwEffective;
            *pageEnded = (io.byStatus[0] & 0x02) || !(io.byStatus[0] & 0x01);
            return result;
        }
        case Read::Plain: {
            const int32_t result = ReadScan(nullptr, buffer.data(), size);
            *delivered = size;
            *pageEnded = true;  // twice the page's bytes: it ends within the read
            return result;
        }
        }
        return 0;
    }

    // Reads the open page to its end in reads of twice its bytes; the
    // number of failed reads.
    int ReadToTheEnd(Read read, uint32_t pageBytes)
    {
        int failed = 0;
        for (int i = 0; i < 4; ++i) {
            uint32_t delivered = 0;
            bool ended = false;
            if (!ReadWith(read, 2 * pageBytes, &delivered, &ended))
                failed++;
            if (ended)
                break;
        }
        return failed;
    }
};

// ---- A page that ends well after a multi-feed page ----

// How the caller leaves the first sheet, whose MEDIA CHECK reports a
// multi-feed at the page's end (189): it reads to the page's end (one read
// fails for the multi-feed), or it reads the page's bytes and stops the
// page before a read told its end (the StopScan fails, and ends the job:
// the next StartScan opens another).
enum class Leave { ReadToTheEnd, StopBeforeTheEnd };

struct LaterPageRow {
    std::string name;
    Read read;
    Leave leave;
};

void PrintTo(const LaterPageRow& row, std::ostream* os)
{
    *os << row.name;
}

std::vector<LaterPageRow> LaterPageRows()
{
    std::vector<LaterPageRow> rows;
    for (Read read : {Read::Ex, Read::Ex2, Read::Plain})
        for (Leave leave : {Leave::ReadToTheEnd, Leave::StopBeforeTheEnd})
            rows.push_back({std::string(Name(read)) +
                                (leave == Leave::ReadToTheEnd ? " read to the end" : " stopped before the end"),
                            read, leave});
    return rows;
}

class AfterAMultiFeedPage : public ErrorWord, public ::testing::WithParamInterface<LaterPageRow> {};

TEST_P(AfterAMultiFeedPage, ALaterPageThatEndsWellTellsNoCodeAndTheJobsEndTheLastFailure)
{
    const LaterPageRow& row = GetParam();
    ASSERT_TRUE(OpenForScans("oem"));
    device->Pages().LoadFeeder(2);
    const Job job = SmallReadOnJob(2);
    SCANPARAMETER p = job.Record();
    ASSERT_EQ(SetScanParameter(&p), 1) << gErrorCode;
    const uint32_t pageBytes = job.BytesPerLine() * job.Lines();
    device->ScriptConditionAfterAnswer(scsi::kMediaCheck, qmsim::MakeSense(0x00, 0x80, 0x15));

    ASSERT_EQ(StartScan(), 1);
    if (row.leave == Leave::ReadToTheEnd) {
        EXPECT_EQ(ReadToTheEnd(row.read, pageBytes), 1) << "the multi-feed is told once";
        EXPECT_EQ(StopScan(), 1);
    } else {
        uint32_t delivered = 0;
        bool ended = false;
        ASSERT_EQ(ReadWith(row.read, pageBytes, &delivered, &ended), 1);
        ASSERT_EQ(delivered, pageBytes);
        EXPECT_EQ(StopScan(), 0);
    }
    EXPECT_EQ(CodeOnThisThread(), QM_ERR_END_OF_PAGE_MULTI_FEED);

    ASSERT_EQ(StartScan(), 1);
    EXPECT_EQ(ReadToTheEnd(row.read, pageBytes), 0);
    EXPECT_EQ(CodeOnThisThread(), 0u) << "the page the caller is on ended well";
    EXPECT_EQ(StopScan(), 1);
    ASSERT_EQ(ScannerInst->bInAPJobState.load(), 0) << "the last sheet ended the job";
    EXPECT_EQ(CodeOnThisThread(), QM_ERR_END_OF_PAGE_MULTI_FEED) << "the last failure's code";
    EXPECT_EQ(DriverCode(), QM_ERR_END_OF_PAGE_MULTI_FEED);
    EXPECT_EQ(EndScanJob(), 1);
}

INSTANTIATE_TEST_SUITE_P(Reads, AfterAMultiFeedPage, ::testing::ValuesIn(LaterPageRows()), RowName());

// ---- Successful calls after another caller's failure ----

// How the one sheet of the job ends: whole (no code), short (184), with a
// multi-feed read on past (187) or a multi-feed at its end (189); the
// multi-feeds are told by a read that fails.
enum class Sheet { Whole, Short, ReadOnMultiFeed, MultiFeedAtTheEnd };

struct SuccessRow {
    std::string name;
    Read read;
    Sheet sheet;
    uint32_t code;  // the page's
};

void PrintTo(const SuccessRow& row, std::ostream* os)
{
    *os << row.name;
}

std::vector<SuccessRow> SuccessRows()
{
    const std::pair<Sheet, uint32_t> sheets[] = {{Sheet::Whole, 0},
                                                 {Sheet::Short, QM_ERR_END_OF_PAGE},
                                                 {Sheet::ReadOnMultiFeed, QM_ERR_MULTI_FEED},
                                                 {Sheet::MultiFeedAtTheEnd, QM_ERR_END_OF_PAGE_MULTI_FEED}};
    std::vector<SuccessRow> rows;
    for (Read read : {Read::Ex, Read::Ex2, Read::Plain})
        for (const auto& sheet : sheets)
            rows.push_back({std::string(Name(read)) + " " + std::to_string(sheet.second), read, sheet.first,
                            sheet.second});
    return rows;
}

class SuccessfulCalls : public ErrorWord, public ::testing::WithParamInterface<SuccessRow> {};

// Once the page's end was read, another caller's call fails (151). The
// caller's read after the page's end and its StopScan succeed: during the
// job the caller is told its page's code, and after it the other caller's.
TEST_P(SuccessfulCalls, LeaveTheWordAsTheyFoundIt)
{
    const SuccessRow& row = GetParam();
    ASSERT_TRUE(OpenForScans("oem"));
    device->Pages().LoadFeeder(1);
    const Job job = SmallReadOnJob(1);
    SCANPARAMETER p = job.Record();
    ASSERT_EQ(SetScanParameter(&p), 1) << gErrorCode;
    const uint32_t pageBytes = job.BytesPerLine() * job.Lines();
    if (row.sheet == Sheet::Short || row.sheet == Sheet::MultiFeedAtTheEnd)
        device->Pages().SetSheetLength(200);  // two thirds of the window
    if (row.sheet == Sheet::ReadOnMultiFeed)
        device->Pages().PlanFault({1, 1, PageFaultKind::MultiFeed});
    if (row.sheet == Sheet::MultiFeedAtTheEnd)
        device->Pages().PlanFault({1, 1, PageFaultKind::MultiFeedAtEnd});

    ASSERT_EQ(StartScan(), 1);
    EXPECT_EQ(ReadToTheEnd(row.read, pageBytes), IsMultiFeed(row.code) ? 1 : 0);
    SetCodeOnAnotherThread(QM_ERR_PARAMETER_CHECK);

    uint32_t delivered = 0;
    bool ended = false;
    EXPECT_EQ(ReadWith(row.read, pageBytes, &delivered, &ended), 1) << "a read after the page's end";
    EXPECT_EQ(CodeOnThisThread(), row.code) << "the page's code, during the job";
    EXPECT_EQ(StopScan(), 1);
    ASSERT_EQ(ScannerInst->bInAPJobState.load(), 0) << "the only sheet ended the job";
    EXPECT_EQ(CodeOnThisThread(), QM_ERR_PARAMETER_CHECK) << "the word as the successful calls found it";
    EXPECT_EQ(DriverCode(), QM_ERR_PARAMETER_CHECK);
    EXPECT_EQ(EndScanJob(), 1);
    EXPECT_EQ(DriverCode(), QM_ERR_PARAMETER_CHECK);
}

INSTANTIATE_TEST_SUITE_P(Reads, SuccessfulCalls, ::testing::ValuesIn(SuccessRows()), RowName());

// ---- A failed read as the job's last failure ----

// Why the caller's read fails, once the stage it reads has finished the
// page and another caller's call has failed since: the bytes before a
// multi-feed the caller reads on after are taken (187); the reader never
// had the device, and the job ended (150); the spool file lost the page's
// bytes (250).
enum class ReadFails { AtAMultiFeed, DeviceNeverReached, SpoolLostTheBytes };

struct LastFailureRow {
    std::string name;
    Read read;
    ReadFails why;
    uint32_t code;
};

void PrintTo(const LastFailureRow& row, std::ostream* os)
{
    *os << row.name;
}

std::vector<LastFailureRow> LastFailureRows()
{
    const std::pair<ReadFails, uint32_t> whys[] = {{ReadFails::AtAMultiFeed, QM_ERR_MULTI_FEED},
                                                   {ReadFails::DeviceNeverReached, QM_ERR_BUSY},
                                                   {ReadFails::SpoolLostTheBytes, QM_ERR_SYSTEM}};
    std::vector<LastFailureRow> rows;
    for (Read read : {Read::Ex, Read::Ex2, Read::Plain})
        for (const auto& why : whys)
            rows.push_back({std::string(Name(read)) + " " + std::to_string(why.second), read, why.first, why.second});
    return rows;
}

class LastFailure : public ErrorWord, public ::testing::WithParamInterface<LastFailureRow> {
protected:
    void TearDown() override
    {
        CAccessCtrl::SetJobWaitForTesting(CAccessCtrl::kDefaultJobWaitMs);
        ErrorWord::TearDown();
    }

    // Waits until the stage the caller reads has finished the open page.
    static bool OutputStageFinishesPage()
    {
        const uint16_t stage = ScannerInst->ThreadParam[THREADID_APREAD].wSrcID;
        return waitUntil([stage] {
            pipeline::MutexHold hold(&ScannerInst->ThreadMutex[stage]);
            return !ScannerInst->pImageHeader[ScannerInst->dwAPPageIndex].bStatus[stage];
        });
    }

    // The spool file of the front sides, while a job spools.
    std::filesystem::path FrontSpool() const
    {
        for (const auto& entry : std::filesystem::directory_iterator(m_folder / "temp"))
            if (entry.path().filename().string().rfind("spool-", 0) == 0)
                return entry.path() / "KernDrvFront.raw";
        return {};
    }
};

// The read's failure is the job's last: the caller ends the job without a
// StopScan that would fail again (or with one that succeeds, once the
// multi-feed was told). After the job the word holds the read's code, which
// the read stored over the other caller's.
TEST_P(LastFailure, TheWordAfterTheJobHoldsTheReadsCode)
{
    const LastFailureRow& row = GetParam();
    ASSERT_TRUE(OpenForScans("oem"));
    device->Pages().LoadFeeder(1);
    const Job job = SmallReadOnJob(1);
    SCANPARAMETER p = job.Record();
    ASSERT_EQ(SetScanParameter(&p), 1) << gErrorCode;
    const uint32_t pageBytes = job.BytesPerLine() * job.Lines();
    CAccessCtrl* lock = ScannerInst->pAccCtrl;
    switch (row.why) {
    case ReadFails::AtAMultiFeed:
        device->Pages().PlanFault({1, 1, PageFaultKind::MultiFeed});
        break;
    case ReadFails::DeviceNeverReached:
        // The reader gives up at once on a device another user holds.
        ASSERT_EQ(lock->DoAccessCtrl("test", CTRL_COMMAND, 0), 1);
        CAccessCtrl::SetJobWaitForTesting(1);
        break;
    case ReadFails::SpoolLostTheBytes:
        CMacPlatform::SetTotalMemoryOverride(1000);
        break;
    }

    ASSERT_EQ(StartScan(), 1);
    ASSERT_TRUE(OutputStageFinishesPage());
    if (row.why == ReadFails::DeviceNeverReached)
        lock->DoAccessCtrl("test", CTRL_IDLE, 1);
    if (row.why == ReadFails::SpoolLostTheBytes) {
        const std::filesystem::path spool = FrontSpool();
        ASSERT_FALSE(spool.empty()) << "the job does not spool";
        std::filesystem::resize_file(spool, 0);
    }
    SetCodeOnAnotherThread(QM_ERR_PARAMETER_CHECK);

    uint32_t delivered = 0;
    bool ended = false;
    EXPECT_EQ(ReadWith(row.read, 2 * pageBytes, &delivered, &ended), 0);
    EXPECT_EQ(CodeOnThisThread(), row.code) << "the code the failed read told";
    if (row.why == ReadFails::AtAMultiFeed) {
        EXPECT_EQ(ReadToTheEnd(row.read, pageBytes), 0) << "the multi-feed is told once";
        EXPECT_EQ(StopScan(), 1);
    }
    EXPECT_EQ(EndScanJob(), 1);
    EXPECT_EQ(CodeOnThisThread(), row.code) << "the word after the job";
    EXPECT_EQ(DriverCode(), row.code);
}

INSTANTIATE_TEST_SUITE_P(Reads, LastFailure, ::testing::ValuesIn(LastFailureRows()), RowName());

}  // namespace error_word_test
}  // namespace qmtest
