// The scan area as the main window edits it, without widgets: the paper-size
// table and the paper lists, the units of the area fields, the mapping to
// and from the preview scene, the clamps of offsets and extents, the ruler
// scale, the additional length and the orientation swap.
//
// Areas are in 1/300 inch (stored as unsigned 16-bit fields), the preview
// scene in its own units (one scale for both axes: 450 units for the
// largest scan length). Every maximum and resolution comes from the device
// or a settings file, so each may be 0: no function divides by one, and
// every stored value is clamped before it is narrowed to 16 bits.
//
// Paper choice: `PaperSize` holds the paper table id of the entry (0
// automatic, 1..17 a table size, 18 the scanner's maximum, 255 custom), so a
// stored choice means the same paper on every scanner and in every profile.
#pragma once

#include <QString>

#include <cstdint>
#include <vector>

// --- Paper sizes ---

struct PaperRow {
    int32_t id;
    uint32_t width;     // portrait, 1/300 inch
    uint32_t length;
    const char* nameKey;   // message-table key of the entry's text
};

inline constexpr int kPaperAutomatic = 0;
inline constexpr int kPaperMaximum = 18;
inline constexpr int kPaperCustom = 255;
inline constexpr int kPaperTableRows = 19;
extern const PaperRow PaperTbl[kPaperTableRows];
extern const char* const kCustomPaperKey;   // "Custom"

// The ids of the paper lists of a scanner with this largest area: the table
// sizes 0..17 that fit without turning them, then the maximum and the custom
// entry.
std::vector<int32_t> paperListIds(uint32_t maxWidth, uint32_t maxLength);
// The message-table key of an entry's id.
const char* paperNameKey(int32_t id);
// The list row of a stored paper choice: the entry with that id; a choice
// the list lacks is the custom entry (the last row).
int paperRowOfId(const std::vector<int32_t>& ids, int32_t id);
// The id of list row `row`; a row outside the list is the custom entry.
int32_t paperIdOfRow(const std::vector<int32_t>& ids, int row);

struct ScanArea {
    uint16_t x = 0;
    uint16_t y = 0;
    uint16_t width = 0;
    uint16_t length = 0;
    bool operator==(const ScanArea& o) const
    {
        return x == o.x && y == o.y && width == o.width && length == o.length;
    }
};

// The area a paper choice gives: the largest area for automatic and the
// maximum, the table size for 1..17 (centred across the feeder when the
// scanner centres its paper and the source is not the flatbed). False for
// the custom entry and unknown ids: the area stays as it is.
bool paperArea(int32_t id, uint32_t maxWidth, uint32_t maxLength, bool flatbed, bool centred,
               ScanArea* area);

// The left offset that centres `width` on a feeder `maxWidth` wide (0 when
// the paper is not centred or is wider).
uint16_t centredOffset(uint32_t maxWidth, uint32_t width, bool centred);

// --- Units of the area fields ---

enum AreaUnit : int { kUnitInch = 0, kUnitMillimetre = 1, kUnitPixel = 2 };

// The resolution of the pixel unit; a resolution of 0 counts as 200 dpi.
int pixelResolution(int resolution);
// The value a spin box shows for `value` (1/300 inch) in `unit`.
double shownArea(uint32_t value, int unit, int resolution);
// trunc(resolution x value / 300) on integers: whole pixels.
int wholePixels(uint32_t value, int resolution);
// The stored value of a shown one: truncated toward zero, clamped to 0..65535.
uint16_t storedArea(double shown, int unit, int resolution);
// As storedArea, but a shown value that is just the display of `current`
// (rounded to the spin box's two decimals, or in whole pixels) keeps
// `current`: showing a field never changes it.
uint16_t storedAreaKeeping(double shown, int unit, int resolution, uint16_t current);

// --- Preview scene ---

inline constexpr int kSceneWidth = 320;
inline constexpr int kSceneHeight = 450;

// Width of the scene's paper rectangle: trunc(450 x maxWidth / maxLength);
// 0 without a maximum.
int paperRectWidth(uint32_t maxWidth, uint32_t maxLength);
// A field in scene units: trunc(0.5 + value x height / maxLength); 0 without
// a maximum length.
int sceneFromArea(uint32_t value, int height, uint32_t maxLength);
// A scene coordinate as a spin-box value in `unit`: coordinate x maxLength /
// sceneHeight in 1/300 inch, then the unit (pixels truncated).
double shownFromScene(int coordinate, uint32_t maxLength, int sceneHeight, int unit, int resolution);

// --- Clamps ---

inline constexpr uint32_t kMinimumExtent = 150;   // half an inch

// An extent (width or length) and its offset after the extent was typed:
// at least half an inch (pulling the offset back when it leaves less) and
// ending within the maximum.
struct ExtentFix {
    uint16_t offset;
    uint16_t extent;
    bool offsetChanged;
    bool extentChanged;
};
ExtentFix clampExtent(uint32_t offset, uint32_t extent, uint32_t maximum);

// The largest offset that still leaves half an inch of the area that ended
// at lastOffset + extent (0 when there is no room).
uint32_t offsetLimit(uint32_t lastOffset, uint32_t extent);
// The extent that keeps the far edge (lastOffset + extent) where it was
// when the offset moves to `offset` (at least 0).
uint16_t extentKeepingFarEdge(uint32_t lastOffset, uint32_t extent, uint32_t offset);

// Landscape is offered when the area's length and top offset fit across the
// scan width.
bool landscapeFits(uint32_t maxWidth, uint32_t y, uint32_t length);

// --- Rulers ---

struct RulerScale {
    int pixelsPerTick;
    int valuePerTick;
    int labelEvery;
    bool operator==(const RulerScale& o) const
    {
        return pixelsPerTick == o.pixelsPerTick && valuePerTick == o.valuePerTick &&
               labelEvery == o.labelEvery;
    }
};
// The scale of the rulers for a unit: inch 1 per 300 units, millimetre 20
// per 20 mm labelled every 2nd tick, pixel `resolutionText` (the number
// shown in the resolution list, 0 when it is none) per inch labelled every
// 2nd tick. Pixels per tick is the smaller fit of the largest area into the
// scene, never below 1; a maximum of 0 does not count.
RulerScale rulerScale(int unit, const QString& resolutionText, uint32_t maxWidth,
                      uint32_t maxLength);

// --- Additional length ---

struct AdditionalLengthSpin {
    int decimals;
    double maximum;
    double singleStep;
    double value;
    uint16_t storedValue;   // LengthDetectionValue after the limit
};
// The additional-length spin box in `unit` (an inch set-up for any unit
// above 2): the limit is the feeder's longest page less the area's length
// (0 when the area is longer), and a stored value above it becomes it.
AdditionalLengthSpin additionalLengthSpin(int unit, int resolution, uint32_t adfMaxLength,
                                          uint32_t length, uint32_t lengthDetectionValue);
// The stored additional length of a typed value; false for a unit above 2.
bool storedAdditionalLength(double shown, int unit, int resolution, uint16_t* value);

// --- Orientation ---

// The area turned by 90 degrees: width and length swapped, the left offset
// centred again for the new width (or 0), the top offset kept.
ScanArea turnedArea(const ScanArea& area, uint32_t maxWidth, bool flatbed, bool centred);
