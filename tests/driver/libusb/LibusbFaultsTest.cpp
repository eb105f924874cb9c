// Faults of a real link during a feeder job through libusb, played on the
// URB that carries the second page's image data: each gives the driver's
// code through the read, no transfer but the one that never ends waits out
// its time limit, the page before it arrives whole, and the device serves
// the next job and the next open; a device pulled out leaves the device
// list and serves again once plugged in.
#include "LibusbScanFixture.h"

namespace qmtest {
namespace libusb_faults_test {

// Image data URBs are the only ones this long.
constexpr int kImageUrb = 4096;

struct FaultCase {
    const char* name;
    const char* model;
    UrbFault fault;
    uint32_t code;      // what the driver reports for page 2
    bool pageTwoWhole;  // page 2 arrives complete
};

const FaultCase kCases[] = {
    // A short packet is no fault: the read goes on for the rest.
    {"scsi short packet", "default", UrbFault::ShortPacket, QM_ERR_NONE, true},
    {"scsi timeout", "default", UrbFault::Timeout, QM_ERR_NOT_FOUND, false},
    {"scsi stall", "default", UrbFault::Stall, QM_ERR_NOT_FOUND, false},
    {"scsi transfer error", "default", UrbFault::Error, QM_ERR_NOT_FOUND, false},
    {"scsi removal", "default", UrbFault::Removal, QM_ERR_NOT_FOUND, false},
    // A feeder page of the tagged model ends with the device's end of page.
    {"tagged short packet", "tagged", UrbFault::ShortPacket, QM_ERR_END_OF_PAGE, true},
    // The lost block of a page is not asked for again: the device has moved on.
    {"tagged timeout", "tagged", UrbFault::Timeout, QM_ERR_NOT_FOUND, false},
    {"tagged stall", "tagged", UrbFault::Stall, QM_ERR_NOT_FOUND, false},
    {"tagged transfer error", "tagged", UrbFault::Error, QM_ERR_NOT_FOUND, false},
    {"tagged removal", "tagged", UrbFault::Removal, QM_ERR_NOT_FOUND, false},
};

class LibusbFaults : public LibusbScanTest, public ::testing::WithParamInterface<FaultCase> {
protected:
    // One page of a fresh job, equal to what the device sent.
    void NextJobScansAPage()
    {
        LoadFeeder(1);
        Job job;
        SetGrayJob(1, 1, &job);
        const ReadPage page = ScanPage(16384);
        EXPECT_EQ(page.stopResult, 1) << page.code;
        const std::vector<qmsim::SentSide> sent = SentSides();
        ASSERT_FALSE(sent.empty());
        EXPECT_TRUE(page.bytes == Expected(sent.back(), job.BytesPerLine()));
        EXPECT_EQ(EndScanJob(), 1);
    }
};

TEST_P(LibusbFaults, GiveTheirCodeKeepTheFirstPageAndTheDeviceServesOn)
{
    const FaultCase& c = GetParam();
    Plug(c.model);
    ASSERT_EQ(Start(), 1) << gErrorCode;
    LoadFeeder(3);
    Job job;
    SetGrayJob(1, 3, &job);
    usbfs->FailUrb(c.fault, UrbPipe::BulkIn, 2, kImageUrb);

    const ReadPage first = ScanPage(16384);
    // libusb discards each transfer that waited out its limit.
    const bool neverEnds = c.fault == UrbFault::Timeout;
    const int discards = usbfs->Counters().discards;
    if (neverEnds)
        CMacPlatform::SetBulkTimeoutMs(kFaultedPageTimeoutMs);
    const ReadPage second = ScanPage(16384);
    CMacPlatform::SetBulkTimeoutMs(kBulkTimeoutMs);
    EXPECT_EQ(usbfs->Counters().discards - discards, neverEnds ? 1 : 0)
        << "no transfer but the faulted one waits out its time limit";

    const std::vector<qmsim::SentSide> sent = SentSides();
    ASSERT_GE(sent.size(), 2u);
    EXPECT_EQ(first.stopResult, 1);
    EXPECT_TRUE(first.bytes == Expected(sent[0], job.BytesPerLine()));
    EXPECT_EQ(second.code, c.code);
    const std::vector<uint8_t> whole = Expected(sent[1], job.BytesPerLine());
    EXPECT_EQ(second.bytes == whole, c.pageTwoWhole) << second.bytes.size() << " bytes of " << whole.size();
    if (c.pageTwoWhole) {
        EXPECT_EQ(second.stopResult, 1);
        const ReadPage third = ScanPage(16384);
        EXPECT_EQ(third.stopResult, 1);
        ASSERT_EQ(SentSides().size(), 3u);
        EXPECT_TRUE(third.bytes == Expected(SentSides()[2], job.BytesPerLine()));
    } else {
        EXPECT_GE(second.failedReads, 1) << "the fault reaches the caller through a read";
        EXPECT_TRUE(second.bytes.empty());
    }
    EXPECT_EQ(EndScanJob(), 1);

    if (c.fault == UrbFault::Removal) {
        TerminateDriver();
        EXPECT_TRUE(ListedDevices().empty()) << "an unplugged scanner is not listed";
        TerminateDriver();
        Plug(c.model);
    } else {
        NextJobScansAPage();
        TerminateDriver();
    }
    ASSERT_EQ(Start(), 1) << gErrorCode;
    if (c.fault == UrbFault::Removal)
        NextJobScansAPage();
}

INSTANTIATE_TEST_SUITE_P(Urbs, LibusbFaults, ::testing::ValuesIn(kCases), RowName());

}  // namespace libusb_faults_test
}  // namespace qmtest
