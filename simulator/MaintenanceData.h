// The maintenance data of a simulated scanner, shaped per model: the
// calibration format, the firmware status with the usable pixel range, the
// raw PRNU (white response) lines, the flash RAM and the raw ultrasonic
// sensor data. Thread-safe: the command handlers and the tests use it at the
// same time.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <vector>

namespace qmsim {

// What a model answers to the maintenance commands.
struct MaintenanceShape {
    uint16_t pixelPerLine = 5100;  // sensor elements of one colour line
    uint8_t bytesPerChannel = 1;
    uint8_t lineCount = 24;  // lines of a raw read, all three colours together
    uint8_t ability1 = 0;    // 0x80: a raw line is all red, then green, then blue
    uint16_t firstPixel = 120;  // usable pixels of the sensor (firmware status)
    uint16_t lastPixel = 5000;
    uint16_t edgeIndex = 42;
    bool rawLinesWithoutRequest = false;  // raw PRNU lines answer without a control block
    uint8_t flashBytesPerUnit = 1;
    uint8_t flashAbility = 0;
    std::array<uint32_t, 8> flashSizes{{0x10000, 0x20000, 0, 0x2000, 0, 0, 0, 0}};  // in units
};

// Byte `offset` of flash RAM `type`.
uint8_t FlashByte(uint8_t type, uint32_t offset);
// Byte `offset` of the raw ultrasonic data.
uint8_t UltrasonicByte(uint32_t offset);

class MaintenanceData {
public:
    explicit MaintenanceData(const MaintenanceShape& shape);

    // ---- Device blocks, as the device sends them (big-endian) ----
    std::array<uint8_t, 32> CalibrationFormat() const;
    std::array<uint8_t, 8> FirmwareStatus() const;
    std::array<uint8_t, 40> FlashInformation() const;
    // The raw PRNU data of the last request: lineCount / 3 lines of
    // 3 x pixelPerLine samples (empty before a request).
    std::vector<uint8_t> PrnuData() const;
    // The next `length` bytes of flash RAM `type`: reads of one type follow
    // each other until its end, another type or an information read starts
    // over.
    std::vector<uint8_t> ReadFlash(uint8_t type, uint32_t length);
    void RestartFlashReads();

    // ---- Control blocks a host sends ----
    // A raw-data control block; byte 10 = 1 asks for a PRNU read.
    void TakeControl(const std::vector<uint8_t>& block);
    bool PrnuRequested() const;

    // ---- Test API ----
    MaintenanceShape Shape() const;
    void SetShape(const MaintenanceShape& shape);
    // Raw lines to answer in place of the generated ones.
    void SetPrnuData(std::vector<uint8_t> data);

private:
    std::vector<uint8_t> GeneratedPrnu() const;

    mutable std::mutex m_mutex;
    MaintenanceShape m_shape;
    std::vector<uint8_t> m_prnuOverride;
    bool m_prnuRequested = false;
    int m_flashType = -1;
    uint32_t m_flashOffset = 0;
};

}  // namespace qmsim
