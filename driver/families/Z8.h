// Scanner family of chip type 5: every read is sized to the device's duplex
// interlace block; a block-interlaced duplex sheet is split into front and
// rear as it arrives, a duplex sheet without interlace is read front side
// first and rear side second, and each side is cut at the line count the
// scan parameters asked for. It has its own continuous reader, read-block
// size, 2D convolution filter and raw-data and shading services.
#pragma once

#include "ScannerObject.h"

#include <mutex>

class CZ8 : public CScanner {
public:
    CZ8();
    ~CZ8() override;

    /* 19 */ int32_t Send_2DConvolution_Filter(uint8_t enable, char* coefficients) override;
    /* 47 */ int32_t Send_Raw_Data_Control(SetRawDataControl* control) override;
    /* 48 */ int32_t Shading_Calibration(uint8_t status) override;
    /* 49 */ int32_t Read_FlashRAM_Info(FLASHRAMINFO* info) override;
    /* 50 */ int32_t Read_FlashRAM_Data(uint8_t* buffer, uint32_t size, uint8_t type) override;
    /* 52 */ int32_t Read_Raw_Data(uint8_t* buffer, uint32_t size) override;
    /* 79 */ uint32_t GetOneBlockSize(uint32_t bytesPerLine) override;
    /* 80 */ int32_t GetBackgroundImage() override;
    /* 82 */ int32_t ReadFromScanner() override;
    /* 83 */ int32_t ReadContinuousFromScanner() override;
    bool ReadsContinuously() const override { return true; }
    bool SendPageFilter() override;
    void ClearJobFilter() override;

    // SEND 0x93 of the raw-data control block, then READ 0x99 of the raw
    // data format into `format` (its words in host order).
    int32_t Send_Control_Raw_Data(QM_ControlRawData* control, QM_RawDataFormat* format);

    // The 12 filter bytes of 24 coefficients: a sign bit and a 3-bit
    // magnitude each, two to a byte, the first in the high nibble.
    static void PackFilter(const char* coefficients, uint8_t* bytes);

private:
    QM_RawDataFormat m_rawDataFormat = {};
    // Set on the caller's thread, sent by the page set-up on the reader's.
    std::mutex m_filterMutex;
    bool m_filterOn = false;
    uint8_t m_filter[12] = {};
};
