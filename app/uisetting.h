// One complete set of scan and output settings: the main window's current
// settings, a profile, or the settings of a scan job.
//
// The record is kept exactly as it is stored and compared: 160 bytes, packed,
// little-endian. Every byte belongs to a field, so two records are equal
// exactly when their bytes are equal. Several fields lie at odd offsets: read
// and write them by value, never through a pointer to the member.
#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)
struct UISETTING {
    uint16_t ImageType;              // StreamMask bits, 1..63
    uint8_t FBinaryProcess;
    uint8_t RBinaryProcess;
    uint8_t FDTSensitivity;
    uint8_t RDTSensitivity;
    uint8_t FBThreshold;
    uint8_t RBThreshold;
    uint8_t FDocumentType;
    uint8_t RDocumentType;
    uint8_t FDocumentThresold;
    uint8_t RDocumentThresold;
    int32_t FBBrightness;
    int32_t RBBrightness;
    int32_t FGBrightness;
    int32_t RGBrightness;
    int32_t FCBrightness;
    int32_t RCBrightness;
    int32_t FGContrast;
    int32_t RGContrast;
    int32_t FCContrast;
    int32_t RCContrast;
    uint8_t FGrayQuality;
    uint8_t RGrayQuality;
    uint16_t BWRes;
    uint16_t GrayRes;
    uint16_t ColorRes;
    uint8_t FBInvert;
    uint8_t RBInvert;
    uint8_t FGInvert;
    uint8_t RGInvert;
    uint8_t FCInvert;
    uint8_t RCInvert;
    uint8_t ColorCmatch;
    uint8_t PaperSize;
    uint8_t ScanSource;
    uint8_t FileFormat;              // 0 JPEG, 1 TIFF, 2 BMP, 3 PDF, 4 PNG, 5 searchable PDF
    uint8_t MultiPageOneFile;
    uint8_t SeqDigitals;             // digits of the sequence number minus 1
    uint8_t SameNameAction;
    uint8_t PreviewWindow;
    uint8_t FBColorDropOut;
    uint8_t RBColorDropOut;
    uint8_t FGColorDropOut;
    uint8_t RGColorDropOut;
    uint8_t FGAdvanceProcess;
    uint8_t RGAdvanceProcess;
    uint8_t FBAdvanceProcess;
    uint8_t RBAdvanceProcess;
    uint8_t FGFilterThresholdR;
    uint8_t RGFilterThresholdR;
    uint8_t FGFilterThresholdG;
    uint8_t RGFilterThresholdG;
    uint8_t FGFilterThresholdB;
    uint8_t RGFilterThresholdB;
    uint8_t FBFilterThresholdR;
    uint8_t RBFilterThresholdR;
    uint8_t FBFilterThresholdG;
    uint8_t RBFilterThresholdG;
    uint8_t FBFilterThresholdB;
    uint8_t RBFilterThresholdB;
    uint8_t FGBackgroundLevel;
    uint8_t RGBackgroundLevel;
    uint8_t FGBackgroundLevelR;
    uint8_t RGBackgroundLevelR;
    uint8_t FGBackgroundLevelG;
    uint8_t RGBackgroundLevelG;
    uint8_t FGBackgroundLevelB;
    uint8_t RGBackgroundLevelB;
    uint8_t FGTolerance;
    uint8_t RGTolerance;
    uint8_t FBTolerance;
    uint8_t RBTolerance;
    uint8_t FGCustomBackgroundLevel;
    uint8_t RGCustomBackgroundLevel;
    uint8_t FGCustomR;
    uint8_t RGCustomR;
    uint8_t FGCustomG;
    uint8_t RGCustomG;
    uint8_t FGCustomB;
    uint8_t RGCustomB;
    uint8_t FBCustomR;
    uint8_t RBCustomR;
    uint8_t FBCustomG;
    uint8_t RBCustomG;
    uint8_t FBCustomB;
    uint8_t RBCustomB;
    uint8_t PaperSizeUnit;
    uint8_t PaperDirection;
    uint16_t XPos;                   // scan area in 1/300 inch
    uint16_t YPos;
    uint16_t Width;
    uint16_t Length;
    uint8_t LengthDetection;
    uint16_t LengthDetectionValue;   // odd offset
    uint8_t Ultrasonic;
    uint8_t StopAfterMultefeed;
    uint8_t MultifeedAlarm;
    uint8_t Rotation;
    uint8_t BlankPageRemoval;
    uint8_t BlankPageThreshold;
    uint8_t EdgeColor;
    uint16_t LeftEdge;               // edge fill in millimetres
    uint16_t TopEdge;
    uint16_t RightEdge;
    uint16_t BottomEdge;
    uint16_t NoiseNumber;
    uint8_t NoiseRadius;
    uint8_t Background;
    int32_t ImageCount;              // -1: no limit
    uint16_t EnergySaver;            // minutes
    uint8_t TransportTimeout;        // seconds
    uint8_t EjectOpposite;
};
#pragma pack(pop)

static_assert(sizeof(UISETTING) == 160, "UISETTING is stored and compared as 160 bytes");
static_assert(offsetof(UISETTING, FBBrightness) == 12, "UISETTING layout");
static_assert(offsetof(UISETTING, FGrayQuality) == 52, "UISETTING layout");
static_assert(offsetof(UISETTING, BWRes) == 54, "UISETTING layout");
static_assert(offsetof(UISETTING, ColorCmatch) == 66, "UISETTING layout");
static_assert(offsetof(UISETTING, FileFormat) == 69, "UISETTING layout");
static_assert(offsetof(UISETTING, FBColorDropOut) == 74, "UISETTING layout");
static_assert(offsetof(UISETTING, FGCustomBackgroundLevel) == 106, "UISETTING layout");
static_assert(offsetof(UISETTING, PaperSizeUnit) == 120, "UISETTING layout");
static_assert(offsetof(UISETTING, XPos) == 122, "UISETTING layout");
static_assert(offsetof(UISETTING, LengthDetection) == 130, "UISETTING layout");
static_assert(offsetof(UISETTING, LengthDetectionValue) == 131, "UISETTING layout");
static_assert(offsetof(UISETTING, Ultrasonic) == 133, "UISETTING layout");
static_assert(offsetof(UISETTING, LeftEdge) == 140, "UISETTING layout");
static_assert(offsetof(UISETTING, NoiseRadius) == 150, "UISETTING layout");
static_assert(offsetof(UISETTING, ImageCount) == 152, "UISETTING layout");
static_assert(offsetof(UISETTING, EnergySaver) == 156, "UISETTING layout");
static_assert(offsetof(UISETTING, EjectOpposite) == 159, "UISETTING layout");

// Bits of ImageType: one output image each.
enum StreamMask : uint16_t {
    FrontBW = 0x01,
    RearBW = 0x02,
    FrontGray = 0x04,
    RearGray = 0x08,
    FrontColor = 0x10,
    RearColor = 0x20,
};

// One field of the record: its name (also its key in the settings and profile
// files), where it lies, the value used when a file lacks the key, and the
// values the main window's form offers (the whole range of the field's type
// where the form sets no narrower one).
struct UISettingField {
    const char* key;
    uint16_t offset;
    uint8_t size;       // 1, 2 or 4 bytes
    bool isSigned;
    int32_t defaultValue;
    int32_t minValue;
    int32_t maxValue;
};

// Every field of the record in offset order.
const UISettingField* uiSettingFields();
int uiSettingFieldCount();
const UISettingField* findUISettingField(const char* key);

// A field's value and the setting of it, little-endian whatever the host;
// the value is cut to the field's width as a stored value would be.
int32_t uiSettingValue(const UISETTING& setting, const UISettingField& field);
void setUISettingValue(UISETTING& setting, const UISettingField& field, int32_t value);

// `value` brought into the field's range: a value from a file is used only
// within the range the form offers (no count or size the form could not
// give reaches the scan).
int32_t clampToFieldRange(const UISettingField& field, int32_t value);

// Every field at its default value.
UISETTING defaultUISetting();

// An ImageType of 0 or above 63 names no image: it becomes 1 (front B&W).
void fixImageType(UISETTING& setting);

// The file-name template ("FileName") of settings that have none.
extern const char* const kDefaultFileName;

// Byte-wise comparison over all 160 bytes, fields no operation reads included.
bool sameSettingRecord(const UISETTING& a, const UISETTING& b);

// True ("unchanged") when the records are equal and the shown full path and
// alarm file are the texts kept with the reference. Texts compare exactly.
bool compareAllSettings(const UISETTING& a, const UISETTING& b,
                        const QString& referenceFullPath, const QString& shownFullPath,
                        const QString& referenceAlarmPath, const QString& shownAlarmPath);

// The mark-custom rule of the profile list: after a change that no longer
// matches the reference the last entry ("Custom") becomes current; an
// unchanged comparison leaves the current entry alone.
int profileIndexAfterCompare(bool unchanged, int currentIndex, int entryCount);
