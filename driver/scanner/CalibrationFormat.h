// The calibration format block a device describes its raw optical data with:
// pixels and lines of a calibration read, sample width, the layout of colour
// lines and the shading targets. Devices send it big-endian (32 bytes).
#pragma once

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
