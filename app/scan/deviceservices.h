// The pure parts of the device services: decoding a scanner-button report
// by the button layout of the model, and the readable log of tagged device
// properties (tag names, first value by data type).
#pragma once

#include "qmusbdrv.h"

#include <QString>

#include <cstdint>

// Tagged property of the feeder's paper alignment (one unsigned byte; 1 means
// the paper lies against one side instead of in the middle).
inline constexpr uint16_t kTagAdfPaperAlignment = 21;
// Data types of tagged properties.
inline constexpr uint32_t kTagDataText = 2;
inline constexpr uint32_t kTagDataInt16 = 3;
inline constexpr uint32_t kTagDataInt32 = 4;
inline constexpr uint32_t kTagDataUInt8 = 6;
inline constexpr uint32_t kTagDataUInt16 = 7;
inline constexpr uint32_t kTagDataUInt32 = 8;
inline constexpr uint32_t kTagDataFloat = 14;

// Bit 7 of a button report's first byte: a press is reported.
inline constexpr uint8_t kButtonPressedBit = 0x80;

struct ButtonPress {
    bool pressed = false;     // bit 7 of byte 0: a press is reported
    uint8_t eventCode = 0;    // byte 1
    uint8_t function = 0;     // byte 6, the pressed button's function number
    // Function number that starts a scan, 0 for none.
    unsigned char functionNumber = 0;
    // Simplex (1) or duplex (2) press, 0 when the layout has none; meaningful
    // only when `pressed`.
    int buttonEvent = 0;
};

// Decodes one report for a layout of `buttonCount` buttons (9, 18, 1, or 6
// and any other count).
ButtonPress decodeButtonReport(const READBUTTONINDEX& report, int buttonCount);

// The name of a tag for the log, or null for a tag without one.
const char* tagName(uint16_t tag);

// The first value of a property's data as the log shows it: text of at most
// 127 characters and never more than `count` bytes, numbers in decimal, an
// empty text for another data type or a count of 0.
QString renderTagValue(uint32_t dataType, const void* data, uint16_t count);
