// The shading calibration data of a simulated scanner: a sensor whose
// columns have known dark levels and known white responses (gains), the
// calibration format that describes its reads, the dark and white lines in
// the format's layout, and the check of the tables a driver sends back.
//
// A driver reads the format (READ data type 0x60), the dark lines (0x66) and
// the white lines (0x61 gray, 0x62 colour), and sends its dark-offset and
// gain tables (SEND 0x82). A model that calibrates answers the reads from
// its own sensor (ModelDescription::shadingSensor); a test may put other
// blocks into the device's stored data, which answer instead. The device
// keeps the tables it was sent. Its pages are what the sensor gives once
// the tables have made its columns even, so the tables change no page.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace qmsim {

inline constexpr uint8_t kDataTypeShadingFormat = 0x60;
inline constexpr uint8_t kDataTypeDarkLines = 0x66;
inline constexpr uint8_t kDataTypeGrayWhiteLines = 0x61;
inline constexpr uint8_t kDataTypeColourWhiteLines = 0x62;
inline constexpr uint8_t kDataTypeShadingTables = 0x82;
inline constexpr uint16_t kShadingReadQualifier = 0x0A0D;

struct ShadingSensor {
    uint16_t pixelPerLine = 64;
    uint8_t bytesPerChannel = 1;
    uint8_t lineCount = 24;  // of one read; all three colours together in colour
    uint8_t flag = 0;
    uint8_t ability1 = 0x04;  // dark calibration
    std::array<uint16_t, 3> targets{{230, 220, 210}};  // white targets R, G, B
    std::array<uint16_t, 3> darkOffsets{{2, 3, 4}};
    uint16_t trueGrayTarget = 240;
    uint16_t trueGrayDark = 1;
    bool colour = true;  // the lines of a colour calibration
};

// The known response of column `pixel` of `channel`: its dark level and its
// white level (dark plus a gain that varies across the sensor).
uint8_t SensorDark(uint32_t channel, uint32_t pixel);
uint8_t SensorWhite(uint32_t channel, uint32_t pixel);

// The 32-byte format block, big-endian.
std::array<uint8_t, 32> ShadingFormatBlock(const ShadingSensor& sensor);
// One read of dark or white lines in the format's layout: interleaved or,
// with ability1 0x40, planar colour rows; every column also holds a few
// outliers at both ends that a trimmed mean leaves out.
std::vector<uint8_t> ShadingLines(const ShadingSensor& sensor, bool white);

// What the sensor answers a READ of `dataType` with: the format block, or
// its dark or white lines (colour lines for a colour white read, and for a
// dark read in a colour window or with ability1 0x08). Empty for another type.
std::vector<uint8_t> ShadingRead(ShadingSensor sensor, uint8_t dataType, bool colourWindow);

// The value of a table as sent for column `pixel` of `channel`: tables are
// 16-bit values, least significant byte first, planar (all R, G, B) unless
// ability1 has 0x10 (0 beyond the table).
uint16_t ShadingTableValue(const ShadingSensor& sensor, const std::vector<uint8_t>& table, uint32_t channel,
                           uint32_t pixel);

// A white column corrected the way the device applies the tables: (white -
// dark) x gain / 0x4000.
uint32_t CorrectedWhite(const ShadingSensor& sensor, const std::vector<uint8_t>& darkTable,
                        const std::vector<uint8_t>& gainTable, uint32_t channel, uint32_t pixel);

}  // namespace qmsim
