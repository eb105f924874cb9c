// The scanner object's frame: the answers of the services a family does not
// offer, the starting values of its fields and statics, and a plain object
// whose device cannot be opened.
#include "DriverInterfaceFixture.h"

#include <functional>

using namespace qmtest;

namespace scanner_frame_test {

// Planted in gErrorCode before each call. If it is still there afterwards, the service did not
// touch the code, which a start value of 0 could not tell apart from a service that clears it.
constexpr uint32_t kUntouchedCode = 42;

// One row of the table. The call is wrapped in a std::function so that services with different
// signatures can share a single test body.
struct StubCase {
    const char* name;
    std::function<int32_t(CScanner&)> call;
    int32_t result;
    uint32_t code;  // the driver error code afterwards
};

// GoogleTest finds this overload through the namespace of StubCase, so the two must stay together.
// Without it a failure would print the raw bytes of the struct.
void PrintTo(const StubCase& c, std::ostream* out) { *out << c.name; }

class BaseService : public ::testing::TestWithParam<StubCase> {};

TEST_P(BaseService, AnswersAsTheFrameSays)
{
    CScanner scanner;
    // Set after the scanner is constructed, so that only the service under test can account for a
    // change.
    gErrorCode = kUntouchedCode;
    EXPECT_EQ(GetParam().call(scanner), GetParam().result);
    EXPECT_EQ(gErrorCode, GetParam().code);
    // gErrorCode is global and would otherwise carry 42 or the last error into the next test. The
    // checks above are EXPECT, not ASSERT, so this line is reached even after a mismatch.
    gErrorCode = 0;
}

// Builds the row of a service that answers 0 and stores QM_ERR_NOT_SUPPORTED. The rows written out
// as StubCase below are the exceptions that leave the code alone: three of them answer 1 and two
// answer 0.
StubCase NotSupported(const char* name, std::function<int32_t(CScanner&)> call)
{
    return {name, std::move(call), 0, QM_ERR_NOT_SUPPORTED};
}

// The name of a row becomes part of the test name, so it must be unique and hold only letters,
// digits and underscores. Every pointer argument is null, so a base service that began to read or
// write through its arguments would crash here.
INSTANTIATE_TEST_SUITE_P(
    ScannerFrame, BaseService,
    ::testing::Values(
        StubCase{"Initialize_Scanner", [](CScanner& s) { return s.Initialize_Scanner(); }, 1, kUntouchedCode},
        StubCase{"Send_2DConvolution_Filter", [](CScanner& s) { return s.Send_2DConvolution_Filter(1, nullptr); },
                 1, kUntouchedCode},
        StubCase{"Send_Finish_Cmd", [](CScanner& s) { return s.Send_Finish_Cmd(); }, 1, kUntouchedCode},
        StubCase{"Set_Member_Of_Structure",
                 [](CScanner& s) {
                     // Answers 0 without storing a code, so a caller cannot learn from gErrorCode
                     // why it failed.
                     return s.Set_Member_Of_Structure(QMDS_GAMMA_INDEX_STRUCTURE, QMDSM_GAMMA_INDEX, nullptr, 0,
                                                      nullptr);
                 },
                 0, kUntouchedCode},
        StubCase{"ReadContinuousFromScanner", [](CScanner& s) { return s.ReadContinuousFromScanner(); }, 0,
                 kUntouchedCode},
        NotSupported("Read_Edge_Data", [](CScanner& s) { return s.Read_Edge_Data(nullptr, 0); }),
        NotSupported("MFP_Read_FlashRAMInfo", [](CScanner& s) { return s.MFP_Read_FlashRAMInfo(nullptr); }),
        NotSupported("MFP_Read_FlashRAMData", [](CScanner& s) { return s.MFP_Read_FlashRAMData(0, nullptr, 0); }),
        NotSupported("MFP_Write_FlashRAMData", [](CScanner& s) { return s.MFP_Write_FlashRAMData(0, nullptr, 0); }),
        NotSupported("Send_Fax_Board_Data", [](CScanner& s) { return s.Send_Fax_Board_Data(0, 0, nullptr); }),
        NotSupported("Read_Backup_Data", [](CScanner& s) { return s.Read_Backup_Data(nullptr, 0); }),
        NotSupported("Read_Backup_Info", [](CScanner& s) { return s.Read_Backup_Info(nullptr); }),
        NotSupported("Send_Backup_Data_FinishedEvent",
                     [](CScanner& s) { return s.Send_Backup_Data_FinishedEvent(0); }),
        NotSupported("Read_Lcd_Information", [](CScanner& s) { return s.Read_Lcd_Information(nullptr); }),
        NotSupported("Send_App_list_And_CheckSum",
                     [](CScanner& s) { return s.Send_App_list_And_CheckSum(0, nullptr); }),
        NotSupported("Send_App_list_Key", [](CScanner& s) { return s.Send_App_list_Key(); }),
        NotSupported("Send_App_List", [](CScanner& s) { return s.Send_App_List(0); }),
        NotSupported("Read_App_List", [](CScanner& s) { return s.Read_App_List(nullptr); }),
        NotSupported("Get_LCD_String", [](CScanner& s) { return s.Get_LCD_String(nullptr, nullptr); }),
        NotSupported("Set_LCD_String", [](CScanner& s) { return s.Set_LCD_String(nullptr, 0); }),
        NotSupported("Send_Asic_Register", [](CScanner& s) { return s.Send_Asic_Register(0, 0); }),
        NotSupported("Read_Asic_Register", [](CScanner& s) { return s.Read_Asic_Register(0, nullptr); }),
        NotSupported("Detect_Firmware_Status", [](CScanner& s) { return s.Detect_Firmware_Status(nullptr); }),
        NotSupported("Set_ControlPanel_Parm", [](CScanner& s) { return s.Set_ControlPanel_Parm(0, 0); }),
        NotSupported("Get_ControlPanel_Parm", [](CScanner& s) { return s.Get_ControlPanel_Parm(0, nullptr); }),
        NotSupported("Set_Color_Matrix", [](CScanner& s) { return s.Set_Color_Matrix(nullptr); }),
        NotSupported("Set_Convolution", [](CScanner& s) { return s.Set_Convolution(1, 2, 3, 4, 5, 6); }),
        NotSupported("Get_Firmware_Version", [](CScanner& s) { return s.Get_Firmware_Version(nullptr); }),
        NotSupported("Read_Fax_Image", [](CScanner& s) { return s.Read_Fax_Image(nullptr, nullptr); }),
        NotSupported("DownLoad_Firmware", [](CScanner& s) { return s.DownLoad_Firmware(nullptr); })),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ScannerFrame, FieldsAndStaticsStartAtZeroExceptTheApplicationPage)
{
    CScanner scanner;
    // The page fields start at -2, not 0. Clearing a job puts dwAPPage back to this same value, as
    // ScannerLifecycleTest checks.
    EXPECT_EQ(scanner.dwAPPage, -2);
    EXPECT_EQ(scanner.dwAPPageIndex, -2);
    EXPECT_EQ(scanner.pIoObject, nullptr);
    EXPECT_EQ(scanner.pAccCtrl, nullptr);
    EXPECT_EQ(scanner.pAPparam, nullptr);
    EXPECT_EQ(scanner.pFWparam, nullptr);
    EXPECT_EQ(scanner.pImageHeader, nullptr);
    EXPECT_EQ(scanner.bInAPJobState, 0);
    EXPECT_EQ(scanner.bInDriverJobState, 0);
    EXPECT_EQ(scanner.bCancel, 0);
    // ASSERT ends the test at the first byte that is not zero instead of reporting each one.
    for (uint8_t byte : scanner.InquiryCopy)
        ASSERT_EQ(byte, 0);
    for (uint32_t word : scanner.QuirkBlock)
        ASSERT_EQ(word, 0u);
    EXPECT_EQ(scanner.SpoolFileFront[0], '\0');

    // Null although a CScanner exists here: constructing one directly does not register it. The
    // check also relies on earlier tests in the same process having destroyed the object they
    // made.
    EXPECT_EQ(CScanner::m_pScanner, nullptr);
    EXPECT_EQ(CScanner::GET_LIGHT_STATUS_INTERVAL, 8);
    EXPECT_EQ(CScanner::MIN_RES, 75);
    EXPECT_EQ(CScanner::lJobIndex, 0);
    // The first three weights add up to 1 (0.2989 + 0.5866 + 0.1145), and the last three entries
    // are zero. The comparison is exact, so the table has to hold the same double values.
    const double ycc[12] = {0.2989, 0.5866, 0.1145, 0.5, -0.4183, -0.0816, -0.1687, -0.3312, 0.5, 0, 0, 0};
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(YCC_601[i], ycc[i]) << i;
}

TEST(ScannerFrame, OpeningWithoutAChosenDeviceKeepsAnEarlierReason)
{
    CScanner scanner;
    // The chosen device is static and may be left over from an earlier test, so it is emptied
    // explicitly.
    CScanner::m_CurDevInfo = GetDeviceStruct{};  // no device chosen
    gErrorCode = 0;
    EXPECT_EQ(scanner.Initialize_Driver(), 0);
    EXPECT_EQ(gErrorCode, QM_ERR_NOT_FOUND);

    // With a code already set, the failed opening must not replace it by QM_ERR_NOT_FOUND, which
    // it stores only when the code was 0 in the first half.
    gErrorCode = QM_ERR_BUSY;
    EXPECT_EQ(scanner.Initialize_Driver(), 0);
    EXPECT_EQ(gErrorCode, QM_ERR_BUSY);

    EXPECT_EQ(scanner.Terminate_Driver(), 1);  // on a never-opened object too
    gErrorCode = 0;
}

// The plain object of a device that cannot be opened stays until the driver
// ends, and no export reaches it.
TEST_F(DriverInterfaceTest, APlainObjectThatCouldNotOpenIsNotReached)
{
    // No device listed, whatever scanners the environment attaches.
    SetDeviceListSourceForTesting([](GetDeviceStruct**, uint32_t* count, uint32_t) { *count = 0; });
    CScanner::SetMakerForTesting([] { return new CScanner(); });
    // Initialization reports failure, yet ScannerInst is set. The exports below therefore cannot
    // rely on a null test of that pointer alone.
    EXPECT_EQ(InitializeDriver(), 0);
    ASSERT_NE(ScannerInst, nullptr);
    EXPECT_EQ(gErrorCode, QM_ERR_NOT_FOUND);

    // Cleared before the call so that QM_ERR_NOT_FOUND must come from the export itself and not
    // from the failed opening.
    gErrorCode = 0;
    SCANPARAMETER param{};
    EXPECT_EQ(SetScanParameter(&param), 0);
    EXPECT_EQ(gErrorCode, QM_ERR_NOT_FOUND);
    gErrorCode = 0;
    EXPECT_EQ(LampOn(), 0);
    EXPECT_EQ(gErrorCode, QM_ERR_NOT_FOUND);
    // The plain object's own Initialize_Scanner answers 1, as the table above shows, so a 0 here
    // proves that the export stopped before reaching it.
    EXPECT_EQ(InitializeScanner(), 0);

    // Ending the driver succeeds even after a failed start, and it is what finally removes the
    // object.
    EXPECT_EQ(TerminateDriver(), 1);
    EXPECT_EQ(CScanner::m_pScanner, nullptr);
}

}  // namespace scanner_frame_test
