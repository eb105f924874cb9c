// The output streams: the row table the image tabs edit through, and the
// stream-mask changes of a scan job.
#include "outputstreams.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Checks the table of stream rows and the functions that adjust a job's stream mask against fixed
// expected values. A row number leads to a mask bit, a mode and the setting keys of that stream,
// and those keys must resolve to fields of the settings record. The mask functions work on the
// same bits, so the row order and bit values tested first also explain the mask cases at the end.
TEST(OutputStreamsTest, RowsMapToTheirStreamBitsAndModes)
{
    // Rows go in pairs, front then rear: row 2 is the gray front with 0x04, row 3 the gray rear
    // with 0x08.
    const uint16_t bits[] = {0x10, 0x20, 0x04, 0x08, 0x01, 0x02};
    const StreamMode modes[] = {StreamMode::Color, StreamMode::Color, StreamMode::Gray,
                                StreamMode::Gray, StreamMode::BlackWhite, StreamMode::BlackWhite};
    const char* const resolutions[] = {"ColorRes", "ColorRes", "GrayRes", "GrayRes", "BWRes", "BWRes"};
    for (int row = 0; row < kStreamRows; ++row) {
        EXPECT_EQ(streamBit(row), bits[row]) << row;
        EXPECT_EQ(streamMode(row), modes[row]) << row;
        EXPECT_STREQ(streamRow(row).resolution, resolutions[row]) << row;
        EXPECT_EQ(isRearRow(row), row % 2 == 1) << row;
    }
    // Rows outside 0 to 5 give empty results: no bit, no mode and null keys.
    EXPECT_EQ(streamBit(-1), 0);
    EXPECT_EQ(streamMode(6), StreamMode::None);
    EXPECT_EQ(streamRow(6).brightness, nullptr);
}

// A mistyped key would make a control store nowhere.
TEST(OutputStreamsTest, EveryFieldKeyOfTheTableNamesARecordField)
{
    for (int row = 0; row < kStreamRows; ++row) {
        const StreamRow& r = streamRow(row);
        std::vector<const char*> keys = {r.brightness, r.contrast, r.invert, r.method,
                                         r.documentThreshold, r.dynamicSensitivity,
                                         r.fixedThreshold, r.resolution, r.dropChannel, r.advanced,
                                         r.tolerance, r.customBackgroundLevel};
        keys.insert(keys.end(), std::begin(r.filterThreshold), std::end(r.filterThreshold));
        keys.insert(keys.end(), std::begin(r.backgroundLevel), std::end(r.backgroundLevel));
        keys.insert(keys.end(), std::begin(r.customColor), std::end(r.customColor));
        for (const char* key : keys) {
            // A row may leave a key null, and such an entry is skipped.
            if (key) {
                EXPECT_NE(findUISettingField(key), nullptr) << "row " << row << ": " << key;
            }
        }
    }
    UISETTING setting = defaultUISetting();
    setSettingField(setting, streamRow(3).customColor[2], 77);
    EXPECT_EQ(setting.RGCustomB, 77);
    setSettingField(setting, nullptr, 5);   // no field: nothing stored
    EXPECT_EQ(settingField(setting, nullptr), 0);
}

TEST(OutputStreamsTest, JobStreamMasks)
{
    struct Case {
        uint16_t mask;
        int buttonEvent;
        uint16_t expected;
    };
    // Event 1 keeps the front bits, so 0x3F becomes 0x15. Event 2 completes each pair, so 0x21
    // becomes 0x33, and an empty mask becomes 0x03. Events 0 and 3 change nothing.
    const Case byButton[] = {
        {0x30, 1, 0x10}, {0x3F, 1, 0x15}, {0x04, 2, 0x0C}, {0x21, 2, 0x33},
        {0x00, 2, 0x03}, {0x30, 0, 0x30}, {0x30, 3, 0x30},
    };
    for (const Case& c : byButton)
        EXPECT_EQ(streamMaskForButtonEvent(c.mask, c.buttonEvent), c.expected)
            << std::hex << c.mask << " event " << c.buttonEvent;

    // The mask is never empty: 0 and 64, which hold none of the six stream bits, give 1, the
    // black-and-white front.
    EXPECT_EQ(jobStreamMask(0), 1);
    EXPECT_EQ(jobStreamMask(64), 1);
    EXPECT_EQ(jobStreamMask(0xC1), 1);
    EXPECT_EQ(jobStreamMask(63), 63);
    // The flatbed results hold front bits only, even for 0x02, which asks for a rear alone.
    EXPECT_EQ(flatbedStreamMask(0x02), 1);
    EXPECT_EQ(flatbedStreamMask(0x3F), 0x15);
    // Each rear bit brings in its front and stays set: 0x20 gains 0x10. A mask of fronts alone is
    // unchanged.
    EXPECT_EQ(frontStreamsForHiddenRears(0x20), 0x30);
    EXPECT_EQ(frontStreamsForHiddenRears(0x2A), 0x3F);
    EXPECT_EQ(frontStreamsForHiddenRears(0x15), 0x15);
}

} // namespace
