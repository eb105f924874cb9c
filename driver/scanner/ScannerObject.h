// The scanner object: one instance runs the open device for the driver
// interface. The chip-family classes derive from it and override some of its
// virtual operations; the operations keep their fixed slot order.
#pragma once

#include "ModelConfiguration.h"
#include "ScanPipeline.h"
#include "qmusbdrv.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <pthread.h>
#include <string>
#include <vector>

class CIoObject;
class CAccessCtrl;
struct ProbedDeviceLists;

// Bytes of the device's inquiry answer the driver keeps.
constexpr int kInquiryCopySize = 160;
// 32-bit words of the per-model behaviour switches.
constexpr int kQuirkWords = 256;
// Scan modes 0..7 with a pixel bound of their own.
constexpr int kPixelBoundModes = 8;
// Bytes of the application-side gamma tables.
constexpr int kAPGammaSize = 1536;

// Pixel bounds of one scan mode.
struct PIXELBOUNDINFO {
    uint8_t bAdjusted;
    uint8_t byDevBound;
    uint8_t byAPBound;
    uint32_t dwOrgPixelNum;
};

// One scan-length tuning record as the device gets it; Lines and HLines are
// big-endian.
#pragma pack(push, 1)
struct SCANLENGTHTUNE {
    uint8_t dataType;  // 0x96 for the first record, 0x95 for the second
    uint16_t DTQ;      // direction of the last tuning
    uint16_t Lines;
    uint16_t HLines;
    uint8_t reserved;
};
#pragma pack(pop)
static_assert(sizeof(SCANLENGTHTUNE) == 8, "a scan-length tuning record is 8 bytes");

// Resize variables of a scan: what the device delivers (source) against what
// the caller receives (destination).
struct SCALEVAR {
    double dXRate;  // firmware over application pixels
    double dYRate;  // firmware over application lines
    uint32_t lXRate;  // the rates times 1024
    uint32_t lYRate;
    uint32_t dwSrcPix;
    uint32_t dwSrcLine;
    uint32_t dwDesPix;
    uint32_t dwDesLine;  // 0xFFFFFFFF in continuous scanning
    uint32_t dwSrcBytesPerLine;
    uint32_t dwDesBytesPerLine;
    uint32_t dwChannels;  // 3 when the device scans colour, else 1
};

// The two JPEG quantisation tables, luminance first.
constexpr int kQuantTableSize = 64;
struct JPEGQTABLES {
    uint8_t Luma[kQuantTableSize];
    uint8_t Chroma[kQuantTableSize];
};

// RGB to YCbCr rows (luma, red difference, blue difference), then three zeros.
extern const double YCC_601[12];

class CScanner {
public:
    CScanner();
    CScanner(const CScanner&) = delete;
    CScanner& operator=(const CScanner&) = delete;

    /* 0, 1 */ virtual ~CScanner();
    /* 2 */ virtual int32_t Initialize_Driver();
    /* 3 */ virtual int32_t Initialize_Scanner();
    /* 4 */ virtual int32_t Terminate_Driver();
    /* 5 */ virtual int32_t Get_Scanner_Ability(SCANNERABILITY* ability, uint8_t index);
    /* 6 */ virtual int32_t Get_Scanner_AbilityEx(SCANNERABILITYEX* ability, uint8_t index);
    /* 7 */ virtual int32_t Read_UltraSonic_Raw_Data(void* buffer, uint32_t size);
    /* 8 */ virtual int32_t Set_Scan_Parameter(SCANPARAMETER* param);
    /* 9 */ virtual int32_t Get_Light_Status(uint8_t* status);
    /* 10 */ virtual int32_t Lamp_On(uint8_t on);
    /* 11 */ virtual int32_t Set_Power_Save_Time(uint16_t minutes);
    /* 12 */ virtual int32_t Detect_Other_Accessories(uint8_t* buffer, uint16_t size);
    /* 13 */ virtual int32_t Get_ADF_Status(uint8_t* status);
    /* 14 */ virtual int32_t Set_Speed_Mode(uint8_t mode);
    /* 15 */ virtual int32_t General_Operation(uint8_t op, uint16_t tag, uint32_t dataType, uint16_t count,
                                              void* buffer);
    /* 16 */ virtual int32_t Send_UltraSonic_ConcernArea(UltraSonicConcernAreaParameter* area);
    /* 17 */ virtual int32_t Manage_Intelligent_MultiFeed_Data(uint8_t mode, uint32_t size,
                                                              QM_IntelligentMultiFeedData* data);
    /* 18 */ virtual int32_t Reset_Intelligent_MultiFeed_Data();
    /* 19 */ virtual int32_t Send_2DConvolution_Filter(uint8_t enable, char* filter);
    /* 20 */ virtual int32_t Start_Scan_Job();
    /* 21 */ virtual int32_t End_Scan_Job();
    /* 22 */ virtual int32_t Set_Gamma_Table(uint8_t* table, uint8_t color, uint16_t size);
    /* 23 */ virtual int32_t Set_Gamma_16Bit_Table(uint16_t* table, uint8_t color, uint16_t size);
    /* 24 */ virtual int32_t Do_Calibration(uint8_t type, uint8_t mode, uint8_t bits);
    /* 25 */ virtual int32_t Switch_Strip(uint16_t strip);
    /* 26 */ virtual int32_t Tune_Scan_Length(uint16_t direction, uint16_t lines, uint8_t portion);
    /* 27 */ virtual int32_t Get_Background_Raster(uint8_t* buffer, uint32_t length);
    /* 28 */ virtual int32_t Start_Scan();
    /* 29 */ virtual int32_t Read_Scan_Ex(IO_STATUS* io);
    /* 30 */ virtual int32_t Read_Scan_Ex2(IO_STATUS2* io);
    /* 31 */ virtual int32_t Stop_Scan();
    /* 32 */ virtual int32_t Do_Cancel();
    /* 33 */ virtual int32_t Get_LED_Number(uint8_t* number);
    /* 34 */ virtual int32_t Set_LED_Number(uint8_t number);
    /* 35 */ virtual int32_t Read_NVM_Data(NVMDATA* data);
    /* 36 */ virtual int32_t Write_NVM_Data(NVMDATA* data, uint16_t field);
    /* 37 */ virtual int32_t Initialize_NVM(InitNVMData* data);
    /* 38 */ virtual int32_t Test_NVM();
    /* 39 */ virtual int32_t Set_NVRAM_Value(void* value, uint32_t size, uint16_t tag);
    /* 40 */ virtual int32_t Read_Endorser_NVM_Data(EndorserNVMDATA* data);
    /* 41 */ virtual int32_t Send_Finish_Cmd();
    /* 42 */ virtual int32_t Get_Raw_Data_Info(RAWDATAINFO* info);
    /* 43 */ virtual int32_t Send_Edge_Data(LeadingSizeEdgeData* data, uint8_t scanMethod);
    /* 44 */ virtual int32_t Read_Edge_Data(LeadingSizeEdgeData* data, uint8_t scanMethod);
    /* 45 */ virtual int32_t Set_Member_Of_Structure(QMDS_TAG structure, QMDSM_TAG member, void* data,
                                                    uint32_t length, uint32_t* transferred);
    /* 46 */ virtual int32_t Send_Control_Raw_Data(ControlRawData* data, QM_RawDataFormat* format);
    /* 47 */ virtual int32_t Send_Raw_Data_Control(SetRawDataControl* control);
    /* 48 */ virtual int32_t Shading_Calibration(uint8_t mode);
    /* 49 */ virtual int32_t Read_FlashRAM_Info(FLASHRAMINFO* info);
    /* 50 */ virtual int32_t Read_FlashRAM_Data(uint8_t* buffer, uint32_t size, uint8_t type);
    /* 51 */ virtual int32_t Write_FlashRAM_Data(uint8_t* buffer, uint32_t size, uint8_t type);
    /* 52 */ virtual int32_t Read_Raw_Data(uint8_t* buffer, uint32_t length);
    /* 53 */ virtual int32_t MFP_Read_FlashRAMInfo(QMMFP_FlashRAMInformation* info);
    /* 54 */ virtual int32_t MFP_Read_FlashRAMData(uint32_t address, uint8_t* buffer, uint32_t size);
    /* 55 */ virtual int32_t MFP_Write_FlashRAMData(uint32_t address, uint8_t* buffer, uint32_t size);
    /* 56 */ virtual int32_t Send_Fax_Board_Data(uint16_t type, uint32_t length, void* data);
    /* 57 */ virtual int32_t Read_Push_Button(READBUTTONINDEX* index);
    /* 58 */ virtual int32_t Initial_Button(BUTTONINFO* info);
    /* 59 */ virtual int32_t Read_Backup_Data(uint8_t* data, uint32_t size);
    /* 60 */ virtual int32_t Read_Backup_Info(QMMFP_BackupInfo* info);
    /* 61 */ virtual int32_t Send_Backup_Data_FinishedEvent(uint32_t data);
    /* 62 */ virtual int32_t Read_Lcd_Information(pannel_info* info);
    /* 63 */ virtual int32_t Send_App_list_And_CheckSum(uint16_t totalSize, void* list);
    /* 64 */ virtual int32_t Send_App_list_Key();
    /* 65 */ virtual int32_t Send_App_List(uint32_t checksum);
    /* 66 */ virtual int32_t Read_App_List(uint32_t* checksum);
    /* 67 */ virtual int32_t Get_LCD_String(uint8_t* text, uint8_t* length);
    /* 68 */ virtual int32_t Set_LCD_String(uint8_t* text, uint8_t length);
    /* 69 */ virtual int32_t Send_Asic_Register(uint16_t address, uint8_t value);
    /* 70 */ virtual int32_t Read_Asic_Register(uint16_t address, uint8_t* value);
    /* 71 */ virtual int32_t Detect_Firmware_Status(QM_FirmwareStatus* status);
    /* 72 */ virtual int32_t Set_ControlPanel_Parm(uint8_t index, uint8_t value);
    /* 73 */ virtual int32_t Get_ControlPanel_Parm(uint8_t index, uint8_t* value);
    /* 74 */ virtual int32_t Set_Color_Matrix(COLORMATRIX* matrix);
    /* 75 */ virtual int32_t Set_Convolution(uint8_t a, uint8_t b, uint8_t c, uint8_t d, uint8_t e, uint8_t scale);
    /* 76 */ virtual int32_t Get_Firmware_Version(FIRMWARE_INFO* info);
    /* 77 */ virtual int32_t Read_Fax_Image(char* path, char* name);
    /* 78 */ virtual int32_t DownLoad_Firmware(uint8_t* fileName);
    /* 79 */ virtual uint32_t GetOneBlockSize(uint32_t bytesPerLine);
    /* 80 */ virtual int32_t GetBackgroundImage();
    /* 81 */ virtual int32_t GetBackgroundImageByScan();
    /* 82 */ virtual int32_t ReadFromScanner();
    /* 83 */ virtual int32_t ReadContinuousFromScanner();
    // Whether the family has a continuous reader (slot 83): a continuous
    // job is refused up front without one.
    virtual bool ReadsContinuously() const { return false; }
    // The page set-up's family command (a family's filter); false fails it.
    virtual bool SendPageFilter() { return true; }
    // Switches that family's filter off: it lasts one job.
    virtual void ClearJobFilter() {}

    // Chooses the device (the selected name, else the default model) and
    // returns the one scanner object, made of the device's family when none
    // exists. An object is made even without a device; opening it then
    // fails. Only when its locks cannot be made is there no object, and the
    // driver error code says why.
    static CScanner* GetScannerObject();
    // Deletes the object (closing its device) and forgets it.
    static void DestroyScannerObject();
    // Whether `name` (the empty name: the default model) selects an attached
    // device: the device in use, or one that a probe finds now, whatever the
    // transports kept from their last lists and whatever a job holds. Asks
    // the device in use nothing. What the probe found goes to `probed`, so
    // that the selection opens from it (KeepFreshDriverDeviceLists); it is
    // left alone when the device in use is the one selected.
    static bool SelectsAnAttachedDevice(const char* name, ProbedDeviceLists* probed);

    // Releases the job's resources and, with bEndUpAll, the device's.
    void ClearResources(int bEndUpAll);
    // The code to report: the current page's during an application job,
    // else the driver error code.
    void Get_Error_Code(uint32_t* code);
    // The current page's code during an application job (true), else false
    // with `code` left as it is.
    bool PageErrorCode(uint32_t* code);

    // Sets the model's quirks, reads and logs the inquiry data, derives the
    // pixel bounds and the gamma geometry, and corrects the inquiry copy.
    int32_t SetMachineConfiguration();
    // The ability records as the stored inquiry `inquiry` describes them.
    int32_t InquiryToAbility(SCANNERABILITY* ability, const uint8_t* inquiry);
    int32_t InquiryToAbilityEx(SCANNERABILITYEX* ability, const uint8_t* inquiry);

    bool HasQuirk(Quirk quirk) const { return QuirkBlock[quirk] != 0; }
    // The platform's code when the constructor could not make the object's
    // locks (the object is then unusable), else 0.
    uint32_t ConstructionError() const { return m_constructionError; }

    // Test seam: `maker` replaces the making of the family object (null
    // restores the driver's own choice).
    static void SetMakerForTesting(std::function<CScanner*()> maker);
    // Test seam: `seconds` replaces the clock of the lamp warm-up answer
    // (null restores the monotonic clock).
    static void SetClockForTesting(std::function<int64_t()> seconds);
    // Test seam: `look` runs on the thread that reads the current page's
    // code (PageErrorCode), before it reads it, so that a test can let the
    // job go on first (null: none). Set it while no call is inside.
    static void SetPageCodeLookForTesting(std::function<void()> look);
    // Test seam: `look` runs on the thread that opens a page (Start_Scan),
    // before it looks for a cancel, so that a test can cancel the job from
    // another thread at that moment (null: none). Set it while no call is
    // inside.
    static void SetPageStartLookForTesting(std::function<void()> look);

    // ---- Scan parameters ----
    // The firmware resolution and mode for `xres` and `yres`, and the resize
    // variables between the two parameter copies.
    void ScaleAPparamToFWparam(uint16_t xres, uint16_t yres);
    // Puts the caller's read position of page record `page` on its last line.
    void InitFlipPointer(uint32_t page, int unused);
    // A colour-matrix coefficient in the device's 16-bit fixed-point form.
    static uint16_t Double2Word(double value);
    // YCCMatrixFixed from YCCMatrix.
    void KeepFixedColourMatrix();
    // The high byte of each 16-bit sample.
    static void Discard_16bit_2_8bit(const uint8_t* source, uint8_t* destination, uint64_t sourceBytes);

    // ---- Background raster ----
    // Whether the device delivers a background for the current parameters.
    bool DeviceHasBackground() const;
    // The front (rear) pad colour from the middle pixels of a background line.
    void CalculatePadValue(uint8_t* line, uint16_t pixels, bool rear);
    void FreeBackground();
    // Pixels per background line: the scan's, or the feeder's widest with
    // "ReadBackground Max Size", rounded down to the pixel bound.
    uint32_t BackgroundPixels() const;
    uint8_t* pBGBuffer = nullptr;  // front lines, then rear lines of a duplex scan
    uint32_t dwBGSize = 0;
    uint32_t dwBGLines = 0;  // per side

    // ---- Calibration ----
    // Sorts the n samples ascending in place and returns the mean of the
    // middle ones (from n / 8 up to n - n / 8): a column's value.
    static uint8_t BubbleSort(uint8_t* samples, uint32_t n);

    // ---- Gamma tables ----
    // destination[i] = source[curve[i]] for a curve made of the arguments.
    static void MakeSpecialGamma(const uint8_t* source, uint8_t* destination, double gamma, int offset, int contrast,
                                 int highlight, int shadow);

    // ---- Tagged properties ----
    // The default JPEG quantisation tables, as every job starts with them.
    void LoadDefaultQuantTables();

    // ---- Scan pipeline (driver/scanner/pipeline/) ----
    // Threads, page buffers and the memory or disk decision of a job.
    int32_t InitThread();
    int32_t AllocateMemory(uint64_t pageSize, uint16_t id);
    uint8_t* IncrementWritePointer(uint8_t* p, uint32_t n, uint16_t id, int32_t rear);
    uint8_t* IncrementReadPointer(uint8_t* p, uint32_t size, uint16_t id, int32_t rear);
    bool ReserveImageToCurrentBuffer(uint8_t* data, uint32_t size, bool rear);
    int32_t CreateThreadAndEvent();
    void ClearThreadAndEvent();
    // The step of a page start that lets each worker of the job go on.
    void ReleaseWorkers(bool firstPage);
    // The device reader's procedure and its per-page set-up.
    int32_t MultiThreadProc();
    int32_t DoDriverJob();
    // SEND of the colour matrix for a job whose colour travels as YCbCr.
    bool SendColourMatrix();
    // The conversion stages' procedures (pipeline/ConversionStages.cpp).
    int32_t YCCProc();
    int32_t PackProc();
    int32_t ResizeProc();
    int32_t RGB2YCCProc();
    // The disk spool's writer of a job that converts nothing (pipeline/DiskSpool.cpp).
    int32_t SpoolProc();
    // The caller's read of the open page.
    int32_t APReadFromMemory(IO_STATUS2* st);
    int32_t APFlipReadFromMemory(IO_STATUS2* st, uint32_t lineBytes);
    int32_t APReadFromDisk(IO_STATUS2* st);
    // A read of a continuous job that ended the caller's page closes it and
    // opens the next; false when no next page is open.
    bool OpenNextContinuousPage();
    void DoPadding(uint8_t* buffer, uint32_t size, int32_t rear);
    void ApplyAPGammaToImage(uint8_t* data, uint32_t size, int32_t rear);
    void ApplyAPGammaToUnpackImage(uint8_t* data, uint32_t size, uint32_t bytesPerLine, int32_t rear);
    // Reads `size` bytes of the current page of one side's spool file from
    // byte `offset` into `buffer`; false when the file cannot give them.
    bool GetImageFromDisk(uint8_t* buffer, uint32_t offset, uint32_t size, bool rear);
    // Per-page work that joins the reader with calibration and the
    // background raster (see pipeline/ConversionStages.cpp).
    int32_t CalibrateForPage();
    int32_t ReadBackgroundForPage();
    // Frees what a job left: threads, page lists, page records, spool files;
    // with `bEndUpAll` also the driver's private spool folder.
    void ReleaseJobResources(int bEndUpAll);

    // ---- The caller's job from any thread (pipeline/JobControl.cpp) ----
    // The calls that start, read or end the caller's job run one at a time,
    // whichever threads they come from: a job is not ended twice, nor while
    // it starts or while a page of it is read. Do_Cancel does not wait for
    // them.
    std::unique_lock<std::recursive_mutex> HoldJob() { return std::unique_lock<std::recursive_mutex>(m_jobMutex); }
    // StartScanJob and EndScanJob as the caller asks for them: they also
    // settle a cancel of the caller's (bCancelAsked).
    int32_t StartJobForCaller();
    int32_t EndJobForCaller();
    // StartScan as the caller asks for it: refused as busy (150), changing
    // nothing, while the caller's page is open (bPageOpen).
    int32_t StartPageForCaller();
    // Clears bCancel unless the caller cancelled the open job.
    void ClearCancelUnlessAsked();
    // The caller's current page is reported as cancelled (unless it failed).
    void MarkPageCancelled();
    // The caller's call fails as cancelled (kCancelledPage).
    void ReportCancelledCall();
    // Before the set-up calls free, replace or open again what the job uses
    // while other threads may be in it (DriverCallGate.h): CancelBeforeClose
    // makes the job's calls leave soon, as the caller's own cancel does;
    // once they have, EndJobBeforeClose ends the job. The object keeps the
    // cancel of a job it found open: the reads and StopScan of the page cut
    // there fail with kCancelledPage, and so does the next page start. A new
    // object takes the ended job over (TakeOverEndedJob): the cut page's
    // reads and StopScan fail, and its first job scans however the caller
    // opens it.
    struct ClosedJob {
        bool jobOpen = false;  // a job of the caller's was under way
        bool pageCut = false;  // the caller's page was open or already cut
        bool callCut = false;  // a call of the job left because of the cancel
    };
    void CancelBeforeClose();
    ClosedJob EndJobBeforeClose();
    void TakeOverEndedJob(const ClosedJob& closed);
    // Makes the spool files of a job that spools (in the private folder).
    int32_t CreateSpoolFiles(bool rear);
    // Empties the spool files between pages.
    void EmptySpoolFiles();

    // ---- Class-wide state ----
    static CScanner* m_pScanner;
    static GetDeviceStruct m_CurDevInfo;  // the chosen device and its chip type
    static int32_t lJobIndex;
    static int32_t GET_LIGHT_STATUS_INTERVAL;  // seconds of the warm-up answer
    static uint16_t MIN_RES;

    // ---- Fields shared by the operations, the family classes and the
    // pipeline's worker procedures ----
    CIoObject* pIoObject = nullptr;
    CAccessCtrl* pAccCtrl = nullptr;
    uint8_t InquiryCopy[kInquiryCopySize] = {};
    uint32_t QuirkBlock[kQuirkWords] = {};
    PIXELBOUNDINFO PixelBoundInfo[kPixelBoundModes] = {};
    uint16_t GammaTableSize = 0;   // bytes per channel
    uint16_t GammaEntryBytes = 0;
    // The device store: written under HoldDeviceGamma once the driver runs;
    // the device reader sends a copy (DeviceGammaCopy).
    uint8_t* pDefaultGamma = nullptr;  // 3 x GammaTableSize
    uint8_t* pAPGamma = nullptr;       // kAPGammaSize
    SCANLENGTHTUNE ScanLengthTune[2] = {};
    double YCCMatrix[9] = {};
    // The same in the YCbCr routines' fixed point: each coefficient times
    // 1024, truncated. Made with YCCMatrix and again when the matrix is sent.
    int32_t YCCMatrixFixed[9] = {};
    SCANPARAMETER* pAPparam = nullptr;  // the caller's copy
    SCANPARAMETER* pFWparam = nullptr;  // the device's copy
    uint8_t* pConcernArea = nullptr;    // 8 bytes per ultrasonic sensor

    std::atomic<int32_t> bInAPJobState{0};  // written under m_jobStateMutex
    std::atomic<int32_t> bInDriverJobState{0};
    std::atomic<int32_t> bCancel{0};
    std::atomic<int32_t> dwAPPage{-2};       // -2 while no job ran
    // The caller's scan method and extended parameters, as its last
    // SetScanParameter stored them, for the status calls that other threads
    // make while a job call rewrites the caller's record.
    std::atomic<uint8_t> apScanMethod{0};
    std::atomic<uint16_t> apExtScanParam{0};
    std::atomic<int32_t> dwAPPageIndex{-2};
    std::atomic<int32_t> dwIOPage{0};       // pages the device reader has read
    std::atomic<int32_t> dwIOPageIndex{0};  // the page record it fills

    // ---- Device services ----
    std::atomic<int64_t> dwLightTime{0};  // seconds: the lamp last reported warming up; 0 none
    uint16_t wStripColor = 0;  // background strip colour of the next page set-up

    // ---- Scan parameters: flags and values derived from the two copies ----
    int32_t bYCC = 0;  // colour travels from the device as YCbCr
    int32_t bADFScan = 0;
    int32_t bExtScan4000 = 0;
    int32_t bContinuousScan = 0;
    int32_t b3passDuplex = 0;
    int32_t bYCCOutput = 0;
    int32_t bMode7to10 = 0;
    int32_t bScaleImage = 0;
    int32_t bScaleWidth = 0;
    int32_t bDriverLineart = 0;
    int32_t bDriverHalftone = 0;
    int32_t bDriverColorDrop = 0;
    std::atomic<int32_t> bParamChanged{0};  // cleared by the page end
    uint16_t wPixelBound = 0;  // firmware pixel bound of the current mode
    uint32_t dwFWLineNum = 0;  // firmware HiWordLineNum << 16 | LineNum
    // The firmware LineNum and Length words of the last accepted parameters,
    // which the job end writes back.
    uint32_t dwKeptFWLineNum = 0;
    uint32_t dwKeptFWLength = 0;
    SCALEVAR scaleVar = {};
    uint32_t dwResizeBufSize = 0;
    uint8_t* pResizeBuf = nullptr;
    uint8_t* pResizeBufRear = nullptr;
    uint8_t* pHalftoneBuf = nullptr;  // 8 bytes per application pixel

    // ---- Gamma tables ----
    // Margin fill of each application table: front red, green, blue, then rear.
    uint8_t byPadValue[6] = {};

    // ---- Tagged properties ----
    JPEGQTABLES JPEGTables = {};

    // ---- Maintenance data ----
    SetRawDataControl RawDataControl = {};  // settings of the next shading calibration

    // ---- Scan pipeline state ----
    // The caller cancelled its job (Do_Cancel): the page it reads is
    // reported as cancelled and the next page start is refused, which uses
    // the cancel up, unless the caller first ends the job (EndScanJob) or
    // starts one (StartScanJob). A cancel made with no job of the caller's
    // under way (bCancelBeforeJob) is cleared when the next job opens, by
    // whichever call opens it. Set under m_jobStateMutex.
    std::atomic<int32_t> bCancelAsked{0};
    std::atomic<int32_t> bCancelBeforeJob{0};
    // The caller's job is under way: from its opening until the caller ends
    // it (EndScanJob), also between the pages of a feeder job that each
    // page's stop closes. Set under m_jobStateMutex.
    std::atomic<int32_t> bCallerJobOpen{0};
    // Guarded by the job lock: a page was opened for the caller and its end
    // has not reached the caller; the caller's page was closed (by Stop_Scan
    // or the job's end) before its end reached the caller, so its reads
    // fail until the caller opens a page again.
    int32_t bPageOpen = 0;
    int32_t bPageCut = 0;
    std::atomic<int32_t> bPageDone{0};
    std::atomic<int32_t> bStartScanFailed{0};
    // Guarded by the job lock: the page start under way is the one a read
    // of a continuous job makes after the page it ended. A cancel that
    // refuses it fails that read, and still refuses the caller's own next
    // page start, as a cancel that met the read a moment earlier does.
    bool m_readOpensNextPage = false;
    int32_t bUseDisk = 0;  // the job spools its pages (decided for each job)
    struct {
        int32_t bBackground;
        int32_t dwMaxPage;
    } scanVar = {};
    BUFFERSTRUCT* pBufferList[kStageCount] = {};  // each worker stage's output
    // Signalled when stage t's output or a page's end changes, and when its
    // consumer frees room; paired with ThreadMutex[t].
    pthread_cond_t ThreadDataCond[kStageCount] = {};
    pthread_condattr_t ThreadDataCondAttr[kStageCount] = {};
    bool m_threadSyncMade[kStageCount] = {};
    // The job's workers are out: set under the job lock before the first
    // page start makes them, cleared once they are joined (SetUpGateHolds).
    std::atomic<bool> m_workersOut{false};
    // Background data is ready or will not come (guarded by BGMutex).
    int32_t bBGReady = 0;
    // Disk spool.
    pthread_mutex_t SpoolMutexFront = {};
    pthread_mutex_t SpoolMutexRear = {};
    pthread_mutexattr_t SpoolMutexAttr[2] = {};
    bool m_spoolMutexMade = false;
    char SpoolFolder[256] = {};  // made with mkdtemp for the driver's lifetime
    uint32_t dwSpoolTransferSize = 0;
    uint8_t* pSpoolBufFront = nullptr;
    uint8_t* pSpoolBufRear = nullptr;
    uint32_t dwSpoolBufLeft = 0;
    uint32_t dwSpoolBufPos = 0;
    // Where the transfer buffers' bytes come from: spool file (1 rear) and
    // offset, so that a buffer is refilled only when the read moves on.
    struct SpoolCache {
        int32_t rear = -1;
        uint32_t offset = 0;
        uint32_t length = 0;
    } spoolCache[2];
    // Names of the level 9 dumps of the caller's data ("ImageToAP%ld.raw").
    char szAPDumpFront[256] = {};
    char szAPDumpRear[256] = {};

    IMAGEHEADER* pImageHeader = nullptr;  // kPageRecordCount records during a job
    // Per stage id; of the caller's read, which has no thread, only its
    // ThreadMutex and ThreadParam are used.
    void* hThread[kStageCount] = {};
    std::atomic<int32_t> ThreadState[kStageCount] = {};
    // The side of its output that each stage waits for room on, while it
    // waits (pipeline::RoomWait); set under ThreadMutex[t].
    std::atomic<int32_t> RoomWaitSide[kStageCount] = {};
    pthread_mutex_t ThreadMutex[kStageCount] = {};
    pthread_mutexattr_t ThreadMutexAttr[kStageCount] = {};
    pthread_mutex_t ThreadStateMutex[kStageCount] = {};
    pthread_mutexattr_t ThreadStateMutexAttr[kStageCount] = {};
    pthread_cond_t ThreadStateCondVar[kStageCount] = {};
    pthread_condattr_t ThreadStateCondAttr[kStageCount] = {};
    THREADPARAM ThreadParam[kStageCount] = {};
    pthread_mutex_t BGMutex = {};
    pthread_mutexattr_t BGMutexAttr = {};
    pthread_cond_t BGCond = {};
    pthread_condattr_t BGCondAttr = {};
    char SpoolFileFront[256] = {};
    char SpoolFileRear[256] = {};
    // The last ability records handed to a caller. Two threads may ask for
    // abilities at once while a third consults them: guarded by
    // m_abilityCopyMutex, so read them with StoredAbility(Ex) and replace
    // them with StoreAbility(Ex).
    SCANNERABILITY AbilityCopy = {};
    SCANNERABILITYEX AbilityExCopy = {};
    SCANNERABILITY StoredAbility() const;
    SCANNERABILITYEX StoredAbilityEx() const;
    void StoreAbility(const SCANNERABILITY& ability);
    void StoreAbilityEx(const SCANNERABILITYEX& ability);

    // ---- Answers while a job runs ----
    // While a job runs (the caller's job is open, or the reader holds the
    // device for one) the job has the device: the read-only status services
    // answer from the last record the driver read instead of asking it.
    bool JobRuns() const;
    // The extended ability record last handed out; false when there is none.
    bool KeptAbilityEx(SCANNERABILITYEX* ability) const;
    // ReadNVMData as the caller asks for it: during a job the record last
    // read, else the device's (kept for later).
    int32_t ReadNvmForCaller(NVMDATA* data);
    // A service that changed the device's NVRAM makes the kept record stale.
    void ForgetKeptNvm();

    // The device store as it stands, taken whole under its lock: what the
    // device reader sends at page set-up, which a caller's new table cannot
    // change while it goes out.
    std::vector<uint8_t> DeviceGammaCopy() const;

protected:
    // Answer of a service this family does not offer.
    static int32_t NotSupported();

    // How a family measures the PRNU (Get_Raw_Data_Info): whether a raw-data
    // request goes first, the factor of the firmware's start pixel, the
    // pixels trimmed off both ends of the line, and the calibration-format
    // ability1 value of raw lines laid out colour after colour.
    struct PrnuStyle {
        bool sendRequest;
        uint16_t startFactor;
        uint16_t trim;
        uint8_t lineSequentialAbility;
    };
    int32_t MeasurePrnu(RAWDATAINFO* info, const PrnuStyle& style);

    // Whether the stored inquiry announces the NVRAM record (any way), and
    // whether it announces the one that can be initialised and tested.
    bool HasNvram() const;
    bool HasFactoryNvram() const;

    // A scan job holds the device, or a page of the application job is
    // still being read.
    bool JobGateHolds() const;
    // The job gate of the set-up calls (Set_Scan_Parameter, Tune_Scan_Length,
    // Switch_Strip): the job gate, or the job's workers are out, from the
    // page start that made them until they are joined. A reader just started
    // has not taken the device yet, and reads what these calls write.
    // Looked at under the job lock, which the page start and the job's end
    // hold, so that no page starts between the look and the write.
    bool SetUpGateHolds() const;
    // The caller works on the rear side of a duplex sheet read with its front.
    bool OnDuplexRearSide() const;
    // The first checks of every Set_Scan_Parameter: while the set-up calls'
    // job gate holds or on a duplex rear side the record is left alone and the answer is 1;
    // without a record (or before the driver started) it is 0. True when the
    // caller returns `*answer`; `name` begins the gate's log line.
    bool ScanParameterAnsweredEarly(const SCANPARAMETER* param, const char* name, int32_t* answer) const;
    // Whether the opened device belongs to a model group of the configuration.
    bool InModelGroup(int group) const;
    bool HasButtons() const;
    // Frees the resize and halftone buffers of the last parameters.
    void FreeScaleBuffers();

    // Held while the device store changes (recursive, so that a family can
    // hold it across the base's write and its own change of the same table).
    std::unique_lock<std::recursive_mutex> HoldDeviceGamma() const
    {
        return std::unique_lock<std::recursive_mutex>(m_deviceGammaMutex);
    }
    // The first step of Set_Gamma_Table: while the reader's job runs a
    // table is answered with 1 and not kept. The rest of it:
    bool GammaTableIgnoredInJob() const;
    int32_t StoreGammaTable(uint8_t* table, uint8_t color, uint16_t size);

    // Steps of Set_Scan_Parameter that a family's own parameters share.
    // The lamp is ready (164 when it is not, switching it on when it is off).
    bool CheckLampReady();
    // Paper in the feeder (105), the feeder present (188), a transparency
    // unit for a transparency scan (107).
    bool CheckPaperSource(const SCANPARAMETER& in);
    bool ParametersChanged(const SCANPARAMETER& in) const;
    // The resize, rear resize and halftone buffers the flags ask for (152).
    bool AllocateScaleBuffers();
    // A flatbed scan: no pages, no background, no continuous scanning, the
    // length within the flatbed's.
    void LimitFlatbedLength();
    // The 32-bit firmware line count into LineNum, HiWordLineNum and dwFWLineNum.
    void SetFWLineCount(uint32_t lines);

private:
    // The ability records of a device that is closed: none are kept.
    void ForgetAbilities();
    bool CreateSyncObjects();
    void DestroySyncObjects();
    // Closes the transport and frees the lock and the buffers of an open device.
    void ReleaseDeviceResources();
    int32_t AllocateWorkBuffers();
    void ApplyModelQuirks(std::string* quirkText);
    bool ReadInquiry();
    void LogInquiry() const;
    void SetPixelBounds();
    int32_t SetGammaGeometry();
    void CorrectInquiry();
    bool ReadAccessories(uint8_t* block);

    // Steps of Set_Scan_Parameter, in their order.
    bool CheckModeAllowed(const SCANPARAMETER& in);
    bool CheckParameterValues(const SCANPARAMETER& in);
    void ChooseFirmwareMode();
    void ApplyModelRules();
    void RaisePixelCount();
    void RoundLineCount();
    void LimitFeederLength();
    void SetPageCount();

    // Steps of Set_Gamma_Table.
    void SetPadValues(const uint8_t* table, size_t index, bool rear);
    void ApplySpecialCurve(const uint8_t* table, uint8_t* stored);
    void WriteDeviceGamma(size_t index, const uint8_t* stored);
    // One 256-level curve in the device's table format.
    void EncodeDeviceTable(const uint8_t* curve, uint8_t* device) const;

    mutable std::mutex m_abilityCopyMutex;
    bool m_abilityExKept = false;  // guarded by m_abilityCopyMutex
    mutable std::mutex m_keptNvmMutex;
    NVMDATA m_keptNvm = {};  // guarded by m_keptNvmMutex
    bool m_nvmKept = false;
    // Held by every call of the caller's job (HoldJob).
    std::recursive_mutex m_jobMutex;
    mutable std::recursive_mutex m_deviceGammaMutex;  // guards pDefaultGamma's bytes
    // Guards the opening and closing of the caller's job against a cancel
    // from another thread (bInAPJobState, bCancelAsked, bCancel).
    std::mutex m_jobStateMutex;
    // A set-up call is ending the job (CancelBeforeClose), and a call of the
    // job left because of it (reported in ClosedJob::callCut).
    std::atomic<bool> m_closingJob{false};
    std::atomic<bool> m_callCutByClose{false};
    uint32_t m_constructionError = 0;
    bool m_apReadMutexMade = false;
    bool m_bgMutexMade = false;
    bool m_bgCondMade = false;
};
