// Every export that takes a pointer, called with a null pointer where the
// call needs one: before the driver is started nothing happens at all (the
// forwarding exports answer 0 and leave the error code they find), after
// the start the call is refused with 151 before any operation of the
// scanner object runs.
// Nothing is read through the null pointer, not even for a log line.
#include "DriverInterfaceFixture.h"

#include <functional>
#include <string>

namespace qmtest {
namespace {

// Calls driver exports with a null pointer in place of an argument they need and checks the
// answer, the error code and the operations that reached the scanner object. One table, kCases,
// serves two tests: the first runs it with no scanner object, the second after the fixture has put
// a recording scanner in place. Both put 42 in gErrorCode before each call, so a code the call
// leaves alone can be told from the 151 of a refusal. A third test gives null pointers with a
// length of zero, which the driver accepts.
constexpr uint32_t kUntouchedCode = 42;

// A row with two members is a forwarding export, because forwards defaults to true; an export that
// answers by itself must say false. The flag matters just before the start, where it picks the
// expected error code.
struct NullCase {
    const char* name;
    // Each lambda captures nothing and builds its locals anew, so both tests can run the same row
    // without one run affecting the next.
    std::function<int32_t()> call;
    // Hands its call to the scanner object (else it answers by itself).
    bool forwards = true;
};

// The lengths and counts given beside a null buffer are not zero, because a null pointer with zero
// bytes is accepted: SetNVRAMValue gets 16 here and is refused, but gets 0 in the last test and
// goes through.
const NullCase kCases[] = {
    {"GetDeviceList_NoList", [] { uint32_t n = 0; return GetDeviceList(nullptr, &n, 1); }, false},
    {"GetDeviceList_NoCount", [] { DeviceInformation* list = nullptr; return GetDeviceList(&list, nullptr, 1); }, false},
    {"SelectDevice", [] { return SelectDevice(nullptr); }, false},
    {"GetOperatingDeviceName", [] { return GetOperatingDeviceName(nullptr, 16); }, false},
    {"GetScannerStatus", [] { return GetScannerStatus(nullptr, nullptr, nullptr, nullptr); }, false},
    {"GetScannerStatusEx", [] { return GetScannerStatusEx(nullptr, nullptr, nullptr, nullptr); }, false},
    {"CheckPushButton", [] { return CheckPushButton(nullptr); }, false},
    {"GetLogicalScannerAbility", [] { return GetLogicalScannerAbility(nullptr, 1); }},
    {"GetLogicalScannerAbilityEx", [] { return GetLogicalScannerAbilityEx(nullptr, 1); }},
    {"GetScannerAbility", [] { return GetScannerAbility(nullptr); }},
    {"GetScannerAbilityEx", [] { return GetScannerAbilityEx(nullptr); }},
    {"GetLightStatus", [] { return GetLightStatus(nullptr); }},
    {"DetectOtherAccessories", [] { return DetectOtherAccessories(nullptr, 8); }},
    {"GetADFStatus", [] { return GetADFStatus(nullptr); }},
    {"ManageIntelligentMultiFeedData", [] { return ManageIntelligentMultiFeedData(0, 16, nullptr); }},
    {"SendUltraSonicConcernArea", [] { return SendUltraSonicConcernArea(nullptr); }},
    {"ReadUltraSonicRawData", [] { return ReadUltraSonicRawData(nullptr, 64); }},
    {"SetScanParameter", [] { return SetScanParameter(nullptr); }},
    {"SetGammaTable", [] { return SetGammaTable(nullptr, 1, 256); }},
    {"SetGamma16BitTable", [] { return SetGamma16BitTable(nullptr, 1, 256); }},
    {"Send2DConvolutionFilter", [] { return Send2DConvolutionFilter(1, nullptr); }},
    {"SetColorMatrix", [] { return SetColorMatrix(nullptr); }},
    {"ReadScanEx", [] { return ReadScanEx(nullptr); }},
    {"ReadScanEx_NoBuffer",
     [] {
         // The record itself is valid and zeroed, so a buffer pointer in it is null. The request
         // of 4096 bytes is what makes that buffer necessary.
         IO_STATUS io{};
         io.dwRequest = 4096;
         return ReadScanEx(&io);
     }},
    {"ReadScanEx2", [] { return ReadScanEx2(nullptr); }},
    {"ReadScan", [] { return ReadScan(nullptr, nullptr, 4096); }},
    {"GetBackgroundRaster", [] { return GetBackgroundRaster(nullptr, 64); }},
    {"GetRawDataInfo", [] { return GetRawDataInfo(nullptr); }},
    {"SendRawDataControl", [] { return SendRawDataControl(nullptr); }},
    {"ReadRawData", [] { return ReadRawData(nullptr, 64); }},
    {"ReadNVMData", [] { return ReadNVMData(nullptr); }},
    {"WriteNVMData", [] { return WriteNVMData(nullptr); }},
    {"InitializeNVM", [] { return InitializeNVM(nullptr); }},
    {"SetNVRAMValue", [] { return SetNVRAMValue(nullptr, 16, 1); }},
    {"ReadEndorserNVMData", [] { return ReadEndorserNVMData(nullptr); }},
    {"GeneralOperation", [] { return GeneralOperation(1, 19, 7, 1, nullptr); }},
    {"SetMemberOfStructure_NoData",
     [] {
         // The counter is real, so the null data pointer is the one argument missing; the next
         // case turns this round.
         uint32_t transferred = 0;
         return SetMemberOfStructure(static_cast<QMDS_TAG>(1), static_cast<QMDSM_TAG>(1), nullptr, 4, &transferred);
     }},
    {"SetMemberOfStructure_NoCount",
     [] {
         uint8_t data[4] = {};
         return SetMemberOfStructure(static_cast<QMDS_TAG>(1), static_cast<QMDSM_TAG>(1), data, 4, nullptr);
     }},
    {"InitialButton", [] { return InitialButton(nullptr); }},
    {"ReadPushButton", [] { return ReadPushButton(nullptr); }},
    {"ReadLEDNumber", [] { return ReadLEDNumber(nullptr); }},
    {"ReadLcdInformation", [] { return ReadLcdInformation(nullptr); }},
    {"SetLCD_String", [] { return SetLCD_String(nullptr, 8); }},
    {"GetLCD_String_NoLength",
     [] {
         // The text buffer is real, which leaves the length pointer as the sole null argument.
         char text[16];
         return GetLCD_String(text, nullptr);
     }},
    {"GetLCD_String_NoText",
     [] {
         // A length of 16 says that text is wanted, so the null text pointer is an argument the
         // call needs.
         uint8_t length = 16;
         return GetLCD_String(nullptr, &length);
     }},
    {"GetControlPanelParm", [] { return GetControlPanelParm(1, nullptr); }},
    {"ReadFlashRAMInfo", [] { return ReadFlashRAMInfo(nullptr); }},
    {"ReadFlashRAMData", [] { return ReadFlashRAMData(nullptr, 64, 1); }},
    {"WriteFlashRAMData", [] { return WriteFlashRAMData(nullptr, 64, 1); }},
    {"MFPReadFlashRAMInfo", [] { return MFPReadFlashRAMInfo(nullptr); }},
    {"MFPReadFlashRAMData", [] { return MFPReadFlashRAMData(0, nullptr, 64); }},
    {"MFPWriteFlashRAMData", [] { return MFPWriteFlashRAMData(0, nullptr, 64); }},
    {"ReadAsicRegister", [] { return ReadAsicRegister(1, nullptr); }},
    {"DetectFirmwareStatus", [] { return DetectFirmwareStatus(nullptr); }},
    {"GetFirmwareVersion", [] { return GetFirmwareVersion(nullptr); }},
    {"DownLoadFirmware", [] { return DownLoadFirmware(nullptr); }},
    {"ReadAppList", [] { return ReadAppList(nullptr); }},
    {"SendApplistAndCheckSum", [] { return SendApplistAndCheckSum(16, nullptr); }},
    {"ReadBackupInfo", [] { return ReadBackupInfo(nullptr); }},
    {"ReadBackupData", [] { return ReadBackupData(nullptr, 64); }},
    {"SendEdgeData", [] { return SendEdgeData(nullptr, 1); }},
    {"ReadEdgeData", [] { return ReadEdgeData(nullptr, 1); }},
    {"ReadFaxImage_NoPath",
     [] {
         char name[64];
         return ReadFaxImage(nullptr, name);
     }},
    {"ReadFaxImage_NoName",
     [] {
         char path[] = "fax.bmp";
         return ReadFaxImage(path, nullptr);
     }},
    {"SendFaxBoardData", [] { return SendFaxBoardData(1, 64, nullptr); }},
};

// One test per state over the whole table: a crash or a wrong answer names
// its case.
TEST_F(DriverInterfaceTest, NullArgumentsBeforeTheStartDoNothing)
{
    for (const NullCase& c : kCases) {
        SCOPED_TRACE(c.name);
        // Checked again for each row, since an earlier call must not have created a scanner
        // object. The assertion ends the test, because the remaining rows would otherwise run in
        // the wrong state.
        ASSERT_EQ(ScannerInst, nullptr);
        // Set anew for each row: a row that answers by itself leaves 151 behind, and the next
        // forwarding row would then seem to have changed the code.
        gErrorCode = kUntouchedCode;
        EXPECT_EQ(c.call(), 0);
        // For example, GetLightStatus forwards and must leave 42, while SelectDevice checks its
        // argument itself and gives 151 even without a scanner object.
        EXPECT_EQ(gErrorCode, c.forwards ? kUntouchedCode : QM_ERR_PARAMETER_CHECK);
    }
}

TEST_F(DriverInterfaceTest, NullArgumentsAfterTheStartAreRefusedBeforeTheScannerObject)
{
    StartWithRecordingScanner();
    for (const NullCase& c : kCases) {
        SCOPED_TRACE(c.name);
        gErrorCode = kUntouchedCode;
        // Drops what the start or an earlier row recorded, so that an entry found below belongs to
        // this call.
        m_recorder.calls.clear();
        EXPECT_EQ(c.call(), 0);
        // After the start the forwards flag no longer counts: both kinds of export must replace 42
        // with 151.
        EXPECT_EQ(gErrorCode, QM_ERR_PARAMETER_CHECK);
        // The streamed part is evaluated only when the check fails, that is when the list has an
        // entry, so calls[0] is never taken from an empty list.
        EXPECT_TRUE(m_recorder.calls.empty()) << m_recorder.calls[0].op;
    }
}

// A pointer that names no bytes is not needed: such calls go through.
TEST_F(DriverInterfaceTest, ANullBufferOfNoBytesIsNoMissingArgument)
{
    StartWithRecordingScanner();
    // This export answers by itself, so it adds nothing to the recorder.
    EXPECT_EQ(GetOperatingDeviceName(nullptr, 0), 1);
    EXPECT_EQ(DetectOtherAccessories(nullptr, 0), 1);
    EXPECT_EQ(SetNVRAMValue(nullptr, 0, 1), 1);
    EXPECT_EQ(Send2DConvolutionFilter(0, nullptr), 1);
    EXPECT_EQ(GeneralOperation(1, 19, 7, 0, nullptr), 1);
    // Five calls succeed but four are recorded, one for each forwarding export above: a null
    // pointer with no bytes must still reach the scanner object and not be answered early.
    EXPECT_EQ(m_recorder.calls.size(), 4u);
}

}  // namespace
}  // namespace qmtest
