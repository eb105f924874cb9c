// Scanner family of chip type 3: the multi-function scanners of the tagged
// transport. At start the device's device-information tag stream and its
// capability bytes are read and kept; they decide the ability texts, the
// offered modes and resolutions of a scan and the line multiple. Gamma
// tables go to the device little-endian, reads come in blocks of whole line
// pairs within 1 MiB, and one-pass duplex sheets arrive line by line, front
// and rear in turn. The devices calibrate, save power and look after their
// accessories themselves.
#pragma once

#include "ScannerObject.h"
#include "TZ4400Records.h"
#include "Utilities.h"

#include <cstdint>
#include <vector>

class CUSB_TZ4400;

class CTZ4400 : public CScanner {
public:
    CTZ4400();
    ~CTZ4400() override;

    /* 2 */ int32_t Initialize_Driver() override;
    /* 6 */ int32_t Get_Scanner_AbilityEx(SCANNERABILITYEX* ability, uint8_t index) override;
    /* 8 */ int32_t Set_Scan_Parameter(SCANPARAMETER* param) override;
    /* 11 */ int32_t Set_Power_Save_Time(uint16_t minutes) override;
    /* 12 */ int32_t Detect_Other_Accessories(uint8_t* buffer, uint16_t size) override;
    /* 22 */ int32_t Set_Gamma_Table(uint8_t* table, uint8_t color, uint16_t size) override;
    /* 24 */ int32_t Do_Calibration(uint8_t type, uint8_t mode, uint8_t bits) override;
    /* 79 */ uint32_t GetOneBlockSize(uint32_t bytesPerLine) override;
    /* 82 */ int32_t ReadFromScanner() override;

    // The name of a device-information tag ("Unknown DeviceInformation TAG!"
    // for a number the driver does not know).
    static const char* GetMFPDevInfoTagString(uint32_t tag);
    // Logs the record's value at level 6; reads only the record's own data.
    static void WriteTagHeaderToDebug(const QMMFP_TAGHEADER* record);

    // Whether the device-information tag `tag` offers `value`: 1 when it is
    // a member of the tag's list or range; 2 when it is not (for a list or a
    // range with the nearest members below and above in `lower` and
    // `upper`, a single value or a text leaves them untouched); 0 with 123
    // when the tag is missing or unusable.
    int IsMatchedDeviceInfo(uint32_t tag, uint64_t value, uint64_t* lower, uint64_t* upper) const;
    // The kept device-information record of `tag`, or null.
    const QMMFP_TAGHEADER* DeviceInfoTag(uint32_t tag) const;
    // The scalar value of a device-information tag (0 when missing or not a
    // usable scalar).
    uint64_t DeviceInfoValue(uint32_t tag) const;
    // Bit `bit` of capability byte `byte` (clear when the device sent fewer bytes).
    bool CapabilityBit(uint32_t byte, int bit) const;

    // The device-information tag stream (command 0x1001) and the capability
    // bytes (command 0x1002) as the device sent them at start.
    uint8_t* pDeviceInformationStream = nullptr;
    uint64_t qwDeviceInformation = 0;
    uint8_t* pDeviceCapability = nullptr;
    uint64_t qwDeviceCapability = 0;

    // ---- NVRAM, services, flash memory and raw data, backup data and panel ----
    // (TZ4400Nvram.cpp, TZ4400Services.cpp, TZ4400Flash.cpp, TZ4400Backup.cpp)

    // The name of an NVRAM tag ("Unknown NVRAM TAG" for another number).
    static const char* GetNvramTagString(unsigned long tag);
    // Reads the whole NVRAM tag stream (empty when the device keeps none);
    // logs every record at level 6. 1, or 0 with gErrorCode. Takes no lock:
    // callers hold the device access lock.
    int GetNvramStreamData(std::vector<uint8_t>* stream);

    int32_t Read_NVM_Data(NVMDATA* nvm) override;
    int32_t Write_NVM_Data(NVMDATA* nvm, uint16_t qualifier) override;
    int32_t Initialize_NVM(InitNVMData* init) override;

    int32_t Send_Finish_Cmd() override;
    int32_t Send_Edge_Data(LeadingSizeEdgeData* edges, uint8_t source) override;
    int32_t Set_Member_Of_Structure(QMDS_TAG structure, QMDSM_TAG member, void* data, uint32_t length,
                                    uint32_t* transferred) override;
    int32_t Send_Fax_Board_Data(uint16_t parameter, uint32_t length, void* data) override;

    int32_t Get_Raw_Data_Info(RAWDATAINFO* info) override;
    int32_t Send_Raw_Data_Control(SetRawDataControl* control) override;
    int32_t Shading_Calibration(uint8_t status) override;
    int32_t Read_FlashRAM_Info(FLASHRAMINFO* info) override;
    int32_t Read_FlashRAM_Data(uint8_t* buffer, uint32_t size, uint8_t type) override;
    int32_t Write_FlashRAM_Data(uint8_t* buffer, uint32_t size, uint8_t type) override;
    int32_t MFP_Read_FlashRAMInfo(QMMFP_FlashRAMInformation* info) override;
    int32_t MFP_Read_FlashRAMData(uint32_t address, uint8_t* buffer, uint32_t size) override;
    int32_t MFP_Write_FlashRAMData(uint32_t address, uint8_t* buffer, uint32_t size) override;

    int32_t Read_Backup_Data(uint8_t* data, uint32_t size) override;
    int32_t Read_Backup_Info(QMMFP_BackupInfo* info) override;
    int32_t Send_Backup_Data_FinishedEvent(uint32_t value) override;
    int32_t Read_Lcd_Information(pannel_info* info) override;
    int32_t Send_App_list_And_CheckSum(uint16_t total, void* list) override;
    int32_t Send_App_list_Key() override;

    // The raw-data request sent with the next Read_FlashRAM_Info, and the
    // device's raw-data format from the last one (QMMFP_RawParameter and
    // QMMFP_RawFormat as the device has them).
    uint8_t m_QMMFP_RawParameter[32] = {};
    uint8_t m_QMMFP_RawFormat[38] = {};

private:
    // Reads one kept stream (size query, then the stream) into `*stream`
    // and `*size`; the name of the failing step, or null.
    const char* ReadKeptStream(uint16_t command, uint8_t** stream, uint64_t* size, const char* sizeStep,
                               const char* allocateStep, const char* readStep);
    void ReleaseStreams();
    // Puts the front device table `index` in the device's byte order.
    void SwapDeviceTable(size_t index);

    // Steps of Set_Scan_Parameter (TZ4400Scan.cpp), in their order.
    bool CheckParameterRecord(const SCANPARAMETER& in);
    bool ChooseDeviceMode();
    // The firmware resolution of the offered resolutions of `tag` for
    // `requested`: itself, or the nearer neighbour (`bScaleImage` set).
    bool ChooseResolution(uint32_t tag, uint16_t* resolution);
    void ScaleToDeviceResolution(uint32_t lineMultiple);
    void RaiseToPixelBound(uint32_t lineMultiple);
    void SetDevicePageCount();

    // The tagged transport of the open device (null when none is open).
    CUSB_TZ4400* TaggedTransport() const;
    // One tagged command with the device's own code and parameter: codes of
    // 0x1000 and above bring `length` bytes into `data`, others send them.
    int TaggedCommand(uint16_t code, uint16_t parameter, void* data, uint32_t length);
    // TaggedCommand under the device access lock, entered as `who`: 1, or 0
    // with gErrorCode (150 when the lock is refused).
    int32_t LockedTaggedCommand(const char* who, uint16_t code, uint16_t parameter, void* data, uint32_t length);
    // The kept raw-data request and format as records, and the request put back.
    QMMFP_RawParameter KeptRawParameter() const;
    QMMFP_RawFormat KeptRawFormat() const;
    void KeepRawParameter(const QMMFP_RawParameter& parameter);
    // Sends the whole NVRAM stream back.
    int WriteNvramStream(std::vector<uint8_t>* stream);
};
