// The exports with behaviour of their own: start and stop, the device list
// and selection, the status calls, the fixed answers, the argument dumps and
// the bounds kept on the caller's buffers.
#include "DriverInterfaceFixture.h"

#include <memory>
#include <typeinfo>

using namespace qmtest;

namespace driver_interface_test {

// A recognisable value that none of the calls under test sets, so finding it afterwards means the
// error code was left alone.
constexpr uint32_t kUntouchedCode = 42;

// Gives a pointer the way the driver's log prints it, as eight hex digits of its QmPtr32 value, so
// expected log lines can be built for addresses known only at run time.
std::string Hex8(const void* p)
{
    char text[16];
    snprintf(text, sizeof text, "%08x", QmPtr32(p));
    return text;
}

// ---- Status ----

struct StatusCase {
    uint32_t code;
    // Codes up to 255 fit the byte and are passed through; a larger one is reported as 123. So 255
    // stays 255, while 256 gives 123 and not its low byte 0, which would read as no error.
    uint8_t byte;  // what GetScannerStatus reports
};

void PrintTo(const StatusCase& c, std::ostream* out) { *out << c.code; }

class StatusCodes : public DriverInterfaceTest, public ::testing::WithParamInterface<StatusCase> {
protected:
    // Asks both status calls for the same code and checks the bytes, the words and the log. The
    // outputs are preset with 0xCC patterns so that an unwritten one is noticed.
    void ExpectReported(uint32_t code, uint8_t byte)
    {
        size_t mark = MessageCount();
        uint8_t statusByte = 0xCC;
        uint32_t statusWord = 0xCCCCCCCC;
        EXPECT_EQ(GetScannerStatus(nullptr, nullptr, nullptr, &statusByte), 1);
        EXPECT_EQ(GetScannerStatusEx(nullptr, nullptr, nullptr, &statusWord), 1);
        EXPECT_EQ(statusByte, byte);
        EXPECT_EQ(statusWord, code);
        // The two log lines are exact, so neither call may write anything else. The wide code is
        // logged as a signed number: 0xFFFFFFFF appears as -1.
        EXPECT_EQ(MessagesSince(mark), (std::vector<std::string>{"GetScannerStatus = " + std::to_string(byte),
                                                                  "GetScannerStatusEx = " + std::to_string(static_cast<int32_t>(code))}));
    }
};

TEST_P(StatusCodes, WithoutScannerObjectReportTheDriverCode)
{
    NoScannerObjectCanBeMade();
    // The result is not checked, because the start cannot succeed without an object. It is called
    // for the log, which ExpectReported reads.
    InitializeDriver();  // the log; no object
    ASSERT_EQ(ScannerInst, nullptr);
    // The code is set after the start, since a failed start writes a reason of its own into it.
    gErrorCode = GetParam().code;
    ExpectReported(GetParam().code, GetParam().byte);
}

TEST_P(StatusCodes, OutsideAJobReportTheDriverCode)
{
    StartWithRecordingScanner();
    gErrorCode = GetParam().code;
    ExpectReported(GetParam().code, GetParam().byte);
}

TEST_P(StatusCodes, DuringAnApplicationJobReportTheCurrentPagesCode)
{
    StartWithRecordingScanner();
    // The driver's code and the page's code are made different, so the answer shows which of the
    // two was read. Once the job flag is cleared, the same calls have to return to QM_ERR_BUSY.
    gErrorCode = QM_ERR_BUSY;
    ScannerInst->pImageHeader = new IMAGEHEADER[kPageRecordCount]();
    // Page 3 rather than page 0 is used, so that reading the first record regardless of the index
    // would be noticed.
    ScannerInst->pImageHeader[3].dwError = GetParam().code;
    ScannerInst->dwAPPageIndex = 3;
    ScannerInst->bInAPJobState = 1;
    ExpectReported(GetParam().code, GetParam().byte);

    ScannerInst->bInAPJobState = 0;  // the job has ended
    ExpectReported(QM_ERR_BUSY, QM_ERR_BUSY);
}

// 255 and 256 mark the border between codes passed through and codes replaced by 123. 0xFFFFFFFF
// also covers the signed log output.
INSTANTIATE_TEST_SUITE_P(DriverInterface, StatusCodes,
                         ::testing::Values(StatusCase{0, 0}, StatusCase{184, 184}, StatusCase{255, 255},
                                           StatusCase{256, 123}, StatusCase{2025, 123}, StatusCase{3201, 123},
                                           StatusCase{0xFFFFFFFF, 123}));

TEST_F(DriverInterfaceTest, StatusBeforeTheFirstPageOfAJobReadsTheFirstRecord)
{
    StartWithRecordingScanner();
    ScannerInst->pImageHeader = new IMAGEHEADER[kPageRecordCount]();
    ScannerInst->pImageHeader[0].dwError = QM_ERR_END_OF_PAGE;
    // An index below 0 must not be used to address the records: the status comes from record 0
    // instead, whose code was set above.
    ScannerInst->bInAPJobState = 1;  // dwAPPageIndex is still -2
    uint32_t status = 0;
    GetScannerStatusEx(nullptr, nullptr, nullptr, &status);
    EXPECT_EQ(status, QM_ERR_END_OF_PAGE);
}

// ---- Start and stop ----

TEST_F(DriverInterfaceTest, CallsBeforeTheStartWriteNoLogAndKeepTheCode)
{
    gErrorCode = kUntouchedCode;
    // The call is refused, but a code that is already set stays. The next test has the other half
    // of the rule: a code of 0 is replaced by QM_ERR_NOT_FOUND.
    EXPECT_EQ(StartScan(), 0);
    uint32_t status = 0;
    EXPECT_EQ(GetScannerStatusEx(nullptr, nullptr, nullptr, &status), 1);
    EXPECT_EQ(status, kUntouchedCode);
    EXPECT_EQ(pDebug, nullptr);
    EXPECT_FALSE(Exists(LogFile()));
}

// In a fresh process there is no code to keep: the refused call says that
// no device can be reached, to its caller and to the driver's code.
TEST_F(DriverInterfaceTest, ACallBeforeTheStartInAFreshProcessTellsThatNoDeviceCanBeReached)
{
    ASSERT_EQ(gErrorCode, 0u);
    EXPECT_EQ(StartScan(), 0);
    // The reason is read twice: on the thread whose call failed, and on a new thread that made no
    // call and therefore sees the driver's own code. Both have to show the failure.
    EXPECT_EQ(CodeOnThisThread(), QM_ERR_NOT_FOUND);
    EXPECT_EQ(DriverCode(), QM_ERR_NOT_FOUND);
    EXPECT_EQ(pDebug, nullptr);
}

TEST_F(DriverInterfaceTest, InitializeDriverWithoutAnyDeviceKeepsAnUnopenedObject)
{
    SetDeviceListSourceForTesting([](GetDeviceStruct**, uint32_t* count, uint32_t) { *count = 0; });
    // The start fails for lack of a device but keeps the scanner object, the platform and the log.
    // A later call must therefore not take a non-null ScannerInst as a sign of a started driver.
    EXPECT_EQ(InitializeDriver(), 0);
    ASSERT_NE(ScannerInst, nullptr);
    // typeid compares the exact type, so this also shows that the driver made its own object and
    // not a recording one.
    EXPECT_EQ(typeid(*ScannerInst), typeid(CScanner));
    EXPECT_EQ(CScanner::m_pScanner, ScannerInst);
    EXPECT_EQ(gErrorCode, QM_ERR_NOT_FOUND);
    EXPECT_NE(pPlatform, nullptr);
    std::vector<std::string> messages = Messages();
    ASSERT_GE(messages.size(), 2u);
    EXPECT_EQ(messages[messages.size() - 2], "==> InitializeDriver()");
    EXPECT_EQ(messages.back(), "<== InitializeDriver() = 0");
}

TEST_F(DriverInterfaceTest, InitializeDriverOpensTheObjectsDevice)
{
    UseRecordingScanners();
    EXPECT_EQ(InitializeDriver(), 1);
    ASSERT_NE(ScannerInst, nullptr);
    EXPECT_EQ(ScannerInst, CScanner::m_pScanner);
    EXPECT_EQ(m_recorder.Ops(), std::vector<std::string>{"Initialize_Driver"});
    EXPECT_EQ(Messages().back(), "<== InitializeDriver() = 1");

    // A second start keeps the object and opens its device again.
    CScanner* first = ScannerInst;
    // The recorder counts one object made but two opens, so a repeated start does not replace
    // ScannerInst and pointers to it stay valid.
    EXPECT_EQ(InitializeDriver(), 1);
    EXPECT_EQ(ScannerInst, first);
    EXPECT_EQ(m_recorder.madeFor.size(), 1u);
    EXPECT_EQ(m_recorder.Ops(), (std::vector<std::string>{"Initialize_Driver", "Initialize_Driver"}));
}

TEST_F(DriverInterfaceTest, InitializeScannerStartsTheDriverWhenNeeded)
{
    UseRecordingScanners();
    m_recorder.result = 1;

    EXPECT_EQ(InitializeScanner(), 1);

    // The missing start is made up for first, and the scanner operation follows on the object it
    // made. When the driver is already started, as in the second call below, just the operation
    // itself is recorded.
    EXPECT_EQ(m_recorder.Ops(), (std::vector<std::string>{"Initialize_Driver", "Initialize_Scanner"}));
    // Its own entry line came before the log existed.
    std::vector<std::string> messages = Messages();
    ASSERT_GE(messages.size(), 3u);
    // Compared are the last three lines, because the start banner in front of them belongs to the
    // log and not to these calls.
    EXPECT_EQ(std::vector<std::string>(messages.end() - 3, messages.end()),
              (std::vector<std::string>{"==> InitializeDriver()", "<== InitializeDriver() = 1",
                                        "<== InitializeScanner() = 1"}));

    m_recorder.calls.clear();
    EXPECT_EQ(InitializeScanner(), 1);
    EXPECT_EQ(m_recorder.Ops(), std::vector<std::string>{"Initialize_Scanner"});
}

TEST_F(DriverInterfaceTest, InitializeScannerAfterAFailedStartReportsTheFailure)
{
    UseRecordingScanners();
    // The hook replaces the opening of the device: it sets the driver's code and returns 0, as a
    // failed start would.
    m_recorder.initialize = [](const std::string&) {
        gErrorCode = QM_ERR_SYSTEM;
        return 0;
    };
    EXPECT_EQ(InitializeScanner(), 0);
    EXPECT_EQ(gErrorCode, QM_ERR_SYSTEM);  // the start's own reason

    // The object left by the failed start is not taken for a started scanner.
    m_recorder.calls.clear();
    // An object exists by now, but its start failed. The call is refused with QM_ERR_NOT_FOUND and
    // does not try the start again, so the recorder stays empty.
    EXPECT_EQ(InitializeScanner(), 0);
    EXPECT_EQ(gErrorCode, QM_ERR_NOT_FOUND);
    EXPECT_TRUE(m_recorder.calls.empty());
}

TEST_F(DriverInterfaceTest, TerminateDriverReleasesEverythingAndMayBeRepeated)
{
    StartWithRecordingScanner();
    // The start above used an empty device list. The list is replaced now because a started driver
    // takes only names of attached devices.
    ListUsbDevices({0x5678});
    char name[] = "usb:0x1234:0x5678";
    // Selecting a device while started builds a new object and destroys the first, which gives one
    // of the two destructions counted at the end.
    ASSERT_EQ(SelectDevice(name), 1);
    gErrorCode = kUntouchedCode;
    size_t mark = MessageCount();
    std::string logFile = LogFile();

    EXPECT_EQ(TerminateDriver(), 1);

    // The stop writes two lines, its entry and its exit, and then releases the log. Repeating it
    // adds no line and destroys nothing a second time.
    EXPECT_EQ(LogMessages(logFile).size(), mark + 2);
    EXPECT_EQ(LogMessages(logFile).back(), "<== TerminateDriver()");
    EXPECT_EQ(ScannerInst, nullptr);
    EXPECT_EQ(CScanner::m_pScanner, nullptr);
    EXPECT_EQ(pDebug, nullptr);
    EXPECT_EQ(pPlatform, nullptr);
    EXPECT_EQ(m_recorder.destroyed, 2);  // the first object and the one of the selected name
    EXPECT_EQ(gSelectedDevice[0], '\0');
    // Stopping leaves the driver's code as it was, so a reason set before the stop can still be
    // read afterwards.
    EXPECT_EQ(gErrorCode, kUntouchedCode);

    EXPECT_EQ(TerminateDriver(), 1);
    EXPECT_EQ(LogMessages(logFile).size(), mark + 2);  // no log any more
    EXPECT_EQ(m_recorder.destroyed, 2);
}

// ---- Device list ----

GetDeviceStruct FilledEntry(char fill, int32_t linkType, uint8_t scannerType, int32_t chipType)
{
    GetDeviceStruct entry;
    // Bytes without a field of their own are zeroed as well, because the copied records are later
    // compared whole with memcmp.
    memset(&entry, 0, sizeof entry);
    // Every text field filled to its full width, without a terminating zero.
    memset(entry.DevInfo.szDeviceName, fill, sizeof entry.DevInfo.szDeviceName);
    // The four text fields get consecutive letters, so fill 'A' gives A, B, C and D. Two fields
    // that were swapped or that ran into each other show up at once in the log.
    memset(entry.DevInfo.szVendorName, fill + 1, sizeof entry.DevInfo.szVendorName);
    memset(entry.DevInfo.szModelName, fill + 2, sizeof entry.DevInfo.szModelName);
    memset(entry.DevInfo.szSerialNumber, fill + 3, sizeof entry.DevInfo.szSerialNumber);
    entry.DevInfo.wVendorID = 0x1234;
    entry.DevInfo.wProductID = static_cast<uint16_t>(fill);
    entry.DevInfo.LinkType = linkType;
    entry.DevInfo.ScannerType = scannerType;
    entry.ASICtype = chipType;
    return entry;
}

TEST_F(DriverInterfaceTest, DeviceListWithoutDevicesIsEmpty)
{
    // No transport lists anything (with the real ones, flag 1 gives the
    // models' placeholders even without devices).
    SetDeviceListSourceForTesting([](GetDeviceStruct**, uint32_t* count, uint32_t) { *count = 0; });
    // The preset pointer has two uses: it appears in the entry line as 0x00001234, and it must be
    // null afterwards, as an empty list has no array.
    DeviceInformation* list = reinterpret_cast<DeviceInformation*>(0x1234);
    uint32_t count = 99;

    EXPECT_EQ(GetDeviceList(&list, &count, 1), 1);

    EXPECT_EQ(count, 0u);
    EXPECT_EQ(list, nullptr);
    // Listing devices creates the log but no scanner object, so a caller can ask for the list
    // before deciding on a device.
    EXPECT_EQ(ScannerInst, nullptr);
    // The log is made by the call, so its entry line follows the start banner.
    std::vector<std::string> messages = Messages();
    ASSERT_GE(messages.size(), 2u);
    EXPECT_EQ(messages[messages.size() - 2],
              "==> GetDeviceList, dwFlag = 1, ppDevInfo = 0x" + Hex8(&list) + ", *pDev=0x00001234");
    EXPECT_EQ(messages.back(), "<== GetDeviceList, pdwCount=0, *pDev=0x00000000");
    EXPECT_TRUE(messages[messages.size() - 3].rfind("current path: ", 0) == 0) << messages[messages.size() - 3];

    // A second list keeps the log object.
    CDebug* log = pDebug;
    // The list is asked for again with the log already present. The same object must be kept, as
    // replacing it would begin the log anew in the middle of a session.
    EXPECT_EQ(GetDeviceList(&list, &count, 0), 1);
    EXPECT_EQ(pDebug, log);
}

TEST_F(DriverInterfaceTest, DeviceListCopiesTheRecordsAndLogsTheirFieldsWithinTheirWidth)
{
    uint32_t flagSeen = 0;
    SetDeviceListSourceForTesting([&](GetDeviceStruct** entries, uint32_t* count, uint32_t flag) {
        flagSeen = flag;
        *entries = new GetDeviceStruct[2]{FilledEntry('A', 1, 0x84, 3), FilledEntry('K', 2, 0x20, 5)};
        *count = 2;
    });
    DeviceInformation* list = nullptr;
    uint32_t count = 0;

    EXPECT_EQ(GetDeviceList(&list, &count, 0xFFFFFFFF), 1);

    EXPECT_EQ(flagSeen, 0xFFFFFFFFu);
    ASSERT_EQ(count, 2u);
    ASSERT_NE(list, nullptr);
    GetDeviceStruct expected[2] = {FilledEntry('A', 1, 0x84, 3), FilledEntry('K', 2, 0x20, 5)};
    // The whole record is compared byte by byte. The chip type passed to FilledEntry lies outside
    // DevInfo and so is not part of what the caller gets.
    EXPECT_EQ(memcmp(&list[0], &expected[0].DevInfo, sizeof(DeviceInformation)), 0);
    EXPECT_EQ(memcmp(&list[1], &expected[1].DevInfo, sizeof(DeviceInformation)), 0);

    std::vector<std::string> messages = Messages();
    // Each device gives six lines and the exit line follows: 2 * 6 + 1 = 13. The second device
    // therefore begins at lines[6], with its link type at lines[10].
    ASSERT_GE(messages.size(), 13u);
    std::vector<std::string> lines(messages.end() - 13, messages.end());
    // The name has no terminating zero, so a log that printed up to the next zero would go on into
    // the vendor's letters. Exactly 256 characters are expected.
    EXPECT_EQ(lines[0], " 0. devinfo.szDeviceName   = " + std::string(256, 'A'));
    EXPECT_EQ(lines[1], "    devinfo.szVendorName   = " + std::string(64, 'B'));
    EXPECT_EQ(lines[2], "    devinfo.szModelName    = " + std::string(64, 'C'));
    EXPECT_EQ(lines[3], "    devinfo.szSerialNumber = " + std::string(128, 'D'));
    EXPECT_EQ(lines[4], "    devinfo.LinkType       = 1");
    EXPECT_EQ(lines[5], "    devinfo.ScannerType    = 0x84");
    EXPECT_EQ(lines[6], " 1. devinfo.szDeviceName   = " + std::string(256, 'K'));
    EXPECT_EQ(lines[10], "    devinfo.LinkType       = 2");
    EXPECT_EQ(lines[11], "    devinfo.ScannerType    = 0x20");
    EXPECT_EQ(lines[12], "<== GetDeviceList, pdwCount=2, *pDev=0x" + Hex8(list));

    size_t mark = MessageCount();
    EXPECT_EQ(DestroyDeviceList(list), 1);
    EXPECT_EQ(MessagesSince(mark), (std::vector<std::string>{
                                       "==> DestroyDeviceList, pDeviceInformation = 0x" + Hex8(list),
                                       "<== DestroyDeviceList"}));
    EXPECT_EQ(DestroyDeviceList(nullptr), 1);
}

// ---- Device selection ----

class DeviceSelection : public DriverInterfaceTest {
protected:
    void SetUp() override
    {
        // The order matters: UseRecordingScanners installs an empty device list, which
        // ListUsbDevices then has to replace. The other way round no device would be attached and
        // each selection on a started driver would be refused.
        DriverInterfaceTest::SetUp();
        UseRecordingScanners();
        ListUsbDevices({0x0001, 0x0002, 0x5678, kBroken});
        // The listed device 0x00ff cannot be opened.
        m_recorder.initialize = [](const std::string& name) {
            // The listed name makes the selection pass the check for attached devices and fail
            // later, at the opening. That is a different path from a name that is not in the list.
            if (name == "usb:0x1234:0x00ff") {
                gErrorCode = QM_ERR_NOT_FOUND;
                return 0;
            }
            return 1;
        };
    }
    static constexpr uint16_t kBroken = 0x00ff;

    std::string OperatingName()
    {
        // One byte more than the longest stored name needs, all zero at first, so the returned
        // text is terminated in any case.
        char name[kSelectedDeviceSize + 1] = {};
        GetOperatingDeviceName(name, sizeof name);
        return name;
    }
};

TEST_F(DeviceSelection, BeforeTheStartOnlyRecordsTheName)
{
    char name[] = "usb:0x1234:0x5678";
    // Without a started driver the name is stored and not acted on: no object is made.
    // InitializeDriver then makes its object for the recorded name.
    EXPECT_EQ(SelectDevice(name), 1);
    EXPECT_TRUE(m_recorder.madeFor.empty());
    EXPECT_EQ(ScannerInst, nullptr);

    EXPECT_EQ(InitializeDriver(), 1);
    EXPECT_EQ(m_recorder.madeFor, std::vector<std::string>{name});
    EXPECT_EQ(OperatingName(), name);
}

TEST_F(DeviceSelection, WhileStartedSwitchesTheDevice)
{
    char first[] = "usb:0x1234:0x0001";
    char second[] = "usb:0x1234:0x0002";
    SelectDevice(first);
    ASSERT_EQ(InitializeDriver(), 1);
    size_t mark = MessageCount();

    EXPECT_EQ(SelectDevice(second), 1);

    // The second object is made for the new name and the first one is destroyed. The LampOn call
    // at the end shows that later exports reach the new object.
    EXPECT_EQ(m_recorder.madeFor, (std::vector<std::string>{first, second}));
    EXPECT_EQ(m_recorder.destroyed, 1);
    EXPECT_EQ(OperatingName(), second);
    // The new object's device is chosen from the list, which the choice
    // tells at level 1.
    EXPECT_EQ(MessagesSince(mark),
              (std::vector<std::string>{std::string("==> SelectDevice = ") + second,
                                        std::string("pSelectedDevice.ASICtype=0, DevName = ") + second,
                                        "<== SelectDevice = 1"}));
    m_recorder.calls.clear();
    EXPECT_EQ(LampOn(), 1);
    EXPECT_EQ(m_recorder.Ops(), std::vector<std::string>{"Lamp_On"});
}

TEST_F(DeviceSelection, ADeviceThatCannotBeOpenedLeavesThePreviousOneStarted)
{
    char previous[] = "usb:0x1234:0x0001";
    char broken[] = "usb:0x1234:0x00ff";
    SelectDevice(previous);
    ASSERT_EQ(InitializeDriver(), 1);

    EXPECT_EQ(SelectDevice(broken), 0);

    EXPECT_EQ(gErrorCode, QM_ERR_NOT_FOUND);
    EXPECT_EQ(OperatingName(), previous);
    // The previous object is already gone when the new device turns out not to open, so the driver
    // makes a third object to restore the earlier state. Two are destroyed on the way: the first
    // one and the one for the broken device. Whatever the first object held is not carried over.
    EXPECT_EQ(m_recorder.madeFor, (std::vector<std::string>{previous, broken, previous}));
    EXPECT_EQ(m_recorder.destroyed, 2);
    m_recorder.calls.clear();
    EXPECT_EQ(LampOn(), 1);  // the previous device answers again
    EXPECT_EQ(m_recorder.Ops(), std::vector<std::string>{"Lamp_On"});
}

// A device that is not attached is refused before the started one is
// touched: its object and its job stay as they were.
TEST_F(DeviceSelection, ADeviceNotAttachedIsRefusedAndTheStartedOneStays)
{
    char previous[] = "usb:0x1234:0x0001";
    SelectDevice(previous);
    ASSERT_EQ(InitializeDriver(), 1);
    size_t mark = MessageCount();

    // Three ways of not being attached: an unknown product id, a name of another form, and the ids
    // of a listed device with a serial number it does not have. The last shows that matching ids
    // alone are not enough.
    for (const char* absent : {"usb:0x1234:0x0bad", "absent:device", "usb:0x1234:0x0001:NOSERIAL"}) {
        std::vector<char> name(absent, absent + strlen(absent) + 1);
        // Cleared in each round, so that the code of the previous refusal cannot satisfy the
        // check.
        gErrorCode = 0;
        EXPECT_EQ(SelectDevice(name.data()), 0) << absent;
        EXPECT_EQ(gErrorCode, QM_ERR_NOT_FOUND) << absent;
    }

    EXPECT_EQ(OperatingName(), previous);
    EXPECT_EQ(m_recorder.madeFor, std::vector<std::string>{previous});
    // Nothing was destroyed and one object was made, unlike the failed opening above. The refusal
    // comes from the list alone, before the running object is touched.
    EXPECT_EQ(m_recorder.destroyed, 0);
    EXPECT_EQ(MessagesSince(mark).front(), "==> SelectDevice = usb:0x1234:0x0bad");
    EXPECT_EQ(MessagesSince(mark).at(1), "<== SelectDevice = 0");
    m_recorder.calls.clear();
    EXPECT_EQ(LampOn(), 1);
    EXPECT_EQ(m_recorder.Ops(), std::vector<std::string>{"Lamp_On"});
}

TEST_F(DeviceSelection, ANameThatDoesNotFitIsRefused)
{
    char previous[] = "usb:0x1234:0x0001";
    SelectDevice(previous);
    ASSERT_EQ(InitializeDriver(), 1);
    // The buffer for the name includes the terminating zero, so kSelectedDeviceSize - 1 characters
    // fit and kSelectedDeviceSize do not.
    std::string longest(kSelectedDeviceSize - 1, 'n');
    std::string tooLong(kSelectedDeviceSize, 'n');

    EXPECT_EQ(SelectDevice(tooLong.data()), 0);
    EXPECT_EQ(gErrorCode, QM_ERR_PARAMETER_CHECK);
    EXPECT_EQ(SelectDevice(nullptr), 0);
    EXPECT_EQ(OperatingName(), previous);
    EXPECT_EQ(m_recorder.madeFor.size(), 1u);  // the running device was not touched

    // The longest name fits (it names no attached device: recorded before
    // the start).
    TerminateDriver();
    EXPECT_EQ(SelectDevice(longest.data()), 1);
    EXPECT_EQ(OperatingName(), longest);
}

struct NameCase {
    const char* name;
    uint32_t length;
    // The name without its terminating zero. It can be shorter than length, in which case the rest
    // of the buffer must be zero.
    size_t copied;  // bytes of the name that arrive
};

void PrintTo(const NameCase& c, std::ostream* out) { *out << c.length; }

class OperatingDeviceName : public DeviceSelection, public ::testing::WithParamInterface<NameCase> {};

TEST_P(OperatingDeviceName, FillsTheGivenLengthAndCopiesAtMost256Bytes)
{
    const NameCase& c = GetParam();
    std::vector<char> name(c.name, c.name + strlen(c.name) + 1);
    SelectDevice(name.data());
    constexpr size_t kCanary = 8;
    // Eight extra bytes hold '#' behind the stated length. The buffer itself is filled with '#'
    // too, so the zero filling becomes visible.
    std::vector<char> buffer(c.length + kCanary, '#');

    EXPECT_EQ(GetOperatingDeviceName(buffer.data(), c.length), 1);

    // The expected buffer is all zeros with the name laid over its start. With length 300 and a
    // name of 17 characters, bytes 17 to 299 are zero; with length 4 the result is just "usb:" and
    // the caller gets no terminated string.
    std::vector<char> expected(c.length, '\0');
    std::copy(c.name, c.name + c.copied, expected.begin());
    EXPECT_EQ(std::vector<char>(buffer.begin(), buffer.begin() + c.length), expected);
    EXPECT_EQ(std::string(buffer.begin() + c.length, buffer.end()), std::string(kCanary, '#'));
    // A null buffer is accepted when the length is 0. With a length of 16 the same pointer is a
    // parameter error, which other tests use to provoke a failure.
    EXPECT_EQ(GetOperatingDeviceName(nullptr, 0), 1);
}

// NameCase stores a bare pointer, so the string is kept at namespace scope to outlive the
// parameterised tests that read it.
const std::string kLongName(255, 'L');

INSTANTIATE_TEST_SUITE_P(DriverInterface, OperatingDeviceName,
                         ::testing::Values(NameCase{"usb:0x1234:0x5678", 4, 4},     // no terminating zero
                                           NameCase{"usb:0x1234:0x5678", 300, 17},  // zero-filled to 300
                                           NameCase{"usb:0x1234:0x5678", 0, 0},
                                           NameCase{kLongName.c_str(), 300, 255}));

// ---- Fixed answers ----

struct FixedCase {
    const char* name;
    std::function<int32_t()> call;
    std::vector<std::string> log;
};

void PrintTo(const FixedCase& c, std::ostream* out) { *out << c.name; }

class FixedAnswer : public DriverInterfaceTest, public ::testing::WithParamInterface<FixedCase> {};

TEST_P(FixedAnswer, AnswersOneWithoutTheDeviceOrTheErrorCode)
{
    StartWithRecordingScanner();
    // A forwarded call would return the recorder's 0 and appear in its list. The fixed 1 can thus
    // come only from the export itself.
    m_recorder.result = 0;
    gErrorCode = kUntouchedCode;
    size_t mark = MessageCount();

    EXPECT_EQ(GetParam().call(), 1);

    EXPECT_TRUE(m_recorder.calls.empty());
    EXPECT_EQ(gErrorCode, kUntouchedCode);
    EXPECT_EQ(MessagesSince(mark), GetParam().log);

    TerminateDriver();
    // The answer must not depend on a started driver. The log is not compared here because the
    // stop has released it.
    EXPECT_EQ(GetParam().call(), 1);  // without a scanner object too
}

INSTANTIATE_TEST_SUITE_P(
    DriverInterface, FixedAnswer,
    ::testing::Values(
        FixedCase{"SetBatchScanParameter", [] { return SetBatchScanParameter(); }, {"<==> SetBatchScanParameter()"}},
        FixedCase{"ResetPushButton", [] { return ResetPushButton(); }, {"<==> ResetPushButton"}},
        FixedCase{"ResetScanner", [] { return ResetScanner(); }, {"<==> ResetScanner"}},
        FixedCase{"SetPrintPortMode", [] { return SetPrintPortMode(); }, {"<==> SetPrintPortMode"}},
        FixedCase{"DoCalibration", [] { return DoCalibration(1, 2, 3); },
                  {"==> DoCalibration(), Type=1, Mode=2, Bits=3", "<== DoCalibration()=1"}},
        FixedCase{"CheckPushButton",
                  [] {
                      uint16_t value = 0;
                      int32_t result = CheckPushButton(&value);
                      // The value is fixed and written by the export, since no operation reaches
                      // the recording scanner.
                      EXPECT_EQ(value, 131);
                      return result;
                  },
                  {"<==> CheckPushButton"}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- The end of each call ----

// The exports that answer by themselves end their calls as the forwarding
// ones do (ForwardingTableTest.cpp): a success lets the thread read the
// driver's code again, and a failure inside the caller's job, between
// pages, tells the thread its own reason, not the page's 0.
struct OwnCallEnd {
    const char* name;
    std::function<int32_t()> succeed;
    // It runs inside InTheCallersJob, which resets the job state through ScannerInst afterwards. A
    // failing call listed here must therefore leave a scanner object in place.
    std::function<int32_t(Recorder&)> fail;  // null: it cannot fail
    uint32_t reason = 0;                      // what the failure tells
    // Status calls are the exception to the rule that a success ends the failed call: they read
    // its code and leave it for the next status call.
    bool statusCall = false;                  // reads the failed call's code and ends nothing
};

void PrintTo(const OwnCallEnd& row, std::ostream* out) { *out << row.name; }

// The export takes a writable char pointer, and at namespace scope the array can be used by the
// lambdas of the table without a capture. The id has to match the one device listed in
// OwnCallEnds::SetUp.
char gListedDevice[] = "usb:0x1234:0x0001";

const OwnCallEnd kOwnCallEnds[] = {
    {"GetDeviceList",
     [] {
         DeviceInformation* list = nullptr;
         uint32_t count = 0;
         const int32_t result = GetDeviceList(&list, &count, 2);
         delete[] list;  // not through DestroyDeviceList, whose end would follow
         return result;
     },
     [](Recorder&) {
         uint32_t count = 0;
         return GetDeviceList(nullptr, &count, 2);
     },
     QM_ERR_PARAMETER_CHECK},
    {"DestroyDeviceList", [] { return DestroyDeviceList(nullptr); }, nullptr},
    {"SelectDevice", [] { return SelectDevice(gListedDevice); },
     [](Recorder&) { return SelectDevice(nullptr); }, QM_ERR_PARAMETER_CHECK},
    {"GetOperatingDeviceName", [] { return GetOperatingDeviceName(nullptr, 0); },
     [](Recorder&) { return GetOperatingDeviceName(nullptr, 16); }, QM_ERR_PARAMETER_CHECK},
    {"InitializeDriver", [] { return InitializeDriver(); },
     [](Recorder& r) {
         // The hook stays in the recorder after the failing call, so the test has to reset the
         // recorder before it starts the driver again.
         r.initialize = [](const std::string&) {
             gErrorCode = QM_ERR_NOT_FOUND;
             return 0;
         };
         return InitializeDriver();
     },
     QM_ERR_NOT_FOUND},
    {"InitializeScanner", [] { return InitializeScanner(); },
     [](Recorder& r) {
         r.result = 0;
         r.failCode = QM_ERR_WARMING_UP;
         return InitializeScanner();
     },
     QM_ERR_WARMING_UP},
    {"TerminateDriver", [] { return TerminateDriver(); }, nullptr},
    {"GetScannerStatus",
     [] {
         uint8_t status = 0;
         return GetScannerStatus(nullptr, nullptr, nullptr, &status);
     },
     [](Recorder&) { return GetScannerStatus(nullptr, nullptr, nullptr, nullptr); }, QM_ERR_PARAMETER_CHECK, true},
    {"GetScannerStatusEx",
     [] {
         uint32_t status = 0;
         return GetScannerStatusEx(nullptr, nullptr, nullptr, &status);
     },
     [](Recorder&) { return GetScannerStatusEx(nullptr, nullptr, nullptr, nullptr); }, QM_ERR_PARAMETER_CHECK, true},
    {"SetBatchScanParameter", [] { return SetBatchScanParameter(); }, nullptr},
    {"DoCalibration", [] { return DoCalibration(1, 2, 3); }, nullptr},
    {"ResetPushButton", [] { return ResetPushButton(); }, nullptr},
    {"CheckPushButton",
     [] {
         uint16_t value = 0;
         return CheckPushButton(&value);
     },
     [](Recorder&) { return CheckPushButton(nullptr); }, QM_ERR_PARAMETER_CHECK},
    {"ResetScanner", [] { return ResetScanner(); }, nullptr},
    {"SetPrintPortMode", [] { return SetPrintPortMode(); }, nullptr},
};

class OwnCallEnds : public DriverInterfaceTest, public ::testing::WithParamInterface<OwnCallEnd> {
protected:
    void SetUp() override
    {
        DriverInterfaceTest::SetUp();
        UseRecordingScanners();
        // The list comes after UseRecordingScanners, which would otherwise empty it again, and
        // before the start, so that the SelectDevice row finds its device attached.
        ListUsbDevices({0x0001});
        ASSERT_EQ(InitializeDriver(), 1);
    }
};

TEST_P(OwnCallEnds, ASuccessEndsTheCallAndAFailureTellsItsOwnReason)
{
    const OwnCallEnd& row = GetParam();
    if (row.fail) {
        InTheCallersJob([&] {
            EXPECT_EQ(row.fail(m_recorder), 0);
            // The current page's code is 0 during this job. Reading 0 here would mean that the
            // page's code had hidden the reason for the failure.
            EXPECT_EQ(CodeOnThisThread(), row.reason);
        });
        // This removes the hooks and failing results the row has set. The start after it is needed
        // because a failed InitializeDriver leaves the driver not started.
        m_recorder = Recorder();
        ASSERT_EQ(InitializeDriver(), 1);
    }
    // The second half runs outside a job. It provokes a failure on this thread, lets another
    // thread change the driver's code, and then checks which of the two the row's success leaves
    // readable.
    ExpectASuccessEndsTheFailedCall(row.succeed, row.statusCall);
}

INSTANTIATE_TEST_SUITE_P(DriverInterface, OwnCallEnds, ::testing::ValuesIn(kOwnCallEnds),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(OwnCallEndTable, CoversEveryExportThatAnswersByItself)
{
    std::set<std::string> inTable;
    for (const OwnCallEnd& row : kOwnCallEnds)
        inTable.insert(row.name);
    // Comparing both sets for equality catches an export missing from either side, so a new one
    // with behaviour of its own has to be added to the fixture's list and to this table.
    EXPECT_EQ(inTable, kOwnBehaviourExports);
}

// ---- Calls built on other exports ----

TEST_F(DriverInterfaceTest, GetScannerAbilityIsTheLogicalAbilityOfIndexZero)
{
    StartWithRecordingScanner();
    SCANNERABILITY ability{};

    size_t mark = MessageCount();
    GetScannerAbility(&ability);
    std::vector<std::string> plainLines = MessagesSince(mark);
    mark = MessageCount();
    GetLogicalScannerAbility(&ability, 0);
    std::vector<std::string> logicalLines = MessagesSince(mark);

    // Both calls pass the same structure, so even the recorded address must agree. Operation,
    // arguments and log lines being equal means the plain call adds nothing of its own.
    ASSERT_EQ(m_recorder.calls.size(), 2u);
    EXPECT_EQ(m_recorder.calls[0].op, m_recorder.calls[1].op);
    EXPECT_EQ(m_recorder.calls[0].args, m_recorder.calls[1].args);
    EXPECT_EQ(plainLines, logicalLines);
}

TEST_F(DriverInterfaceTest, ReadScanIgnoresItsFirstArgumentAndAnswersLikeReadScanEx)
{
    StartWithRecordingScanner();
    uint8_t buffer[32];
    uint8_t first = 0;
    // Both results are tried so that a fixed answer could not pass. ReadScan gets a null and a
    // valid first argument, and neither may change the recorded call.
    for (int32_t answer : {0, 1}) {
        m_recorder.result = answer;
        m_recorder.calls.clear();
        IO_STATUS io{};
        io.pBuffer = buffer;
        io.dwRequest = sizeof buffer;
        EXPECT_EQ(ReadScan(nullptr, buffer, sizeof buffer), answer);
        EXPECT_EQ(ReadScan(&first, buffer, sizeof buffer), answer);
        EXPECT_EQ(ReadScanEx(&io), answer);
        ASSERT_EQ(m_recorder.calls.size(), 3u);
        for (const RecordedCall& call : m_recorder.calls)  // all but the record's own address
            EXPECT_EQ(std::vector<uint64_t>(call.args.begin() + 1, call.args.end()),
                      std::vector<uint64_t>(m_recorder.calls[2].args.begin() + 1, m_recorder.calls[2].args.end()));
    }
}

// ---- The caller's buffer sizes ----

struct BufferCase {
    uint32_t dataType;
    uint16_t count;
    // The count times the element size of the data type: two elements of type 5 are 2 * 8 = 16
    // bytes. An unknown type counts as single bytes.
    size_t callerBytes;
};

void PrintTo(const BufferCase& c, std::ostream* out) { *out << c.dataType << "x" << c.count; }

class GeneralOperationBuffer : public DriverInterfaceTest, public ::testing::WithParamInterface<BufferCase> {};

TEST_P(GeneralOperationBuffer, OnlyTheCallersElementsAreReadAndWritten)
{
    const BufferCase& c = GetParam();
    StartWithRecordingScanner();
    constexpr uint8_t kCallerByte = 0x5A;
    constexpr uint8_t kCanary = 0xC3;
    // The caller's elements, then canary bytes that must stay.
    std::vector<uint8_t> block(c.callerBytes + 16, kCanary);
    memset(block.data(), kCallerByte, c.callerBytes);

    EXPECT_EQ(GeneralOperation(1, 1, c.dataType, c.count, block.data()), 1);

    // The operation answers 64 bytes; the caller keeps only its own.
    size_t answered = std::min(c.callerBytes, kGeneralAnswerBytes);
    for (size_t i = 0; i < block.size(); ++i) {
        // Three zones from front to back: answer bytes, caller bytes the answer did not reach, and
        // canary. With 80 caller bytes, 0 to 63 hold the answer, 64 to 79 keep 0x5A and 80 to 95
        // keep 0xC3. With 2 caller bytes the middle zone is empty.
        uint8_t expected = i < answered ? kAnswerByte : i < c.callerBytes ? kCallerByte : kCanary;
        ASSERT_EQ(block[i], expected) << "byte " << i;
    }
    // It saw the caller's bytes and zeros beyond them.
    ASSERT_EQ(m_recorder.bufferSeen.size(), kGeneralAnswerBytes);
    // The operation works on a block of its own that is zero beyond the caller's elements, so a
    // short caller buffer is never read past its end. For 2 caller bytes the operation sees two
    // 0x5A and then 62 zeros.
    for (size_t i = 0; i < kGeneralAnswerBytes; ++i)
        ASSERT_EQ(m_recorder.bufferSeen[i], i < c.callerBytes ? kCallerByte : 0) << "byte " << i;
}

INSTANTIATE_TEST_SUITE_P(DriverInterface, GeneralOperationBuffer,
                         ::testing::Values(BufferCase{7, 1, 2},      // 16-bit word
                                           BufferCase{4, 1, 4},      // 32-bit
                                           BufferCase{5, 2, 16},     // two 8-byte rationals
                                           BufferCase{99, 3, 3},     // unknown type: bytes
                                           BufferCase{7, 0, 0},      // no elements
                                           BufferCase{15, 10, 80}))  // more than any answer
;

TEST_F(DriverInterfaceTest, DetectOtherAccessoriesWritesOnlyTheGivenLength)
{
    StartWithRecordingScanner();
    // The block has exactly the stated length, so a write of a longer answer would leave the
    // allocation instead of landing in spare bytes.
    std::unique_ptr<uint8_t[]> oneByte(new uint8_t[1]{0});

    EXPECT_EQ(DetectOtherAccessories(oneByte.get(), 1), 1);

    EXPECT_EQ(oneByte[0], kAnswerByte);
    ASSERT_EQ(m_recorder.calls.size(), 1u);
    EXPECT_EQ(m_recorder.calls[0].args[1], 1u);  // the operation still learns the caller's length
}

// ---- Argument dumps ----

TEST_F(DriverInterfaceTest, GammaDumpShowsTheTablesOwnBytesOnly)
{
    StartWithRecordingScanner();
    // The table is shorter than two full dump rows of 16 values, so the second row must stop after
    // 4. The values run from 200 to 219, which makes a repeated or skipped byte visible.
    std::unique_ptr<uint8_t[]> shortTable(new uint8_t[20]);
    for (int i = 0; i < 20; ++i)
        shortTable[i] = static_cast<uint8_t>(200 + i);

    size_t mark = MessageCount();
    SetGammaTable(shortTable.get(), 1, 20);
    EXPECT_EQ(MessagesSince(mark),
              (std::vector<std::string>{
                  "==> SetGammaTable(), Color=1, Size=20",
                  "    200 201 202 203 204 205 206 207 208 209 210 211 212 213 214 215",
                  "    216 217 218 219",
                  "<== SetGammaTable()=1",
              }));

    std::vector<uint8_t> longTable(300, 7);
    mark = MessageCount();
    SetGammaTable(longTable.data(), 1, 300);
    // 256 bytes at 16 per row give 16 rows between the entry and exit lines. Row 17 would start at
    // byte 256, and the remaining 44 bytes are left out of the log.
    EXPECT_EQ(MessagesSince(mark).size(), 1u + 16u + 1u);  // the first 256 bytes

    mark = MessageCount();
    SetGammaTable(longTable.data(), 1, 0);
    // A size of 0 gives no row at all, just entry and exit, although the pointer refers to a
    // filled table.
    EXPECT_EQ(MessagesSince(mark).size(), 2u);
}

TEST_F(DriverInterfaceTest, ConcernAreaDumpStaysInsideTheRecord)
{
    StartWithRecordingScanner();
    // Alone on the heap: a read past its 8 bytes trips the address checker.
    std::unique_ptr<UltraSonicConcernAreaParameter> area(new UltraSonicConcernAreaParameter{});
    area->index = 1;
    uint32_t position = 1234;
    // The position fills the four bytes of AreaData, which end the 8-byte record. There is no room
    // for a second value, so the dump has to show 0 for it.
    memcpy(area->AreaData, &position, sizeof position);

    // The item count comes from the caller and says nothing about the memory behind the record.
    // Even 65535 must give one position line, and 0 gives none.
    for (uint16_t items : {0, 1, 2, 65535}) {
        area->itemCount = items;
        size_t mark = MessageCount();
        EXPECT_EQ(SendUltraSonicConcernArea(area.get()), 1);
        std::vector<std::string> expected = {"==> SendUltraSonicConcernArea, index=1, itemCount=" +
                                             std::to_string(items)};
        if (items > 0)
            expected.push_back("Pos: [1234l, 0l]");
        expected.push_back("<== SendUltraSonicConcernArea()=1");
        EXPECT_EQ(MessagesSince(mark), expected);
    }
}

TEST_F(DriverInterfaceTest, MultiFeedDataSizeIsShownOnlyWhenTheBlockHoldsIt)
{
    StartWithRecordingScanner();
    // Two bytes are too few for the block's leading size field, so the dump shows the Size
    // argument alone and must not look into the block.
    std::unique_ptr<uint8_t[]> twoBytes(new uint8_t[2]{1, 2});
    auto* data = reinterpret_cast<QM_IntelligentMultiFeedData*>(twoBytes.get());

    size_t mark = MessageCount();
    EXPECT_EQ(ManageIntelligentMultiFeedData(1, 2, data), 1);
    EXPECT_EQ(MessagesSince(mark), (std::vector<std::string>{"==> ManageIntelligentMultiFeedData(), Mode=1, Size=2",
                                                              "<== ManageIntelligentMultiFeedData()=1"}));
}

}  // namespace driver_interface_test
