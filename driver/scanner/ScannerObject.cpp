#include "ScannerObject.h"

#include "AccessCtrl.h"
#include "DebugUtil_Linux.h"
#include "DriverGlobals.h"

#include <cstring>

const double YCC_601[12] = {0.2989, 0.5866, 0.1145, 0.5, -0.4183, -0.0816, -0.1687, -0.3312, 0.5, 0, 0, 0};

CScanner* CScanner::m_pScanner = nullptr;
GetDeviceStruct CScanner::m_CurDevInfo = {};
int32_t CScanner::lJobIndex = 0;
int32_t CScanner::GET_LIGHT_STATUS_INTERVAL = 8;
uint16_t CScanner::MIN_RES = 75;

namespace {

std::function<CScanner*()>& TestMaker()
{
    static std::function<CScanner*()> maker;
    return maker;
}

}  // namespace

void CScanner::SetMakerForTesting(std::function<CScanner*()> maker)
{
    TestMaker() = std::move(maker);
}

// ---- Making and destroying the object ----

CScanner* CScanner::GetScannerObject()
{
    QmDbg(5, "CScanner::GetScannerObject()");
    memset(&m_CurDevInfo, 0, sizeof m_CurDevInfo);
    if (m_pScanner)
        return m_pScanner;

    // Choosing a device needs the transports' device lists; until they exist
    // no device can be found, and only a test may supply an object.
    CScanner* made = TestMaker() ? TestMaker()() : nullptr;
    if (!made) {
        gErrorCode = QM_ERR_NOT_FOUND;
        return nullptr;
    }
    m_pScanner = made;
    return m_pScanner;
}

void CScanner::DestroyScannerObject()
{
    CScanner* scanner = m_pScanner;
    m_pScanner = nullptr;
    delete scanner;
}

CScanner::CScanner() = default;

CScanner::~CScanner()
{
    CScanner::Terminate_Driver();
}

// ---- Opening and closing the device ----

int32_t CScanner::Initialize_Driver()
{
    QmDbg(5, "CScanner::Initialize_Driver()");
    if (m_CurDevInfo.DevInfo.LinkType == 0) {
        // No device was chosen; an earlier reason stands.
        if (gErrorCode == QM_ERR_NONE)
            gErrorCode = QM_ERR_NOT_FOUND;
        return 0;
    }
    // A chosen device is opened through its transport, which does not exist yet.
    gErrorCode = QM_ERR_NOT_FOUND;
    return 0;
}

int32_t CScanner::Initialize_Scanner()
{
    return 1;
}

int32_t CScanner::Terminate_Driver()
{
    QmDbg(5, "CScanner::Terminate_Driver in, bInDriverJobState = %d", bInDriverJobState.load());
    if (bInDriverJobState) {
        bCancel = 1;
        CScanner::Stop_Scan();
    }
    ClearResources(1);
    QmDbg(5, "CScanner::Terminate_Driver out");
    return 1;
}

void CScanner::ClearResources(int bEndUpAll)
{
    QmDbg(3, "=>CScanner::ClearResources, bEndUpAll = %d", bEndUpAll);
    // The worker threads, page lists and spool files are released here by
    // the scan pipeline once it runs jobs.
    delete[] pImageHeader;
    pImageHeader = nullptr;
    dwAPPage = -2;
    dwAPPageIndex = -2;
    memset(ScanLengthTune, 0, sizeof ScanLengthTune);
    ScanLengthTune[0].dataType = 0x96;
    ScanLengthTune[1].dataType = 0x95;

    if (bEndUpAll) {
        // The transport in pIoObject is closed here once transports exist.
        delete pAPparam;
        pAPparam = nullptr;
        delete pFWparam;
        pFWparam = nullptr;
        delete[] pConcernArea;
        pConcernArea = nullptr;
        delete[] pAPGamma;
        pAPGamma = nullptr;
        delete[] pDefaultGamma;
        pDefaultGamma = nullptr;
        QmDbg(6, "pAccCtrl=0x%08x", QmPtr32(pAccCtrl));
        delete pAccCtrl;
        pAccCtrl = nullptr;
    }
    QmDbg(5, "<=CScanner::ClearResources");
}

void CScanner::Get_Error_Code(uint32_t* code)
{
    int32_t index = dwAPPageIndex;
    if (index < 0)
        index = 0;
    if (bInAPJobState && pImageHeader && index < kPageRecordCount) {
        // The pipeline writes the page's code as one word while we read it.
        *code = __atomic_load_n(&pImageHeader[index].dwError, __ATOMIC_RELAXED);
        return;
    }
    *code = gErrorCode;
}

int32_t CScanner::NotSupported()
{
    gErrorCode = QM_ERR_NOT_SUPPORTED;
    return 0;
}

// ---- Services that only some families offer ----

int32_t CScanner::Send_2DConvolution_Filter(uint8_t, char*)
{
    return 1;  // nothing to send without a filter in the device
}

int32_t CScanner::Send_Finish_Cmd()
{
    return 1;
}

int32_t CScanner::Read_Edge_Data(LeadingSizeEdgeData*, uint8_t)
{
    return NotSupported();
}

int32_t CScanner::Set_Member_Of_Structure(QMDS_TAG, QMDSM_TAG, void*, uint32_t, uint32_t*)
{
    return 0;  // no structures to set; the error code stays
}

int32_t CScanner::MFP_Read_FlashRAMInfo(QMMFP_FlashRAMInformation*)
{
    return NotSupported();
}

int32_t CScanner::MFP_Read_FlashRAMData(uint32_t, uint8_t*, uint32_t)
{
    return NotSupported();
}

int32_t CScanner::MFP_Write_FlashRAMData(uint32_t, uint8_t*, uint32_t)
{
    return NotSupported();
}

int32_t CScanner::Send_Fax_Board_Data(uint16_t, uint32_t, void*)
{
    return NotSupported();
}

int32_t CScanner::Read_Backup_Data(uint8_t*, uint32_t)
{
    return NotSupported();
}

int32_t CScanner::Read_Backup_Info(QMMFP_BackupInfo*)
{
    return NotSupported();
}

int32_t CScanner::Send_Backup_Data_FinishedEvent(uint32_t)
{
    return NotSupported();
}

int32_t CScanner::Read_Lcd_Information(pannel_info*)
{
    return NotSupported();
}

int32_t CScanner::Send_App_list_And_CheckSum(uint16_t, void*)
{
    return NotSupported();
}

int32_t CScanner::Send_App_list_Key()
{
    return NotSupported();
}

int32_t CScanner::Send_App_List(uint32_t)
{
    return NotSupported();
}

int32_t CScanner::Read_App_List(uint32_t*)
{
    return NotSupported();
}

int32_t CScanner::Get_LCD_String(uint8_t*, uint8_t*)
{
    return NotSupported();
}

int32_t CScanner::Set_LCD_String(uint8_t*, uint8_t)
{
    return NotSupported();
}

int32_t CScanner::Send_Asic_Register(uint16_t, uint8_t)
{
    return NotSupported();
}

int32_t CScanner::Read_Asic_Register(uint16_t, uint8_t*)
{
    return NotSupported();
}

int32_t CScanner::Detect_Firmware_Status(QM_FirmwareStatus*)
{
    return NotSupported();
}

int32_t CScanner::Set_ControlPanel_Parm(uint8_t, uint8_t)
{
    return NotSupported();
}

int32_t CScanner::Get_ControlPanel_Parm(uint8_t, uint8_t*)
{
    return NotSupported();
}

int32_t CScanner::Set_Color_Matrix(COLORMATRIX*)
{
    return NotSupported();
}

int32_t CScanner::Set_Convolution(uint8_t, uint8_t, uint8_t, uint8_t, uint8_t, uint8_t)
{
    return NotSupported();
}

int32_t CScanner::Get_Firmware_Version(FIRMWARE_INFO*)
{
    return NotSupported();
}

int32_t CScanner::Read_Fax_Image(char*, char*)
{
    return NotSupported();
}

int32_t CScanner::DownLoad_Firmware(uint8_t*)
{
    return NotSupported();
}

int32_t CScanner::ReadContinuousFromScanner()
{
    return 0;  // only families that read continuously have a reader
}

// ---- Base operations that need a device ----
//
// Abilities, NVRAM, the device services, scan parameters, gamma tables, the
// tagged properties, the scan job, calibration and raw data reach the device
// through the transport, the device access lock and the stored inquiry. They
// are filled in together with those; until then no device can be opened, and
// they answer like a service this object does not offer.

int32_t CScanner::Get_Scanner_Ability(SCANNERABILITY*, uint8_t)
{
    return NotSupported();
}

int32_t CScanner::Get_Scanner_AbilityEx(SCANNERABILITYEX*, uint8_t)
{
    return NotSupported();
}

int32_t CScanner::Read_UltraSonic_Raw_Data(void*, uint32_t)
{
    return NotSupported();
}

int32_t CScanner::Set_Scan_Parameter(SCANPARAMETER*)
{
    return NotSupported();
}

int32_t CScanner::Get_Light_Status(uint8_t*)
{
    return NotSupported();
}

int32_t CScanner::Lamp_On(uint8_t)
{
    return NotSupported();
}

int32_t CScanner::Set_Power_Save_Time(uint16_t)
{
    return NotSupported();
}

int32_t CScanner::Detect_Other_Accessories(uint8_t*, uint16_t)
{
    return NotSupported();
}

int32_t CScanner::Get_ADF_Status(uint8_t*)
{
    return NotSupported();
}

int32_t CScanner::Set_Speed_Mode(uint8_t)
{
    return NotSupported();
}

int32_t CScanner::General_Operation(uint8_t, uint16_t, uint32_t, uint16_t, void*)
{
    return NotSupported();
}

int32_t CScanner::Send_UltraSonic_ConcernArea(UltraSonicConcernAreaParameter*)
{
    return NotSupported();
}

int32_t CScanner::Manage_Intelligent_MultiFeed_Data(uint8_t, uint32_t, QM_IntelligentMultiFeedData*)
{
    return NotSupported();
}

int32_t CScanner::Reset_Intelligent_MultiFeed_Data()
{
    return NotSupported();
}

int32_t CScanner::Start_Scan_Job()
{
    return NotSupported();
}

int32_t CScanner::End_Scan_Job()
{
    return NotSupported();
}

int32_t CScanner::Set_Gamma_Table(uint8_t*, uint8_t, uint16_t)
{
    return NotSupported();
}

int32_t CScanner::Set_Gamma_16Bit_Table(uint16_t*, uint8_t, uint16_t)
{
    return NotSupported();
}

int32_t CScanner::Do_Calibration(uint8_t, uint8_t, uint8_t)
{
    return NotSupported();
}

int32_t CScanner::Switch_Strip(uint16_t)
{
    return NotSupported();
}

int32_t CScanner::Tune_Scan_Length(uint16_t, uint16_t, uint8_t)
{
    return NotSupported();
}

int32_t CScanner::Get_Background_Raster(uint8_t*, uint32_t)
{
    return NotSupported();
}

int32_t CScanner::Start_Scan()
{
    return NotSupported();
}

int32_t CScanner::Read_Scan_Ex(IO_STATUS*)
{
    return NotSupported();
}

int32_t CScanner::Read_Scan_Ex2(IO_STATUS2*)
{
    return NotSupported();
}

int32_t CScanner::Stop_Scan()
{
    return NotSupported();
}

int32_t CScanner::Do_Cancel()
{
    return NotSupported();
}

int32_t CScanner::Get_LED_Number(uint8_t*)
{
    return NotSupported();
}

int32_t CScanner::Set_LED_Number(uint8_t)
{
    return NotSupported();
}

int32_t CScanner::Read_NVM_Data(NVMDATA*)
{
    return NotSupported();
}

int32_t CScanner::Write_NVM_Data(NVMDATA*, uint16_t)
{
    return NotSupported();
}

int32_t CScanner::Initialize_NVM(InitNVMData*)
{
    return NotSupported();
}

int32_t CScanner::Test_NVM()
{
    return NotSupported();
}

int32_t CScanner::Set_NVRAM_Value(void*, uint32_t, uint16_t)
{
    return NotSupported();
}

int32_t CScanner::Read_Endorser_NVM_Data(EndorserNVMDATA*)
{
    return NotSupported();
}

int32_t CScanner::Get_Raw_Data_Info(RAWDATAINFO*)
{
    return NotSupported();
}

int32_t CScanner::Send_Edge_Data(LeadingSizeEdgeData*, uint8_t)
{
    return NotSupported();
}

int32_t CScanner::Send_Control_Raw_Data(ControlRawData*, QM_RawDataFormat*)
{
    return NotSupported();
}

int32_t CScanner::Send_Raw_Data_Control(SetRawDataControl*)
{
    return NotSupported();
}

int32_t CScanner::Shading_Calibration(uint8_t)
{
    return NotSupported();
}

int32_t CScanner::Read_FlashRAM_Info(FLASHRAMINFO*)
{
    return NotSupported();
}

int32_t CScanner::Read_FlashRAM_Data(uint8_t*, uint32_t, uint8_t)
{
    return NotSupported();
}

int32_t CScanner::Write_FlashRAM_Data(uint8_t*, uint32_t, uint8_t)
{
    return NotSupported();
}

int32_t CScanner::Read_Raw_Data(uint8_t*, uint32_t)
{
    return NotSupported();
}

int32_t CScanner::Read_Push_Button(READBUTTONINDEX*)
{
    return NotSupported();
}

int32_t CScanner::Initial_Button(BUTTONINFO*)
{
    return NotSupported();
}

uint32_t CScanner::GetOneBlockSize(uint32_t)
{
    return 0;
}

int32_t CScanner::GetBackgroundImage()
{
    return 0;
}

int32_t CScanner::GetBackgroundImageByScan()
{
    return 0;
}

int32_t CScanner::ReadFromScanner()
{
    return 0;
}
