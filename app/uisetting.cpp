/*
 * Gives access to the packed UISETTING record by field name, through one table that holds key,
 * offset, width, signedness, default and range for each row. File code loops over the table,
 * clamps a value with clampToFieldRange and stores it with setUISettingValue; the setter itself
 * does not check the range. Defaults come from the same rows. Comparison skips the table and looks
 * at the raw bytes, which works because the record has no padding. The last two functions decide
 * whether the shown settings still match their reference and which profile entry is then current.
 */
#include "uisetting.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <type_traits>

const char* const kDefaultFileName = "Image-%Seq";

namespace {

// A field whose values are those of its type, and one that the form limits
// to lo..hi (a file's value is brought into that range when it is read).
#define QM_RANGED(name, def, lo, hi)                                             \
    UISettingField {                                                             \
        #name, static_cast<uint16_t>(offsetof(UISETTING, name)),                 \
            static_cast<uint8_t>(sizeof(UISETTING::name)),                       \
            std::is_signed<decltype(UISETTING::name)>::value, (def), (lo), (hi)  \
    }
// The limits follow the member's type: FBThreshold gets 0..255 and XPos 0..65535. They must fit
// int32_t, as the braces forbid narrowing; a uint32_t member would not compile with this macro.
#define QM_FIELD(name, def)                                                      \
    QM_RANGED(name, def, std::numeric_limits<decltype(UISETTING::name)>::min(),  \
              std::numeric_limits<decltype(UISETTING::name)>::max())

// Rows follow the order of the struct. A member without a row would stay 0 in the defaults and
// would be neither read from nor written to a file. The key is the member's name as spelt, so
// renaming a member, even to mend "FDocumentThresold" or "StopAfterMultefeed", would make existing
// files lose that value.
const UISettingField kFields[] = {
    QM_FIELD(ImageType, 1),
    QM_FIELD(FBinaryProcess, 0),
    QM_FIELD(RBinaryProcess, 0),
    QM_RANGED(FDTSensitivity, 20, 1, 30),
    QM_RANGED(RDTSensitivity, 20, 1, 30),
    QM_FIELD(FBThreshold, 128),
    QM_FIELD(RBThreshold, 128),
    QM_FIELD(FDocumentType, 0),
    QM_FIELD(RDocumentType, 0),
    QM_FIELD(FDocumentThresold, 230),
    QM_FIELD(RDocumentThresold, 230),
    QM_RANGED(FBBrightness, 0, -100, 100),
    QM_RANGED(RBBrightness, 0, -100, 100),
    QM_RANGED(FGBrightness, 0, -100, 100),
    QM_RANGED(RGBrightness, 0, -100, 100),
    QM_RANGED(FCBrightness, 0, -100, 100),
    QM_RANGED(RCBrightness, 0, -100, 100),
    QM_RANGED(FGContrast, 0, -100, 100),
    QM_RANGED(RGContrast, 0, -100, 100),
    QM_RANGED(FCContrast, 0, -100, 100),
    QM_RANGED(RCContrast, 0, -100, 100),
    QM_RANGED(FGrayQuality, 0, 0, 2),
    QM_RANGED(RGrayQuality, 0, 0, 2),
    QM_RANGED(BWRes, 200, 75, 600),
    QM_RANGED(GrayRes, 200, 75, 600),
    QM_RANGED(ColorRes, 200, 75, 600),
    QM_RANGED(FBInvert, 0, 0, 1),
    QM_RANGED(RBInvert, 0, 0, 1),
    QM_RANGED(FGInvert, 0, 0, 1),
    QM_RANGED(RGInvert, 0, 0, 1),
    QM_RANGED(FCInvert, 0, 0, 1),
    QM_RANGED(RCInvert, 0, 0, 1),
    QM_FIELD(ColorCmatch, 1),
    QM_FIELD(PaperSize, 0),
    QM_RANGED(ScanSource, 0, 0, 4),
    QM_RANGED(FileFormat, 0, 0, 5),
    QM_RANGED(MultiPageOneFile, 1, 0, 1),
    QM_RANGED(SeqDigitals, 2, 0, 5),
    QM_RANGED(SameNameAction, 0, 0, 2),
    QM_FIELD(PreviewWindow, 0),
    QM_RANGED(FBColorDropOut, 0, 0, 4),
    QM_RANGED(RBColorDropOut, 0, 0, 4),
    QM_RANGED(FGColorDropOut, 0, 0, 4),
    QM_RANGED(RGColorDropOut, 0, 0, 4),
    QM_RANGED(FGAdvanceProcess, 0, 0, 1),
    QM_RANGED(RGAdvanceProcess, 0, 0, 1),
    QM_RANGED(FBAdvanceProcess, 0, 0, 1),
    QM_RANGED(RBAdvanceProcess, 0, 0, 1),
    QM_RANGED(FGFilterThresholdR, 20, 0, 40),
    QM_RANGED(RGFilterThresholdR, 20, 0, 40),
    QM_RANGED(FGFilterThresholdG, 20, 0, 40),
    QM_RANGED(RGFilterThresholdG, 20, 0, 40),
    QM_RANGED(FGFilterThresholdB, 20, 0, 40),
    QM_RANGED(RGFilterThresholdB, 20, 0, 40),
    QM_RANGED(FBFilterThresholdR, 20, 0, 40),
    QM_RANGED(RBFilterThresholdR, 20, 0, 40),
    QM_RANGED(FBFilterThresholdG, 20, 0, 40),
    QM_RANGED(RBFilterThresholdG, 20, 0, 40),
    QM_RANGED(FBFilterThresholdB, 20, 0, 40),
    QM_RANGED(RBFilterThresholdB, 20, 0, 40),
    QM_FIELD(FGBackgroundLevel, 247),
    QM_FIELD(RGBackgroundLevel, 247),
    QM_FIELD(FGBackgroundLevelR, 247),
    QM_FIELD(RGBackgroundLevelR, 247),
    QM_FIELD(FGBackgroundLevelG, 247),
    QM_FIELD(RGBackgroundLevelG, 247),
    QM_FIELD(FGBackgroundLevelB, 247),
    QM_FIELD(RGBackgroundLevelB, 247),
    QM_RANGED(FGTolerance, 10, 0, 100),
    QM_RANGED(RGTolerance, 10, 0, 100),
    QM_RANGED(FBTolerance, 10, 0, 100),
    QM_RANGED(RBTolerance, 10, 0, 100),
    QM_FIELD(FGCustomBackgroundLevel, 247),
    QM_FIELD(RGCustomBackgroundLevel, 0),   // the rear default really is 0
    QM_FIELD(FGCustomR, 128),
    QM_FIELD(RGCustomR, 128),
    QM_FIELD(FGCustomG, 128),
    QM_FIELD(RGCustomG, 128),
    QM_FIELD(FGCustomB, 128),
    QM_FIELD(RGCustomB, 128),
    QM_FIELD(FBCustomR, 128),
    QM_FIELD(RBCustomR, 128),
    QM_FIELD(FBCustomG, 128),
    QM_FIELD(RBCustomG, 128),
    QM_FIELD(FBCustomB, 128),
    QM_FIELD(RBCustomB, 128),
    QM_RANGED(PaperSizeUnit, 0, 0, 2),
    QM_RANGED(PaperDirection, 0, 0, 1),
    QM_FIELD(XPos, 0),
    QM_FIELD(YPos, 0),
    QM_FIELD(Width, 2550),
    QM_FIELD(Length, 4281),
    QM_RANGED(LengthDetection, 0, 0, 1),
    QM_FIELD(LengthDetectionValue, 0),
    QM_RANGED(Ultrasonic, 0, 0, 1),
    QM_RANGED(StopAfterMultefeed, 0, 0, 1),
    QM_FIELD(MultifeedAlarm, 0),
    QM_RANGED(Rotation, 0, 0, 3),
    QM_RANGED(BlankPageRemoval, 0, 0, 1),
    QM_RANGED(BlankPageThreshold, 50, 0, 100),
    QM_RANGED(EdgeColor, 0, 0, 1),
    QM_RANGED(LeftEdge, 0, 0, 100),
    QM_RANGED(TopEdge, 0, 0, 100),
    QM_RANGED(RightEdge, 0, 0, 100),
    QM_RANGED(BottomEdge, 0, 0, 100),
    QM_RANGED(NoiseNumber, 0, 0, 99),
    QM_RANGED(NoiseRadius, 0, 0, 99),
    QM_RANGED(Background, 0, 0, 1),
    QM_RANGED(ImageCount, -1, -1, 32767),
    QM_RANGED(EnergySaver, 15, 1, 240),
    QM_RANGED(TransportTimeout, 0, 0, 30),
    QM_RANGED(EjectOpposite, 0, 0, 1),
};

#undef QM_FIELD
#undef QM_RANGED

constexpr int kFieldCount = static_cast<int>(sizeof(kFields) / sizeof(kFields[0]));

} // namespace

const UISettingField* uiSettingFields()
{
    // Points to the first of uiSettingFieldCount() rows, which live as long as the program;
    // callers must not index beyond that count.
    return kFields;
}

int uiSettingFieldCount()
{
    return kFieldCount;
}

const UISettingField* findUISettingField(const char* key)
{
    // The match is exact, including upper and lower case, and `key` must not be null. A null
    // result means no such field, which isSettingKey relies on to sort out foreign keys.
    for (const UISettingField& field : kFields) {
        if (std::strcmp(field.key, key) == 0)
            return &field;
    }
    return nullptr;
}

int32_t uiSettingValue(const UISETTING& setting, const UISettingField& field)
{
    // Goes through single bytes because a member can lie unaligned, such as LengthDetectionValue
    // at offset 131.
    const auto* bytes = reinterpret_cast<const uint8_t*>(&setting) + field.offset;
    uint32_t raw = 0;
    // Starts at the highest byte: the stored bytes 58 02 (hex) give 0x02, then 0x0258, which is
    // 600.
    for (int i = field.size - 1; i >= 0; --i)
        raw = (raw << 8) | bytes[i];
    // The bytes are gathered without a sign, so a narrow field needs its own cast: FF FF in two
    // bytes is 65535 unsigned but -1 signed.
    if (field.size == 1)
        return field.isSigned ? static_cast<int8_t>(raw) : static_cast<int32_t>(raw);
    if (field.size == 2)
        return field.isSigned ? static_cast<int16_t>(raw) : static_cast<int32_t>(raw);
    // Four bytes already fill the result, so the cast alone restores the sign: 0xFFFFFF9C is -100.
    // isSigned is not looked at here.
    return static_cast<int32_t>(raw);
}

void setUISettingValue(UISETTING& setting, const UISettingField& field, int32_t value)
{
    auto* bytes = reinterpret_cast<uint8_t*>(&setting) + field.offset;
    // Unsigned, so that the shifts below bring in zeros for negative values too; -1 becomes four
    // bytes of FF.
    auto raw = static_cast<uint32_t>(value);
    // Low byte first, and bits beyond the field's width are dropped: 300 put into a one-byte field
    // leaves 44. Values from outside therefore have to be clamped before this call.
    for (int i = 0; i < field.size; ++i) {
        bytes[i] = static_cast<uint8_t>(raw & 0xFF);
        raw >>= 8;
    }
}

int32_t clampToFieldRange(const UISettingField& field, int32_t value)
{
    // std::clamp requires the lower limit not to exceed the upper one, so each table row must keep
    // lo <= hi. A SeqDigitals of 9 becomes 5.
    return std::clamp(value, field.minValue, field.maxValue);
}

UISETTING defaultUISetting()
{
    UISETTING setting;
    // Clears the record first so that no byte is left undefined, even one without a table row;
    // sameSettingRecord would otherwise find differences between two default records.
    std::memset(&setting, 0, sizeof setting);
    for (const UISettingField& field : kFields)
        setUISettingValue(setting, field, field.defaultValue);
    return setting;
}

void fixImageType(UISETTING& setting)
{
    // 63 is the sum of the six StreamMask bits. The whole value is replaced rather than masked: 66
    // (0x42) becomes 1, not RearBW, while 3 (front and rear B&W) stays.
    if (setting.ImageType == 0 || setting.ImageType > 63)
        setting.ImageType = 1;
}

bool sameSettingRecord(const UISETTING& a, const UISETTING& b)
{
    // Holds only while the struct stays packed: padding bytes could differ between records whose
    // fields are equal.
    return std::memcmp(&a, &b, sizeof(UISETTING)) == 0;
}

bool compareAllSettings(const UISETTING& a, const UISETTING& b,
                        const QString& referenceFullPath, const QString& shownFullPath,
                        const QString& referenceAlarmPath, const QString& shownAlarmPath)
{
    // The paths compare as plain text, so the same folder written with other separators or letter
    // case counts as a change.
    return sameSettingRecord(a, b) && referenceFullPath == shownFullPath
           && referenceAlarmPath == shownAlarmPath;
}

int profileIndexAfterCompare(bool unchanged, int currentIndex, int entryCount)
{
    if (unchanged)
        return currentIndex;
    // With 4 entries this gives 3. The list must hold at least the "Custom" entry; an empty one
    // would give -1.
    return entryCount - 1;
}
