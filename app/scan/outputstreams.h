// The six output streams of a scan as rows of the main window's two image
// lists, and the settings fields each row shows and edits: one row of data
// per stream, the fields named by their settings keys. Also the changes a
// scan job makes to the stream mask (ImageType) of its settings.
//
// Rows: 0 front colour, 1 rear colour, 2 front gray, 3 rear gray, 4 front
// black-and-white, 5 rear black-and-white. Even rows are front sides; row
// 2k + 1 is the rear of row 2k, and both share the mode's resolution.
#pragma once

#include "uisetting.h"

#include <cstdint>

inline constexpr int kStreamRows = 6;
// ImageType bit number of each row.
extern const int32_t kStreamBits[kStreamRows];

enum class StreamMode { None, Color, Gray, BlackWhite };

// The settings fields of one row (keys of uiSettingFields(); null where the
// row has no such field).
struct StreamRow {
    StreamMode mode;
    const char* brightness;
    const char* contrast;
    const char* invert;
    const char* method;           // gray quality or B&W method
    const char* documentThreshold;  // gray: sensitivity of the document method
    const char* dynamicSensitivity; // B&W: method 0
    const char* fixedThreshold;     // B&W: methods 1 and above
    const char* resolution;
    // Colour drop-out (gray and B&W rows).
    const char* dropChannel;
    const char* advanced;
    const char* filterThreshold[3];   // red, green, blue
    const char* tolerance;
    const char* backgroundLevel[4];   // no channel, red, green, blue (gray rows)
    const char* customBackgroundLevel;
    const char* customColor[3];       // red, green, blue
};

// The row's fields; a row outside 0..5 has mode None and no fields.
const StreamRow& streamRow(int row);
StreamMode streamMode(int row);
// The ImageType bit of a row (0 outside 0..5).
uint16_t streamBit(int row);
bool isRearRow(int row);
// Both sides of a mode share one resolution, edited on the front row: it is
// locked while the selected `row` is a rear row whose stream is on in
// `imageType` together with the front row's.
bool resolutionLocked(int row, uint16_t imageType);

// A field of the record by its key (0 and nothing stored for a null or
// unknown key).
int32_t settingField(const UISETTING& setting, const char* key);
void setSettingField(UISETTING& setting, const char* key, int32_t value);

// Pairs of ImageType bits, front and rear of one mode (0xC0 is a fourth
// pair that no scan produces).
inline constexpr uint16_t kFrontStreams = 0x55;

// A profile job started by a scanner button: the simplex event (1) keeps
// the front streams, the duplex event (2) makes each pair that has a side
// both sides (nothing left: front and rear B&W); 0 changes nothing.
uint16_t streamMaskForButtonEvent(uint16_t mask, int buttonEvent);
// Every job: a mask naming no image (0 or above 63) becomes front B&W.
uint16_t jobStreamMask(uint16_t mask);
// A flatbed job: the rear streams go; nothing left becomes front B&W.
uint16_t flatbedStreamMask(uint16_t mask);
// Rear rows hidden (single-sided scanner, flatbed source): each ticked rear
// stream brings its front stream in.
uint16_t frontStreamsForHiddenRears(uint16_t mask);
