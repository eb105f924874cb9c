// Every export that hands its call to an operation of the scanner object:
// which operation it reaches with which arguments, its log lines, its
// answer, and what it does without an object or with one whose device is
// not open.
#include "DriverInterfaceFixture.h"

#include <cstdio>
#include <functional>
#include <iomanip>
#include <set>
#include <sstream>

using namespace qmtest;

namespace {

// Any nonzero value would count as success, but this one is also written into the expected closing
// log lines, such as "<== LampOn()=7". Changing it means changing those strings too. It must stay
// different from 0, the answer the failure tests expect.
constexpr int32_t kResult = 7;  // what the recording operations answer
// Planted in gErrorCode just before an export is called, so that finding 42 afterwards shows the
// call left the driver's code alone. It has to differ from 0 and from the QM_ERR_ codes the tests
// expect.
constexpr uint32_t kUntouchedCode = 42;
// Marks an expected argument that is not compared, though it still counts towards the number of
// arguments. DetectOtherAccessories, ReadScan and GeneralOperation have one each. A row cannot use
// this value to demand a real argument of all ones.
constexpr uint64_t kAnyArg = ~0ull;  // a pointer the export makes itself

// The caller's records every case points into; at a fixed address, so the
// table can name the pointers.
struct CallerRecords {
    SCANNERABILITY ability;
    SCANNERABILITYEX abilityEx;
    uint8_t byte;
    // Shared by many rows, which often announce a length such as 0x12345678 for these 64 bytes.
    // The tests therefore rely on nothing behind an export reading or writing the announced
    // length; only the pointer and the number are checked.
    uint8_t buffer[64];
    uint8_t gamma[256];
    uint16_t gamma16[256];
    SCANPARAMETER param;
    UltraSonicConcernAreaParameter area;
    // Four 32-bit words make the 16 bytes that the multi-feed rows pass as Size. The first word is
    // the one expected in the log as DataSize.
    uint32_t multiFeed[4];
    COLORMATRIX matrix;
    IO_STATUS io;
    IO_STATUS2 io2;
    RAWDATAINFO rawInfo;
    SetRawDataControl rawControl;
    QM_RawDataFormat rawFormat;
    NVMDATA nvm;
    InitNVMData initNvm;
    uint32_t transferred;
    BUTTONINFO button;
    READBUTTONINDEX buttonIndex;
    pannel_info panel;
    char text[32];
    // Carries the buffer size into GetLCD_String and the length of the text out of it, so the row
    // has to set it before every call.
    uint8_t length;
    FLASHRAMINFO flash;
    QMMFP_FlashRAMInformation mfpFlash;
    QM_FirmwareStatus firmwareStatus;
    FIRMWARE_INFO firmwareInfo;
    char fileName[32];
    uint32_t checksum;
    QMMFP_BackupInfo backup;
    LeadingSizeEdgeData edge;
    char faxPath[32];
    char faxName[64];
} gRec;

// Widens a pointer to the 64-bit form used in the expected argument lists. Going through uintptr_t
// fills the upper half with zeros where pointers have 32 bits, so expected and recorded values can
// be compared as plain integers.
uint64_t P(const void* p)
{
    return reinterpret_cast<uintptr_t>(p);
}

// Expected log text for a pointer printed as eight hex digits. QmPtr32 first turns the pointer
// into the 32-bit number that %X and %x take. The flag picks the letter case because the log lines
// differ: ReadUltraSonicRawData expects capitals, MFPReadFlashRAMData small letters.
std::string Hex8(const void* p, bool upper)
{
    char text[16];
    snprintf(text, sizeof text, upper ? "%08X" : "%08x", QmPtr32(p));
    return text;
}
std::string x8(const void* p) { return Hex8(p, false); }
// The look of %p is up to the C library, so the expected text is formatted at run time instead of
// being spelled out. The ReadRawData row puts its own "0x" in front, whatever %p itself adds.
std::string PointerText(const void* p)
{
    char text[32];
    snprintf(text, sizeof text, "%p", p);
    return text;
}
std::string X8(const void* p) { return Hex8(p, true); }

// Stands in for a pointer to a record whose contents do not matter to the row. The result is just
// the address of the shared buffer, so the row expects P(r.buffer), and it must not be used to
// reach members of T.
template <typename T>
T* Opaque()
{
    return reinterpret_cast<T*>(gRec.buffer);
}

// The caller's scan parameters with a distinct value in every logged field.
void FillScanParameter(SCANPARAMETER& p)
{
    // Has to come before the assignments, which it would otherwise wipe out. A logged field
    // forgotten below would then show up as all ones instead of a plausible 0.
    memset(&p, 0xFF, sizeof p);  // the unlogged reserved bytes stay 0xFF
    // Values follow the position in the dump, 1 to 38, so two swapped fields show as two wrong
    // lines. The exceptions are ExtScanParam, Xres and YRes, which have values of their own, and
    // lensPosition, which is the negative of its position.
    p.Left = 1;
    p.Top = 2;
    p.Width = 3;
    p.Length = 4;
    p.PixelNum = 5;
    p.LineNum = 6;
    p.ScanMode = 7;
    p.ScanMethod = 8;
    p.BitsPerPixel = 9;
    p.ScanSpeed = 10;
    p.Contrast = 11;
    p.Brightness = 12;
    p.HTPatternNo = 13;
    p.Highlight = 14;
    p.Shadow = 15;
    p.ColorFilter = 16;
    p.Invert = 17;
    p.IntelligentMultiFeedStyle = 18;
    // The top bit of the 16 is set on purpose: the dump expects 34816, while a log that took the
    // field as a signed 16-bit number would print -30720.
    p.ExtScanParam = 0x8800;
    p.RExp = 20;
    p.GExp = 21;
    p.BExp = 22;
    p.Xres = 300;
    p.YRes = 600;
    p.RGain = 25;
    p.GGain = 26;
    p.BGain = 27;
    // Negative, so the dump also checks that the sign survives logging.
    p.lensPosition = -28;
    p.BGline = 29;
    p.byTotalPages = 30;
    p.CompressionArg = 31;
    p.HiWordLength = 32;
    p.HiWordLineNum = 33;
    p.UltraSonicIntension = 34;
    p.EnableBatchScan = 35;
    p.wPaperLength = 36;
    p.ExtIndex = 37;
    p.ExtSize = 38;
}

// One heading and 38 field lines, matched to FillScanParameter value by value. The comparison is
// on whole strings, so order and padding before each "=" count. A newly logged field needs a value
// there and a line here.
const std::vector<std::string> kScanParameterDump = {
    "===========AP.ScanParameter===========",
    "AP.ScanParam.Left           =1",
    "AP.ScanParam.Top            =2",
    "AP.ScanParam.Width          =3",
    "AP.ScanParam.Length         =4",
    "AP.ScanParam.PixelNum       =5",
    "AP.ScanParam.LineNum        =6",
    "AP.ScanParam.ScanMode       =7",
    "AP.ScanParam.ScanMethod     =8",
    "AP.ScanParam.BitsPerPixel   =9",
    "AP.ScanParam.ScanSpeed      =10",
    "AP.ScanParam.Contrast       =11",
    "AP.ScanParam.Brightness     =12",
    "AP.ScanParam.HTPatternNo    =13",
    "AP.ScanParam.Highlight      =14",
    "AP.ScanParam.Shadow         =15",
    "AP.ScanParam.ColorFilter    =16",
    "AP.ScanParam.Invert         =17",
    "AP.ScanParam.IntelligentMultiFeedStyle=18",
    "AP.ScanParam.ExtScanParam   =34816",
    "AP.ScanParam.RExp           =20",
    "AP.ScanParam.GExp           =21",
    "AP.ScanParam.BExp           =22",
    "AP.ScanParam.Xres           =300",
    "AP.ScanParam.YRes           =600",
    "AP.ScanParam.RGain          =25",
    "AP.ScanParam.GGain          =26",
    "AP.ScanParam.BGain          =27",
    "AP.ScanParam.lensPosition   =-28",
    "AP.ScanParam.BGline         =29",
    "AP.ScanParam.byTotalPages   =30",
    "AP.ScanParam.CompressionArg =31",
    "AP.ScanParam.HiWordLength   =32",
    "AP.ScanParam.HiWordLineNum  =33",
    "AP.ScanParam.UltraSonicIntension  =34",
    "AP.ScanParam.EnableBatchScan=35",
    "AP.ScanParam.wPaperLength   =36",
    "AP.ScanParam.ExtIndex       =37",
    "AP.ScanParam.ExtSize        =38",
};

// A gamma table of the values 0..255 shows as 16 lines of 16 right-aligned values.
std::vector<std::string> IdentityGammaDump()
{
    // Builds what SetGammaTable should log when each entry holds its own index, so an entry that
    // is skipped or out of order is visible in the text.
    std::vector<std::string> lines;
    for (int row = 0; row < 16; ++row) {
        std::ostringstream line;
        line << "   ";
        // Each value takes a space plus three columns, after the three spaces that open the line.
        // Row 1 thus starts with 3 + 1 + 1 = 5 spaces and then 16, and the last row ends in 255.
        // The width is set again for each number because setw holds for one output only.
        for (int column = 0; column < 16; ++column)
            line << ' ' << std::setw(3) << row * 16 + column;
        lines.push_back(line.str());
    }
    return lines;
}

// Takes the first list by value, so it can be extended and returned without touching the caller's
// copy. The rows use it to put a heading in front of a dump, and the tests to put the lines before
// and after the operation together.
std::vector<std::string> Join(std::vector<std::string> first, const std::vector<std::string>& second)
{
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// One row of the table, shared by all the parameterized tests. The log is split at the operation
// because the failure tests expect only the first part: without an object exactly the lines in
// before, with an unopened device at least those lines first.
struct ExportCase {
    std::string name;
    // Runs several times in one process, since each test calls it and one test does so repeatedly.
    // It must therefore set up any record whose contents matter to the log or the arguments, and
    // not rely on what an earlier call left there.
    std::function<int32_t()> call;         // sets up the caller's records and calls the export
    // The name the recorder notes for the operation. It need not resemble the export's name:
    // LampOn and LampOff both reach Lamp_On, and WriteAsicRegister reaches Send_Asic_Register.
    std::string op;                        // the operation it reaches
    // In the order the operation receives them, pointers widened by P and smaller integers
    // extended to 64 bits. Some rows also list values from inside a record, as ReadScanEx does
    // with its buffer and request.
    std::vector<uint64_t> args;            // with which arguments
    std::vector<std::string> before;       // log lines up to the operation
    std::vector<std::string> after;        // log lines after it
};

// Expected pointers and pointer texts are worked out once, while the table is built, whereas the
// calls run later. That is sound only because gRec has static storage and does not move.
std::vector<ExportCase> BuildCases()
{
    // Argument values are picked so that a wrong width or sign shows. 0xFE must log as 254, not
    // -2; 0xBEEF as 48879, not -16657; and 0x12345678 as 305419896, where a cut to 16 bits would
    // leave 22136.
    CallerRecords& r = gRec;
    return {
        // Abilities
        {"GetLogicalScannerAbility", [] { return GetLogicalScannerAbility(&gRec.ability, 0xFE); },
         "Get_Scanner_Ability", {P(&r.ability), 0xFE},
         {"==> GetLogicalScannerAbility(), index = 254"}, {"<== GetLogicalScannerAbility() = 7"}},
        {"GetLogicalScannerAbilityEx", [] { return GetLogicalScannerAbilityEx(&gRec.abilityEx, 0x81); },
         "Get_Scanner_AbilityEx", {P(&r.abilityEx), 0x81},
         {"==> GetLogicalScannerAbilityEx, index = 129"}, {"<== GetLogicalScannerAbilityEx() = 7"}},
        {"GetScannerAbility", [] { return GetScannerAbility(&gRec.ability); },
         "Get_Scanner_Ability", {P(&r.ability), 0},
         {"==> GetLogicalScannerAbility(), index = 0"}, {"<== GetLogicalScannerAbility() = 7"}},
        {"GetScannerAbilityEx", [] { return GetScannerAbilityEx(&gRec.abilityEx); },
         "Get_Scanner_AbilityEx", {P(&r.abilityEx), 0},
         {"==> GetLogicalScannerAbilityEx, index = 0"}, {"<== GetLogicalScannerAbilityEx() = 7"}},

        // Lamp, feeder and device settings
        {"GetLightStatus", [] { return GetLightStatus(&gRec.byte); }, "Get_Light_Status", {P(&r.byte)},
         {"==> GetLightStatus()"}, {"<== GetLightStatus() = 7, status=33"}},
        {"LampOn", [] { return LampOn(); }, "Lamp_On", {1}, {"==> LampOn()"}, {"<== LampOn()=7"}},
        {"LampOff", [] { return LampOff(); }, "Lamp_On", {0}, {"==> LampOff()"}, {"<== LampOff()=7"}},
        {"DetectOtherAccessories", [] { return DetectOtherAccessories(gRec.buffer, 40); },
         "Detect_Other_Accessories", {kAnyArg, 40},
         {"==> DetectOtherAccessories()"}, {"<== DetectOtherAccessories()=7"}},
        {"GetADFStatus", [] { return GetADFStatus(&gRec.byte); }, "Get_ADF_Status", {P(&r.byte)},
         {"==> GetADFStatus()"}, {"<== GetADFStatus()=7, pStatus=34"}},
        {"SetPowerSaveTime", [] { return SetPowerSaveTime(0xBEEF); }, "Set_Power_Save_Time", {0xBEEF},
         {"==> SetPowerSaveTime(48879)"}, {"<== SetPowerSaveTime()=7"}},
        {"SetSpeedMode", [] { return SetSpeedMode(0xFE); }, "Set_Speed_Mode", {0xFE},
         {"==> SetSpeedMode, Mode = 254"}, {"<== SetSpeedMode=7"}},
        {"SwitchStrip", [] { return SwitchStrip(0xA1B2); }, "Switch_Strip", {0xA1B2},
         {"==> SwitchStrip(41394)"}, {"<== SwitchStrip()=7"}},
        {"TuneScanLength", [] { return TuneScanLength(0xA1B2, 0xC3D4, 0xE5); }, "Tune_Scan_Length",
         {0xA1B2, 0xC3D4, 0xE5},
         {"==> TuneScanLength(), Direction=41394, line=50132, portion=229"}, {"<== TuneScanLength()=7"}},

        // Multi-feed and ultrasonic sensors
        {"ManageIntelligentMultiFeedData_Read",
         [] {
             // Zeroed first, so the DataSize=64 expected after the operation cannot be left over
             // from an earlier call, nor be the 48 that the next row stores here. With mode 0 the
             // size is logged after the operation and not before it.
             memset(gRec.multiFeed, 0, sizeof gRec.multiFeed);
             return ManageIntelligentMultiFeedData(0, 16, reinterpret_cast<QM_IntelligentMultiFeedData*>(gRec.multiFeed));
         },
         "Manage_Intelligent_MultiFeed_Data", {0, 16, P(r.multiFeed)},
         {"==> ManageIntelligentMultiFeedData(), Mode=0, Size=16"},
         {"<== ManageIntelligentMultiFeedData()=7", "DataSize=64"}},
        {"ManageIntelligentMultiFeedData_Send",
         [] {
             // With a mode other than 0 the caller supplies the size, so 48 must be logged before
             // the operation is reached, and no DataSize line follows it.
             gRec.multiFeed[0] = 48;
             return ManageIntelligentMultiFeedData(0xFE, 16, reinterpret_cast<QM_IntelligentMultiFeedData*>(gRec.multiFeed));
         },
         "Manage_Intelligent_MultiFeed_Data", {0xFE, 16, P(r.multiFeed)},
         {"==> ManageIntelligentMultiFeedData(), Mode=254, Size=16", "DataSize=48"},
         {"<== ManageIntelligentMultiFeedData()=7"}},
        {"ResetIntelligentMultiFeedData", [] { return ResetIntelligentMultiFeedData(); },
         "Reset_Intelligent_MultiFeed_Data", {},
         {"==> ResetIntelligentMultiFeedData()"}, {"<== ResetIntelligentMultiFeedData()=7"}},
        {"SendUltraSonicConcernArea",
         [] {
             // Two different bytes, logged as 258; with the bytes swapped it would read 513.
             gRec.area.index = 0x0102;
             gRec.area.itemCount = 3;
             uint32_t position = 0x01020304;
             // Copies the bytes of 0x01020304, which is 16909060 in the log, to the start of the
             // area data whatever element type it has. The 0l after it in the expected line relies
             // on the following bytes still being zero from static initialization.
             memcpy(gRec.area.AreaData, &position, sizeof position);
             return SendUltraSonicConcernArea(&gRec.area);
         },
         "Send_UltraSonic_ConcernArea", {P(&r.area)},
         {"==> SendUltraSonicConcernArea, index=258, itemCount=3", "Pos: [16909060l, 0l]"},
         {"<== SendUltraSonicConcernArea()=7"}},
        {"ReadUltraSonicRawData", [] { return ReadUltraSonicRawData(gRec.buffer, 0x12345678); },
         "Read_UltraSonic_Raw_Data", {P(r.buffer), 0x12345678},
         {"==> ReadUltraSonicRawData, dwBufferSize=305419896, pBuffer=0x" + X8(r.buffer)},
         {"<== ReadUltraSonicRawData()=7"}},

        // Scan parameters, gamma and image filters
        {"SetScanParameter",
         [] {
             // Refilled on every call because the record is expected to change: the dump before
             // the operation shows byTotalPages as 30, the line after it shows 9. Without the
             // refill a later test could find the 9 in its first dump.
             FillScanParameter(gRec.param);
             return SetScanParameter(&gRec.param);
         },
         "Set_Scan_Parameter", {P(&r.param)}, Join({"==> SetScanParameter()"}, kScanParameterDump),
         {"AP.ScanParam.out byTotalPages   =9", "<== SetScanParameter()=7"}},
        {"SetGammaTable",
         [] {
             // Gives entry i the value i, which is the table IdentityGammaDump spells out. The
             // index ends at 255, so the cast to a byte loses nothing.
             for (int i = 0; i < 256; ++i)
                 gRec.gamma[i] = static_cast<uint8_t>(i);
             return SetGammaTable(gRec.gamma, 0xFE, 256);
         },
         "Set_Gamma_Table", {P(r.gamma), 0xFE, 256},
         Join({"==> SetGammaTable(), Color=254, Size=256"}, IdentityGammaDump()), {"<== SetGammaTable()=7"}},
        {"SetGamma16BitTable", [] { return SetGamma16BitTable(gRec.gamma16, 0xFE, 0xBEEF); },
         "Set_Gamma_16Bit_Table", {P(r.gamma16), 0xFE, 0xBEEF},
         {"==> SetGamma16BitTable(), Color=254, Size=48879"}, {"<== SetGamma16BitTable()=7"}},
        {"Send2DConvolutionFilter", [] { return Send2DConvolutionFilter(0xFE, gRec.text); },
         "Send_2DConvolution_Filter", {0xFE, P(r.text)},
         {"==> Send2DConvolutionFilter(), Enable=254, pFilterArray=0x" + x8(r.text)},
         {"<== Send2DConvolutionFilter()=7"}},
        {"SetColorMatrix", [] { return SetColorMatrix(&gRec.matrix); }, "Set_Color_Matrix", {P(&r.matrix)},
         {"==> SetColorMatrix"}, {"<== SetColorMatrix=7"}},
        {"SetConvolution", [] { return SetConvolution(1, 2, 3, 4, 5, 0xFA); }, "Set_Convolution",
         {1, 2, 3, 4, 5, 0xFA},
         {"==> SetConvolution, a=1, b=2, c=3, d=4, e=5, Scale=250"}, {"<== SetConvolution=7"}},

        // Scan job and image reading
        {"StartScanJob", [] { return StartScanJob(); }, "Start_Scan_Job", {}, {"==> StartScanJob()"},
         {"<== StartScanJob()=7"}},
        {"EndScanJob", [] { return EndScanJob(); }, "End_Scan_Job", {}, {"==> EndScanJob()"},
         {"<== EndScanJob()=7"}},
        {"StartScan", [] { return StartScan(); }, "Start_Scan", {}, {"==> StartScan()"}, {"<== StartScan()=7"}},
        {"StopScan", [] { return StopScan(); }, "Stop_Scan", {}, {"==> StopScan()"}, {"<== StopScan()=7"}},
        {"DoCancel", [] { return DoCancel(); }, "Do_Cancel", {}, {}, {}},
        {"ReadScanEx",
         [] {
             // Clears leftovers of earlier calls before the fields of interest are set.
             gRec.io = {};
             gRec.io.pBuffer = gRec.buffer;
             // Needs 17 bits, so the expected 74565 in the log and 0x12345 in the arguments also
             // show that the request is not cut to 16 bits, which would leave 9029.
             gRec.io.dwRequest = 0x12345;
             // Stale values in the result fields: the row expects the operation to be reached with
             // 0, 0 in their place, so the 99 here and the 98 below must be gone by then.
             gRec.io.dwLines = 99;
             gRec.io.dwEffective = 98;
             return ReadScanEx(&gRec.io);
         },
         "Read_Scan_Ex", {P(&r.io), P(r.buffer), 0x12345, 0, 0},
         {"==> ReadScanEx() req = 74565, buf = " + X8(r.buffer)}, {"<== ReadScanEx()=7, eff=4096 (16 line)"}},
        {"ReadScanEx2",
         [] {
             gRec.io2 = {};
             gRec.io2.dwBufferSize = 8192;
             // Sets the highest and the lowest bit, so the logged 0x80000001 shows that all 32
             // bits of the flag get through.
             gRec.io2.dwFlag = 0x80000001;
             // As in the ReadScanEx row, 99 and 98 are leftovers that must read 0, 0 by the time
             // the operation is reached; the expected closing line then shows 4096 and 2000
             // instead.
             gRec.io2.dwReturnSize = 99;
             gRec.io2.dwEffective = 98;
             return ReadScanEx2(&gRec.io2);
         },
         "Read_Scan_Ex2", {P(&r.io2), 0, 0},
         {"==> ReadScanEx2(), buf = 8192, flag = 0x80000001"},
         {"<== ReadScanEx2()=7, eff = 4096, status=0x00000003, ret size=2000, dwJPEGResultLength = 500"}},
        {"ReadScan", [] { return ReadScan(&gRec.byte, gRec.buffer, 0x12345); },
         "Read_Scan_Ex", {kAnyArg, P(r.buffer), 0x12345, 0, 0},
         {"==> ReadScan() req = 74565, pBuffer=0x" + X8(r.buffer), "==> ReadScanEx() req = 74565, buf = " + X8(r.buffer)},
         {"<== ReadScanEx()=7, eff=4096 (16 line)"}},
        {"GetBackgroundRaster", [] { return GetBackgroundRaster(gRec.buffer, 0x12345678); },
         "Get_Background_Raster", {P(r.buffer), 0x12345678},
         {"==> GetBackgroundRaster(), dwLength=305419896"}, {"<== GetBackgroundRaster()=7"}},

        // Calibration and raw data
        {"ShadingCalibration", [] { return ShadingCalibration(0xFE); }, "Shading_Calibration", {0xFE},
         {"==> ShadingCalibration()"}, {"<== ShadingCalibration()=7"}},
        {"GetRawDataInfo", [] { return GetRawDataInfo(&gRec.rawInfo); }, "Get_Raw_Data_Info", {P(&r.rawInfo)},
         {"==> GetRawDataInfo()"}, {"<== GetRawDataInfo()=7"}},
        {"SendRawDataControl", [] { return SendRawDataControl(&gRec.rawControl); }, "Send_Raw_Data_Control",
         {P(&r.rawControl)}, {"==> SendRawDataControl()"}, {"<== SendRawDataControl()=7"}},
        {"SendControlRawData", [] { return SendControlRawData(Opaque<ControlRawData>(), &gRec.rawFormat); },
         "Send_Control_Raw_Data", {P(r.buffer), P(&r.rawFormat)},
         {"==> SendControlRawData()"}, {"<== SendControlRawData()=7"}},
        {"ReadRawData", [] { return ReadRawData(gRec.buffer, 0x12345678); }, "Read_Raw_Data",
         {P(r.buffer), 0x12345678}, {"==> ReadRawData(), dwLength=305419896, pBuffer=0x" + PointerText(r.buffer)},
         {"<== ReadRawData()=7"}},

        // Non-volatile memory
        {"ReadNVMData", [] { return ReadNVMData(&gRec.nvm); }, "Read_NVM_Data", {P(&r.nvm)},
         {"==> ReadNVMData()"}, {"<== ReadNVMData()=7"}},
        {"WriteNVMData", [] { return WriteNVMData(&gRec.nvm); }, "Write_NVM_Data", {P(&r.nvm), 0},
         {"==> WriteNVMData()"}, {"<== WriteNVMData()=7"}},
        {"InitializeNVM", [] { return InitializeNVM(&gRec.initNvm); }, "Initialize_NVM", {P(&r.initNvm)},
         {"==> InitializeNVM()"}, {"<== InitializeNVM()=7"}},
        {"TestNVM", [] { return TestNVM(); }, "Test_NVM", {}, {"==> TestNVM()"}, {"<== TestNVM()=7"}},
        {"SetNVRAMValue", [] { return SetNVRAMValue(gRec.buffer, 0x12345678, 0xBEEF); }, "Set_NVRAM_Value",
         {P(r.buffer), 0x12345678, 0xBEEF},
         {"==> SetNVRAMValue(), wTag = 0xBEEF, bufSize = 305419896"}, {"<== SetNVRAMValue()=7"}},
        {"ReadEndorserNVMData", [] { return ReadEndorserNVMData(Opaque<EndorserNVMDATA>()); },
         "Read_Endorser_NVM_Data", {P(r.buffer)}, {"==> ReadEndorserNVMData()"}, {"<== ReadEndorserNVMData() =7"}},

        // Tagged operations
        {"GeneralOperation", [] { return GeneralOperation(0xFE, 0xBEEF, 7, 3, gRec.buffer); }, "General_Operation",
         {0xFE, 0xBEEF, 7, 3, kAnyArg},
         {"==> GeneralOperation, Op=0x00FE, Tag=48879, DataType=0x00000007, wDataCount=3, pBuffer=0x" + X8(r.buffer)},
         {"<== GeneralOperation()=7"}},
        {"SetMemberOfStructure",
         [] {
             // The casts allow plain numbers for the tags. They differ from each other, so
             // swapping structure and member would show both in the recorded arguments and in the
             // log.
             return SetMemberOfStructure(static_cast<QMDS_TAG>(2), static_cast<QMDSM_TAG>(3), gRec.buffer, 0x12345678,
                                         &gRec.transferred);
         },
         "Set_Member_Of_Structure", {2, 3, P(r.buffer), 0x12345678, P(&r.transferred)},
         {"==> SetMemberOfStructure, enuStructureTag=2, enuMemberTag=3, dwDataLength=305419896"},
         {"<== SetMemberOfStructure=7, dwDataTransferred=12"}},

        // Buttons, LEDs, panel and LCD
        {"InitialButton", [] { return InitialButton(&gRec.button); }, "Initial_Button", {P(&r.button)},
         {"==> InitialButton"}, {"<== InitialButton=7, button num=5"}},
        {"ReadPushButton", [] { return ReadPushButton(&gRec.buttonIndex); }, "Read_Push_Button",
         {P(&r.buttonIndex)}, {}, {}},
        {"ReadLEDNumber", [] { return ReadLEDNumber(&gRec.byte); }, "Get_LED_Number", {P(&r.byte)},
         {"==> ReadLEDNumber"}, {"<== ReadLEDNumber=7, *pLEDNumber=9"}},
        {"SetLEDNumber", [] { return SetLEDNumber(0xFE); }, "Set_LED_Number", {0xFE}, {"==> SetLEDNumber(254)"},
         {"<== SetLEDNumber=7"}},
        {"ReadLcdInformation", [] { return ReadLcdInformation(&gRec.panel); }, "Read_Lcd_Information",
         {P(&r.panel)}, {"==> ReadLcdInformation"}, {"<== ReadLcdInformation=7"}},
        {"SetLCD_String",
         [] {
             // Eight characters are stored but a length of 4 is passed, so the log must show ABCD.
             // Logging the text as an ordinary C string would run on into EFGH and beyond.
             memcpy(gRec.text, "ABCDEFGH", 8);  // no terminating zero within the length
             return SetLCD_String(gRec.text, 4);
         },
         "Set_LCD_String", {P(r.text), 4}, {"==> SetLCD_String, Length=4, String=ABCD"}, {"<== SetLCD_String=7"}},
        {"GetLCD_String",
         [] {
             // The log is expected to show exactly HELLO with Length=5, so the text has to be
             // bounded by the returned length. Printing up to a terminating zero would drag in the
             // Z characters behind it.
             memset(gRec.text, 'Z', sizeof gRec.text);  // no zero anywhere
             // The expected arguments hold 20 as the length on entry, while the log afterwards
             // shows 5. It is set on every call, since a previous one may have left the shorter
             // length behind.
             gRec.length = 20;
             return GetLCD_String(gRec.text, &gRec.length);
         },
         "Get_LCD_String", {P(r.text), P(&r.length), 20},
         {"==> GetLCD_String"}, {"<== GetLCD_String=7, Length=5, String=HELLO"}},
        {"SetControlPanelParm", [] { return SetControlPanelParm(0xFE, 0x81); }, "Set_ControlPanel_Parm",
         {0xFE, 0x81}, {"==> SetControlPanelParm, Index=254, Value=129"}, {"<== SetControlPanelParm=7"}},
        {"GetControlPanelParm", [] { return GetControlPanelParm(0xFE, &gRec.byte); }, "Get_ControlPanel_Parm",
         {0xFE, P(&r.byte)}, {"==> GetControlPanelParm, Index=254"}, {"<== GetControlPanelParm=7, value=77"}},

        // Flash memory, registers and firmware
        {"ReadFlashRAMInfo", [] { return ReadFlashRAMInfo(&gRec.flash); }, "Read_FlashRAM_Info", {P(&r.flash)},
         {"==> ReadFlashRAMInfo()"}, {"<== ReadFlashRAMInfo()=7"}},
        {"ReadFlashRAMData", [] { return ReadFlashRAMData(gRec.buffer, 0x12345678, 0xFE); }, "Read_FlashRAM_Data",
         {P(r.buffer), 0x12345678, 0xFE}, {"==> ReadFlashRAMData(), dwSize=305419896, bFRType=254"},
         {"<== ReadFlashRAMData()=7"}},
        {"WriteFlashRAMData", [] { return WriteFlashRAMData(gRec.buffer, 0x12345678, 0xFE); },
         "Write_FlashRAM_Data", {P(r.buffer), 0x12345678, 0xFE},
         {"==> WriteFlashRAMData(), dwSize=305419896, bFRType=254"}, {"<== WriteFlashRAMData()=7"}},
        {"MFPReadFlashRAMInfo", [] { return MFPReadFlashRAMInfo(&gRec.mfpFlash); }, "MFP_Read_FlashRAMInfo",
         {P(&r.mfpFlash)}, {"==> MFPReadFlashRAMInfo"}, {"<== MFPReadFlashRAMInfo=7"}},
        {"MFPReadFlashRAMData", [] { return MFPReadFlashRAMData(0x07654321, gRec.buffer, 0x12345678); },
         "MFP_Read_FlashRAMData", {0x07654321, P(r.buffer), 0x12345678},
         {"==> MFPReadFlashRAMData, dwSize=305419896, dwAddress=124076833, pBuffer=0x" + x8(r.buffer)},
         {"<== MFPReadFlashRAMData=7"}},
        {"MFPWriteFlashRAMData", [] { return MFPWriteFlashRAMData(0x07654321, gRec.buffer, 0x12345678); },
         "MFP_Write_FlashRAMData", {0x07654321, P(r.buffer), 0x12345678},
         {"==> MFPWriteFlashRAMData, dwSize=305419896, dwAddress=124076833, pBuffer=0x" + x8(r.buffer)},
         {"<== MFPWriteFlashRAMData = 7"}},
        {"SendAsicRegister", [] { return SendAsicRegister(0xBEEF, 0xFE); }, "Send_Asic_Register", {0xBEEF, 0xFE},
         {"==> SendAsicRegister, Address=48879"}, {"<== SendAsicRegister=7"}},
        {"WriteAsicRegister", [] { return WriteAsicRegister(0xBEEF, 0xFE); }, "Send_Asic_Register", {0xBEEF, 0xFE},
         {"==> WriteAsicRegister, Address=48879", "==> SendAsicRegister, Address=48879"},
         {"<== SendAsicRegister=7"}},
        {"ReadAsicRegister", [] { return ReadAsicRegister(0xBEEF, &gRec.byte); }, "Read_Asic_Register",
         {0xBEEF, P(&r.byte)}, {"==> ReadAsicRegister, Address=48879"}, {"<== ReadAsicRegister=7"}},
        {"DetectFirmwareStatus", [] { return DetectFirmwareStatus(&gRec.firmwareStatus); },
         "Detect_Firmware_Status", {P(&r.firmwareStatus)}, {}, {}},
        {"GetFirmwareVersion", [] { return GetFirmwareVersion(&gRec.firmwareInfo); }, "Get_Firmware_Version",
         {P(&r.firmwareInfo)}, {"==> GetFirmwareVersion"}, {"<== GetFirmwareVersion=7"}},
        {"DownLoadFirmware",
         [] {
             // Written on each call, before the export logs the name; the row expects both the
             // text fw.bin and the address of this buffer.
             snprintf(gRec.fileName, sizeof gRec.fileName, "fw.bin");
             return DownLoadFirmware(gRec.fileName);
         },
         "DownLoad_Firmware", {P(r.fileName)}, {"==> DownLoadFirmware filename=fw.bin"},
         {"<== DownLoadFirmware=7"}},

        // Multi-function services
        {"ReadAppList", [] { return ReadAppList(&gRec.checksum); }, "Read_App_List", {P(&r.checksum)},
         {"==> ReadAppList"}, {"<== ReadAppList=7, checksum=43981"}},
        {"SendAppList", [] { return SendAppList(0x12345678); }, "Send_App_List", {0x12345678},
         {"==> SendAppList, checksum=305419896"}, {"<== SendAppList=7"}},
        {"SendApplistAndCheckSum", [] { return SendApplistAndCheckSum(0xBEEF, gRec.buffer); },
         "Send_App_list_And_CheckSum", {0xBEEF, P(r.buffer)},
         {"==> SendApplistAndCheckSum, totalsizes=48879"}, {"<== SendApplistAndCheckSum=7"}},
        {"SendApplistKey", [] { return SendApplistKey(); }, "Send_App_list_Key", {}, {"==> SendApplistKey"},
         {"<== SendApplistKey=7"}},
        {"ReadBackupInfo", [] { return ReadBackupInfo(&gRec.backup); }, "Read_Backup_Info", {P(&r.backup)},
         {"==> ReadBackupInfo"}, {"<== ReadBackupInfo=7"}},
        {"ReadBackupData", [] { return ReadBackupData(gRec.buffer, 0x12345678); }, "Read_Backup_Data",
         {P(r.buffer), 0x12345678}, {"==> ReadBackupData, pData = 0x" + x8(r.buffer) + ", dwSize=305419896"},
         {"<== ReadBackupData=7"}},
        {"SendBackupDataFinishedEvent", [] { return SendBackupDataFinishedEvent(0x12345678); },
         "Send_Backup_Data_FinishedEvent", {0x12345678},
         {"==> SendBackupDataFinishedEvent, dwData=305419896"}, {"<== SendBackupDataFinishedEvent=7"}},
        {"SendEdgeData", [] { return SendEdgeData(&gRec.edge, 0xFE); }, "Send_Edge_Data", {P(&r.edge), 0xFE},
         {"==> SendEdgeData, ScanMethod=254"}, {"<== SendEdgeData=7"}},
        {"ReadEdgeData", [] { return ReadEdgeData(&gRec.edge, 0xFE); }, "Read_Edge_Data", {P(&r.edge), 0xFE},
         {"==> ReadEdgeData, ScanMethod=254"}, {"<== ReadEdgeData=7"}},
        {"SendFinishCmd", [] { return SendFinishCmd(); }, "Send_Finish_Cmd", {}, {}, {}},
        {"ReadFaxImage",
         [] {
             snprintf(gRec.faxPath, sizeof gRec.faxPath, "/x/fax.bmp");
             // Cleared so that the FAX0001 in the closing line must have arrived during this call
             // and not in an earlier one.
             memset(gRec.faxName, 0, sizeof gRec.faxName);
             return ReadFaxImage(gRec.faxPath, gRec.faxName);
         },
         "Read_Fax_Image", {P(r.faxPath), P(r.faxName)}, {"==> ReadFaxImage, filenamepath=/x/fax.bmp"},
         {"<== ReadFaxImage=7, FaxName=FAX0001"}},
        {"SendFaxBoardData", [] { return SendFaxBoardData(0xBEEF, 0x12345678, gRec.buffer); },
         "Send_Fax_Board_Data", {0xBEEF, 0x12345678, P(r.buffer)},
         {"==> SendFaxBoardData, Type=48879, Length=305419896"}, {"<== SendFaxBoardData=7"}},
    };
}

// Builds the table on first use and keeps that one copy for the whole run. The indices handed out
// by CaseIndices and the references held by the tests therefore keep naming the same rows.
const std::vector<ExportCase>& Cases()
{
    static const std::vector<ExportCase> cases = BuildCases();
    return cases;
}

// The parameter is a row number and not the row itself, so the test framework only has to copy and
// print an integer; Case() looks the row up again in the shared table.
class ForwardingExport : public DriverInterfaceTest, public ::testing::WithParamInterface<size_t> {
protected:
    const ExportCase& Case() const { return Cases()[GetParam()]; }
};

TEST_P(ForwardingExport, ReachesItsOperationWithItsArgumentsAndLogs)
{
    const ExportCase& c = Case();
    // The driver is started first, then the result and the error code are set and the log position
    // is taken, so nothing that starting up records in the log or the code is blamed on the
    // export.
    StartWithRecordingScanner();
    m_recorder.result = kResult;
    gErrorCode = kUntouchedCode;
    size_t mark = MessageCount();

    EXPECT_EQ(c.call(), kResult);

    // Exactly one operation, so a repeated or additional call fails as well. The assertion stops
    // the test here, because the checks below read calls[0], which does not exist when nothing was
    // reached.
    ASSERT_EQ(m_recorder.calls.size(), 1u) << "operations reached";
    EXPECT_EQ(m_recorder.calls[0].op, c.op);
    const std::vector<uint64_t>& args = m_recorder.calls[0].args;
    // Must stop the test on a mismatch: the loop below uses one index for both lists and would run
    // past the end of a shorter expected list.
    ASSERT_EQ(args.size(), c.args.size());
    for (size_t i = 0; i < args.size(); ++i) {
        if (c.args[i] != kAnyArg) {
            EXPECT_EQ(args[i], c.args[i]) << "argument " << i;
        }
    }
    // The whole log since the mark has to match, so an additional line fails too. The joined list
    // cannot tell on which side of the operation a line was written; the test without a scanner
    // object pins down the first part.
    EXPECT_EQ(MessagesSince(mark), Join(c.before, c.after));
    EXPECT_EQ(gErrorCode, kUntouchedCode);
}

TEST_P(ForwardingExport, WithoutScannerObjectFailsAndLeavesTheErrorCode)
{
    const ExportCase& c = Case();
    // Has to precede InitializeDriver, whose attempt to make the object is what must fail here.
    NoScannerObjectCanBeMade();
    ASSERT_EQ(InitializeDriver(), 0);  // makes the log, but no object
    ASSERT_EQ(ScannerInst, nullptr);
    gErrorCode = kUntouchedCode;
    size_t mark = MessageCount();

    EXPECT_EQ(c.call(), 0);

    // Equality, not just a common beginning: the closing "<==" line must not be logged when there
    // is no object to call.
    EXPECT_EQ(MessagesSince(mark), c.before);
    EXPECT_EQ(gErrorCode, kUntouchedCode);
    // With 42 in the driver's code the thread reads that same 42, so the failed call has set no
    // code of its own. The last parameterized test starts from 0 instead and expects
    // QM_ERR_NOT_FOUND.
    EXPECT_EQ(CodeOnThisThread(), kUntouchedCode);
}

TEST_P(ForwardingExport, DeviceNotOpenedFailsWithNotFoundAndReachesNoOperation)
{
    const ExportCase& c = Case();
    UseRecordingScanners();
    // An initialize step that answers 0 makes InitializeDriver fail after the object exists, which
    // is the state under test. It must be installed before that call.
    m_recorder.initialize = [](const std::string&) { return 0; };
    ASSERT_EQ(InitializeDriver(), 0);
    ASSERT_NE(ScannerInst, nullptr);  // the half-made object stays until TerminateDriver
    // Drops anything recorded during the failed start, so the emptiness check below speaks for the
    // export alone.
    m_recorder.calls.clear();
    gErrorCode = kUntouchedCode;
    size_t mark = MessageCount();

    EXPECT_EQ(c.call(), 0);

    // Reading calls[0] in the message is sound: the streamed part is evaluated only when the
    // expectation fails, and then the list has at least one entry.
    EXPECT_TRUE(m_recorder.calls.empty()) << m_recorder.calls[0].op;
    // Unlike the case without an object, a device that is not open replaces the planted 42.
    EXPECT_EQ(gErrorCode, QM_ERR_NOT_FOUND);
    std::vector<std::string> messages = MessagesSince(mark);
    // Guards the next line, where begin() plus the size of before would otherwise point past the
    // end of a shorter list.
    ASSERT_GE(messages.size(), c.before.size());
    // Compares the beginning only. Lines after it are allowed, so this test does not settle what
    // is logged about the missing device.
    EXPECT_EQ(std::vector<std::string>(messages.begin(), messages.begin() + c.before.size()), c.before);
}

// A failure tells its thread why, whatever the driver's code holds: inside
// the caller's job, between pages (the page has no code), the operation's
// code; without a scanner object, in a fresh process, that no device can
// be reached. And each export ends its call on its thread: a success after
// a failure lets the thread read the driver's code again.
TEST_P(ForwardingExport, EndsItsCallAndAFailureTellsItsThreadWhy)
{
    const ExportCase& c = Case();
    StartWithRecordingScanner();
    // The failing call and the reading of its code both happen inside the job and on one thread,
    // since the code being checked belongs to the calling thread.
    InTheCallersJob([&] {
        m_recorder.result = 0;
        // The recorder's operation now fails with this code, and the same code must come back
        // through CodeOnThisThread after the export has answered 0.
        m_recorder.failCode = QM_ERR_WARMING_UP;
        EXPECT_EQ(c.call(), 0);
        EXPECT_EQ(CodeOnThisThread(), QM_ERR_WARMING_UP) << "the operation's code";
    });

    // Turns the recorder back to succeeding, with no code to report, before the helper checks that
    // a success ends the failed call.
    m_recorder.result = kResult;
    m_recorder.failCode = 0;
    ExpectASuccessEndsTheFailedCall(c.call);

    // Takes the scanner object away, so the call below fails for lack of an object and not because
    // of the recorder's settings.
    ASSERT_EQ(TerminateDriver(), 1);
    // Set after TerminateDriver, so that whatever shutting down leaves in the code is gone.
    // Starting from 0, the call is expected to put QM_ERR_NOT_FOUND both in the driver's code and
    // in what the thread reads.
    gErrorCode = 0;
    EXPECT_EQ(c.call(), 0);
    EXPECT_EQ(CodeOnThisThread(), QM_ERR_NOT_FOUND) << "without a scanner object";
    EXPECT_EQ(gErrorCode, QM_ERR_NOT_FOUND);
}

std::vector<size_t> CaseIndices()
{
    // Yields 0 up to the number of rows minus 1, so a row added to the table is run by every
    // parameterized test without further registration.
    std::vector<size_t> indices(Cases().size());
    for (size_t i = 0; i < indices.size(); ++i)
        indices[i] = i;
    return indices;
}

// Names each test after its row instead of its number. Row names must therefore be unique and keep
// to letters, digits and underscores, or the framework rejects them.
INSTANTIATE_TEST_SUITE_P(DriverInterface, ForwardingExport, ::testing::ValuesIn(CaseIndices()),
                         [](const auto& info) { return Cases()[info.param].name; });

// Every export that reaches an operation, and the two local twins, are in the
// table; a case name is the export's name, with "_Variant" for a second case.
TEST(ForwardingTable, CoversEveryForwardingExport)
{
    // These two are entered by hand, so a row is demanded for them whether or not the list of
    // export names contains them; a set ignores a second insertion.
    std::set<std::string> expected = {"SetGamma16BitTable", "SendFaxBoardData"};
    // Everything in the export list needs a row unless kOwnBehaviourExports names it. A new export
    // therefore fails this test until it is entered in one of the two places.
    for (const char* name : QM_DRIVER_EXPORT_NAMES)
        if (!kOwnBehaviourExports.count(name))
            expected.insert(name);

    std::set<std::string> inTable;
    for (const ExportCase& c : Cases()) {
        // Finds the export a row belongs to: either the names are equal or the row name starts
        // with the export name and an underscore. "ManageIntelligentMultiFeedData_Read" matches by
        // its first 30 characters. It stays empty when nothing matches.
        std::string exported;
        for (const std::string& name : expected)
            if (c.name == name || c.name.rfind(name + "_", 0) == 0)
                exported = std::max(exported, name, [](const std::string& a, const std::string& b) {
                    // Keeps the longest match, because export names can contain underscores
                    // themselves. If one export were called SetLCD, the row SetLCD_String would
                    // match it as well, and the full name must win.
                    return a.size() < b.size();
                });
        EXPECT_FALSE(exported.empty()) << c.name << " is no forwarding export";
        // Both multi-feed rows add the same export name, so variants collapse into a single entry.
        inTable.insert(exported);
    }
    // Equality of the sets reports an export without a row; a row without an export has already
    // failed above and adds an empty name here.
    EXPECT_EQ(inTable, expected);
}

}  // namespace
