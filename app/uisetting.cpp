#include "uisetting.h"

#include <cstring>
#include <type_traits>

const char* const kDefaultFileName = "Image-%Seq";

namespace {

#define QM_FIELD(name, def)                                                      \
    UISettingField {                                                             \
        #name, static_cast<uint16_t>(offsetof(UISETTING, name)),                 \
            static_cast<uint8_t>(sizeof(UISETTING::name)),                       \
            std::is_signed<decltype(UISETTING::name)>::value, (def)              \
    }

const UISettingField kFields[] = {
    QM_FIELD(ImageType, 1),
    QM_FIELD(FBinaryProcess, 0),
    QM_FIELD(RBinaryProcess, 0),
    QM_FIELD(FDTSensitivity, 20),
    QM_FIELD(RDTSensitivity, 20),
    QM_FIELD(FBThreshold, 128),
    QM_FIELD(RBThreshold, 128),
    QM_FIELD(FDocumentType, 0),
    QM_FIELD(RDocumentType, 0),
    QM_FIELD(FDocumentThresold, 230),
    QM_FIELD(RDocumentThresold, 230),
    QM_FIELD(FBBrightness, 0),
    QM_FIELD(RBBrightness, 0),
    QM_FIELD(FGBrightness, 0),
    QM_FIELD(RGBrightness, 0),
    QM_FIELD(FCBrightness, 0),
    QM_FIELD(RCBrightness, 0),
    QM_FIELD(FGContrast, 0),
    QM_FIELD(RGContrast, 0),
    QM_FIELD(FCContrast, 0),
    QM_FIELD(RCContrast, 0),
    QM_FIELD(FGrayQuality, 0),
    QM_FIELD(RGrayQuality, 0),
    QM_FIELD(BWRes, 200),
    QM_FIELD(GrayRes, 200),
    QM_FIELD(ColorRes, 200),
    QM_FIELD(FBInvert, 0),
    QM_FIELD(RBInvert, 0),
    QM_FIELD(FGInvert, 0),
    QM_FIELD(RGInvert, 0),
    QM_FIELD(FCInvert, 0),
    QM_FIELD(RCInvert, 0),
    QM_FIELD(ColorCmatch, 1),
    QM_FIELD(PaperSize, 0),
    QM_FIELD(ScanSource, 0),
    QM_FIELD(FileFormat, 0),
    QM_FIELD(MultiPageOneFile, 1),
    QM_FIELD(SeqDigitals, 2),
    QM_FIELD(SameNameAction, 0),
    QM_FIELD(PreviewWindow, 0),
    QM_FIELD(FBColorDropOut, 0),
    QM_FIELD(RBColorDropOut, 0),
    QM_FIELD(FGColorDropOut, 0),
    QM_FIELD(RGColorDropOut, 0),
    QM_FIELD(FGAdvanceProcess, 0),
    QM_FIELD(RGAdvanceProcess, 0),
    QM_FIELD(FBAdvanceProcess, 0),
    QM_FIELD(RBAdvanceProcess, 0),
    QM_FIELD(FGFilterThresholdR, 20),
    QM_FIELD(RGFilterThresholdR, 20),
    QM_FIELD(FGFilterThresholdG, 20),
    QM_FIELD(RGFilterThresholdG, 20),
    QM_FIELD(FGFilterThresholdB, 20),
    QM_FIELD(RGFilterThresholdB, 20),
    QM_FIELD(FBFilterThresholdR, 20),
    QM_FIELD(RBFilterThresholdR, 20),
    QM_FIELD(FBFilterThresholdG, 20),
    QM_FIELD(RBFilterThresholdG, 20),
    QM_FIELD(FBFilterThresholdB, 20),
    QM_FIELD(RBFilterThresholdB, 20),
    QM_FIELD(FGBackgroundLevel, 247),
    QM_FIELD(RGBackgroundLevel, 247),
    QM_FIELD(FGBackgroundLevelR, 247),
    QM_FIELD(RGBackgroundLevelR, 247),
    QM_FIELD(FGBackgroundLevelG, 247),
    QM_FIELD(RGBackgroundLevelG, 247),
    QM_FIELD(FGBackgroundLevelB, 247),
    QM_FIELD(RGBackgroundLevelB, 247),
    QM_FIELD(FGTolerance, 10),
    QM_FIELD(RGTolerance, 10),
    QM_FIELD(FBTolerance, 10),
    QM_FIELD(RBTolerance, 10),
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
    QM_FIELD(PaperSizeUnit, 0),
    QM_FIELD(PaperDirection, 0),
    QM_FIELD(XPos, 0),
    QM_FIELD(YPos, 0),
    QM_FIELD(Width, 2550),
    QM_FIELD(Length, 4281),
    QM_FIELD(LengthDetection, 0),
    QM_FIELD(LengthDetectionValue, 0),
    QM_FIELD(Ultrasonic, 0),
    QM_FIELD(StopAfterMultefeed, 0),
    QM_FIELD(MultifeedAlarm, 0),
    QM_FIELD(Rotation, 0),
    QM_FIELD(BlankPageRemoval, 0),
    QM_FIELD(BlankPageThreshold, 50),
    QM_FIELD(EdgeColor, 0),
    QM_FIELD(LeftEdge, 0),
    QM_FIELD(TopEdge, 0),
    QM_FIELD(RightEdge, 0),
    QM_FIELD(BottomEdge, 0),
    QM_FIELD(NoiseNumber, 0),
    QM_FIELD(NoiseRadius, 0),
    QM_FIELD(Background, 0),
    QM_FIELD(ImageCount, -1),
    QM_FIELD(EnergySaver, 15),
    QM_FIELD(TransportTimeout, 0),
    QM_FIELD(EjectOpposite, 0),
};

#undef QM_FIELD

constexpr int kFieldCount = static_cast<int>(sizeof(kFields) / sizeof(kFields[0]));

} // namespace

const UISettingField* uiSettingFields()
{
    return kFields;
}

int uiSettingFieldCount()
{
    return kFieldCount;
}

const UISettingField* findUISettingField(const char* key)
{
    for (const UISettingField& field : kFields) {
        if (std::strcmp(field.key, key) == 0)
            return &field;
    }
    return nullptr;
}

int32_t uiSettingValue(const UISETTING& setting, const UISettingField& field)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(&setting) + field.offset;
    uint32_t raw = 0;
    for (int i = field.size - 1; i >= 0; --i)
        raw = (raw << 8) | bytes[i];
    if (field.size == 1)
        return field.isSigned ? static_cast<int8_t>(raw) : static_cast<int32_t>(raw);
    if (field.size == 2)
        return field.isSigned ? static_cast<int16_t>(raw) : static_cast<int32_t>(raw);
    return static_cast<int32_t>(raw);
}

void setUISettingValue(UISETTING& setting, const UISettingField& field, int32_t value)
{
    auto* bytes = reinterpret_cast<uint8_t*>(&setting) + field.offset;
    auto raw = static_cast<uint32_t>(value);
    for (int i = 0; i < field.size; ++i) {
        bytes[i] = static_cast<uint8_t>(raw & 0xFF);
        raw >>= 8;
    }
}

UISETTING defaultUISetting()
{
    UISETTING setting;
    std::memset(&setting, 0, sizeof setting);
    for (const UISettingField& field : kFields)
        setUISettingValue(setting, field, field.defaultValue);
    return setting;
}

void fixImageType(UISETTING& setting)
{
    if (setting.ImageType == 0 || setting.ImageType > 63)
        setting.ImageType = 1;
}

bool sameSettingRecord(const UISETTING& a, const UISETTING& b)
{
    return std::memcmp(&a, &b, sizeof(UISETTING)) == 0;
}

bool compareAllSettings(const UISETTING& a, const UISETTING& b,
                        const QString& referenceFullPath, const QString& shownFullPath,
                        const QString& referenceAlarmPath, const QString& shownAlarmPath)
{
    return sameSettingRecord(a, b) && referenceFullPath == shownFullPath
           && referenceAlarmPath == shownAlarmPath;
}

int profileIndexAfterCompare(bool unchanged, int currentIndex, int entryCount)
{
    if (unchanged)
        return currentIndex;
    return entryCount - 1;
}
