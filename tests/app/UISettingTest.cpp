/*
 * Pins the settings record to its stored layout, so that a change to the struct, its field table
 * or its defaults shows up as a failed test. The first tests check the table by itself and then
 * against the struct and its raw bytes. The later ones cover the functions that work on a whole
 * record: repairing the image type, comparing two records with their texts, and choosing the
 * profile entry.
 */
#include "uisetting.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

namespace {

// Gives the record's bytes in memory, so a test can index them by stored offset.
const uint8_t* bytesOf(const UISETTING& s)
{
    return reinterpret_cast<const uint8_t*>(&s);
}

// Offset, width and default of fields as the stored files lay them out; the
// misspelt keys are part of the file format.
struct ExpectedField {
    const char* key;
    int offset;
    int size;
    int32_t defaultValue;
};

// A selection of the fields, written out by hand so that it does not follow a mistake in the table
// under test. LengthDetectionValue is two bytes wide at the odd offset 131, so the layout leaves
// no room for alignment padding.
const ExpectedField kExpected[] = {
    {"ImageType", 0, 2, 1},
    {"FBinaryProcess", 2, 1, 0},
    {"RDTSensitivity", 5, 1, 20},
    {"FBThreshold", 6, 1, 128},
    {"FDocumentType", 8, 1, 0},
    {"FDocumentThresold", 10, 1, 230},
    {"RDocumentThresold", 11, 1, 230},
    {"FBBrightness", 12, 4, 0},
    {"RCContrast", 48, 4, 0},
    {"FGrayQuality", 52, 1, 0},
    {"BWRes", 54, 2, 200},
    {"GrayRes", 56, 2, 200},
    {"ColorRes", 58, 2, 200},
    {"RCInvert", 65, 1, 0},
    {"ColorCmatch", 66, 1, 1},
    {"PaperSize", 67, 1, 0},
    {"ScanSource", 68, 1, 0},
    {"FileFormat", 69, 1, 0},
    {"MultiPageOneFile", 70, 1, 1},
    {"SeqDigitals", 71, 1, 2},
    {"SameNameAction", 72, 1, 0},
    {"PreviewWindow", 73, 1, 0},
    {"FBColorDropOut", 74, 1, 0},
    {"RBAdvanceProcess", 81, 1, 0},
    {"FGFilterThresholdR", 82, 1, 20},
    {"RBFilterThresholdB", 93, 1, 20},
    {"FGBackgroundLevel", 94, 1, 247},
    {"RGBackgroundLevelB", 101, 1, 247},
    {"FGTolerance", 102, 1, 10},
    {"RBTolerance", 105, 1, 10},
    {"FGCustomBackgroundLevel", 106, 1, 247},
    {"RGCustomBackgroundLevel", 107, 1, 0},
    {"FGCustomR", 108, 1, 128},
    {"RBCustomB", 119, 1, 128},
    {"PaperSizeUnit", 120, 1, 0},
    {"PaperDirection", 121, 1, 0},
    {"XPos", 122, 2, 0},
    {"YPos", 124, 2, 0},
    {"Width", 126, 2, 2550},
    {"Length", 128, 2, 4281},
    {"LengthDetection", 130, 1, 0},
    {"LengthDetectionValue", 131, 2, 0},
    {"Ultrasonic", 133, 1, 0},
    {"StopAfterMultefeed", 134, 1, 0},
    {"MultifeedAlarm", 135, 1, 0},
    {"Rotation", 136, 1, 0},
    {"BlankPageRemoval", 137, 1, 0},
    {"BlankPageThreshold", 138, 1, 50},
    {"EdgeColor", 139, 1, 0},
    {"LeftEdge", 140, 2, 0},
    {"BottomEdge", 146, 2, 0},
    {"NoiseNumber", 148, 2, 0},
    {"NoiseRadius", 150, 1, 0},
    {"Background", 151, 1, 0},
    {"ImageCount", 152, 4, -1},
    {"EnergySaver", 156, 2, 15},
    {"TransportTimeout", 158, 1, 0},
    {"EjectOpposite", 159, 1, 0},
};

TEST(UISettingTest, FieldTableCoversEveryByteOnceInOrder)
{
    EXPECT_EQ(uiSettingFieldCount(), 112);
    int next = 0;
    std::set<std::string> keys;
    for (int i = 0; i < uiSettingFieldCount(); ++i) {
        const UISettingField& field = uiSettingFields()[i];
        // Each field must start where the one before it ended, which catches both gaps and
        // overlaps: ImageType takes bytes 0-1, so the next field has to start at 2.
        EXPECT_EQ(field.offset, next) << field.key;
        next = field.offset + field.size;
        EXPECT_TRUE(keys.insert(field.key).second) << "duplicate key " << field.key;
    }
    // The last field has to end exactly at the record's 160 bytes.
    EXPECT_EQ(next, 160);
}

TEST(UISettingTest, FieldsLieAtTheirStoredOffsetsWithTheirDefaults)
{
    const UISETTING defaults = defaultUISetting();
    for (const ExpectedField& want : kExpected) {
        const UISettingField* field = findUISettingField(want.key);
        // An assertion rather than an expectation, because the lines below dereference the
        // pointer.
        ASSERT_NE(field, nullptr) << want.key;
        EXPECT_EQ(field->offset, want.offset) << want.key;
        EXPECT_EQ(field->size, want.size) << want.key;
        EXPECT_EQ(field->defaultValue, want.defaultValue) << want.key;
        // Reads the default back out of a real record, so a table entry that disagrees with
        // defaultUISetting fails here.
        EXPECT_EQ(uiSettingValue(defaults, *field), want.defaultValue) << want.key;
    }
    // The struct members and the table agree.
    EXPECT_EQ(defaults.Width, 2550);
    EXPECT_EQ(defaults.ImageCount, -1);
    // These two neighbours, at bytes 106 and 107, have different defaults, so swapping them would
    // be noticed.
    EXPECT_EQ(defaults.FGCustomBackgroundLevel, 247);
    EXPECT_EQ(defaults.RGCustomBackgroundLevel, 0);
}

TEST(UISettingTest, OddOffsetAndNegativeValuesAreStoredLittleEndian)
{
    UISETTING s = defaultUISetting();
    // 300 is 0x012C: the low byte 0x2C goes to offset 131 and the high byte 0x01 to 132.
    s.LengthDetectionValue = 300;
    EXPECT_EQ(bytesOf(s)[131], 0x2C);
    EXPECT_EQ(bytesOf(s)[132], 0x01);
    for (int i = 152; i < 156; ++i)
        EXPECT_EQ(bytesOf(s)[i], 0xFF);   // ImageCount -1: no limit
    // A stored value is cut to its field's width, as a byte field keeps the low 8 bits.
    setUISettingValue(s, *findUISettingField("FBThreshold"), 300);
    // 300 - 256 = 44.
    EXPECT_EQ(s.FBThreshold, 44);
}

TEST(UISettingTest, ImageTypeNamingNoImageBecomesFrontBW)
{
    // 0 and the inputs above 63 must become 1, while 1 and 63 bound the range that is kept. The
    // last case names two images at once and must not be reduced to one.
    const struct {
        uint16_t in;
        uint16_t out;
    } cases[] = {{0, 1}, {64, 1}, {255, 1}, {1, 1}, {63, 63}, {RearColor | FrontGray, 0x24}};
    for (const auto& c : cases) {
        UISETTING s = defaultUISetting();
        s.ImageType = c.in;
        fixImageType(s);
        EXPECT_EQ(s.ImageType, c.out) << c.in;
    }
}

TEST(UISettingTest, ComparisonSeesEveryByteAndBothTexts)
{
    const UISETTING reference = defaultUISetting();
    const QString fullPath = QStringLiteral("/home/u/Documents/Image-001.jpg");
    const QString alarm = QStringLiteral("/sounds/beep.wav");
    // Equal input has to compare equal first; otherwise the failures expected below would prove
    // nothing.
    EXPECT_TRUE(compareAllSettings(reference, reference, fullPath, fullPath, alarm, alarm));

    // Fields that no operation reads still count.
    for (const char* key : {"ColorCmatch", "PreviewWindow", "FDocumentType", "MultifeedAlarm"}) {
        // A fresh copy for each key, so exactly one field differs. The defaults used here are 0 or
        // 1, so adding 1 does not overflow a byte.
        UISETTING changed = reference;
        const UISettingField* field = findUISettingField(key);
        setUISettingValue(changed, *field, uiSettingValue(reference, *field) + 1);
        EXPECT_FALSE(sameSettingRecord(changed, reference)) << key;
        EXPECT_FALSE(compareAllSettings(changed, reference, fullPath, fullPath, alarm, alarm)) << key;
    }
    // Same bytes, another folder or template (seen through the full path) or alarm file.
    EXPECT_FALSE(compareAllSettings(reference, reference, fullPath,
                                    QStringLiteral("/home/u/Scans/Image-001.jpg"), alarm, alarm));
    // Only the case of one letter differs, so the path comparison must be case-sensitive.
    EXPECT_FALSE(compareAllSettings(reference, reference, fullPath,
                                    QStringLiteral("/home/u/Documents/image-001.jpg"), alarm, alarm));
    // The alarm file is compared with regard to case too.
    EXPECT_FALSE(compareAllSettings(reference, reference, fullPath, fullPath, alarm,
                                    QStringLiteral("/sounds/Beep.wav")));
}

// The arguments are whether the settings are equal, the current index and the number of entries. A
// difference selects the last entry, 5 - 1 = 4; equality keeps the current index.
TEST(UISettingTest, ChangedSettingsSelectTheCustomEntry)
{
    // Four profiles and the "Custom" entry.
    EXPECT_EQ(profileIndexAfterCompare(false, 2, 5), 4);
    EXPECT_EQ(profileIndexAfterCompare(true, 2, 5), 2);
    // Returning to the reference does not move the choice back.
    EXPECT_EQ(profileIndexAfterCompare(true, 4, 5), 4);
    EXPECT_STREQ(kDefaultFileName, "Image-%Seq");
}

} // namespace
