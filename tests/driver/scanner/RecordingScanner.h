// A scanner object for the interface tests: it overrides every operation,
// records the call with its arguments and answers a chosen result, so that
// the exports are tested on their own.
#pragma once

#include "MainAPI.h"
#include "ScannerObject.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

namespace qmtest {

struct RecordedCall {
    std::string op;
    std::vector<uint64_t> args;
};

// Outlives the scanner objects it records for.
struct Recorder {
    std::vector<RecordedCall> calls;
    int32_t result = 1;  // answer of every recorded operation
    uint32_t failCode = 0;  // the error code an operation that answers 0 sets (0: none)
    std::function<void()> afterFailing;  // runs in such an operation once it has set its code
    // Answer of Initialize_Driver; sees the selected device name.
    std::function<int32_t(const std::string& selected)> initialize = [](const std::string&) { return 1; };
    std::vector<std::string> madeFor;  // gSelectedDevice when each object was made
    int destroyed = 0;
    // The bytes an operation found in its buffer (General_Operation and
    // Detect_Other_Accessories, which get a copy of the caller's bytes).
    std::vector<uint8_t> bufferSeen;

    std::vector<std::string> Ops() const
    {
        std::vector<std::string> ops;
        for (const RecordedCall& call : calls)
            ops.push_back(call.op);
        return ops;
    }
};

// Values written into out-records, so that exit lines can be seen to read
// them after the call.
constexpr uint8_t kLightStatus = 0x21;
constexpr uint8_t kADFStatus = 0x22;
constexpr uint32_t kEffectiveBytes = 4096;
constexpr uint32_t kLines = 16;
constexpr uint32_t kReturnSize = 2000;
constexpr uint8_t kReadStatus = 3;
constexpr uint32_t kJpegLength = 500;
constexpr uint16_t kButtonCount = 5;
constexpr uint8_t kLedNumber = 9;
constexpr uint8_t kPanelValue = 77;
constexpr uint32_t kTransferred = 12;
constexpr uint32_t kAppListChecksum = 0xABCD;
constexpr uint8_t kTotalPagesOut = 9;
constexpr uint32_t kMultiFeedDataSizeOut = 64;
constexpr char kLcdText[] = "HELLO";  // written without its zero
constexpr char kFaxName[] = "FAX0001";
// A property answers a 64-byte table; the accessory query 8 bytes.
constexpr uint8_t kAnswerByte = 0xEE;
constexpr size_t kGeneralAnswerBytes = 64;
constexpr size_t kAccessoryAnswerBytes = 8;

template <typename T>
uint64_t ArgValue(T value)
{
    if constexpr (std::is_pointer_v<T>)
        return reinterpret_cast<uintptr_t>(value);
    else
        return static_cast<uint64_t>(value);
}

class RecordingScanner : public CScanner {
public:
    explicit RecordingScanner(Recorder& recorder) : r(recorder) { r.madeFor.push_back(gSelectedDevice); }
    ~RecordingScanner() override { ++r.destroyed; }

    int32_t Initialize_Driver() override
    {
        Rec("Initialize_Driver");
        return r.initialize(gSelectedDevice);
    }
    int32_t Initialize_Scanner() override { return Rec("Initialize_Scanner"); }
    int32_t Terminate_Driver() override { return Rec("Terminate_Driver"); }
    int32_t Get_Scanner_Ability(SCANNERABILITY* a, uint8_t i) override { return Rec("Get_Scanner_Ability", a, i); }
    int32_t Get_Scanner_AbilityEx(SCANNERABILITYEX* a, uint8_t i) override
    {
        return Rec("Get_Scanner_AbilityEx", a, i);
    }
    int32_t Read_UltraSonic_Raw_Data(void* b, uint32_t n) override { return Rec("Read_UltraSonic_Raw_Data", b, n); }
    int32_t Set_Scan_Parameter(SCANPARAMETER* p) override
    {
        p->byTotalPages = kTotalPagesOut;
        return Rec("Set_Scan_Parameter", p);
    }
    int32_t Get_Light_Status(uint8_t* s) override
    {
        *s = kLightStatus;
        return Rec("Get_Light_Status", s);
    }
    int32_t Lamp_On(uint8_t on) override { return Rec("Lamp_On", on); }
    int32_t Set_Power_Save_Time(uint16_t m) override { return Rec("Set_Power_Save_Time", m); }
    int32_t Detect_Other_Accessories(uint8_t* b, uint16_t n) override
    {
        r.bufferSeen.assign(b, b + kAccessoryAnswerBytes);
        memset(b, kAnswerByte, kAccessoryAnswerBytes);
        return Rec("Detect_Other_Accessories", b, n);
    }
    int32_t Get_ADF_Status(uint8_t* s) override
    {
        *s = kADFStatus;
        return Rec("Get_ADF_Status", s);
    }
    int32_t Set_Speed_Mode(uint8_t m) override { return Rec("Set_Speed_Mode", m); }
    int32_t General_Operation(uint8_t op, uint16_t tag, uint32_t type, uint16_t count, void* b) override
    {
        auto* bytes = static_cast<uint8_t*>(b);
        r.bufferSeen.assign(bytes, bytes + kGeneralAnswerBytes);
        memset(bytes, kAnswerByte, kGeneralAnswerBytes);
        return Rec("General_Operation", op, tag, type, count, b);
    }
    int32_t Send_UltraSonic_ConcernArea(UltraSonicConcernAreaParameter* a) override
    {
        return Rec("Send_UltraSonic_ConcernArea", a);
    }
    int32_t Manage_Intelligent_MultiFeed_Data(uint8_t mode, uint32_t n, QM_IntelligentMultiFeedData* d) override
    {
        if (mode == 0)
            memcpy(d, &kMultiFeedDataSizeOut, sizeof kMultiFeedDataSizeOut);
        return Rec("Manage_Intelligent_MultiFeed_Data", mode, n, d);
    }
    int32_t Reset_Intelligent_MultiFeed_Data() override { return Rec("Reset_Intelligent_MultiFeed_Data"); }
    int32_t Send_2DConvolution_Filter(uint8_t e, char* f) override { return Rec("Send_2DConvolution_Filter", e, f); }
    int32_t Start_Scan_Job() override { return Rec("Start_Scan_Job"); }
    int32_t End_Scan_Job() override { return Rec("End_Scan_Job"); }
    int32_t Set_Gamma_Table(uint8_t* t, uint8_t c, uint16_t n) override { return Rec("Set_Gamma_Table", t, c, n); }
    int32_t Set_Gamma_16Bit_Table(uint16_t* t, uint8_t c, uint16_t n) override
    {
        return Rec("Set_Gamma_16Bit_Table", t, c, n);
    }
    int32_t Do_Calibration(uint8_t t, uint8_t m, uint8_t b) override { return Rec("Do_Calibration", t, m, b); }
    int32_t Switch_Strip(uint16_t s) override { return Rec("Switch_Strip", s); }
    int32_t Tune_Scan_Length(uint16_t d, uint16_t l, uint8_t p) override { return Rec("Tune_Scan_Length", d, l, p); }
    int32_t Get_Background_Raster(uint8_t* b, uint32_t n) override { return Rec("Get_Background_Raster", b, n); }
    int32_t Start_Scan() override { return Rec("Start_Scan"); }
    int32_t Read_Scan_Ex(IO_STATUS* io) override
    {
        // The fields as the operation found them, then its answer.
        int32_t result = Rec("Read_Scan_Ex", io, io->pBuffer, io->dwRequest, io->dwLines, io->dwEffective);
        io->dwEffective = kEffectiveBytes;
        io->dwLines = kLines;
        return result;
    }
    int32_t Read_Scan_Ex2(IO_STATUS2* io) override
    {
        int32_t result = Rec("Read_Scan_Ex2", io, io->dwReturnSize, io->dwEffective);
        io->dwEffective = kEffectiveBytes;
        io->byStatus[0] = kReadStatus;
        io->dwReturnSize = kReturnSize;
        io->dwJPEGResultLength = kJpegLength;
        return result;
    }
    int32_t Stop_Scan() override { return Rec("Stop_Scan"); }
    int32_t Do_Cancel() override { return Rec("Do_Cancel"); }
    int32_t Get_LED_Number(uint8_t* n) override
    {
        *n = kLedNumber;
        return Rec("Get_LED_Number", n);
    }
    int32_t Set_LED_Number(uint8_t n) override { return Rec("Set_LED_Number", n); }
    int32_t Read_NVM_Data(NVMDATA* d) override { return Rec("Read_NVM_Data", d); }
    int32_t Write_NVM_Data(NVMDATA* d, uint16_t f) override { return Rec("Write_NVM_Data", d, f); }
    int32_t Initialize_NVM(InitNVMData* d) override { return Rec("Initialize_NVM", d); }
    int32_t Test_NVM() override { return Rec("Test_NVM"); }
    int32_t Set_NVRAM_Value(void* v, uint32_t n, uint16_t t) override { return Rec("Set_NVRAM_Value", v, n, t); }
    int32_t Read_Endorser_NVM_Data(EndorserNVMDATA* d) override { return Rec("Read_Endorser_NVM_Data", d); }
    int32_t Send_Finish_Cmd() override { return Rec("Send_Finish_Cmd"); }
    int32_t Get_Raw_Data_Info(RAWDATAINFO* i) override { return Rec("Get_Raw_Data_Info", i); }
    int32_t Send_Edge_Data(LeadingSizeEdgeData* d, uint8_t m) override { return Rec("Send_Edge_Data", d, m); }
    int32_t Read_Edge_Data(LeadingSizeEdgeData* d, uint8_t m) override { return Rec("Read_Edge_Data", d, m); }
    int32_t Set_Member_Of_Structure(QMDS_TAG s, QMDSM_TAG m, void* d, uint32_t n, uint32_t* t) override
    {
        *t = kTransferred;
        return Rec("Set_Member_Of_Structure", s, m, d, n, t);
    }
    int32_t Send_Control_Raw_Data(ControlRawData* d, QM_RawDataFormat* f) override
    {
        return Rec("Send_Control_Raw_Data", d, f);
    }
    int32_t Send_Raw_Data_Control(SetRawDataControl* c) override { return Rec("Send_Raw_Data_Control", c); }
    int32_t Shading_Calibration(uint8_t m) override { return Rec("Shading_Calibration", m); }
    int32_t Read_FlashRAM_Info(FLASHRAMINFO* i) override { return Rec("Read_FlashRAM_Info", i); }
    int32_t Read_FlashRAM_Data(uint8_t* b, uint32_t n, uint8_t t) override { return Rec("Read_FlashRAM_Data", b, n, t); }
    int32_t Write_FlashRAM_Data(uint8_t* b, uint32_t n, uint8_t t) override
    {
        return Rec("Write_FlashRAM_Data", b, n, t);
    }
    int32_t Read_Raw_Data(uint8_t* b, uint32_t n) override { return Rec("Read_Raw_Data", b, n); }
    int32_t MFP_Read_FlashRAMInfo(QMMFP_FlashRAMInformation* i) override { return Rec("MFP_Read_FlashRAMInfo", i); }
    int32_t MFP_Read_FlashRAMData(uint32_t a, uint8_t* b, uint32_t n) override
    {
        return Rec("MFP_Read_FlashRAMData", a, b, n);
    }
    int32_t MFP_Write_FlashRAMData(uint32_t a, uint8_t* b, uint32_t n) override
    {
        return Rec("MFP_Write_FlashRAMData", a, b, n);
    }
    int32_t Send_Fax_Board_Data(uint16_t t, uint32_t n, void* d) override { return Rec("Send_Fax_Board_Data", t, n, d); }
    int32_t Read_Push_Button(READBUTTONINDEX* i) override { return Rec("Read_Push_Button", i); }
    int32_t Initial_Button(BUTTONINFO* i) override
    {
        i->ButtonNum = kButtonCount;
        return Rec("Initial_Button", i);
    }
    int32_t Read_Backup_Data(uint8_t* d, uint32_t n) override { return Rec("Read_Backup_Data", d, n); }
    int32_t Read_Backup_Info(QMMFP_BackupInfo* i) override { return Rec("Read_Backup_Info", i); }
    int32_t Send_Backup_Data_FinishedEvent(uint32_t d) override { return Rec("Send_Backup_Data_FinishedEvent", d); }
    int32_t Read_Lcd_Information(pannel_info* i) override { return Rec("Read_Lcd_Information", i); }
    int32_t Send_App_list_And_CheckSum(uint16_t n, void* l) override
    {
        return Rec("Send_App_list_And_CheckSum", n, l);
    }
    int32_t Send_App_list_Key() override { return Rec("Send_App_list_Key"); }
    int32_t Send_App_List(uint32_t c) override { return Rec("Send_App_List", c); }
    int32_t Read_App_List(uint32_t* c) override
    {
        *c = kAppListChecksum;
        return Rec("Read_App_List", c);
    }
    int32_t Get_LCD_String(uint8_t* t, uint8_t* n) override
    {
        int32_t result = Rec("Get_LCD_String", t, n, *n);
        memcpy(t, kLcdText, sizeof kLcdText - 1);
        *n = sizeof kLcdText - 1;
        return result;
    }
    int32_t Set_LCD_String(uint8_t* t, uint8_t n) override { return Rec("Set_LCD_String", t, n); }
    int32_t Send_Asic_Register(uint16_t a, uint8_t v) override { return Rec("Send_Asic_Register", a, v); }
    int32_t Read_Asic_Register(uint16_t a, uint8_t* v) override { return Rec("Read_Asic_Register", a, v); }
    int32_t Detect_Firmware_Status(QM_FirmwareStatus* s) override { return Rec("Detect_Firmware_Status", s); }
    int32_t Set_ControlPanel_Parm(uint8_t i, uint8_t v) override { return Rec("Set_ControlPanel_Parm", i, v); }
    int32_t Get_ControlPanel_Parm(uint8_t i, uint8_t* v) override
    {
        *v = kPanelValue;
        return Rec("Get_ControlPanel_Parm", i, v);
    }
    int32_t Set_Color_Matrix(COLORMATRIX* m) override { return Rec("Set_Color_Matrix", m); }
    int32_t Set_Convolution(uint8_t a, uint8_t b, uint8_t c, uint8_t d, uint8_t e, uint8_t s) override
    {
        return Rec("Set_Convolution", a, b, c, d, e, s);
    }
    int32_t Get_Firmware_Version(FIRMWARE_INFO* i) override { return Rec("Get_Firmware_Version", i); }
    int32_t Read_Fax_Image(char* p, char* n) override
    {
        memcpy(n, kFaxName, sizeof kFaxName);
        return Rec("Read_Fax_Image", p, n);
    }
    int32_t DownLoad_Firmware(uint8_t* f) override { return Rec("DownLoad_Firmware", f); }
    uint32_t GetOneBlockSize(uint32_t n) override { return static_cast<uint32_t>(Rec("GetOneBlockSize", n)); }
    int32_t GetBackgroundImage() override { return Rec("GetBackgroundImage"); }
    int32_t GetBackgroundImageByScan() override { return Rec("GetBackgroundImageByScan"); }
    int32_t ReadFromScanner() override { return Rec("ReadFromScanner"); }
    int32_t ReadContinuousFromScanner() override { return Rec("ReadContinuousFromScanner"); }

private:
    template <typename... Args>
    int32_t Rec(const char* op, Args... args)
    {
        r.calls.push_back({op, {ArgValue(args)...}});
        if (r.result == 0 && r.failCode != 0)
            gErrorCode = r.failCode;
        if (r.result == 0 && r.afterFailing)
            r.afterFailing();
        return r.result;
    }

    Recorder& r;
};

}  // namespace qmtest
