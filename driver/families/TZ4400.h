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
#include "Utilities.h"

#include <cstdint>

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
    // The raw-data request (command 0x0027) and the raw-data information
    // (command 0x1005) of the raw-data services.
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
};
