/*
 * Computes scan areas on plain numbers, with no state kept between calls. A paper choice becomes a
 * list row or an area in 1/300 inch; shownArea turns a stored field into the value of a unit, and
 * storedArea or storedAreaKeeping brings a typed value back. The scene functions scale the same
 * fields for the preview, and the clamps repair an offset and extent after an edit. Narrowing to
 * 16 bits goes through toField or truncToField, which saturate instead of wrapping, and products
 * and sums are widened to 64 bits where 32 could overflow.
 */
#include "scanarea.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

// Each row's index equals its id, and paperNameKey and paperArea index the table by id, so rows
// must not be reordered or removed.
const PaperRow PaperTbl[kPaperTableRows] = {
    {0, 0, 0, "Automatic"},
    {1, 2550, 4200, "PAPERSIZE1"},   // US Legal
    {2, 2550, 3300, "PAPERSIZE2"},   // US Letter
    {3, 1800, 1200, "PAPERSIZE3"},   // photo 6" x 4"
    {4, 1500, 900, "PAPERSIZE4"},    // photo 5" x 3"
    {5, 3508, 4961, "PAPERSIZE5"},   // ISO A3
    {6, 2480, 3508, "PAPERSIZE6"},   // ISO A4
    {7, 1748, 2480, "PAPERSIZE7"},   // ISO A5
    {8, 1240, 1748, "PAPERSIZE8"},   // ISO A6
    {9, 874, 1240, "PAPERSIZE9"},    // ISO A7
    {10, 2953, 4169, "PAPERSIZE10"}, // ISO B4
    {11, 2079, 2953, "PAPERSIZE11"}, // ISO B5
    {12, 1476, 2079, "PAPERSIZE12"}, // ISO B6
    {13, 1039, 1476, "PAPERSIZE13"}, // ISO B7
    {14, 3035, 4299, "PAPERSIZE14"}, // JIS B4
    {15, 2150, 3035, "PAPERSIZE15"}, // JIS B5
    {16, 1512, 2150, "PAPERSIZE16"}, // JIS B6
    {17, 1075, 1512, "PAPERSIZE17"}, // JIS B7
    {18, 65535, 65535, "PaperMax"},
};
const char* const kCustomPaperKey = "Custom";

namespace {

constexpr double kUnitsPerInch = 300.0;
constexpr double kMillimetresPerInch = 25.4;
constexpr int kFallbackResolution = 200;
constexpr uint32_t kFieldMaximum = 65535;
// Units of 1/300 inch per major ruler tick in millimetres: 20 mm.
constexpr double kUnitsPer20mm = 236.2204724409449;
// Keeps the tick size within int when a maximum is tiny: a length of 1 with no width gives 450 x
// 300 = 135000 in inches, cut to 100000.
constexpr int kLargestTick = 100000;

uint16_t toField(uint64_t value)
{
    return static_cast<uint16_t>(std::min<uint64_t>(value, kFieldMaximum));
}

// Truncation toward zero into a field; NaN and negatives give 0.
uint16_t truncToField(double value)
{
    // Written as a negated comparison because every comparison with NaN is false; `value <= 0.0`
    // would let NaN through to the cast.
    if (!(value > 0.0))
        return 0;
    // Must precede the cast, since converting a double outside the target's range is undefined.
    if (value >= static_cast<double>(kFieldMaximum))
        return static_cast<uint16_t>(kFieldMaximum);
    return static_cast<uint16_t>(value);
}

} // namespace

// --- Paper sizes ---

std::vector<int32_t> paperListIds(uint32_t maxWidth, uint32_t maxLength)
{
    std::vector<int32_t> ids;
    // Row 0 has zero size and so passes for any scanner. With 2550 x 3300, row 2 fits exactly
    // while row 1 is left out for its length of 4200.
    for (int row = 0; row < kPaperMaximum; ++row) {
        const PaperRow& paper = PaperTbl[row];
        if (paper.width <= maxWidth && paper.length <= maxLength)
            ids.push_back(paper.id);
    }
    // Added without the size test, which the 65535 x 65535 row would normally fail. The custom
    // entry must stay last, because paperRowOfId falls back to the last row.
    ids.push_back(kPaperMaximum);
    ids.push_back(kPaperCustom);
    return ids;
}

const char* paperNameKey(int32_t id)
{
    if (id >= 0 && id < kPaperTableRows)
        return PaperTbl[id].nameKey;
    if (id == kPaperCustom)
        return kCustomPaperKey;
    return nullptr;
}

int paperRowOfId(const std::vector<int32_t>& ids, int32_t id)
{
    const auto found = std::find(ids.begin(), ids.end(), id);
    if (found != ids.end())
        return static_cast<int>(found - ids.begin());
    // An empty list gives -1, which paperIdOfRow maps back to the custom entry.
    return static_cast<int>(ids.size()) - 1;
}

int32_t paperIdOfRow(const std::vector<int32_t>& ids, int row)
{
    if (row < 0 || row >= static_cast<int>(ids.size()))
        return kPaperCustom;
    return ids[static_cast<size_t>(row)];
}

uint16_t centredOffset(uint32_t maxWidth, uint32_t width, bool centred)
{
    // Also guards the unsigned subtraction below. A width of 2480 on a feeder of 2550 gives (2550
    // - 2480) / 2 = 35.
    if (!centred || width >= maxWidth)
        return 0;
    return toField((maxWidth - width) / 2);
}

bool paperArea(int32_t id, uint32_t maxWidth, uint32_t maxLength, bool flatbed, bool centred,
               ScanArea* area)
{
    if (id == kPaperAutomatic || id == kPaperMaximum) {
        *area = {0, 0, toField(maxWidth), toField(maxLength)};
        return true;
    }
    // Leaves 1..17 as valid table indexes; the return comes before anything is written to `area`.
    if (id < 1 || id >= kPaperMaximum)
        return false;
    const PaperRow& paper = PaperTbl[id];
    area->width = toField(paper.width);
    area->length = toField(paper.length);
    area->y = 0;
    area->x = centredOffset(maxWidth, paper.width, centred && !flatbed);
    return true;
}

// --- Units ---

int pixelResolution(int resolution)
{
    return resolution > 0 ? resolution : kFallbackResolution;
}

double shownArea(uint32_t value, int unit, int resolution)
{
    switch (unit) {
    case kUnitMillimetre:
        return value * kMillimetresPerInch / kUnitsPerInch;
    case kUnitPixel:
        return static_cast<double>(value) * pixelResolution(resolution) / kUnitsPerInch;
    default:
        return value / kUnitsPerInch;
    }
}

int wholePixels(uint32_t value, int resolution)
{
    // Multiplies before dividing to keep the fraction until the end: 2480 at 200 dpi is 496000 /
    // 300 = 1653.
    return static_cast<int>(static_cast<uint64_t>(pixelResolution(resolution)) * value / 300u);
}

uint16_t storedArea(double shown, int unit, int resolution)
{
    switch (unit) {
    case kUnitMillimetre:
        return truncToField(shown * kUnitsPerInch / kMillimetresPerInch);
    case kUnitPixel:
        return truncToField(shown * kUnitsPerInch / pixelResolution(resolution));
    default:
        return truncToField(shown * kUnitsPerInch);
    }
}

uint16_t storedAreaKeeping(double shown, int unit, int resolution, uint16_t current)
{
    // The area spin boxes keep two decimals; the pixel unit also shows whole
    // pixels.
    const long long typed = std::llround(shown * 100.0);
    // Compares in whole hundredths, as the spin box rounds. A stored 3508 shows as 11.69 inches;
    // converting that back would give 3507 at most, so the current value is returned instead.
    if (std::llround(shownArea(current, unit, resolution) * 100.0) == typed)
        return current;
    // Covers a field shown in whole pixels: 2480 at 200 dpi is 1653.33, shown as 1653. Converting
    // 1653 back would give 2479.
    if (unit == kUnitPixel && std::llround(wholePixels(current, resolution) * 100.0) == typed)
        return current;
    return storedArea(shown, unit, resolution);
}

// --- Preview scene ---

int paperRectWidth(uint32_t maxWidth, uint32_t maxLength)
{
    if (maxLength == 0)
        return 0;
    return static_cast<int>(static_cast<uint64_t>(kSceneHeight) * maxWidth / maxLength);
}

int sceneFromArea(uint32_t value, int height, uint32_t maxLength)
{
    if (maxLength == 0 || height <= 0)
        return 0;
    const double product = static_cast<double>(static_cast<uint64_t>(value) * height);
    // The added half rounds to the nearest unit: 35 at height 450 and maximum 4200 is 3.75, which
    // becomes 4.
    return static_cast<int>(0.5 + product / maxLength);
}

double shownFromScene(int coordinate, uint32_t maxLength, int sceneHeight, int unit, int resolution)
{
    // Besides the division by zero, this stops a negative coordinate from becoming a huge unsigned
    // number in the product below.
    if (sceneHeight <= 0 || coordinate <= 0)
        return 0.0;
    const double k = static_cast<double>(static_cast<uint64_t>(coordinate) * maxLength);
    switch (unit) {
    case kUnitMillimetre:
        return k * kMillimetresPerInch / sceneHeight / kUnitsPerInch;
    case kUnitPixel:
        return std::trunc(k * pixelResolution(resolution) / sceneHeight / kUnitsPerInch);
    default:
        return k / sceneHeight / kUnitsPerInch;
    }
}

// --- Clamps ---

ExtentFix clampExtent(uint32_t offset, uint32_t extent, uint32_t maximum)
{
    ExtentFix fix{toField(offset), toField(extent), false, false};
    uint32_t newOffset = fix.offset;
    uint32_t newExtent = fix.extent;
    if (newExtent < kMinimumExtent) {
        newExtent = kMinimumExtent;
        // Example with maximum 2550, offset 2500 and extent 100: the extent rises to 150, 2650
        // passes the maximum, and the offset is pulled back to 2400.
        if (newOffset + kMinimumExtent >= maximum) {
            newOffset = maximum > kMinimumExtent ? maximum - kMinimumExtent : 0;
            fix.offsetChanged = true;
        }
        fix.extentChanged = true;
    }
    const uint32_t room = maximum > newOffset ? maximum - newOffset : 0;
    // Runs after the minimum has been applied, so the maximum wins: with a maximum of 100 and
    // offset 0, an extent raised to 150 ends at 100. An extent equal to the room also sets the
    // flag.
    if (newExtent >= room) {
        newExtent = room;
        fix.extentChanged = true;
    }
    fix.offset = toField(newOffset);
    fix.extent = toField(newExtent);
    return fix;
}

uint32_t offsetLimit(uint32_t lastOffset, uint32_t extent)
{
    const uint64_t end = static_cast<uint64_t>(lastOffset) + extent;
    // An area from 300 with extent 1000 ends at 1300, so its offset may go up to 1150. The test
    // keeps the unsigned subtraction from wrapping.
    return end > kMinimumExtent ? static_cast<uint32_t>(end - kMinimumExtent) : 0;
}

uint16_t extentKeepingFarEdge(uint32_t lastOffset, uint32_t extent, uint32_t offset)
{
    const uint64_t end = static_cast<uint64_t>(lastOffset) + extent;
    // With the same end of 1300, moving the offset to 500 leaves an extent of 800.
    return end > offset ? toField(end - offset) : 0;
}

bool landscapeFits(uint32_t maxWidth, uint32_t y, uint32_t length)
{
    return static_cast<uint64_t>(maxWidth) >= static_cast<uint64_t>(y) + length;
}

// --- Rulers ---

RulerScale rulerScale(int unit, const QString& resolutionText, uint32_t maxWidth,
                      uint32_t maxLength)
{
    double unitsPerTick = kUnitsPerInch;
    RulerScale scale{1, 1, 1};
    if (unit == kUnitMillimetre) {
        unitsPerTick = kUnitsPer20mm;
        scale.valuePerTick = 20;
        scale.labelEvery = 2;
    } else if (unit == kUnitPixel) {
        scale.valuePerTick = resolutionText.toInt();   // 0 for "Custom"
        scale.labelEvery = 2;
    }
    double fit = 1.0;   // nothing to scale without a maximum
    bool measured = false;
    for (const auto& [scene, maximum] :
         {std::pair<int, uint32_t>{kSceneWidth, maxWidth}, {kSceneHeight, maxLength}}) {
        if (maximum == 0)
            continue;
        // For 2550 x 4200 in inches, the width gives 320 / 8.5, cut to 37, and the length 450 /
        // 14, cut to 32. The smaller, 32, serves both rulers.
        const double ticks = std::trunc(scene / (maximum / unitsPerTick));
        fit = measured ? std::min(fit, ticks) : ticks;
        measured = true;
    }
    scale.pixelsPerTick = static_cast<int>(std::clamp(fit, 1.0, double(kLargestTick)));
    return scale;
}

// --- Additional length ---

AdditionalLengthSpin additionalLengthSpin(int unit, int resolution, uint32_t adfMaxLength,
                                          uint32_t length, uint32_t lengthDetectionValue)
{
    const uint32_t limit = adfMaxLength > length ? adfMaxLength - length : 0;
    // With a feeder maximum of 4200 and a length of 3300 the limit is 900, so a stored 1000
    // becomes 900 and shows as 3 inches.
    const uint32_t value = std::min(lengthDetectionValue, limit);
    AdditionalLengthSpin spin{};
    // Set before the switch because each case rebuilds the whole struct and copies this field back
    // from it.
    spin.storedValue = toField(value);
    switch (unit) {
    case kUnitMillimetre:
        spin = {1, shownArea(limit, unit, resolution), 0.1, shownArea(value, unit, resolution),
                spin.storedValue};
        break;
    case kUnitPixel:
        spin = {0, static_cast<double>(wholePixels(limit, resolution)), 1.0,
                static_cast<double>(wholePixels(value, resolution)), spin.storedValue};
        break;
    default:
        spin = {2, shownArea(limit, kUnitInch, resolution), 0.01,
                shownArea(value, kUnitInch, resolution), spin.storedValue};
        break;
    }
    return spin;
}

bool storedAdditionalLength(double shown, int unit, int resolution, uint16_t* value)
{
    // Unlike storedArea, which treats other units as inches, this refuses them and leaves *value
    // untouched.
    if (unit < kUnitInch || unit > kUnitPixel)
        return false;
    *value = storedArea(shown, unit, resolution);
    return true;
}

// --- Orientation ---

ScanArea turnedArea(const ScanArea& area, uint32_t maxWidth, bool flatbed, bool centred)
{
    ScanArea turned;
    turned.width = area.length;
    turned.length = area.width;
    turned.y = area.y;
    // Uses the new width, so it must follow the swap: 2480 x 3508 turned on a centring feeder of
    // 3600 gets (3600 - 3508) / 2 = 46.
    turned.x = centredOffset(maxWidth, turned.width, centred && !flatbed);
    return turned;
}
