// Scanner family of chip type 4, the multi-function devices on the TZ2200
// transport. It keeps the generic scanning engine and overrides:
//   - the start, both ability records, the scan parameters it hands on, the
//     gamma tables, the read-block size (50 lines) and the byte-addressed
//     NVRAM's initialisation and self-test (TZ2200.cpp);
//   - the multi-function services: finish command, edge data, point table,
//     panel, application list, LCD text, ASIC registers, firmware status and
//     version, control-panel parameters, colour matrix and convolution
//     (TZ2200Services.cpp);
//   - the raw-data control, shading, flash memory and the fax image saved as
//     a BMP file (TZ2200Flash.cpp).
// Every operation that sends device commands holds the device access lock.
#pragma once

#include "ScannerObject.h"

#include <cstdint>
#include <vector>

class CTZ2200 : public CScanner {
public:
    CTZ2200();
    ~CTZ2200() override;

    /* 2 */ int32_t Initialize_Driver() override;
    /* 5 */ int32_t Get_Scanner_Ability(SCANNERABILITY* ability, uint8_t index) override;
    /* 6 */ int32_t Get_Scanner_AbilityEx(SCANNERABILITYEX* ability, uint8_t index) override;
    /* 8 */ int32_t Set_Scan_Parameter(SCANPARAMETER* param) override;
    /* 22 */ int32_t Set_Gamma_Table(uint8_t* table, uint8_t channel, uint16_t size) override;
    /* 37 */ int32_t Initialize_NVM(InitNVMData* data) override;
    /* 38 */ int32_t Test_NVM() override;
    /* 41 */ int32_t Send_Finish_Cmd() override;
    /* 43 */ int32_t Send_Edge_Data(LeadingSizeEdgeData* edge, uint8_t method) override;
    /* 44 */ int32_t Read_Edge_Data(LeadingSizeEdgeData* edge, uint8_t method) override;
    /* 45 */ int32_t Set_Member_Of_Structure(QMDS_TAG structure, QMDSM_TAG member, void* data, uint32_t length,
                                            uint32_t* transferred) override;
    /* 47 */ int32_t Send_Raw_Data_Control(SetRawDataControl* control) override;
    /* 48 */ int32_t Shading_Calibration(uint8_t status) override;
    /* 49 */ int32_t Read_FlashRAM_Info(FLASHRAMINFO* info) override;
    /* 50 */ int32_t Read_FlashRAM_Data(uint8_t* buffer, uint32_t size, uint8_t area) override;
    /* 51 */ int32_t Write_FlashRAM_Data(uint8_t* data, uint32_t size, uint8_t area) override;
    /* 62 */ int32_t Read_Lcd_Information(pannel_info* info) override;
    /* 63 */ int32_t Send_App_list_And_CheckSum(uint16_t total, void* list) override;
    /* 64 */ int32_t Send_App_list_Key() override;
    /* 65 */ int32_t Send_App_List(uint32_t checksum) override;
    /* 66 */ int32_t Read_App_List(uint32_t* list) override;
    /* 67 */ int32_t Get_LCD_String(uint8_t* text, uint8_t* length) override;
    /* 68 */ int32_t Set_LCD_String(uint8_t* text, uint8_t length) override;
    /* 69 */ int32_t Send_Asic_Register(uint16_t reg, uint8_t value) override;
    /* 70 */ int32_t Read_Asic_Register(uint16_t reg, uint8_t* value) override;
    /* 71 */ int32_t Detect_Firmware_Status(QM_FirmwareStatus* status) override;
    /* 72 */ int32_t Set_ControlPanel_Parm(uint8_t index, uint8_t value) override;
    /* 73 */ int32_t Get_ControlPanel_Parm(uint8_t index, uint8_t* value) override;
    /* 74 */ int32_t Set_Color_Matrix(COLORMATRIX* matrix) override;
    /* 75 */ int32_t Set_Convolution(uint8_t a1, uint8_t a2, uint8_t a3, uint8_t a4, uint8_t a5, uint8_t a6) override;
    /* 76 */ int32_t Get_Firmware_Version(FIRMWARE_INFO* info) override;
    /* 77 */ int32_t Read_Fax_Image(char* path, char* name) override;
    /* 78 */ int32_t DownLoad_Firmware(uint8_t* image) override;
    /* 79 */ uint32_t GetOneBlockSize(uint32_t bytesPerLine) override;

    // "1.23" gives 123; any other form of text 0.
    static int FWVersionToInt(const char* text);
    // BMP row bytes of `width` pixels of `bits` (1, 4, 8, 24), a multiple of
    // 4; 0 for another bit count or a row beyond 16 bits.
    static uint16_t GetBMPBytesPerLine(long bits, long width);
    // The BMP file header, information header and palette of an image
    // (`height` rows stored bottom-up); false for an unsupported bit count.
    static bool MakeBMPHeaders(short bits, short xResolution, short yResolution, long width, long height,
                               std::vector<uint8_t>* headers);
    // The 16-bit device form of one colour-matrix coefficient (1/10000
    // units): sign at bit 12, integer part at bits 10-11, fraction below;
    // `coefficient` becomes its magnitude. False when it does not fit (4.0
    // or more, either sign).
    static bool EncodeMatrixCoefficient(int32_t* coefficient, uint16_t* word);

    uint32_t dwRawDataSize = 0;     // flash area 2 (the raw line) as the device reports it
    uint32_t bNoColorFilter = 0;    // 1 while the point table is in its reset form
    uint32_t bColorMatrixSent = 0;  // a colour matrix went out since the last scan parameters
    int32_t lCarriagePosition = 0;  // where the last raw-data control put the carriage

private:
    // NVRAM commands of the byte-addressed memory.
    bool SetNvramAddress(uint16_t address);
    bool WriteNvram(const uint8_t* bytes, uint32_t length);
    bool ReadNvram(uint8_t* bytes, uint32_t length);
    // Address, then bytes (the steps "Send 0xD0", "Send 0x85").
    const char* WriteNvramAt(uint16_t address, const uint8_t* bytes, uint32_t length);
    bool InEdgeFlagSeries() const;
    bool InNvramPresetSeries() const;
    bool IsTZ2420() const;
    // The 2048-byte image Initialize_NVM writes.
    std::vector<uint8_t> InitialNvramImage() const;
    // The eight flash sizes of READ 0x6A, in host order.
    bool ReadFlashSizes(uint32_t sizes[8]);
    // Flash area 2 (`s0` control-panel bytes, then `s1` bytes of LCD text);
    // nullptr, or the failing step.
    const char* ReadPanelArea(uint16_t qualifier, const char* readStep, std::vector<uint8_t>* area, uint32_t s0,
                              uint32_t s1);
    // The colour matrix on the wire; the caller holds the access lock.
    bool SendColorMatrix(COLORMATRIX* matrix);
    // Reads `size` bytes of flash `area` in pieces of 32 768; nullptr, or `step`.
    const char* ReadFlashArea(uint8_t* buffer, uint32_t size, uint8_t area, const char* step);
    // The raw calibration line (flash area 3) into `buffer`.
    const char* ReadRawLine(uint8_t* buffer, uint32_t size);
    // Fax image: the block read and checked, then written.
    int32_t WriteFaxFile(const char* path, const std::vector<uint8_t>& block, const char** step);
};
