// The tagged transport over the real platform and the simulated tagged
// scanner: the command and status blocks of every command, one exchange with
// each status the device can give, the re-open and retry, the mapping of the
// generic data types, the scan window and gamma tables, and the listing,
// probing and opening of devices.
#include "support/UsbTransportFixture.h"

#include "AccessCtrl.h"
#include "SupportedDevices.h"
#include "TaggedProtocol.h"
#include "TagStream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>

using namespace qmtest;
using namespace qmsim;

namespace {

// The command block the transport must send: signature, data length, the
// check code it chose, code, parameter, and zeros.
std::array<uint8_t, 64> ExpectedBlock(uint64_t dataLength, uint32_t checkCode, uint16_t code, uint16_t parameter)
{
    // Bytes 24 to 63 stay zero and are compared too, so a stray byte behind the parameter fails
    // the test. A data length of 512 stands at offset 8 as 00 02 followed by six zeros.
    std::array<uint8_t, 64> block{};
    memcpy(block.data(), "#VEXO123", 8);
    PutLittleEndian(block.data() + 8, dataLength, 8);
    PutLittleEndian(block.data() + 16, checkCode, 4);
    PutLittleEndian(block.data() + 20, code, 2);
    PutLittleEndian(block.data() + 22, parameter, 2);
    return block;
}

// The status block the device must answer: its id, the status code, the size of the data phase and
// the check code of the command it belongs to. Bytes 20 to 31 are zero.
std::array<uint8_t, 32> ExpectedStatus(uint32_t code, uint64_t dataSize, uint32_t checkCode)
{
    std::array<uint8_t, 32> block{};
    memcpy(block.data(), "VEXO", 4);
    PutLittleEndian(block.data() + 4, code, 4);
    PutLittleEndian(block.data() + 8, dataSize, 8);
    PutLittleEndian(block.data() + 16, checkCode, 4);
    return block;
}

// Lists and opens one tagged device for each test. The tests plant faults and read the log on the
// simulated side, and give their commands through the transport.
class TZ4400CommandTest : public TaggedTransportTest {
protected:
    void SetUp() override
    {
        device = Attach();
        tagged = Tagged(device);
        transport = OpenListed();
        ASSERT_NE(transport, nullptr);
        // Listing and opening send commands of their own. With the log emptied here, a test can
        // compare whole log sizes with what it sent itself.
        tagged->ClearCommandLog();
    }

    // The opened device's record, for exchanges outside the transport object.
    USB_DEVICELIST Current() const { return CUSB_TZ4400::m_4400CurrentDevice; }

    std::shared_ptr<SimDevice> device;
    std::shared_ptr<TaggedDevice> tagged;
    CUSB_TZ4400* transport = nullptr;
};

// ---- Command and status blocks ----

struct Sent {
    // The order of these fields is the order of the values in the brace lists of the table below.
    uint16_t code;
    uint16_t parameter;
    uint64_t dataLength;
    uint32_t status;      // of the command status the device answered
    uint64_t dataSize;    // announced in that status
};

// One transport call and the commands it must put on the bus, in order. A single call may send
// several: an inquiry sends four.
struct CommandCase {
    const char* name;
    std::function<int(CUSB_TZ4400*)> call;
    std::vector<Sent> sent;
};

TEST_F(TZ4400CommandTest, EveryCommandSendsItsBlockAndGetsItsStatus)
{
    // Static, so that the lambdas without a capture can name it. It holds three gamma tables of
    // 512 bytes, which is more than any other row here needs.
    static unsigned char buffer[3 * 512];
    SCANPARAMETER gray{};
    gray.Xres = gray.YRes = 300;
    // Mode 2 gives a gray window. The gamma row further down depends on it: after a colour window
    // the same SendGamma call would send three tables instead of one.
    gray.ScanMode = 2;
    // Both sizes come from the simulated device, so the lengths expected of the inquiry follow the
    // model's streams and need no change when those do.
    const uint64_t informationSize = tagged->DeviceInformation().size();
    const uint64_t capabilitySize = tagged->Capability().size();
    // The rows run in order on one open device, and the gamma row needs the window row before it.
    // An inquiry reads each of its two streams twice: first 8 bytes with parameter 1, then the
    // whole stream with parameter 0.
    const CommandCase cases[] = {
        {"test unit ready", [](CUSB_TZ4400* t) { return t->TestUnitCmd(0); }, {{0x0000, 0, 0, 0, 0}}},
        {"reserve", [](CUSB_TZ4400* t) { return t->ReserveCmd(0); }, {{0x0016, 0, 0, 0, 0}}},
        {"reserve for a job", [](CUSB_TZ4400* t) { return t->ReserveCmd(2); }, {{0x0018, 0, 0, 0, 0}}},
        {"release", [](CUSB_TZ4400* t) { return t->ReleaseCmd(0); }, {{0x0017, 0, 0, 0, 0}}},
        {"release at the end", [](CUSB_TZ4400* t) { return t->ReleaseCmd(1); },
         {{0x0017, 0, 0, 0, 0}, {0x001A, 0, 0, 0, 0}}},
        {"release of a job", [](CUSB_TZ4400* t) { return t->ReleaseCmd(2); }, {{0x0019, 0, 0, 0, 0}}},
        {"release, any other mode", [](CUSB_TZ4400* t) { return t->ReleaseCmd(7); }, {{0x0017, 0, 0, 0, 0}}},
        {"scan", [](CUSB_TZ4400* t) { return t->ScanCmd(0); }, {{0x001B, 0, 0, 0, 0}}},
        {"scan with the flag", [](CUSB_TZ4400* t) { return t->ScanCmd(5); }, {{0x001B, 1, 0, 0, 0}}},
        {"scan window", [&gray](CUSB_TZ4400* t) { return t->SetWindowCmd(&gray, false); }, {{0x0024, 0, 64, 0, 64}}},
        {"gamma of a gray window", [](CUSB_TZ4400* t) { return t->SendGamma(buffer, 512, 2); },
         {{0x0025, 2, 512, 0, 512}}},
        {"data out", [](CUSB_TZ4400* t) { return t->SetSendCmd(0xA0, buffer, 7, 0, 3, 0, 0, 1); },
         {{0x0026, 0, 7, 0, 7}}},
        {"image data", [](CUSB_TZ4400* t) { return t->SetReadCmd(0x00, buffer, 100, 0, 3, 0, 0, 1); },
         {{0x1000, 0, 100, 3, 0}}},  // nothing scanned: the end of the page at once
        {"data in", [](CUSB_TZ4400* t) { return t->SetReadCmd(0xA0, buffer, 1, 0, 3, 0, 0, 1); },
         {{0x1003, 0, 1, 0, 1}}},
        {"media check", [](CUSB_TZ4400* t) { return t->MediaCheckCmd(buffer, 0, 1); }, {{0x1004, 0, 16, 0, 16}}},
        {"inquiry", [](CUSB_TZ4400* t) { return t->InquiryCmd(buffer, 160, 0); },
         {{0x1001, 1, 8, 0, 8},
          {0x1001, 0, informationSize, 0, informationSize},
          {0x1002, 1, 8, 0, 8},
          {0x1002, 0, capabilitySize, 0, capabilitySize}}},
        {"tagged command as it is", [](CUSB_TZ4400* t) { return t->SetReadCmd(0x1050, buffer, 8, 0, 1, 0, 0xFF, 1); },
         {{0x1050, 1, 8, 0, 8}}},
    };
    // Kept outside the loop, so a check code must be new among the commands of the whole table and
    // not just within one call.
    std::set<uint32_t> checkCodes;
    for (const CommandCase& c : cases) {
        SCOPED_TRACE(c.name);
        tagged->ClearCommandLog();
        // The result is not looked at, because the image row fails by design: with no page scanned
        // the device answers status 3. What counts here is the blocks exchanged.
        c.call(transport);
        std::vector<TaggedCommandRecord> log = tagged->CommandLog();
        // Must stop the test on a difference, since the loop below uses the log's index on the
        // expected list.
        ASSERT_EQ(log.size(), c.sent.size());
        for (size_t i = 0; i < log.size(); ++i) {
            const Sent& s = c.sent[i];
            // The transport picks the check code itself, so the expected block borrows it from the
            // log. This comparison therefore proves the other fields, and the set below proves
            // that the code is fresh.
            EXPECT_EQ(log[i].block, ExpectedBlock(s.dataLength, log[i].checkCode, s.code, s.parameter)) << i;
            // The same check code must come back in the status. The transport uses it to tell the
            // answer to this command from an answer to another one.
            EXPECT_EQ(log[i].commandStatus, ExpectedStatus(s.status, s.dataSize, log[i].checkCode)) << i;
            EXPECT_TRUE(checkCodes.insert(log[i].checkCode).second) << "check code used twice";
        }
    }
}

// Mode 1 sends 0x0017 and then 0x001A. With the first refused by status 2010, the call returns 0,
// hands the device's code on unchanged in gErrorCode and leaves the second command out.
TEST_F(TZ4400CommandTest, ReleaseAtTheEndStopsAfterAFailedRelease)
{
    TaggedScript refused;
    refused.status = 2010;
    tagged->Script(vexo::kReleaseUnit, refused);
    EXPECT_EQ(transport->ReleaseCmd(1), 0);
    EXPECT_EQ(gErrorCode, 2010u);
    EXPECT_TRUE(tagged->CommandsWith(vexo::kEndOfJob).empty());
}

// ---- One exchange ----

// Codes the simulated device has no command of its own for: it answers
// only what the script says.
struct ExchangeCase {
    const char* name;
    // The code sets the direction: from 0x1000 up the data phase comes from the device, below that
    // it goes to it. So 0x1077 reads and 0x0077 writes.
    uint16_t code;
    uint64_t requested;
    // What the device answers this one time, in place of an answer of its own.
    TaggedScript script;
    int result;
    uint32_t error;           // gErrorCode after (it is 77 before)
    uint64_t moved;           // bytes of the data phase
    const char* logLine;      // null: none expected
};

// Builds the script for a given status code. Without a second argument the announced size is left
// unset, as the lamp row does, where no data moves.
TaggedScript Status(uint32_t code, std::optional<uint64_t> announce = std::nullopt)
{
    TaggedScript script;
    script.status = code;
    script.announce = announce;
    return script;
}

TEST_F(TZ4400CommandTest, OneExchangeWithEachAnswerOfTheDevice)
{
    // The faults in the command status need no announced size: the exchange must end at that
    // block, before any data.
    TaggedScript stale;
    stale.staleCheckCode = true;
    TaggedScript wrongId;
    wrongId.wrongId = true;
    // A wrong data status needs a data phase in front of it, so these scripts announce 16 bytes.
    // Without data there would be no second status block to be wrong.
    TaggedScript wrongDataId = Status(0, 16);
    wrongDataId.wrongDataId = true;
    TaggedScript wrongDataCheck = Status(0, 16);
    wrongDataCheck.wrongDataCheckCode = true;
    // The command status is good and the multi-feed shows up only in the second block, so all 16
    // bytes have arrived when the exchange fails.
    TaggedScript multiFeedAfterData = Status(0, 16);
    multiFeedAfterData.dataStatus = 2;

    // Status 0 leaves gErrorCode at 77, while status 1 succeeds as well but sets it to 0. Statuses
    // 2, 3 and 4 get error codes of the driver; 7 and 2001 are passed on as they are. The low ones
    // still have a data phase if bytes are announced, but 2001 has none in spite of its 16.
    const ExchangeCase cases[] = {
        {"all announced", 0x1077, 16, Status(0, 16), 1, 77, 16, nullptr},
        {"fewer announced than asked", 0x1077, 16, Status(0, 10), 1, 77, 10, nullptr},
        {"more announced than asked", 0x1077, 16, Status(0, 20), 0, QM_ERR_NOT_FOUND, 0,
         "Command status.DataSize > Requested Length at command 0x1077"},
        {"status 1 is good", 0x1077, 16, Status(1, 16), 1, 0, 16, nullptr},
        {"multi-feed", 0x1077, 16, Status(2, 16), 0, QM_ERR_MULTI_FEED, 16, nullptr},
        {"end of page", 0x1077, 16, Status(3, 12), 0, QM_ERR_END_OF_PAGE, 12, nullptr},
        {"lamp not ready", 0x1077, 16, Status(4), 0, QM_ERR_WARMING_UP, 0, nullptr},
        {"another low status", 0x1077, 16, Status(7, 16), 0, 7, 16, nullptr},
        {"device error: no data phase", 0x1077, 16, Status(2001, 16), 0, 2001, 0,
         "Device returns command status error = 2001"},
        {"condition after the data", 0x1077, 16, multiFeedAfterData, 0, QM_ERR_MULTI_FEED, 16, nullptr},
        {"stale check code", 0x1077, 16, stale, 0, QM_ERR_NOT_FOUND, 0,
         "Command status.CheckCode != Command Checkcode at command 0x1077"},
        {"status without its id", 0x1077, 16, wrongId, 0, QM_ERR_NOT_FOUND, 0,
         "Command status.ID is not VEXO at command 0x1077"},
        {"data status without its id", 0x1077, 16, wrongDataId, 0, QM_ERR_NOT_FOUND, 16,
         "Data status.ID is not VEXO at command 0x1077"},
        {"data status of another command", 0x1077, 16, wrongDataCheck, 0, QM_ERR_NOT_FOUND, 16,
         "Data status.CheckCode != Command Checkcode at command 0x1077"},
        {"write, all taken", 0x0077, 16, Status(0, 16), 1, 77, 16, nullptr},
        {"write, nothing taken", 0x0077, 16, Status(0, 0), 1, 77, 0, nullptr},
        {"write, more wanted than offered", 0x0077, 16, Status(0, 17), 0, QM_ERR_NOT_FOUND, 0,
         "Command status.DataSize > Requested Length at command 0x0077"},
    };
    for (const ExchangeCase& c : cases) {
        SCOPED_TRACE(c.name);
        CUSB_TZ4400::Reset();  // a failed exchange leaves the device between commands
        tagged->ClearCommandLog();
        tagged->Script(c.code, c.script);
        // The device sends zeros for a scripted code, so the filler 0xEE shows byte by byte how
        // far the data came. With 10 announced, bytes 0 to 9 turn to 0 and bytes 10 to 15 keep
        // 0xEE.
        std::vector<unsigned char> data(c.requested, 0xEE);
        unsigned char block[64];
        tagged::BuildCommandBlock(block, c.code, 0, c.requested);
        USB_DEVICELIST current = Current();
        const size_t readsBefore = device->BulkInRequests().size();
        // A value that no row expects the exchange to set, so an untouched error code can be told
        // from one set to 0.
        gErrorCode = 77;
        // DoIo makes a single attempt. Even the rows that end in QM_ERR_NOT_FOUND leave one
        // command in the log, while ReserveCmd with the same stale check code leaves two.
        EXPECT_EQ(CUSB_TZ4400::DoIo(&current, block, data.data(), c.requested), c.result);
        EXPECT_EQ(gErrorCode, c.error);
        std::vector<TaggedCommandRecord> log = tagged->CommandLog();
        ASSERT_EQ(log.size(), 1u);
        if (c.code >= 0x1000) {
            // Exactly the announced bytes arrive; the rest of the buffer is untouched.
            for (uint64_t i = 0; i < c.requested; ++i)
                EXPECT_EQ(data[i], i < c.moved ? 0 : 0xEE) << i;
        } else {
            // For a write the device's own record tells how much it took, which is the announced
            // size and not the size offered.
            EXPECT_EQ(log[0].dataOut.size(), c.moved);
        }
        // A data phase brings a second status block; none comes without one.
        const size_t reads = device->BulkInRequests().size() - readsBefore;
        // Limited to successes, since a failed exchange may end before its last block.
        if (c.result == 1) {
            // A read with data takes three transfers in: command status, data and data status. A
            // write takes two, as its data goes out, and an exchange without data takes one.
            EXPECT_EQ(reads, c.moved > 0 ? (c.code >= 0x1000 ? 3u : 2u) : 1u);
        }
        if (c.logLine) {
            EXPECT_TRUE(Logged(c.logLine)) << c.logLine;
        }
    }
}

// The call returns 0 although 1000 good bytes are in the buffer, so a reader must take the count
// from GetEffectiveByte before it drops the block. Byte 999 is the last one delivered and byte
// 1000 is still the initial zero.
TEST_F(TZ4400CommandTest, AnEndOfPageReportsTheBytesOfItsLastBlock)
{
    tagged->QueueImage(std::vector<uint8_t>(1000, 0x5A), vexo::kStatusEndOfPage);
    std::vector<unsigned char> data(4096, 0);
    // Taken before the read, so resets from listing and opening do not count in the comparison
    // below.
    const int resets = device->Counters().resets;
    EXPECT_EQ(transport->SetReadCmd(0x00, data.data(), 4096, 0, 0, 0, 0, 1), 0);
    EXPECT_EQ(gErrorCode, QM_ERR_END_OF_PAGE);
    EXPECT_EQ(CIoObject::GetEffectiveByte(), 1000u);
    EXPECT_EQ(data[999], 0x5A);
    EXPECT_EQ(data[1000], 0);
    // A device condition is not a transport failure: no re-open, no retry.
    EXPECT_EQ(device->Counters().resets, resets);
    EXPECT_EQ(tagged->CommandsWith(vexo::kReadImage).size(), 1u);
}

// A block's byte count is known to the reader whatever status ends it: a
// "good" block shorter than asked, and an end of page in the data status.
TEST_F(TZ4400CommandTest, TheBytesOfEveryBlockAreReported)
{
    struct Case {
        const char* name;
        uint32_t commandStatus;
        uint32_t dataStatus;
        int result;
    };
    // In the second row the command status is good and the page end comes only with the data
    // status. The count must be known by then, although the call fails.
    const Case cases[] = {
        {"good", vexo::kStatusGood, vexo::kStatusGood, 1},
        {"end of page after the data", vexo::kStatusGood, vexo::kStatusEndOfPage, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A former page end leaves its count behind.
        tagged->QueueImage(std::vector<uint8_t>(1000, 0x11), vexo::kStatusEndOfPage);
        std::vector<unsigned char> data(4096, 0);
        transport->SetReadCmd(0x00, data.data(), 4096, 0, 0, 0, 0, 1);
        TaggedScript script;
        script.status = c.commandStatus;
        script.dataStatus = c.dataStatus;
        // 300 differs from both the 4096 asked for and the 1000 left by the page before, so a
        // count of 300 below can come only from this block.
        script.announce = 300;
        tagged->Script(vexo::kReadImage, script);
        tagged->QueueImage(std::vector<uint8_t>(300, 0x22));
        // The first page filled bytes 0 to 999 with 0x11. Without this reset, data[300] would
        // still hold 0x11 and the check for untouched bytes would fail.
        std::fill(data.begin(), data.end(), 0);
        EXPECT_EQ(transport->SetReadCmd(0x00, data.data(), 4096, 0, 0, 0, 0, 1), c.result) << gErrorCode;
        EXPECT_EQ(CIoObject::GetEffectiveByte(), 300u);
        EXPECT_EQ(data[299], 0x22);
        EXPECT_EQ(data[300], 0);
    }
}

// ---- Re-opening ----

TEST_F(TZ4400CommandTest, ATransportFailureReopensTheDeviceAndRetriesOnce)
{
    const int resets = device->Counters().resets;
    // The next transfer out is the command block itself, so the device sees nothing of the first
    // try and has just the retry in its log.
    device->FailTransfer(1, TransferFault::Error, Direction::Out);
    EXPECT_EQ(transport->TestUnitCmd(0), 1);
    EXPECT_EQ(device->Counters().resets, resets + 1);
    std::vector<TaggedCommandRecord> log = tagged->CommandLog();
    ASSERT_EQ(log.size(), 1u);  // the failed block never reached the device
    EXPECT_TRUE(Logged("Write command at command 0x0000"));
    EXPECT_TRUE(Logged("CWinUSB::Reset() = 1"));

    // A stale status twice: the retry fails as well, with a new check code.
    tagged->ClearCommandLog();
    TaggedScript stale;
    stale.staleCheckCode = true;
    // One script covers one answer, so two are needed to spoil both the try and the retry.
    tagged->Script(vexo::kReserveUnit, stale);
    tagged->Script(vexo::kReserveUnit, stale);
    EXPECT_EQ(transport->ReserveCmd(0), 0);
    EXPECT_EQ(gErrorCode, QM_ERR_NOT_FOUND);
    log = tagged->CommandLog();
    ASSERT_EQ(log.size(), 2u);
    // With a new check code, a late status of the first try cannot pass for the answer to the
    // second.
    EXPECT_NE(log[0].checkCode, log[1].checkCode);

    // A device that is gone cannot be re-opened.
    host->Detach(device);
    EXPECT_EQ(transport->TestUnitCmd(0), 0);
    EXPECT_EQ(gErrorCode, QM_ERR_NOT_FOUND);
}

// A SCAN feeds a sheet and an image read takes the page's next bytes: once
// the device had the block, neither is sent again after the re-open (the
// page fails instead of losing a sheet or bytes). Before that, or for a
// command that may run twice, the retry stands.
TEST_F(TZ4400CommandTest, OnlyACommandThatMayRunTwiceIsRetriedOnceTheDeviceHadIt)
{
    struct Row {
        const char* name;
        // Sets the fault up just before the command. The image row queues its page here as well.
        std::function<void()> plant;
        std::function<int()> command;
        uint16_t code;
        // Result and command count go together: 0 with 1 is a failure without a retry, 1 with 1 a
        // retry after a block that never arrived, 1 with 2 a retry of a command the device already
        // had.
        int result;
        size_t commands;  // that reached the device
    };
    std::vector<unsigned char> data(4096);
    // The two scan rows differ only in where the link breaks. If the status is lost, a sheet may
    // have been fed already and the call fails; if the block did not go out, sending it again is
    // harmless and the call succeeds.
    const Row rows[] = {
        {"scan whose status is lost",
         [this] { tagged->FailAnswer(vexo::kScan, 1, TransferFault::Error, TaggedPhase::CommandStatus); },
         [this] { return transport->ScanCmd(0); }, vexo::kScan, 0, 1},
        {"image read whose data is lost",
         [this] {
             tagged->QueueImage(std::vector<uint8_t>(1000, 0x11));
             // The data phase breaks after a good command status, so the device has already taken
             // the read. A second read could deliver the bytes that follow and leave a gap in the
             // page.
             tagged->FailAnswer(vexo::kReadImage, 1, TransferFault::Timeout, TaggedPhase::Data);
         },
         [this, &data] { return transport->SetReadCmd(0x00, data.data(), 4096, 0, 0, 0, 0, 1); }, vexo::kReadImage,
         0, 1},
        {"scan whose block did not go out",
         [this] { device->FailTransfer(1, TransferFault::Error, Direction::Out); },
         [this] { return transport->ScanCmd(0); }, vexo::kScan, 1, 1},
        {"media check whose data is lost",
         [this] { tagged->FailAnswer(vexo::kMediaCheck, 1, TransferFault::Error, TaggedPhase::Data); },
         [this, &data] { return transport->MediaCheckCmd(data.data(), 0, 1); }, vexo::kMediaCheck, 1, 2},
    };
    // Keeps the wait short in the row whose data never arrives.
    CMacPlatform::SetBulkTimeoutMs(100);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        tagged->ClearCommandLog();
        row.plant();
        const int resets = device->Counters().resets;
        EXPECT_EQ(row.command(), row.result);
        if (!row.result) {
            EXPECT_EQ(gErrorCode, QM_ERR_NOT_FOUND);
        }
        EXPECT_EQ(tagged->CommandsWith(row.code).size(), row.commands);
        // The re-open happens once in each row, whether a retry follows or not, because the broken
        // exchange has left the device in the middle of a command.
        EXPECT_EQ(device->Counters().resets, resets + 1);
        // Back in step for the next command.
        EXPECT_EQ(transport->TestUnitCmd(0), 1);
    }
}

// A command whose answer breaks on the link twice, on the try and on the
// retry: it fails with 129, and the device is re-opened after each break, so
// that the next command finds it between commands and goes through at once.
TEST_F(TZ4400CommandTest, ABreakOnTheTryAndOnTheRetryReopensTheDeviceAfterBoth)
{
    struct Row {
        const char* name;
        uint16_t code;
        // The part of the answer at which the link breaks.
        TaggedPhase phase;
        std::function<int()> command;
    };
    std::vector<unsigned char> data(16);
    const Row rows[] = {
        {"media check, its data", vexo::kMediaCheck, TaggedPhase::Data,
         [this, &data] { return transport->MediaCheckCmd(data.data(), 0, 1); }},
        {"test unit ready, its status", vexo::kTestUnitReady, TaggedPhase::CommandStatus,
         [this] { return transport->TestUnitCmd(0); }},
    };
    CMacPlatform::SetBulkTimeoutMs(100);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The numbers 1 and 2 count the answers to this code from now on: the first belongs to the
        // try, the second to the retry.
        tagged->FailAnswer(row.code, 1, TransferFault::Error, row.phase);
        tagged->FailAnswer(row.code, 2, TransferFault::Error, row.phase);
        const int resets = device->Counters().resets;
        gErrorCode = 0;
        EXPECT_EQ(row.command(), 0);
        EXPECT_EQ(gErrorCode, QM_ERR_NOT_FOUND);
        // One re-open comes before the retry and one after it. Without the second, the device
        // would still be in the middle of the broken answer when the next command arrives.
        EXPECT_EQ(device->Counters().resets, resets + 2);
        tagged->ClearCommandLog();
        EXPECT_EQ(transport->TestUnitCmd(0), 1);
        EXPECT_EQ(tagged->CommandLog().size(), 1u) << "the next command went through at once";
        // The count has not moved, so the command above succeeded on its first try and not through
        // another recovery.
        EXPECT_EQ(device->Counters().resets, resets + 2);
    }
}

// ---- Generic data types ----

struct MappingCase {
    // The caller's data type as passed to SetReadCmd or SetSendCmd, not the code on the bus.
    uint16_t dataType;
    int result;
    int commandCode;  // -1: no command
};

// Types without a tagged command still return 1 and leave the buffer as it was, so a caller cannot
// tell from the result that nothing was read. Type 0x00 does reach the device and returns 0
// because no page is waiting.
TEST_F(TZ4400CommandTest, ReadsOfGenericDataTypesBecomeTaggedCommandsOrNone)
{
    const MappingCase cases[] = {
        {0x00, 0, 0x1000}, {0xA0, 1, 0x1003}, {0x60, 1, -1}, {0x64, 1, -1}, {0x66, 1, -1}, {0x69, 1, -1},
        {0x6A, 1, -1},     {0x6B, 1, -1},     {0x70, 1, -1}, {0x71, 1, -1}, {0x90, 1, -1}, {0x9B, 1, -1},
        {0x9C, 1, -1},     {0x81, 1, 0x0000},
    };
    for (const MappingCase& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.dataType);
        tagged->ClearCommandLog();
        unsigned char buffer[4] = {9, 9, 9, 9};
        // The qualifier 0x0A0D is not zero, so the parameter of 0 checked below proves that it was
        // dropped.
        EXPECT_EQ(transport->SetReadCmd(c.dataType, buffer, sizeof buffer, 0, 0x0A0D, 0, 0, 1), c.result);
        std::vector<TaggedCommandRecord> log = tagged->CommandLog();
        if (c.commandCode < 0) {
            EXPECT_TRUE(log.empty());
            EXPECT_EQ(buffer[0], 9);  // untouched
        } else {
            ASSERT_EQ(log.size(), 1u);
            EXPECT_EQ(log[0].code, c.commandCode);
            EXPECT_EQ(log[0].parameter, 0);  // the qualifier is not sent
            EXPECT_EQ(log[0].dataLength, sizeof buffer);
        }
    }
}

// Three outcomes: 0xA0 and 0x85 are sent, 0x82, 0x83, 0x88 and 0x93 are refused with
// QM_ERR_NOT_SUPPORTED, and the other types return 1 with no bus traffic at all.
TEST_F(TZ4400CommandTest, SendsOfGenericDataTypesBecomeTaggedCommandsOrNone)
{
    const MappingCase cases[] = {
        {0xA0, 1, 0x0026}, {0x82, 0, -1}, {0x83, 0, -1}, {0x88, 0, -1}, {0x93, 0, -1},
        {0x95, 1, -1},     {0x96, 1, -1}, {0x97, 1, -1}, {0xA2, 1, -1}, {0x85, 1, 0x0000},
    };
    for (const MappingCase& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.dataType);
        tagged->ClearCommandLog();
        unsigned char buffer[4] = {1, 2, 3, 4};
        gErrorCode = 0;
        EXPECT_EQ(transport->SetSendCmd(c.dataType, buffer, sizeof buffer, 0, 0x11, 0, 0, 1), c.result);
        std::vector<TaggedCommandRecord> log = tagged->CommandLog();
        if (c.commandCode < 0) {
            EXPECT_TRUE(log.empty());
            // Refused types say why instead of leaving an old code.
            EXPECT_EQ(gErrorCode, c.result ? 0u : QM_ERR_NOT_SUPPORTED);
        } else {
            ASSERT_EQ(log.size(), 1u);
            EXPECT_EQ(log[0].code, c.commandCode);
        }
    }
    // The four bytes of the 0xA0 row lie under parameter 0 although the call named qualifier 0x11,
    // so the qualifier is lost on sends too.
    EXPECT_EQ(tagged->Stored(vexo::kSendData, 0), (std::vector<uint8_t>{1, 2, 3, 4}));
    // Modes 0 and 2 have a command each, 0x0016 and 0x0018, but mode 1 has none and is refused.
    EXPECT_EQ(transport->ReserveCmd(1), 0);
    EXPECT_EQ(gErrorCode, QM_ERR_NOT_SUPPORTED);
}

// The transport asks the device for 16 bytes whatever length the caller gives, and hands over just
// the first. A caller may therefore pass a buffer of one byte.
TEST_F(TZ4400CommandTest, MediaCheckGivesTheFirstOfItsSixteenBytes)
{
    unsigned char status[2] = {0xEE, 0xEE};
    ASSERT_EQ(transport->MediaCheckCmd(status, 0, 2), 1);
    EXPECT_EQ(status[0], 1);  // paper in the feeder
    // The length given was 2, yet the second byte is left alone. Sixteen bytes read straight into
    // this array would run past its end.
    EXPECT_EQ(status[1], 0xEE);
    tagged->SetPaperInFeeder(false);
    ASSERT_EQ(transport->MediaCheckCmd(status, 0, 1), 1);
    EXPECT_EQ(status[0], 0);
    tagged->Script(vexo::kMediaCheck, Status(2003));
    // Filled again so that the 0 below must come from the failed call. On failure the byte is
    // cleared, which reads the same as an empty feeder, so the result has to be checked first.
    status[0] = 0xEE;
    EXPECT_EQ(transport->MediaCheckCmd(status, 0, 1), 0);
    EXPECT_EQ(status[0], 0);
}

// ---- Scan window and gamma ----

struct WindowCase {
    const char* name;
    // Changes a common set of parameters, so a row names just what is special about it.
    std::function<void(SCANPARAMETER&)> set;
    int result;
    // Expected at offsets 24, 26 and 28 of the window. In the refused rows nothing is sent and
    // these values play no part.
    uint16_t source, mode, adf;
    // Two pages lie on a sheet in duplex, so 5 pages become 5 / 2 = 2 sheets; the other accepted
    // rows keep 5.
    uint8_t pages;
};

TEST_F(TZ4400CommandTest, TheScanWindowCarriesTheParametersInItsOwnFields)
{
    // ScanMethod 0, 1, 5 and 4 become source 0, 1, 2 and 3. Gray gives mode 4, or 1 with the red
    // filter, and both colour modes give 5. The flag 0x2000 has no effect unless 0x8000 is set
    // with it and the source is the feeder: 0xA000 together with batch scanning gives 0x0007 there
    // and 0 on the flatbed.
    const WindowCase cases[] = {
        {"flatbed gray", [](SCANPARAMETER& p) { p.ScanMode = 2; }, 1, 0, 4, 0x0000, 5},
        {"feeder front, red dropped", [](SCANPARAMETER& p) { p.ScanMethod = 1, p.ScanMode = 2, p.ColorFilter = 1; },
         1, 1, 1, 0x0000, 5},
        {"rear, colour", [](SCANPARAMETER& p) { p.ScanMethod = 5, p.ScanMode = 3; }, 1, 2, 5, 0x0000, 5},
        {"duplex, 48-bit colour, sheets", [](SCANPARAMETER& p) { p.ScanMethod = 4, p.ScanMode = 4; }, 1, 3, 5, 0x0000,
         2},
        {"batch and extended flags",
         [](SCANPARAMETER& p) { p.ScanMethod = 1, p.EnableBatchScan = 1, p.ExtScanParam = 0xA000; }, 1, 1, 0, 0x0007,
         5},
        {"multi-feed goes on", [](SCANPARAMETER& p) { p.ScanMethod = 1, p.ExtScanParam = 0x8400; }, 1, 1, 0, 0x0000,
         5},
        {"extended flags not valid", [](SCANPARAMETER& p) { p.ScanMethod = 1, p.ExtScanParam = 0x2000; }, 1, 1, 0,
         0x0000, 5},
        {"flatbed: no feeder flags", [](SCANPARAMETER& p) { p.EnableBatchScan = 1, p.ExtScanParam = 0xA000; }, 1, 0, 0,
         0x0000, 5},
        {"halftone", [](SCANPARAMETER& p) { p.ScanMode = 1; }, 0, 0, 0, 0, 5},
        {"transparency", [](SCANPARAMETER& p) { p.ScanMethod = 2; }, 0, 0, 0, 0, 5},
    };
    for (const WindowCase& c : cases) {
        SCOPED_TRACE(c.name);
        tagged->ClearCommandLog();
        SCANPARAMETER p{};
        // Horizontal and vertical values differ throughout, so a swapped pair of fields would
        // show.
        p.Xres = 300;
        p.YRes = 600;
        p.Left = 150;
        p.Top = 75;
        p.PixelNum = 2480;
        p.HiWordLineNum = 1;
        // The line count is split over two fields: HiWordLineNum 1 and LineNum 0x2345 make 0x10000
        // + 0x2345 = 0x12345.
        p.LineNum = 0x2345;
        p.wPaperLength = 1300;
        p.byTotalPages = 5;
        // Runs after the common values are in place, so the row can override them.
        c.set(p);
        gErrorCode = 0;
        EXPECT_EQ(transport->SetWindowCmd(&p, false), c.result);
        if (!c.result) {
            EXPECT_EQ(gErrorCode, QM_ERR_ILLEGAL_PARAMETER);
            // The parameters are checked before anything goes out, so a refused window leaves the
            // device as it was.
            EXPECT_TRUE(tagged->CommandLog().empty());
            continue;
        }
        // Starts as zeros, so byte 30 and bytes 32 to 63 are expected to be zero as well.
        std::array<uint8_t, 64> expected{};
        PutLittleEndian(&expected[0], 300, 2);
        PutLittleEndian(&expected[2], 600, 2);
        // Left and Top are scaled by resolution / 300, the paper length by resolution / 600, each
        // with the resolution of its own axis.
        PutLittleEndian(&expected[4], 150, 4);        // 300 x 150/300
        PutLittleEndian(&expected[8], 150, 4);        // 600 x 75/300
        PutLittleEndian(&expected[12], 2480, 4);
        PutLittleEndian(&expected[16], 0x12345, 4);
        PutLittleEndian(&expected[20], 1300, 4);      // 600 x 1300/600
        PutLittleEndian(&expected[24], c.source, 2);
        PutLittleEndian(&expected[26], c.mode, 2);
        PutLittleEndian(&expected[28], c.adf, 2);
        expected[31] = c.pages;
        std::vector<uint8_t> window = tagged->Window();
        // Must hold before the comparison, which walks the window's length over an array of 64
        // bytes.
        ASSERT_EQ(window.size(), 64u);
        EXPECT_TRUE(std::equal(window.begin(), window.end(), expected.begin()));
    }
    // The log gathers the lines of all rows, so one match is enough. The value 0x0007 can come
    // only from the batch row.
    EXPECT_TRUE(Logged("pMfpWin->XStart         = 150"));
    EXPECT_TRUE(Logged("pMfpWin->ADFCapability  = 0x0007"));
}

// Resolutions that do not divide evenly show the arithmetic. Dividing first in integers would turn
// 599 / 300 into 1 and Top into 299 instead of 597.
TEST_F(TZ4400CommandTest, PositionsAreScaledInDoublePrecisionAndTruncated)
{
    SCANPARAMETER p{};
    p.ScanMode = 2;
    p.Xres = 301;
    p.YRes = 599;
    p.Left = 1;       // 1.0033...
    p.Top = 299;      // 597.003...
    // The largest value of 16 bits. The product 599 x 65535 = 39255465 does not fit in 16 bits,
    // and rounding instead of cutting off would give 65426.
    p.wPaperLength = 65535;
    unsigned char window[64];
    // Called directly, so only the conversion is tested and nothing is sent.
    ASSERT_EQ(transport->ParamToWindowDescription(&p, window, false), 1);
    EXPECT_EQ(GetLittleEndian(window + 4, 4), 1u);
    EXPECT_EQ(GetLittleEndian(window + 8, 4), 597u);
    EXPECT_EQ(GetLittleEndian(window + 20, 4), 65425u);  // 599 x 65535/600 = 65425.7
}

TEST_F(TZ4400CommandTest, GammaTablesFollowTheLastWindow)
{
    // Three tables of 512 bytes, one behind the other, as SendGamma expects them. Their bytes are
    // 1, 2 and 3, so the content received tells which table was taken.
    std::vector<unsigned char> tables(3 * 512);
    for (size_t i = 0; i < tables.size(); ++i)
        tables[i] = static_cast<unsigned char>(i / 512 + 1);
    auto table = [](uint8_t fill) { return std::vector<uint8_t>(512, fill); };

    SCANPARAMETER p{};
    p.Xres = p.YRes = 300;
    p.ScanMode = 3;
    // SendGamma is not told the colour mode. It goes by the window sent last, so the window must
    // come first.
    ASSERT_EQ(transport->SetWindowCmd(&p, false), 1);
    tagged->ClearCommandLog();
    // A colour window takes all three tables, whatever channel is named.
    ASSERT_EQ(transport->SendGamma(tables.data(), 512, 2), 1);
    std::vector<TaggedCommandRecord> sent = tagged->CommandsWith(vexo::kSendGamma);
    ASSERT_EQ(sent.size(), 3u);
    // Channels count from 1, and each table goes out with its channel as parameter: channel 2
    // carries bytes 512 to 1023.
    for (uint16_t channel = 1; channel <= 3; ++channel) {
        EXPECT_EQ(sent[channel - 1].parameter, channel);
        EXPECT_EQ(tagged->Stored(vexo::kSendGamma, channel), table(static_cast<uint8_t>(channel)));
    }

    p.ScanMode = 2;
    ASSERT_EQ(transport->SetWindowCmd(&p, false), 1);
    tagged->ClearCommandLog();
    // With a gray window the channel picks a single table: 3 takes the one at byte 1024. Channel 0
    // takes the first table and is still sent as parameter 0.
    ASSERT_EQ(transport->SendGamma(tables.data(), 512, 3), 1);
    ASSERT_EQ(transport->SendGamma(tables.data(), 512, 0), 1);
    sent = tagged->CommandsWith(vexo::kSendGamma);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].dataOut, table(3));
    EXPECT_EQ(sent[1].parameter, 0);
    EXPECT_EQ(sent[1].dataOut, table(1));
    // The caller's three tables hold no fourth channel.
    EXPECT_EQ(transport->SendGamma(tables.data(), 512, 4), 0);
    EXPECT_EQ(gErrorCode, QM_ERR_ILLEGAL_PARAMETER);

    // A colour window: the first refused table stops the rest.
    p.ScanMode = 3;
    ASSERT_EQ(transport->SetWindowCmd(&p, false), 1);
    tagged->ClearCommandLog();
    // Meets the first of the three tables. The count of 1 below shows that the other two were not
    // tried.
    tagged->Script(vexo::kSendGamma, Status(2005));
    EXPECT_EQ(transport->SendGamma(tables.data(), 512, 0), 0);
    EXPECT_EQ(tagged->CommandsWith(vexo::kSendGamma).size(), 1u);
}

// ---- Listing, probing, opening ----

class TZ4400ListTest : public TaggedTransportTest {};

TEST_F(TZ4400ListTest, ProbedDevicesTakeTheirNamesAndSerialNumberFromTheirStreams)
{
    std::shared_ptr<SimDevice> device = Attach();
    host->AttachModel("default");  // another chip type: not this transport's
    std::vector<GetDeviceStruct> entries = List();
    ASSERT_EQ(entries.size(), 1u);
    const DeviceInformation& d = entries[0].DevInfo;
    // Built from the vendor and product numbers and the serial number, which tells identical
    // models apart.
    EXPECT_EQ(Name(d), "usb:0x3f2a:0x0120:PMM44000001");
    EXPECT_STREQ(d.szVendorName, "Pagemoor");
    EXPECT_STREQ(d.szModelName, "PM-M4400");
    EXPECT_STREQ(d.szSerialNumber, "PMM44000001");
    EXPECT_EQ(d.LinkType, QM_LINK_USB);
    EXPECT_EQ(d.ScannerType, 0xE4);  // flatbed, feeder, both, duplex

    // Readiness is asked first, then the device information and the capability are read in two
    // steps each, and last the NVRAM, again in two steps.
    std::vector<uint16_t> codes;
    for (const TaggedCommandRecord& c : Tagged(device)->CommandLog())
        codes.push_back(c.code);
    EXPECT_EQ(codes, (std::vector<uint16_t>{0x0000, 0x1001, 0x1001, 0x1002, 0x1002, 0x1050, 0x1050}));
    // The probe closes what it opens, so a device that is merely listed is not held.
    EXPECT_EQ(device->Counters().opens, device->Counters().closes);
    EXPECT_TRUE(Logged("CheckPerDevice (0x3f2a - 0x0120)"));
    EXPECT_TRUE(Logged("CheckPerDevice. TestUnitReady"));
    EXPECT_TRUE(Logged(" 1. devinfo.szDeviceName   = usb:0x3f2a:0x0120:PMM44000001"));
    EXPECT_TRUE(Logged("CUSB_TZ4400::GetDeviceList out, pdwCount = 1"));

    // The list is kept: no bus traffic the second time.
    const size_t commands = Tagged(device)->CommandLog().size();
    EXPECT_EQ(List().size(), 1u);
    EXPECT_EQ(Tagged(device)->CommandLog().size(), commands);
}

struct ProbeCase {
    const char* name;
    // Changes the simulated device before it is listed.
    std::function<void(TaggedDevice&)> set;
    bool listed;
    // Null in the rows that are not listed, where no entry exists to compare with.
    const char* vendor;
    const char* serial;
    const char* logLine;
};

TEST_F(TZ4400ListTest, WhatTheProbeKeepsAndWhatItDrops)
{
    // Builds a model's stream again without the records of one tag, so a single missing entry is
    // tested while the others stay as they are.
    auto withoutTag = [](uint32_t tag, std::vector<TagRecord> records) {
        std::vector<TagRecord> kept;
        for (const TagRecord& r : records)
            if (r.tag != tag)
                kept.push_back(r);
        return BuildTagStream(kept);
    };
    const ModelDescription& model = *FindModel("tagged");
    // Announces a stream of 2^40 bytes. The transport has to give up on the buffer and drop the
    // device instead of reading on.
    TaggedScript hugeCount;
    hugeCount.streamSize = 1ull << 40;
    // A missing vendor or serial number leaves an empty string, and an absent or refused NVRAM
    // costs only the serial number. A failed readiness check or inquiry drops the device, and so
    // does an NVRAM count too large to allocate. Of the 26 letters in the long serial number 24
    // are kept.
    const ProbeCase cases[] = {
        {"no vendor record", [&](TaggedDevice& t) { t.SetDeviceInformation(withoutTag(1, model.tagged.deviceInformation)); },
         true, "", "PMM44000001", nullptr},
        {"no serial number record", [&](TaggedDevice& t) { t.SetNvram(withoutTag(0x10001, model.tagged.nvram)); }, true,
         "Pagemoor", "", nullptr},
        {"a serial number longer than a record takes",
         [](TaggedDevice& t) { t.SetNvram(BuildTagStream({TagText(0x10001, "ABCDEFGHIJKLMNOPQRSTUVWXYZ")})); }, true,
         "Pagemoor", "ABCDEFGHIJKLMNOPQRSTUVWX", nullptr},
        {"no NVRAM at all", [](TaggedDevice& t) { t.SetNvram({}); }, true, "Pagemoor", "", nullptr},
        {"NVRAM read refused", [](TaggedDevice& t) { t.Script(vexo::kReadNvram, Status(2001)); }, true, "Pagemoor", "",
         nullptr},
        {"lamp not ready", [](TaggedDevice& t) { t.Script(vexo::kTestUnitReady, Status(4)); }, false, nullptr, nullptr,
         "**** CheckPerDevice.TestUnitReady error ****"},
        {"no device information", [](TaggedDevice& t) { t.SetDeviceInformation({}); }, false, nullptr, nullptr,
         "**** CheckPerDevice.Inquiry error ****"},
        {"a device-information count too large",
         [&](TaggedDevice& t) { t.Script(vexo::kReadDeviceInformation, hugeCount); }, false, nullptr, nullptr,
         "CUSB_TZ4400::InquiryCmd. Allocate DeviceInformation buffer fail error = 152"},
        {"an NVRAM count too large", [&](TaggedDevice& t) { t.Script(vexo::kReadNvram, hugeCount); }, false, nullptr,
         nullptr, "**** CheckPerDevice.Allocate NVRAM buffer error error ****"},
    };
    for (const ProbeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The list is kept once it is built, so each row needs a fresh start for its device to be
        // probed at all.
        NewHost();
        std::shared_ptr<SimDevice> device = Attach();
        c.set(*Tagged(device));
        std::vector<GetDeviceStruct> entries = List();
        ASSERT_EQ(entries.size(), c.listed ? 1u : 0u);
        if (c.listed) {
            EXPECT_STREQ(entries[0].DevInfo.szVendorName, c.vendor);
            EXPECT_STREQ(entries[0].DevInfo.szSerialNumber, c.serial);
            // Without a serial number the colon in front of it goes too, so the name ends with the
            // product number.
            EXPECT_EQ(Name(entries[0].DevInfo), std::string("usb:0x3f2a:0x0120") + (*c.serial ? ":" : "") + c.serial);
        }
        if (c.logLine) {
            EXPECT_TRUE(Logged(c.logLine)) << c.logLine;
        }
        // Holds for dropped devices as well: a probe that fails halfway must still close the
        // device.
        EXPECT_EQ(device->Counters().opens, device->Counters().closes);
    }
}

// The check comes before the first command, so a running job is not disturbed by a listing. The
// caller sees an empty list and QM_ERR_BUSY.
TEST_F(TZ4400ListTest, ARunningJobTurnsTheProbeAway)
{
    std::shared_ptr<SimDevice> device = Attach();
    gCtrlState = CTRL_JOB;
    EXPECT_TRUE(List().empty());
    EXPECT_EQ(gErrorCode, QM_ERR_BUSY);
    EXPECT_TRUE(Tagged(device)->CommandLog().empty());
    gCtrlState = CTRL_IDLE;
    // The empty answer was not kept as the list: once the job is over, the same call probes and
    // finds the device.
    EXPECT_EQ(List().size(), 1u);
    // The probe leaves the state as it found it. A state left busy would turn the next caller
    // away.
    EXPECT_EQ(gCtrlState, CTRL_IDLE);
}

// The same for the transports of the multi-function chip types.
TEST_F(TZ4400ListTest, AListAfreshProbesAnyDeviceButTheOneInUseAndKeepsTheCachedList)
{
    std::shared_ptr<SimDevice> used = Attach();
    ASSERT_NE(OpenListed(), nullptr);
    // Attached after the list was built, so the kept list knows one device and a fresh one must
    // find two.
    std::shared_ptr<SimDevice> later = Attach();
    Tagged(used)->ClearCommandLog();
    // The ordinary listing gives nothing in this state, while the fresh one has to work during a
    // job.
    gCtrlState = CTRL_JOB;

    GetDeviceStruct* list = nullptr;
    uint32_t count = 0;
    CUSB_TZ4400::GetDeviceListAfresh(&list, &count);

    gCtrlState = CTRL_IDLE;
    ASSERT_EQ(count, 2u);
    ASSERT_NE(list, nullptr);
    // The device in use appears with its full name although it got no command, as the empty log
    // below confirms. Its entry comes from what is already known about it.
    EXPECT_EQ(Name(list[0].DevInfo), "usb:0x3f2a:0x0120:PMM44000001");
    EXPECT_EQ(Name(list[1].DevInfo), "usb:0x3f2a:0x0120:PMM44000002");
    // The fresh list belongs to the caller, who must free it as an array.
    delete[] list;
    EXPECT_TRUE(Tagged(used)->CommandLog().empty());
    EXPECT_EQ(later->Counters().opens, later->Counters().closes);
    // The kept list still has its one entry and was not replaced by the fresh one.
    EXPECT_EQ(List().size(), 1u);
}

// Both devices share vendor and product number, so the serial number in the entry has to decide
// which is opened. The command logs show which one really answers.
TEST_F(TZ4400ListTest, TwoIdenticalDevicesAreListedAndOpenedBySerialNumber)
{
    std::shared_ptr<SimDevice> first = Attach();
    std::shared_ptr<SimDevice> second = Attach();
    std::vector<GetDeviceStruct> entries = List();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(Name(entries[1].DevInfo), "usb:0x3f2a:0x0120:PMM44000002");

    CUSB_TZ4400* transport = CUSB_TZ4400::InitializeDevice(&entries[1]);
    ASSERT_NE(transport, nullptr);
    EXPECT_STREQ(CIoObject::chCurrentIOString, "Mac3f2a0120_PMM44000002");
    Tagged(first)->ClearCommandLog();
    Tagged(second)->ClearCommandLog();
    EXPECT_EQ(transport->TestUnitCmd(0), 1);
    EXPECT_TRUE(Tagged(first)->CommandLog().empty());
    EXPECT_EQ(Tagged(second)->CommandLog().size(), 1u);

    // Without a serial number: the first of the model; the instance stays.
    GetDeviceStruct any = entries[1];
    any.DevInfo.szSerialNumber[0] = '\0';
    // The same object comes back, now on the other device. Pointers from the earlier call stay
    // usable but send their commands to the device opened last.
    EXPECT_EQ(CUSB_TZ4400::InitializeDevice(&any), transport);
    EXPECT_STREQ(CUSB_TZ4400::m_4400CurrentDevice.DevInfo.szSerialNumber, "PMM44000001");
    // Switching to the first device closed the second, so its opens and closes balance.
    EXPECT_EQ(second->Counters().opens, second->Counters().closes);
    EXPECT_TRUE(Logged("CUSBobject::InitializeDevice out"));
}

TEST_F(TZ4400ListTest, AnOpenThatFailsReportsNoTransport)
{
    std::shared_ptr<SimDevice> device = Attach();
    std::vector<GetDeviceStruct> entries = List();
    ASSERT_EQ(entries.size(), 1u);
    CUSB_TZ4400* transport = CUSB_TZ4400::InitializeDevice(&entries[0]);
    ASSERT_NE(transport, nullptr);
    // The instance of the first opening exists, but this open fails.
    device->FailStep(Step::Open, qmusb::USB_ERROR_ACCESS);
    // Null even though the object still exists. Returning that object would let a caller go on
    // with a device that is not open.
    EXPECT_EQ(CUSB_TZ4400::InitializeDevice(&entries[0]), nullptr);
    // An entry of another model opens nothing.
    GetDeviceStruct other = entries[0];
    other.DevInfo.wProductID = 0x0121;
    EXPECT_EQ(CUSB_TZ4400::InitializeDevice(&other), nullptr);
}

// Goes through the base class: its joined list covers two chip types, and the ASIC type of the
// chosen entry decides which transport is created.
TEST_F(TZ4400ListTest, TheJoinedListOpensTheTaggedTransportAndDestroyReleasesIt)
{
    std::shared_ptr<SimDevice> device = Attach();
    host->AttachModel("default");
    GetDeviceStruct* list = nullptr;
    uint32_t count = 0;
    CIoObject::GetDeviceList(&list, &count, 0xFFFFFFFF);
    ASSERT_EQ(count, 2u);
    // Table order: the default model's row comes first.
    EXPECT_EQ(list[0].ASICtype, QM_ASIC_Q3);
    EXPECT_EQ(list[1].ASICtype, QM_ASIC_TZ4400);
    CIoObject* transport = CIoObject::InitializeDevice(&list[1]);
    // Freed right after the opening, so the transport must not depend on the caller's list for
    // anything that follows.
    delete[] list;
    ASSERT_NE(transport, nullptr);
    EXPECT_EQ(transport, CUSB_TZ4400::m_p4400USB_Instance);
    EXPECT_STREQ(transport->GetPortName(), "USB");

    unsigned char inquiry[160];
    ASSERT_EQ(transport->InquiryCmd(inquiry, 160, 0), 1);
    // The vendor stands at byte 8 in capitals, while the listing gives the same name as
    // "Pagemoor".
    EXPECT_EQ(memcmp(&inquiry[8], "PAGEMOOR", 8), 0);
    // The inquiry leaves a copy in the transport that callers can read later without another
    // command.
    EXPECT_EQ(memcmp(transport->GetInquiryData(), inquiry, 160), 0);

    // Queued before the buttons are read, so the report is already waiting when GetButtonState
    // asks. Its second byte, 0x40, is the one checked below.
    device->PushReport({0, 0x40, 0, 0, 0, 0, 0, 0});
    unsigned char report[8] = {};
    EXPECT_EQ(transport->InitButtonStuff(), 1);
    EXPECT_EQ(transport->GetButtonState(report, sizeof report), 1);
    EXPECT_EQ(report[1], 0x40);

    // Closes the device and clears the static pointers and the device count, so a later listing
    // starts from nothing. The local pointer must not be used after this.
    transport->DestroyIOobject();
    EXPECT_EQ(CIoObject::m_pIO, nullptr);
    EXPECT_EQ(CUSB_TZ4400::m_p4400USB_Instance, nullptr);
    EXPECT_EQ(CUSB_TZ4400::m_4400DeviceCount, 0u);
    EXPECT_EQ(device->Counters().opens, device->Counters().closes);
}

}  // namespace
