// The generic USB transport over the real platform and the simulated scanner:
// the probe of each device, the cached list, opening, re-opening and the
// command exchange with its sense translation.
#include "AccessCtrl.h"
#include "DriverGlobals.h"
#include "MacPlatform.h"
#include "Platform.h"
#include "PlatformTestSupport.h"
#include "SupportedDevices.h"
#include "USBobject.h"

#include "ModelCatalog.h"
#include "ScsiDevice.h"
#include "SimHost.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace qmtest;
using namespace qmsim;

namespace usb_object_test {

constexpr uint16_t kVendor = kSimVendorId;
// Milliseconds. The fixture sets it for every test here and its destructor restores the platform's
// default; TransferFailuresGiveNotReachable lowers it further, because it waits timeouts out.
constexpr unsigned kShortBulkTimeoutMs = 2000;

// The transport, its cached list, the platform, gErrorCode and gCtrlState are process-wide, so one
// test could leak into the next. The constructor installs the simulated host, the short timeout
// and the wait hook, and the destructor puts them back. A new test that changes another global has
// to restore it here too.
class USBobjectTest : public ::testing::Test {
protected:
    // Members are built in the order of their declaration, not of this list, so folder has to stay
    // declared above log, whose constructor takes it.
    USBobjectTest() : log(folder, "13"), host(std::make_shared<SimHost>())
    {
        CMacPlatform::SetUsbHostForTesting(host);
        // A lost answer fails the transfer soon instead of after a minute.
        CMacPlatform::SetBulkTimeoutMs(kShortBulkTimeoutMs);
        // The waits the driver asks for are collected in a vector, so a test can check their
        // number and length. The lambda holds this, so the destructor must remove the hook before
        // the fixture is gone.
        CUSBobject::SetPreambleWaitForTesting([this](uint32_t microseconds) { waits.push_back(microseconds); });
        gErrorCode = 0;
    }
    ~USBobjectTest() override
    {
        // The transport goes first, while the platform and the simulated host it closes its device
        // through still exist; the platform follows, and the host is replaced last. Destroying the
        // platform earlier would leave Release without the objects it works on.
        CUSBobject::Release();
        // After an open through CIoObject this is the same pointer as the transport instance,
        // which the line above has released, so it must not stay behind for the next test.
        CIoObject::m_pIO = nullptr;
        CUSBobject::SetPreambleWaitForTesting(nullptr);
        // Some tests set CTRL_JOB, and a failed ASSERT leaves a test early. Without this reset,
        // the probes of later tests would be turned away as busy.
        gCtrlState = CTRL_IDLE;
        CPlatform::DestroyPlatform();
        CMacPlatform::SetUsbHostForTesting(nullptr);
        CMacPlatform::SetBulkTimeoutMs(CMacPlatform::kDefaultBulkTimeoutMs);
    }

    // Fetches the list as a caller of the driver does, copies it into a vector and frees the
    // array, so tests need not care about ownership. An empty result stands for "none found" as
    // well as for "refused"; gErrorCode tells them apart.
    std::vector<GetDeviceStruct> List()
    {
        // Both outputs start with values that cannot be right. If GetDeviceList reported no
        // devices but left the pointer alone, the check for nullptr below would catch the 1 still
        // in it.
        GetDeviceStruct* list = reinterpret_cast<GetDeviceStruct*>(1);
        uint32_t count = 99;
        CUSBobject::GetDeviceList(&list, &count);
        std::vector<GetDeviceStruct> entries;
        if (count == 0) {
            EXPECT_EQ(list, nullptr);
        } else {
            entries.assign(list, list + count);
        }
        // The caller owns the array and it was made with new[]. For an empty list this deletes a
        // null pointer, which does nothing.
        delete[] list;
        return entries;
    }

    // Lists the devices and opens the one of `entry` (the first by default).
    CUSBobject* OpenListed(size_t index = 0)
    {
        std::vector<GetDeviceStruct> entries = List();
        // ASSERT_GT cannot be used in a function that returns a value, so the failure is recorded
        // here and the next lines return nullptr before the index goes past the end.
        EXPECT_GT(entries.size(), index);
        if (entries.size() <= index)
            return nullptr;
        // The entry lives in the local vector and is gone once this returns. Tests that need the
        // opened record afterwards read CUSBobject::m_CurrentDevice.
        return CUSBobject::InitializeDevice(&entries[index]);
    }

    // Searches the messages of the whole test, not just those of the last call. A loop whose cases
    // share a text needs a mark in the log, as TransferFailuresGiveNotReachable sets one.
    bool Logged(const std::string& message) const { return HasMessage(log.Messages(), message); }

    TempFolder folder;
    ScopedDriverLog log;
    std::shared_ptr<SimHost> host;
    std::vector<uint32_t> waits;
};

// The length is bounded by the size of the field, so a name that fills it without a terminating
// zero is not read past its end.
std::string Name(const DeviceInformation& info)
{
    return std::string(info.szDeviceName, strnlen(info.szDeviceName, sizeof info.szDeviceName));
}

// Gives the first byte of each command block in the order the device received them, which lets a
// test compare a whole command sequence in one line.
std::vector<uint8_t> Opcodes(const ScsiDevice& scsi)
{
    std::vector<uint8_t> opcodes;
    for (const CommandRecord& record : scsi.CommandLog())
        opcodes.push_back(record.cdb[0]);
    return opcodes;
}

// ---- The probe ----

TEST_F(USBobjectTest, ProbedDevicesGetTheirNamesTypeAndSerialNumberFromTheDevice)
{
    // The list follows the order of attachment, so entries[0] is the default model and entries[1]
    // the quirky one.
    std::shared_ptr<SimDevice> device = host->AttachModel("default");
    std::shared_ptr<SimDevice> quirky = host->AttachModel("quirky");

    std::vector<GetDeviceStruct> entries = List();
    ASSERT_EQ(entries.size(), 2u);
    const DeviceInformation& d = entries[0].DevInfo;
    // The name is built from the two ids and, after another colon, the serial number. The suffix
    // is what tells two scanners of one model apart.
    EXPECT_EQ(Name(d), "usb:0x3f2a:0x0101:PMD61000001");
    EXPECT_STREQ(d.szVendorName, "Pagemoor");  // "PAGEMOOR" from the device
    EXPECT_STREQ(d.szModelName, "PM-6100D");
    EXPECT_STREQ(d.szSerialNumber, "PMD61000001");
    EXPECT_EQ(d.wVendorID, kVendor);
    EXPECT_EQ(d.wProductID, kDefaultModelProductId);
    EXPECT_EQ(d.LinkType, QM_LINK_USB);
    EXPECT_EQ(d.ScannerType, 0xA4);

    // No serial number in the NVRAM: no suffix. The vendor field of the
    // partner brand is normalised; an additional length of 200 is cut to 160.
    const DeviceInformation& q = entries[1].DevInfo;
    EXPECT_EQ(Name(q), "usb:0x3f2a:0x0103");
    EXPECT_STREQ(q.szSerialNumber, "");
    EXPECT_STREQ(q.szVendorName, "Zentrabox");
    EXPECT_STREQ(q.szModelName, "ZX-9000 Q");
    EXPECT_EQ(q.ScannerType, 0xA0);

    std::vector<CommandRecord> commands = quirky->FunctionAs<ScsiDevice>()->CommandLog();
    // The whole probe is TEST UNIT READY, an INQUIRY for 5 bytes, an INQUIRY for the rest and a
    // READ(10) of the NVRAM. Five bytes just reach byte 4, the additional length, which sizes the
    // second INQUIRY. In the last block, bytes 6 to 8 hold the transfer length: 00 00 80 is 128
    // bytes.
    ASSERT_EQ(commands.size(), 4u);
    EXPECT_EQ(commands[0].cdb, (Cdb{0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(commands[1].cdb, (Cdb{0x12, 0, 0, 0, 5, 0, 0, 0, 0, 0}));
    EXPECT_EQ(commands[2].cdb, (Cdb{0x12, 0, 0, 0, 160, 0, 0, 0, 0, 0}));
    EXPECT_EQ(commands[3].cdb, (Cdb{0x28, 0x00, 0x69, 0x00, 0x0A, 0x0D, 0x00, 0x00, 0x80, 0x00}));

    // Every probe opened and closed its device; no preamble for these models.
    EXPECT_EQ(device->Counters().opens, 1);
    EXPECT_EQ(device->Counters().closes, 1);
    EXPECT_TRUE(waits.empty());
    EXPECT_TRUE(Logged("CUSBobject.dwAllCount = 2"));
    EXPECT_TRUE(Logged(" 1. devinfo.szDeviceName   = usb:0x3f2a:0x0101:PMD61000001"));
    EXPECT_TRUE(Logged("    devinfo.ScannerType    = 0xa0"));
    EXPECT_TRUE(Logged("CUSBobject::GetDeviceList out, pdwCount = 2"));
}

// The second INQUIRY of the probe asks for the whole answer the first one
// announced, but never for more than the 160 bytes of the record.
TEST_F(USBobjectTest, TheSecondInquiryAsksForTheAnnouncedAnswerUpTo160Bytes)
{
    // The length asked for is the additional length plus the 5 bytes up to and including that
    // field, cut at 160. So 91 gives 96, 155 gives exactly 160, 156 would give 161 and is cut, and
    // 200 would give 205 and is cut.
    const std::pair<uint8_t, uint8_t> cases[] = {{91, 96}, {155, 160}, {156, 160}, {200, 160}};
    for (const auto& [additionalLength, asked] : cases) {
        SCOPED_TRACE(static_cast<int>(additionalLength));
        std::shared_ptr<SimDevice> device = host->AttachModel("default");
        std::shared_ptr<ScsiDevice> scsi = device->FunctionAs<ScsiDevice>();
        // Changes one byte of the answer the simulator already has, so the names in it stay valid
        // and the length is the sole difference between the cases.
        InquiryImage inquiry = scsi->Inquiry();
        inquiry[4] = additionalLength;
        scsi->SetInquiry(inquiry);

        EXPECT_EQ(List().size(), 1u);
        std::vector<CommandRecord> inquiries = scsi->CommandsWith(scsi::kInquiry);
        ASSERT_EQ(inquiries.size(), 2u);
        EXPECT_EQ(inquiries[1].cdb[4], asked);
        EXPECT_EQ(inquiries[1].dataInLength, asked);
        // Drops the cached list; otherwise the next round would get this round's record back and
        // send no INQUIRY. Detaching the device keeps the count at one.
        CUSBobject::Release();
        host->Detach(device);
    }
}

// One place where the probe is interrupted, with the record and the command sequence expected from
// it.
struct CheckConditionCase {
    const char* name;
    uint8_t opcode;  // the command that reports the check condition
    const char* vendor;
    const char* model;
    uint8_t scannerType;
    std::vector<uint8_t> opcodesSent;
};

// A check condition ends the probe with a REQUEST SENSE but keeps the device, unlike a failed
// transfer. The type is still 0 when the first INQUIRY is refused and 0xA4 when the NVRAM read is,
// so it comes from the INQUIRY answers. The serial number is empty in all three cases because the
// NVRAM was not read.
TEST_F(USBobjectTest, CheckConditionKeepsTheDeviceWithTheNamesFoundSoFar)
{
    const CheckConditionCase cases[] = {
        {"test unit ready", scsi::kTestUnitReady, "PAGEMOOR", "PM-6100D", 0, {0x00, 0x03}},
        {"first inquiry", scsi::kInquiry, "PAGEMOOR", "PM-6100D", 0, {0x00, 0x12, 0x03}},
        {"nvram", scsi::kRead10, "Pagemoor", "PM-6100D", 0xA4, {0x00, 0x12, 0x12, 0x28, 0x03}},
    };
    for (const CheckConditionCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Releasing before the host is exchanged drops the list made from the old host. The new
        // host gives each case a device with an empty command log and no scripted status left
        // over.
        CUSBobject::Release();
        host = std::make_shared<SimHost>();
        CMacPlatform::SetUsbHostForTesting(host);
        std::shared_ptr<SimDevice> device = host->AttachModel("default");
        std::shared_ptr<ScsiDevice> scsi = device->FunctionAs<ScsiDevice>();
        // The status is scripted by opcode, so for INQUIRY it hits the first of the two, and the
        // second is not sent. The sense codes 0x04 and 0x01 are the ones expected in the log line
        // below.
        scsi->ScriptStatus(c.opcode, scsi::kStatusCheckCondition, MakeSense(0x02, 0x04, 0x01));

        std::vector<GetDeviceStruct> entries = List();
        ASSERT_EQ(entries.size(), 1u);
        const DeviceInformation& d = entries[0].DevInfo;
        EXPECT_EQ(Name(d), "usb:0x3f2a:0x0101");
        EXPECT_STREQ(d.szVendorName, c.vendor);  // the table's texts until the inquiry is in
        EXPECT_STREQ(d.szModelName, c.model);
        EXPECT_STREQ(d.szSerialNumber, "");
        EXPECT_EQ(d.ScannerType, c.scannerType);
        EXPECT_EQ(Opcodes(*scsi), c.opcodesSent);
        // The last command is REQUEST SENSE with an allocation length of 0x20, that is 32 bytes.
        EXPECT_EQ(scsi->CommandLog().back().cdb, (Cdb{0x03, 0, 0, 0, 0x20, 0, 0, 0, 0, 0}));
        EXPECT_TRUE(Logged("USBobject::CheckPerDevice. sense ASC & ASCQ = 0x04 01"));
    }
}

// This model answers the NVRAM read with sense 0x24 00, which in SCSI means an invalid field in
// the command block. The probe treats it like any other check condition: the names from the
// INQUIRY stay and the name gets no suffix.
TEST_F(USBobjectTest, ADeviceWithoutNvramIsListedWithoutSerialNumber)
{
    std::shared_ptr<SimDevice> device = host->AttachModel("flatbed");
    std::vector<GetDeviceStruct> entries = List();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(Name(entries[0].DevInfo), "usb:0x3f2a:0x0102");
    EXPECT_STREQ(entries[0].DevInfo.szModelName, "PM-2400F");
    EXPECT_TRUE(Logged("USBobject::CheckPerDevice. sense ASC & ASCQ = 0x24 00"));
}

// The scripted codes 0x80 and 0x03 differ from zero, so zeros in the log can come neither from the
// device nor from a successful read. Losing the sense data logs zeros, losing the REQUEST SENSE
// block logs a failure, and the device stays listed either way.
TEST_F(USBobjectTest, AFailedSenseReadLogsZerosNotWhatWasInMemory)
{
    std::shared_ptr<SimDevice> device = host->AttachModel("default");
    device->FunctionAs<ScsiDevice>()->ScriptStatus(scsi::kTestUnitReady, scsi::kStatusCheckCondition,
                                                   MakeSense(0x02, 0x80, 0x03));
    // In: the status of TEST UNIT READY, then the sense data.
    device->FailTransfer(2, TransferFault::Error, Direction::In);
    EXPECT_EQ(List().size(), 1u);
    EXPECT_TRUE(Logged("USBobject::CheckPerDevice. sense ASC & ASCQ = 0x00 00"));

    // Without this the second List would return the cached record and the scripted faults would
    // not be reached.
    CUSBobject::Release();
    device->FunctionAs<ScsiDevice>()->ScriptStatus(scsi::kTestUnitReady, scsi::kStatusCheckCondition,
                                                   MakeSense(0x02, 0x80, 0x03));
    // Out: TEST UNIT READY, then REQUEST SENSE.
    device->FailTransfer(2, TransferFault::Error, Direction::Out);
    EXPECT_EQ(List().size(), 1u);
    EXPECT_TRUE(Logged("Read sense fail"));
}

// The text is copied as 8 raw bytes, so each entry has to be at least that long, padded with
// blanks or zeros.
struct VendorCase {
    const char* field;  // the 8 bytes of the INQUIRY vendor field
    const char* listed;
};

// The case of the letters does not matter, but the whole prefix must be there: "zentrab " matches
// with seven letters while "ZENTRA  " with six does not, and "PAGEMOO " lacks the last letter of
// "PAGEMOOR". Names that do not match keep their spelling and lose their padding, so a field of
// blanks becomes an empty string.
TEST_F(USBobjectTest, PartnerVendorNamesAreNormalisedByTheirLeadingLetters)
{
    const VendorCase cases[] = {
        {"ZENTRABX", "Zentrabox"}, {"zentrab ", "Zentrabox"}, {"ZENTRA  ", "ZENTRA"},   {"PAGEMOOR", "Pagemoor"},
        {"pagemoor", "Pagemoor"},  {"PAGEMOO ", "PAGEMOO"},   {"ACME\0\0\0\0", "ACME"}, {"        ", ""},
    };
    for (const VendorCase& c : cases) {
        SCOPED_TRACE(c.listed);
        CUSBobject::Release();
        host = std::make_shared<SimHost>();
        CMacPlatform::SetUsbHostForTesting(host);
        std::shared_ptr<ScsiDevice> scsi = host->AttachModel("default")->FunctionAs<ScsiDevice>();
        InquiryImage inquiry = scsi->Inquiry();
        // The vendor field is bytes 8 to 15 of the INQUIRY answer and has no terminating zero. A
        // string copy would stop at the zeros of the "ACME" case and leave old letters behind.
        memcpy(&inquiry[8], c.field, 8);
        scsi->SetInquiry(inquiry);
        std::vector<GetDeviceStruct> entries = List();
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_STREQ(entries[0].DevInfo.szVendorName, c.listed);
    }
}

// One transfer of the probe to break. nth counts from 1 and separately for each direction, so In 3
// is the status of the first INQUIRY: In 1 is the status of TEST UNIT READY and In 2 the INQUIRY
// data.
struct TransferStep {
    Direction direction;
    int nth;
    const char* text;
};

// A broken transfer leaves the state of the exchange unknown, so the probe gives the device up
// instead of listing a half-filled record. The steps follow the order of the four commands; a
// change to the probe's transfers shifts the numbers of all later steps.
TEST_F(USBobjectTest, ATransferFailureAtAnyStepDropsThatDeviceOnly)
{
    // The probe's transfers: blocks out; data and status bytes in.
    const TransferStep steps[] = {
        {Direction::Out, 1, "Write TestUnitReady command"}, {Direction::In, 1, "Read TestUnitReady status"},
        {Direction::Out, 2, "Write Inquiry1 command"},      {Direction::In, 2, "Read Inquiry1 data"},
        {Direction::In, 3, "Read Inquiry1 status"},         {Direction::Out, 3, "Write Inquiry2 command"},
        {Direction::In, 4, "Read Inquiry2 data"},           {Direction::In, 5, "Read Inquiry2 status"},
        {Direction::Out, 4, "Write readNVRAM command"},     {Direction::In, 6, "Read readNVRAM data"},
        {Direction::In, 7, "Read readNVRAM status"},
    };
    for (const TransferStep& step : steps) {
        SCOPED_TRACE(step.text);
        CUSBobject::Release();
        host = std::make_shared<SimHost>();
        CMacPlatform::SetUsbHostForTesting(host);
        std::shared_ptr<SimDevice> failing = host->AttachModel("default");
        // A second, healthy device shows that the probe goes on after the failure and that the
        // list closes up without a gap.
        host->AttachModel("flatbed");
        failing->FailTransfer(step.nth, TransferFault::Error, step.direction);

        std::vector<GetDeviceStruct> entries = List();
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].DevInfo.wProductID, kFlatbedModelProductId);
        EXPECT_TRUE(Logged(std::string("**** CheckPerDevice.") + step.text + " error ****"));
        // Comparing the two counters catches a device left open on the failure path, whichever
        // step broke.
        EXPECT_EQ(failing->Counters().opens, failing->Counters().closes);

        // The dropped device is probed again by the next list.
        CUSBobject::Release();
        EXPECT_EQ(List().size(), 2u);
    }
}

// The preamble depends on vendor and product id together: 0x0104 needs it under this vendor and
// not under 0x3f2b. It adds one TEST UNIT READY with 0x01 in its last byte and one wait of 1000000
// microseconds, a second, to the usual four commands, which makes five.
TEST_F(USBobjectTest, PreambleDevicesAreWokenBeforeTheirProbe)
{
    // A copy of the catalogue entry, so the changed product id does not reach other tests that use
    // the default model.
    ModelDescription model = *FindModel("default");
    model.productId = 0x0104;
    ASSERT_TRUE(CUSBobject::NeedsProbePreamble(kVendor, 0x0104));
    EXPECT_FALSE(CUSBobject::NeedsProbePreamble(kVendor, kDefaultModelProductId));
    EXPECT_FALSE(CUSBobject::NeedsProbePreamble(0x3f2b, 0x0104));
    std::shared_ptr<SimDevice> device = host->AttachModel(model);

    std::vector<GetDeviceStruct> entries = List();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(waits, std::vector<uint32_t>{1000000});
    std::vector<CommandRecord> commands = device->FunctionAs<ScsiDevice>()->CommandLog();
    ASSERT_EQ(commands.size(), 5u);
    EXPECT_EQ(commands[0].cdb, (Cdb{0x00, 0, 0, 0, 0, 0x01, 0, 0, 0, 0}));
    EXPECT_EQ(commands[1].cdb, (Cdb{0x00, 0, 0, 0, 0, 0x00, 0, 0, 0, 0}));
    EXPECT_STREQ(entries[0].DevInfo.szSerialNumber, "PMD61000001");
}

TEST_F(USBobjectTest, ASecondListIsTheCachedOneWithoutBusTraffic)
{
    std::shared_ptr<SimDevice> device = host->AttachModel("default");
    std::vector<GetDeviceStruct> first = List();
    ASSERT_EQ(first.size(), 1u);
    // The counters are taken after the first list and compared after the second; equal values show
    // that the answer came from memory, without even an open.
    const DeviceCounters before = device->Counters();
    const size_t commands = device->FunctionAs<ScsiDevice>()->CommandLog().size();

    host->AttachModel("flatbed");  // not seen until the list is made again
    std::vector<GetDeviceStruct> second = List();
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(memcmp(&first[0].DevInfo, &second[0].DevInfo, sizeof(DeviceInformation)), 0);
    const DeviceCounters after = device->Counters();
    EXPECT_EQ(after.opens, before.opens);
    EXPECT_EQ(after.bulkWrites, before.bulkWrites);
    EXPECT_EQ(after.bulkReads, before.bulkReads);
    EXPECT_EQ(device->FunctionAs<ScsiDevice>()->CommandLog().size(), commands);
}

// The empty result must not be kept: otherwise the last List, which has no Release before it,
// could not find the device attached in between. The refused probe is not kept either.
TEST_F(USBobjectTest, NoDeviceFoundIsNotCachedAndAJobTurnsTheProbeAway)
{
    EXPECT_TRUE(List().empty());
    std::shared_ptr<SimDevice> device = host->AttachModel("default");

    // While a scan job holds a device, the probe's lock is refused.
    gCtrlState = CTRL_JOB;
    EXPECT_TRUE(List().empty());
    EXPECT_EQ(gErrorCode, QM_ERR_BUSY);
    // The lock is asked for before any device is touched, so a refused probe cannot disturb the
    // scan that is running.
    EXPECT_EQ(device->Counters().opens, 0);

    gCtrlState = CTRL_IDLE;
    EXPECT_EQ(List().size(), 1u);
    // The probe takes the access lock itself, so it must also give it back, or a scan could not
    // start after a list.
    EXPECT_EQ(gCtrlState, CTRL_IDLE);
}

// A list afresh probes the devices now attached, even while a job holds a
// device (it takes no access lock); the device in use is not opened again
// but keeps its record, and the kept list stays as it was.
TEST_F(USBobjectTest, AListAfreshProbesAnyDeviceButTheOneInUseAndKeepsTheCachedList)
{
    std::shared_ptr<SimDevice> used = host->AttachModel("default");
    ASSERT_NE(OpenListed(), nullptr);
    // Attached after the cached list was made, so it can appear in the fresh list alone. The
    // simulator numbers devices of a model in order, hence the serial number ending in 2.
    std::shared_ptr<SimDevice> later = host->AttachModel("default");
    const DeviceCounters before = used->Counters();
    gCtrlState = CTRL_JOB;

    GetDeviceStruct* list = nullptr;
    uint32_t count = 0;
    CUSBobject::GetDeviceListAfresh(&list, &count);

    gCtrlState = CTRL_IDLE;
    ASSERT_EQ(count, 2u);
    ASSERT_NE(list, nullptr);
    // The open device cannot be probed without disturbing it, so its entry must equal the record
    // kept since it was opened, byte for byte.
    EXPECT_EQ(memcmp(&list[0].DevInfo, &CUSBobject::m_CurrentDevice.DevInfo, sizeof(DeviceInformation)), 0);
    EXPECT_EQ(Name(list[1].DevInfo), "usb:0x3f2a:0x0101:PMD61000002");
    delete[] list;
    const DeviceCounters after = used->Counters();
    EXPECT_EQ(after.opens, before.opens);
    EXPECT_EQ(after.bulkWrites, before.bulkWrites);
    EXPECT_EQ(later->Counters().opens, later->Counters().closes);
    // Still one entry: the fresh list was handed to the caller and did not replace the cached one.
    EXPECT_EQ(List().size(), 1u);
}

// ---- Opening ----

TEST_F(USBobjectTest, OpeningTakesTheRecordWithTheEntrysSerialNumber)
{
    std::shared_ptr<SimDevice> first = host->AttachModel("default");
    std::shared_ptr<SimDevice> second = host->AttachModel("default");
    std::vector<GetDeviceStruct> entries = List();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(Name(entries[1].DevInfo), "usb:0x3f2a:0x0101:PMD61000002");

    // The entry serves as a search key. What ends up in m_CurrentDevice is the listed record, so
    // the serial number there is in upper case although the key is in lower case.
    GetDeviceStruct wanted = entries[1];
    strcpy(wanted.DevInfo.szSerialNumber, "pmd61000002");  // case does not matter
    CUSBobject* transport = CUSBobject::InitializeDevice(&wanted);
    ASSERT_NE(transport, nullptr);
    // Made of "Mac", the vendor and product ids as four hex digits each, an underscore and the
    // serial number: 3f2a, 0101 and PMD61000002.
    EXPECT_STREQ(CIoObject::chCurrentIOString, "Mac3f2a0101_PMD61000002");
    EXPECT_STREQ(CUSBobject::m_CurrentDevice.DevInfo.szSerialNumber, "PMD61000002");
    // Clears the probe's commands from both logs, so whatever appears next shows which of the two
    // scanners is really addressed.
    first->FunctionAs<ScsiDevice>()->ClearCommandLog();
    second->FunctionAs<ScsiDevice>()->ClearCommandLog();

    EXPECT_EQ(transport->TestUnitCmd(0), 1);
    EXPECT_TRUE(first->FunctionAs<ScsiDevice>()->CommandLog().empty());
    EXPECT_EQ(second->FunctionAs<ScsiDevice>()->CommandLog().size(), 1u);

    // Without a serial number the first record with the ids; the instance is reused.
    GetDeviceStruct anyOfTheModel = entries[1];
    anyOfTheModel.DevInfo.szSerialNumber[0] = '\0';
    EXPECT_EQ(CUSBobject::InitializeDevice(&anyOfTheModel), transport);
    EXPECT_STREQ(CUSBobject::m_CurrentDevice.DevInfo.szSerialNumber, "PMD61000001");
    // The device opened before was given back.
    EXPECT_EQ(second->Counters().opens, second->Counters().closes);
}

// Covers both ways to miss: a serial number that no record has, and a product id that is not
// listed when the serial number is empty. Neither falls back to another device, and no instance is
// left behind.
TEST_F(USBobjectTest, AnEntryThatIsNotListedOpensNothing)
{
    host->AttachModel("default");
    std::vector<GetDeviceStruct> entries = List();
    ASSERT_EQ(entries.size(), 1u);
    GetDeviceStruct other = entries[0];
    strcpy(other.DevInfo.szSerialNumber, "NOSUCH");
    EXPECT_EQ(CUSBobject::InitializeDevice(&other), nullptr);
    GetDeviceStruct flatbed = entries[0];
    flatbed.DevInfo.wProductID = kFlatbedModelProductId;
    flatbed.DevInfo.szSerialNumber[0] = '\0';
    EXPECT_EQ(CUSBobject::InitializeDevice(&flatbed), nullptr);
    EXPECT_EQ(CUSBobject::m_pUSBInstance, nullptr);
    EXPECT_TRUE(Logged("CUSBobject::InitializeDevice in"));
    EXPECT_TRUE(Logged("CUSBobject::InitializeDevice out"));
}

TEST_F(USBobjectTest, TheDeviceListOpensThroughTheTransportAndDestroyReleasesEverything)
{
    std::shared_ptr<SimDevice> device = host->AttachModel("default");
    GetDeviceStruct* list = nullptr;
    uint32_t count = 0;
    CIoObject::GetDeviceList(&list, &count, 0xFFFFFFFF);
    ASSERT_EQ(count, 1u);
    CIoObject* transport = CIoObject::InitializeDevice(&list[0]);
    // The list can be freed as soon as the device is open; the transport works from its own record
    // and not from the caller's entry.
    delete[] list;
    ASSERT_NE(transport, nullptr);
    EXPECT_EQ(transport, CUSBobject::m_pUSBInstance);
    EXPECT_EQ(CIoObject::m_pIO, transport);
    EXPECT_STREQ(transport->GetPortName(), "USB");
    EXPECT_STREQ(transport->GetPortAddress(), "USB");

    // The INQUIRY of the command set arrives whole, its words in host order.
    unsigned char inquiry[160];
    ASSERT_EQ(transport->InquiryCmd(inquiry, 160, 0), 1);
    EXPECT_EQ(memcmp(&inquiry[8], "PAGEMOOR", 8), 0);
    // The low byte comes first after the conversion: 600 is 0x0258, so byte 44 holds 0x58 and byte
    // 45 holds 0x02.
    EXPECT_EQ(inquiry[44] | inquiry[45] << 8, 600);

    device->PushReport({0, 0x40, 0, 0, 0, 0, 0, 0});
    unsigned char report[8] = {};
    EXPECT_EQ(transport->InitButtonStuff(), 1);
    EXPECT_EQ(transport->GetButtonState(report, sizeof report), 1);
    EXPECT_EQ(report[1], 0x40);

    // Destroys the object that transport points to as well, so from here on only the static
    // members may be looked at.
    CIoObject::m_pIO->DestroyIOobject();
    EXPECT_EQ(CIoObject::m_pIO, nullptr);
    EXPECT_EQ(CUSBobject::m_pUSBInstance, nullptr);
    EXPECT_EQ(CUSBobject::m_DeviceCount, 0u);
    EXPECT_EQ(device->Counters().opens, device->Counters().closes);
    // Reading the buttons uses the interrupt pipe. A read still pending after the close would
    // complete into an object that no longer exists.
    EXPECT_EQ(device->Counters().pendingInterruptReads, 0);
    // The next list probes again.
    const int opens = device->Counters().opens;
    EXPECT_EQ(List().size(), 1u);
    EXPECT_EQ(device->Counters().opens, opens + 1);
}

// ---- One command ----

class USBobjectCommandTest : public USBobjectTest {
protected:
    // A fatal failure in SetUp keeps the test body from running, so the tests can use transport
    // without a check. Clearing the log at the end removes the probe's commands, and the tests see
    // just their own.
    void SetUp() override
    {
        device = host->AttachModel("default");
        scsi = device->FunctionAs<ScsiDevice>();
        transport = OpenListed();
        ASSERT_NE(transport, nullptr);
        scsi->ClearCommandLog();
    }

    std::shared_ptr<SimDevice> device;
    std::shared_ptr<ScsiDevice> scsi;
    // Not owned: the instance belongs to CUSBobject and the destructor of the base fixture
    // releases it.
    CUSBobject* transport = nullptr;
};

// errorBefore is put into gErrorCode before the command, because the outcome can depend on a code
// that is already there.
struct StatusCase {
    const char* name;
    uint8_t status;
    SenseFields sense;
    uint32_t errorBefore;
    int result;
    uint32_t errorAfter;
};

// Builds sense data by its raw bytes. keyByte is the whole byte that holds the sense key in its
// low four bits and flags above them, so 0x45 is key 5 with the end-of-medium flag 0x40.
SenseFields Sense(uint8_t keyByte, uint8_t asc, uint8_t ascq, uint8_t responseCode = 0x70)
{
    SenseFields fields;
    fields.responseCode = responseCode;
    fields.keyByte = keyByte;
    fields.asc = asc;
    fields.ascq = ascq;
    return fields;
}

// The key can outweigh the codes: 0x80 03 means no paper with key 0 but power or cable with key 2.
// Success leaves gErrorCode alone, and empty sense sets QM_ERR_SYSTEM just when no earlier code is
// there, so 77 survives. With response code 0x71 the codes are not used, although 0x80 03 would
// mean no paper.
TEST_F(USBobjectCommandTest, StatusBytesAndSenseBecomeTheResultAndTheErrorCode)
{
    const StatusCase cases[] = {
        {"good", 0x00, {}, 77, 1, 77},
        {"busy counts as success", 0x08, {}, 77, 1, 77},
        {"no paper", 0x02, Sense(0x00, 0x80, 0x03), 0, 0, QM_ERR_NO_PAPER},
        {"sensor locked", 0x02, Sense(0x04, 0x15, 0x01), 0, 0, QM_ERR_SENSOR_LOCKED},
        {"illegal parameter", 0x02, Sense(0x00, 0x26, 0x00), 0, 0, QM_ERR_ILLEGAL_PARAMETER},
        {"device condition", 0x02, Sense(0x00, 0x81, 0x03), 0, 0, 203},
        {"unknown condition", 0x02, Sense(0x00, 0x77, 0x01), 0, 0, QM_ERR_NOT_SUPPORTED},
        {"not ready key", 0x02, Sense(0x02, 0x80, 0x03), 0, 0, QM_ERR_POWER_OR_CABLE},
        {"aborted key", 0x02, Sense(0x0B, 0x00, 0x00), 0, 0, QM_ERR_STOP_BUTTON},
        {"end of image", 0x02, Sense(0x45, 0x80, 0x04), 0, 0, QM_ERR_END_IMAGE},
        {"no sense, no earlier code", 0x02, Sense(0x00, 0x00, 0x00), 0, 0, QM_ERR_SYSTEM},
        {"no sense keeps an earlier code", 0x02, Sense(0x00, 0x00, 0x00), 77, 0, 77},
        {"not fixed format", 0x02, Sense(0x00, 0x80, 0x03, 0x71), 0, 0, QM_ERR_SYSTEM},
    };
    for (const StatusCase& c : cases) {
        SCOPED_TRACE(c.name);
        scsi->ClearCommandLog();
        scsi->ScriptStatus(scsi::kScan, c.status, MakeSense(c.sense));
        gErrorCode = c.errorBefore;
        EXPECT_EQ(transport->ScanCmd(0), c.result);
        EXPECT_EQ(gErrorCode, c.errorAfter);
        std::vector<uint8_t> expected = {scsi::kScan};
        // Sense is fetched after a check condition and after no other status; busy must not cause
        // a second command.
        if (c.status == 2)
            expected.push_back(scsi::kRequestSense);
        EXPECT_EQ(Opcodes(*scsi), expected);
    }
}

// The end of a page arrives as a check condition, so the read returns 0 and callers have to look
// at gErrorCode. The information field says how much counts, here 0x12345 of the 0x20000 bytes
// asked for, and the static getters deliver it with the JPEG size, width and height.
TEST_F(USBobjectCommandTest, EndOfPageSenseLatchesTheCountsOfThePage)
{
    SenseFields end = Sense(0x00, 0x80, 0x04);
    end.information = 0x00012345;
    end.jpegPixels = 2550;
    end.jpegLines = 3508;
    end.jpegSize = 456789;
    scsi->ScriptStatus(scsi::kRead10, scsi::kStatusCheckCondition, MakeSense(end));
    std::vector<unsigned char> page(0x20000, 0xEE);
    EXPECT_EQ(transport->SetReadCmd(0, page.data(), static_cast<uint32_t>(page.size()), 0, 0x0A0D, 0, 0, 1), 0);
    EXPECT_EQ(gErrorCode, QM_ERR_END_OF_PAGE);
    EXPECT_EQ(CIoObject::GetEffectiveByte(), 0x12345u);
    uint32_t size = 0, pixels = 0, lines = 0;
    CIoObject::GetJPEGinfo(&size, &pixels, &lines);
    EXPECT_EQ(size, 456789u);
    EXPECT_EQ(pixels, 2550u);
    EXPECT_EQ(lines, 3508u);
}

TEST_F(USBobjectCommandTest, DataPhasesOfEveryBuilderReachTheDevice)
{
    std::vector<unsigned char> area(24);
    // Values 1 to 24 differ from the zeros in back, so the comparison cannot succeed unless the
    // data went out and came back in order.
    for (size_t i = 0; i < area.size(); ++i)
        area[i] = static_cast<unsigned char>(i + 1);
    ASSERT_EQ(transport->SetSendCmd(0x8E, area.data(), static_cast<uint32_t>(area.size()), 0, 3, 0, 0, 1), 1);
    std::vector<unsigned char> back(24, 0);
    ASSERT_EQ(transport->SetReadCmd(0x8E, back.data(), static_cast<uint32_t>(back.size()), 0, 3, 0, 0, 1), 1);
    EXPECT_EQ(back, area);

    // Prefilled with 0xFF, which neither expected value equals, so both bytes must really come
    // from the device.
    unsigned char paper[2] = {0xFF, 0xFF};
    ASSERT_EQ(transport->MediaCheckCmd(paper, 0, 2), 1);
    EXPECT_EQ(paper[0], 1);
    EXPECT_EQ(paper[1], 0);

    SCANPARAMETER parameters {};
    parameters.Xres = 300;
    parameters.YRes = 300;
    parameters.ScanMode = 4;
    parameters.BitsPerPixel = 24;
    parameters.Width = 2550;
    parameters.Length = 3300;
    ASSERT_EQ(transport->ReserveCmd(0), 1);
    ASSERT_EQ(transport->SetWindowCmd(&parameters, false), 1);
    ASSERT_EQ(transport->ScanCmd(1), 1);
    ASSERT_EQ(transport->ReleaseCmd(0), 1);
    ScanWindow window = scsi->Window();
    EXPECT_EQ(window.data.size(), 79u);
    EXPECT_EQ(window.xResolution, 300);
    // The window counts in 1/1200 inch: 2550 pixels at 300 per inch are 8.5 inches, or 10200
    // units, which is 2550 times 1200 / 300.
    EXPECT_EQ(window.width, 2550u * 4);
    EXPECT_EQ(window.imageComposition, 5);
    EXPECT_FALSE(scsi->Reserved());
    EXPECT_EQ(Opcodes(*scsi), (std::vector<uint8_t>{0x2A, 0x28, 0x08, 0x16, 0x24, 0x1B, 0x17}));
    EXPECT_EQ(scsi->CommandsWith(scsi::kScan)[0].cdb[5], 0x40);
}

using Inject = std::function<void(SimDevice&, ScsiDevice&)>;
using Command = std::function<int(CIoObject&)>;

// logged is the part of the message that names the failed phase; all cases end with the same error
// code, so this text alone tells them apart.
struct FailureCase {
    const char* name;
    Inject inject;
    Command command;
    const char* logged;
};

// Has no data phase, so the first inbound transfer is already the status.
int TestUnitReady(CIoObject& t)
{
    return t.TestUnitCmd(0);
}

// Inbound transfer 1 is the data and 2 the status. It also serves as the check that the device
// works again after a failure.
int ReadNvram(CIoObject& t)
{
    unsigned char nvram[128];
    return t.SetReadCmd(0x69, nvram, sizeof nvram, 0, 0x0A0D, 0, 0, 1);
}

// Outbound transfer 1 is the command block and 2 the data, which is why the write cases break the
// second one.
int SendArea(CIoObject& t)
{
    unsigned char area[16] = {};
    return t.SetSendCmd(0x8C, area, sizeof area, 0, 0, 0, 0, 1);
}

TEST_F(USBobjectCommandTest, TransferFailuresGiveNotReachable)
{
    const FailureCase cases[] = {
        {"data read", [](SimDevice& d, ScsiDevice&) { d.FailTransfer(1, TransferFault::Error, Direction::In); },
         ReadNvram, "read data, pPlatform->USBbulkRead"},
        {"status read", [](SimDevice& d, ScsiDevice&) { d.FailTransfer(1, TransferFault::Error, Direction::In); },
         TestUnitReady, "read status, pPlatform->USBbulkRead"},
        {"sense read",
         [](SimDevice& d, ScsiDevice& s) {
             // Inbound transfer 1 delivers the scripted check condition and transfer 2 the sense
             // data. The sense is read like any other data, hence the same message as for "data
             // read".
             s.ScriptStatus(scsi::kTestUnitReady, scsi::kStatusCheckCondition, MakeSense(0, 0x80, 0x03));
             d.FailTransfer(2, TransferFault::Error, Direction::In);
         },
         TestUnitReady, "read data, pPlatform->USBbulkRead"},
        {"stalled status", [](SimDevice& d, ScsiDevice&) { d.FailTransfer(1, TransferFault::Stall, Direction::In); },
         TestUnitReady, "read status, pPlatform->USBbulkRead"},
        {"data read short", [](SimDevice& d, ScsiDevice&) { d.FailTransfer(1, TransferFault::ShortRead, Direction::In); },
         ReadNvram, "read data, pPlatform->USBbulkRead"},
        {"status not answered", [](SimDevice& d, ScsiDevice&) { d.FailTransfer(1, TransferFault::Timeout, Direction::In); },
         TestUnitReady, "read status, pPlatform->USBbulkRead"},
        {"data write stalled", [](SimDevice& d, ScsiDevice&) { d.FailTransfer(2, TransferFault::Stall, Direction::Out); },
         SendArea, "write data, pPlatform->USBbulkWrite"},
        {"data write not taken", [](SimDevice& d, ScsiDevice&) { d.FailTransfer(2, TransferFault::Timeout, Direction::Out); },
         SendArea, "write data, pPlatform->USBbulkWrite"},
        {"data write", [](SimDevice& d, ScsiDevice&) { d.FailTransfer(2, TransferFault::Error, Direction::Out); },
         SendArea, "write data, pPlatform->USBbulkWrite"},
        {"data written short",
         [](SimDevice& d, ScsiDevice&) { d.FailTransfer(2, TransferFault::ShortWrite, Direction::Out, 6); },
         SendArea, "write data, pPlatform->USBbulkWrite"},
        {"command block written short, also after the re-open",
         [](SimDevice& d, ScsiDevice&) {
             // Both writes have to fail: after the first one the device is re-opened and the block
             // sent again, and a good second write would make the command succeed.
             d.FailTransfer(1, TransferFault::ShortWrite, Direction::Out, 6);
             d.FailTransfer(2, TransferFault::ShortWrite, Direction::Out, 6);
         },
         TestUnitReady, "send command, pPlatform->USBbulkWrite"},
    };
    CMacPlatform::SetBulkTimeoutMs(100);
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        c.inject(*device, *scsi);
        gErrorCode = 0;
        // Several cases expect the same text, so the search starts at the messages of this case;
        // an older one would otherwise satisfy it.
        const size_t mark = log.Messages().size();
        const int resets = device->Counters().resets;
        EXPECT_EQ(c.command(*transport), 0);
        EXPECT_EQ(gErrorCode, QM_ERR_NOT_FOUND);
        const std::vector<std::string> messages = log.Messages();
        EXPECT_TRUE(HasMessage(std::vector<std::string>(messages.begin() + static_cast<std::ptrdiff_t>(mark),
                                                        messages.end()),
                               c.logged));
        // The device cut off half-way through the command was reset, so the
        // next command is not taken for the rest of this one.
        EXPECT_GT(device->Counters().resets, resets);
        scsi->ClearCommandLog();
        // All cases share one transport and device. A full read with data and status shows that
        // the exchange is in step again, which the next case relies on as well.
        EXPECT_EQ(ReadNvram(*transport), 1) << gErrorCode;
        EXPECT_EQ(Opcodes(*scsi), std::vector<uint8_t>{scsi::kRead10});
    }
}

TEST_F(USBobjectCommandTest, AFailedBlockWriteReopensTheDeviceAndWritesTheBlockAgain)
{
    const int resets = device->Counters().resets;
    device->FailTransfer(1, TransferFault::Error, Direction::Out);
    gErrorCode = 0;
    EXPECT_EQ(transport->TestUnitCmd(0), 1);
    EXPECT_EQ(gErrorCode, 0u);
    // Exactly one reset and one logged command: the block is repeated once and the device does not
    // see it twice. gErrorCode stays 0, so the caller does not notice the repair.
    EXPECT_EQ(device->Counters().resets, resets + 1);
    EXPECT_EQ(Opcodes(*scsi), std::vector<uint8_t>{scsi::kTestUnitReady});
    EXPECT_TRUE(Logged("CWinUSB::Reset() = 1"));
    EXPECT_EQ(CUSBobject::m_pUSBInstance, transport);
}

TEST_F(USBobjectCommandTest, ABlockThatStillCannotBeWrittenAfterTheReopenIsNotWaitedFor)
{
    device->FailTransfer(1, TransferFault::Error, Direction::Out);
    device->FailTransfer(2, TransferFault::Error, Direction::Out);
    // Taken before the command, so the comparison below shows that no read was even tried; waiting
    // for one would cost the full bulk timeout.
    const int reads = device->Counters().bulkReads;
    EXPECT_EQ(ReadNvram(*transport), 0);
    EXPECT_EQ(gErrorCode, QM_ERR_NOT_FOUND);
    EXPECT_TRUE(Logged("send command, pPlatform->USBbulkWrite"));
    // Neither data nor status was asked of a device that never got the block.
    EXPECT_EQ(device->Counters().bulkReads, reads);
    EXPECT_TRUE(scsi->CommandLog().empty());
}

TEST_F(USBobjectCommandTest, AReopenThatFailsGivesNotReachable)
{
    device->FailTransfer(1, TransferFault::Error, Direction::Out);
    // The write fails and then the open inside the re-open fails too. The fault applies to one
    // open, so the command further down can recover.
    device->FailStep(Step::Open, qmusb::USB_ERROR_ACCESS);
    EXPECT_EQ(TestUnitReady(*transport), 0);
    EXPECT_EQ(gErrorCode, QM_ERR_NOT_FOUND);
    EXPECT_TRUE(Logged("CWinUSB::Reset() = 0"));
    EXPECT_TRUE(Logged("send command, pPlatform->USBbulkWrite"));

    // The device is closed now: the next command opens it again first.
    gErrorCode = 0;
    EXPECT_EQ(TestUnitReady(*transport), 1);
    EXPECT_EQ(Opcodes(*scsi), std::vector<uint8_t>{scsi::kTestUnitReady});
}

TEST_F(USBobjectCommandTest, AClosedDeviceIsReopenedBeforeTheCommandOrTheCommandFails)
{
    // Closes the device underneath the transport, which keeps its instance and record. The first
    // open is made to fail, so no block may be written; the second command opens the device and
    // succeeds.
    CPlatform::GetPlatform()->TerminateDevice(&CUSBobject::m_CurrentDevice);
    device->FailStep(Step::Open, qmusb::USB_ERROR_BUSY);
    const int writes = device->Counters().bulkWrites;
    EXPECT_EQ(TestUnitReady(*transport), 0);
    EXPECT_EQ(gErrorCode, QM_ERR_NOT_FOUND);
    EXPECT_EQ(device->Counters().bulkWrites, writes);

    gErrorCode = 0;
    EXPECT_EQ(TestUnitReady(*transport), 1);
    EXPECT_EQ(gErrorCode, 0u);
}

// Both scanners share their ids, so a re-open by ids alone would take the first one. The second is
// opened and its block write broken; the repeated command must reach it, and the log of the first
// must stay empty.
TEST_F(USBobjectTest, TheReopenTakesTheSameOfTwoScannersOfAModel)
{
    std::shared_ptr<SimDevice> first = host->AttachModel("default");
    std::shared_ptr<SimDevice> second = host->AttachModel("default");
    CUSBobject* transport = OpenListed(1);
    ASSERT_NE(transport, nullptr);
    first->FunctionAs<ScsiDevice>()->ClearCommandLog();
    second->FunctionAs<ScsiDevice>()->ClearCommandLog();

    second->FailTransfer(1, TransferFault::Error, Direction::Out);
    EXPECT_EQ(transport->TestUnitCmd(0), 1);
    EXPECT_TRUE(first->FunctionAs<ScsiDevice>()->CommandLog().empty());
    EXPECT_EQ(second->FunctionAs<ScsiDevice>()->CommandLog().size(), 1u);
    EXPECT_STREQ(CUSBobject::m_CurrentDevice.DevInfo.szSerialNumber, "PMD61000002");
}

}  // namespace usb_object_test
