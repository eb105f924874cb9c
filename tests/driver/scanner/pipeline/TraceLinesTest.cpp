// The pipeline's trace lines in the driver's log: jobs of each kind over the
// simulated scanner write the lines of the readers, the stages and the
// caller's read in their own words, the window descriptor's fields in the
// "WindowDesc.XRes        =150" form, and the end of a job that leaves a
// reader waiting for its next sheet says so.
#include "ScanJobFixture.h"

#include "ScannerObject.h"

#include <string>
#include <vector>

namespace qmtest {
namespace trace_lines_test {

using qmsim::ModelDescription;

constexpr uint16_t kBothSides = 0x8800;
constexpr uint16_t kContinuous = 0x8000 | 0x2000;

void Planar(ModelDescription& m)
{
    m.inquiry.abilityEx5 |= 0x40;
}

void ThreePass(ModelDescription& m)
{
    m.inquiry.abilityEx7 |= 0x20;
}

struct Row {
    const char* name;
    const char* model;
    void (*tweak)(ModelDescription&);
    uint8_t mode;
    uint8_t method;
    uint16_t resolution;
    uint16_t extScanParam;
    int sheets;              // sheets the job reads
    int extraSheets;         // asked for, but left in the feeder when the job ends
    bool spool;
    uint16_t lowestResolution;  // 0: the model's own
    std::vector<const char*> lines;  // each begins a line of the log
};

const Row kRows[] = {
    {"flatbed gray", "flatbed", nullptr, 2, 0, 150, 0, 1, 0, false, 0,
     {"WindowDesc.XRes        =150", "WindowDesc.PixelNum       =128", "WindowDesc.JPEGQuality    =0",
      "             ReadFromScanner.pBufferPtr = 0x", "             ReadFromScanner.LockMutex ThreadMutex[THREADID_DATAIN]",
      "APReadFromMemory.dwTotal = ", "APReadFromMemory.Lock ThreadMutex [0]", "APReadFromMemory. ps=0x",
      "APReadFromMemory.dwTransfer = ", "APReadFromMemory.UnLock ThreadMutex [THREADID_APREAD]",
      "ThreadParam[THREADID_DATAIN].wID     = 0", "ThreadParam[THREADID_APREAD].wID     = 5",
      "ThreadParam[THREADID_APREAD].wSrcID  = 0", "**[ThreadID = 0]** MajorThreadFunction in",
      // The job's one page releases its worker as every later page would.
      "StartScan.Lock ThreadStateMutex [0]", "StartScan.SignalCond ThreadStateCondVar [0]",
      "StartScan.UnLock ThreadStateMutex [0]"}},
    {"duplex both sides per read", "default", nullptr, 2, 4, 150, kBothSides, 1, 0, false, 0,
     {"APReadFromMemory.***REAR***", "APReadFromMemory.Rear dwAvail 2= ", "APReadFromMemory.Rear dwTransfer = ",
      "APReadFromMemory.psRear->dwByteLeft = "}},
    {"three-pass rear side", "default", ThreePass, 2, 4, 150, 0, 1, 0, false, 0,
     {"APFlipReadFromMemory.***FRONT***", "APFlipReadFromMemory.dwTransfer = ", "APFlipReadFromMemory.ps->dwByteLeft = "}},
    {"three-pass rear side spooled", "default", ThreePass, 2, 4, 150, 0, 1, 0, true, 0,
     {"GetImageFromDisk.Lock ThreadMutex [0]", "APReadFromDisk.dwAvail = ",
      "APReadFromDisk.Lock ThreadMutex [THREADID_APREAD]", "APReadFromFile.UnLock ThreadMutex [THREADID_APREAD]",
      "APReadFromDisk.imhs->dwTotalOut[0]=", "dwReadOffset = ", "ThreadParam[THREADID_APREAD].wID     = 5",
      // The spool's own writer beside them, after the caller's read's id.
      "ThreadParam[THREADID_SPOOL].wID     = 6", "ThreadParam[THREADID_SPOOL].wSrcID  = 0",
      // The caller's read names the reader it follows, as its other lines do.
      "ThreadParam[THREADID_APREAD].wSrcID  = 0", "**[ThreadID = 6]** MajorThreadFunction in",
      "**[ThreadID = 6]** THREADSTATE_EXIT -- MajorThreadFunction out"}},
    {"planar colour duplex", "default", Planar, 4, 4, 150, 0, 1, 0, false, 0,
     {"         PackProc.dwAvail2 = ", "         PackProc.dwTransfer = ", "         PackProc.RearCurReadPage->pOffset=0x",
      "         PackProc.rear src = 0x", "         PackProc. while if 1",
      // The sheet's one page start releases both of its workers.
      "StartScan.Lock ThreadStateMutex [0]", "StartScan.SignalCond ThreadStateCondVar [0]",
      "StartScan.UnLock ThreadStateMutex [0]", "StartScan.Lock ThreadStateMutex [2]",
      "StartScan.SignalCond ThreadStateCondVar [2]", "StartScan.UnLock ThreadStateMutex [2]"}},
    {"gray resized", "flatbed", nullptr, 2, 0, 200, 0, 1, 0, false, 300,
     {"       ResizeProc.dwError=0, dwCurDesLine=", "       ResizeProc. psOut->dwByteLeft = ",
      "       BilinearResize, dwDesBufSize = ", "       BilinearResize, dwDesCount = ",
      "StartScan.Lock ThreadStateMutex [3]", "StartScan.SignalCond ThreadStateCondVar [3]",
      "StartScan.UnLock ThreadStateMutex [3]"}},
    {"default family continuous", "default", nullptr, 2, 1, 150, kContinuous, 2, 0, false, 0,
     {"             ReadContFromScanner.Lock ThreadMutex [THREADID_DATAIN]",
      "             CQ3::ReadContFromScanner.LockMutex ThreadMutex[THREADID_DATAIN]",
      "             ReadFromScanner.Lock ThreadStateMutex [THREADID_DATAIN]",
      "             CQ3::ReadContFromScanner.UnLockMutex ThreadMutex[THREADID_DATAIN]"}},
    {"feeder, a sheet left", "default", nullptr, 2, 1, 150, 0, 1, 1, false, 0,
     {"CScanner::End_Scan_Job.call StartScan to cancel"}},
    {"cz8 feeder", "cz8", nullptr, 2, 1, 150, 0, 1, 0, false, 0,
     {"             CZ8::ReadFromScanner.Lock ThreadMutex [THREADID_DATAIN]",
      "             CZ8::ReadFromScanner.UnLockMutex ThreadMutex[THREADID_DATAIN]",
      "             ReadFromScanner. dwIOPage=1, dwIOPageIndex=1"}},
    {"cz8 continuous", "cz8", nullptr, 2, 1, 150, kContinuous, 2, 0, false, 0,
     {"             CZ8::ReadContFromScanner.dwOneBlock = ", "             CZ8::ReadContFromScanner. dwIOPage=1",
      "             ReadContFromScanner.Lock ThreadStateMutex [THREADID_DATAIN]"}},
};

class TraceLines : public ScanJobTest, public ::testing::WithParamInterface<Row> {
protected:
    const char* LogLevel() const override { return "6"; }
    void TearDown() override
    {
        CScanner::MIN_RES = 75;
        ScanJobTest::TearDown();
    }

    bool Begins(const std::string& start) const
    {
        for (const std::string& message : Messages())
            if (message.compare(0, start.size(), start) == 0)
                return true;
        return false;
    }
};

TEST_P(TraceLines, TheJobWritesItsLinesInTheirOwnWords)
{
    const Row& row = GetParam();
    ASSERT_TRUE(OpenForScans(row.model, row.tweak));
    if (row.lowestResolution)
        CScanner::MIN_RES = row.lowestResolution;
    device->Pages().LoadFeeder(row.sheets + row.extraSheets);
    if (row.spool)
        CMacPlatform::SetTotalMemoryOverride(1000);
    Job job;
    job.mode = row.mode;
    job.method = row.method;
    job.resolution = row.resolution;
    job.width = 256;
    job.length = 150;
    job.extScanParam = row.extScanParam;
    const bool duplex = row.method == 4;
    const bool continuous = row.extScanParam == kContinuous;
    // Extra sheets are asked for and left unread: the job ends while the
    // reader waits for the next one.
    const int asked = row.sheets + row.extraSheets;
    if (row.method != 0)
        job.pages = static_cast<uint8_t>(duplex ? 2 * asked : asked);
    SCANPARAMETER p = job.Record();
    p.EnableBatchScan = continuous ? 1 : 0;
    ASSERT_EQ(SetScanParameter(&p), 1) << gErrorCode;
    const bool bothSides = row.extScanParam == kBothSides;
    if (continuous) {
        ASSERT_EQ(StartScan(), 1) << gErrorCode;
        for (int i = 0; i < 2 * row.sheets && (ReadOpenPage(65536).lastStatus & 0x01); ++i) {
        }
    } else {
        const int pages = duplex && !bothSides ? 2 * row.sheets : row.sheets;
        for (int i = 0; i < pages; ++i)
            ASSERT_EQ(ScanPage(4096, bothSides).stopResult, 1) << "page " << i;
    }
    EXPECT_EQ(EndScanJob(), 1);
    for (const char* line : row.lines)
        EXPECT_TRUE(Begins(line)) << "no line begins with \"" << line << "\"";
}

INSTANTIATE_TEST_SUITE_P(Jobs, TraceLines, ::testing::ValuesIn(kRows), RowName());

}  // namespace trace_lines_test
}  // namespace qmtest
