/*
 * Maps the rows of a stream table to bits of a stream mask and to the names of their settings, and
 * adjusts such masks for different kinds of job. Rows come in front and rear pairs, colour first,
 * then gray, then black and white, while the mask's bits run the other way. The row functions
 * accept any row number: one out of range yields an empty row and a zero bit. Settings are reached
 * by key name, and a null key marks one that a row does not have.
 */
#include "outputstreams.h"

// Indexed by row: row 0 (front colour) is bit 4, or 0x10, and row 5 (rear black and white) is bit
// 1, or 0x02.
const int32_t kStreamBits[kStreamRows] = {4, 5, 2, 3, 0, 1};

namespace {

// The order must match kStreamBits, with each front row at an even index and its rear right after
// it; isRearRow() and the row - 1 lookups depend on that.
const StreamRow kRows[kStreamRows] = {
    {StreamMode::Color, "FCBrightness", "FCContrast", "FCInvert", nullptr, nullptr, nullptr, nullptr,
     "ColorRes", nullptr, nullptr, {nullptr, nullptr, nullptr}, nullptr,
     {nullptr, nullptr, nullptr, nullptr}, nullptr, {nullptr, nullptr, nullptr}},
    {StreamMode::Color, "RCBrightness", "RCContrast", "RCInvert", nullptr, nullptr, nullptr, nullptr,
     "ColorRes", nullptr, nullptr, {nullptr, nullptr, nullptr}, nullptr,
     {nullptr, nullptr, nullptr, nullptr}, nullptr, {nullptr, nullptr, nullptr}},
    {StreamMode::Gray, "FGBrightness", "FGContrast", "FGInvert", "FGrayQuality", "FDocumentThresold",
     nullptr, nullptr, "GrayRes", "FGColorDropOut", "FGAdvanceProcess",
     {"FGFilterThresholdR", "FGFilterThresholdG", "FGFilterThresholdB"}, "FGTolerance",
     {"FGBackgroundLevel", "FGBackgroundLevelR", "FGBackgroundLevelG", "FGBackgroundLevelB"},
     "FGCustomBackgroundLevel", {"FGCustomR", "FGCustomG", "FGCustomB"}},
    {StreamMode::Gray, "RGBrightness", "RGContrast", "RGInvert", "RGrayQuality", "RDocumentThresold",
     nullptr, nullptr, "GrayRes", "RGColorDropOut", "RGAdvanceProcess",
     {"RGFilterThresholdR", "RGFilterThresholdG", "RGFilterThresholdB"}, "RGTolerance",
     {"RGBackgroundLevel", "RGBackgroundLevelR", "RGBackgroundLevelG", "RGBackgroundLevelB"},
     "RGCustomBackgroundLevel", {"RGCustomR", "RGCustomG", "RGCustomB"}},
    {StreamMode::BlackWhite, "FBBrightness", nullptr, "FBInvert", "FBinaryProcess", nullptr,
     "FDTSensitivity", "FBThreshold", "BWRes", "FBColorDropOut", "FBAdvanceProcess",
     {"FBFilterThresholdR", "FBFilterThresholdG", "FBFilterThresholdB"}, "FBTolerance",
     {nullptr, nullptr, nullptr, nullptr}, nullptr, {"FBCustomR", "FBCustomG", "FBCustomB"}},
    {StreamMode::BlackWhite, "RBBrightness", nullptr, "RBInvert", "RBinaryProcess", nullptr,
     "RDTSensitivity", "RBThreshold", "BWRes", "RBColorDropOut", "RBAdvanceProcess",
     {"RBFilterThresholdR", "RBFilterThresholdG", "RBFilterThresholdB"}, "RBTolerance",
     {nullptr, nullptr, nullptr, nullptr}, nullptr, {"RBCustomR", "RBCustomG", "RBCustomB"}},
};

// Its keys are all null, so settings looked up through it read as 0 and writes to them do nothing.
const StreamRow kNoRow = {StreamMode::None, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                          nullptr, nullptr, nullptr, nullptr, {nullptr, nullptr, nullptr}, nullptr,
                          {nullptr, nullptr, nullptr, nullptr}, nullptr, {nullptr, nullptr, nullptr}};

// Front and rear bits of each mode.
const uint16_t kStreamPairs[] = {0x03, 0x0C, 0x30, 0xC0};

bool validRow(int row)
{
    return row >= 0 && row < kStreamRows;
}

} // namespace

const StreamRow& streamRow(int row)
{
    return validRow(row) ? kRows[row] : kNoRow;
}

StreamMode streamMode(int row)
{
    return streamRow(row).mode;
}

uint16_t streamBit(int row)
{
    return validRow(row) ? static_cast<uint16_t>(1u << kStreamBits[row]) : 0;
}

bool isRearRow(int row)
{
    return validRow(row) && row % 2 == 1;
}

bool resolutionLocked(int row, uint16_t imageType)
{
    // Both sides of a mode name the same resolution key, and the rear is locked only while its
    // front is also on: row 3 is locked with 0x0C but not with 0x08. Testing for a rear row first
    // keeps row - 1 valid.
    return isRearRow(row) && (imageType & streamBit(row)) && (imageType & streamBit(row - 1));
}

int32_t settingField(const UISETTING& setting, const char* key)
{
    // A null or unknown key reads as 0, which a caller cannot tell from a stored 0.
    const UISettingField* field = key ? findUISettingField(key) : nullptr;
    return field ? uiSettingValue(setting, *field) : 0;
}

void setSettingField(UISETTING& setting, const char* key, int32_t value)
{
    if (const UISettingField* field = key ? findUISettingField(key) : nullptr)
        setUISettingValue(setting, *field, value);
}

uint16_t streamMaskForButtonEvent(uint16_t mask, int buttonEvent)
{
    // Event 1 keeps only front streams and may leave the mask empty; events other than 1 and 2
    // change nothing.
    if (buttonEvent == 1)
        return mask & kFrontStreams;
    if (buttonEvent != 2)
        return mask;
    // One side switches on both: 0x04 becomes 0x0C. The pairs share no bits, so growing the mask
    // inside the loop cannot set off another pair.
    for (uint16_t pair : kStreamPairs) {
        if (mask & pair)
            mask |= pair;
    }
    return mask == 0 ? 0x03 : mask;
}

uint16_t jobStreamMask(uint16_t mask)
{
    // 63 is all six stream bits set. A larger mask is replaced as a whole, not trimmed, so 0x44
    // gives 1 and not 0x04.
    return mask == 0 || mask > 63 ? 1 : mask;
}

uint16_t flatbedStreamMask(uint16_t mask)
{
    const uint16_t front = mask & kFrontStreams;
    // When only rear streams were chosen, the result is front black and white, whatever their
    // mode.
    return front == 0 ? 1 : front;
}

uint16_t frontStreamsForHiddenRears(uint16_t mask)
{
    // Walks the rear rows 1, 3 and 5 and adds the front of each one that is on, keeping the rear
    // bit: 0x20 becomes 0x30.
    for (int row = 1; row < kStreamRows; row += 2) {
        if (mask & streamBit(row))
            mask |= streamBit(row - 1);
    }
    return mask;
}
