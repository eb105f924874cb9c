// The calibration format block a device describes its raw optical data with:
// pixels and lines of a calibration read, sample width, the layout of colour
// lines and the shading targets. Devices send it big-endian (32 bytes).
// Also the debug dumps of calibration data: a 44-byte "CALI" header that
// describes the samples, then the samples.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

constexpr size_t kCalibrationFormatSize = 32;

// The fields in host order, named as the log shows them.
struct CALIFORMAT {
    uint16_t pixelPerLine;
    uint8_t bytesPerChannel;
    uint8_t LineCount;  // all three colours together in colour mode
    uint8_t flag;
    uint8_t ability1;  // 0x80 in the raw data of a PRNU read: a line is all red, then green, then blue
    uint8_t rGain;
    uint8_t gGain;
    uint8_t bGain;
    uint16_t RShading;
    uint16_t GShading;
    uint16_t BShading;
    uint16_t RDarkShading;
    uint16_t GDarkShading;
    uint16_t BDarkShading;
    uint8_t TrueGray_Gain;
    uint16_t TrueGray_ShadingTarget;
    uint16_t TrueGray_DarkShading;
};

// The fields of a block as the device sent it.
CALIFORMAT ParseCalibrationFormat(const uint8_t* block);
// One level-6 line per field ("caliFormat.pixelPerLine          =%d" ...).
void LogCalibrationFormat(const CALIFORMAT& format);

// What a calibration dump's header says of the samples after it.
struct CalibrationDumpFields {
    uint16_t channels = 3;
    uint16_t bits = 8;          // per sample
    uint16_t lines = 0;
    uint32_t pixels = 0;        // per line
    uint32_t values = 0;        // per line
    uint16_t channelLineBytes = 0;  // bytes per line of one channel
    uint32_t dataBytes = 0;     // of the samples that follow
    uint32_t flags = 0;
};

constexpr uint32_t kCalibrationDumpLevel = 8;
constexpr size_t kCalibrationDumpHeaderSize = 44;

// The header, little-endian: "CALI", then the fields; pixels and values keep
// their high 16 bits at 31 and 33.
std::array<uint8_t, kCalibrationDumpHeaderSize> CalibrationDumpHeader(const CalibrationDumpFields& fields);

// At debug level 8: starts the dump `name` empty, writes the header and then
// `copies` times the `size` bytes of `data`.
void DumpCalibrationData(const char* name, const CalibrationDumpFields& fields, const uint8_t* data, uint32_t size,
                         int copies = 1);
