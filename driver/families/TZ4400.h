// Scanner family of chip type 3 (tagged transport); the generic scanner object
// runs its devices until the family's own operations join.
#pragma once

#include "ScannerObject.h"
#include "TZ4400Records.h"

#include <cstdint>
#include <vector>

class CUSB_TZ4400;

class CTZ4400 : public CScanner {
public:
    CTZ4400();
    ~CTZ4400() override;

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
