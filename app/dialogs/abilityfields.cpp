/*
 * Describes where each shown field lies in its record and turns its bytes into text. The macros
 * take offset and width from the record types, so the row tables follow a changed layout when
 * rebuilt. The dialog passes a byte copy of a record with one RecordField at a time to fieldText,
 * which checks the bounds and picks the conversion by format. No state is kept between calls.
 */
#include "abilityfields.h"

#include "qmusbdrv.h"

#include <QStringList>

#include <cstring>

namespace {

// The format is not checked against the member's type: Unsigned, Hex and Hex8 fit members of 1, 2
// or 4 bytes, Signed needs 2.
#define QM_FIELD(record, member, format)                                                 \
    RecordField                                                                          \
    {                                                                                    \
        offsetof(record, member), sizeof(record::member), FieldFormat::format            \
    }
#define ABILITY(member, format) QM_FIELD(SCANNERABILITYEX, member, format)
#define NVRAM(member, format) QM_FIELD(NVMDATA, member, format)

// The Empty format makes fieldText return before offset and width matter; fillValues still puts a
// blank item in the cell.
constexpr RecordField kNone{0, 0, FieldFormat::Empty};

template <typename T>
T readValue(const uint8_t* at)
{
    T value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

uint32_t unsignedValue(const uint8_t* at, size_t width)
{
    switch (width) {
    case 1:
        return *at;
    case 2:
        return readValue<uint16_t>(at);
    // Every width other than 1 and 2 reads four bytes, so a wider or three-byte member must not
    // come here.
    default:
        return readValue<uint32_t>(at);
    }
}

} // namespace

// Labels and members are tied by row only: the label beside Reserve1 is "bLightSource:".
// HalftoneIndex as a List shows each byte of the member, whatever HalftoneNum holds.
const RecordRow kAbilityValueRows[22] = {
    {ABILITY(VendorName, Text), ABILITY(ErrorDiffusionNum, Unsigned)},
    {ABILITY(ModelName, Text), ABILITY(LineartPixelBound, Unsigned)},
    {ABILITY(FirmwareVersion, Text), ABILITY(GrayPixelBound, Unsigned)},
    {ABILITY(PortType, Text), ABILITY(ColorPixelBound, Unsigned)},
    {ABILITY(PortAddress, Text), ABILITY(HalftonePixelBound, Unsigned)},
    {ABILITY(HalftoneIndex, List), ABILITY(ErrorDiffusionPixelBound, Unsigned)},
    {ABILITY(ScannerCapability, Hex8), ABILITY(Gray4bitsPixelBound, Unsigned)},
    {ABILITY(DriverFunctionSupport, Hex8), ABILITY(ScannerCapability2, Hex8)},
    {ABILITY(FlatbedMaxWidth, Unsigned), ABILITY(DriverFunctionSupport2, Hex8)},
    {ABILITY(FlatbedMaxLength, Unsigned), ABILITY(TransparencyMaxWidth, Unsigned)},
    {ABILITY(ADFMaxWidth, Unsigned), ABILITY(TransparencyMaxLength, Unsigned)},
    {ABILITY(ADFMaxLength, Unsigned), ABILITY(MaxShadingTarget, Unsigned)},
    {ABILITY(OpticalRes, Unsigned), ABILITY(ButtonNumber, Unsigned)},
    {ABILITY(MaxGrayXRes, Unsigned), ABILITY(ExtIndex, Unsigned)},
    {ABILITY(MaxGrayYRes, Unsigned), ABILITY(YCbCrCapability, Unsigned)},
    {ABILITY(MaxColorXRes, Unsigned), ABILITY(UltraSonicSensorCount, Unsigned)},
    {ABILITY(MaxColorYRes, Unsigned), ABILITY(ScannerCapability3, Hex8)},
    // Bytes 137 and 138: a light source and a backing colour, from drivers
    // that report them.
    {ABILITY(ImageType, Hex), ABILITY(Reserve1, Unsigned)},
    {ABILITY(ScanMethod, Hex), ABILITY(bBackgroundColor, Unsigned)},
    {ABILITY(ChannelsPerPixel, Hex), kNone},
    {ABILITY(BitsPerChannel, Hex), kNone},
    {ABILITY(HalftoneNum, Unsigned), kNone},
};

// The label beside Reserved1 is "ReserveForFirmware:", and the four kNone entries meet the empty
// right labels that end kNvramLabels.
const RecordRow kNvramValueRows[19] = {
    {NVRAM(PadScanCount, Unsigned), NVRAM(ScanSpeed, Unsigned)},
    {NVRAM(ADFSingleModeScanCount, Unsigned), NVRAM(SN, Text)},
    {NVRAM(ADFDuplexModeScanCount, Unsigned), NVRAM(PowerSavingTime, Unsigned)},
    {NVRAM(FlatbedScanCount, Unsigned), NVRAM(AutoFeed, Unsigned)},
    {NVRAM(LeadingEdgeFlatbed, Signed), NVRAM(RollerCount, Unsigned)},
    {NVRAM(SideEdgeFlatbed, Signed), NVRAM(MultifeedCount, Unsigned)},
    {NVRAM(LeadingEdgeADFFrontPage, Signed), NVRAM(JamCount, Unsigned)},
    {NVRAM(SideEdgeADFFrontPage, Signed), NVRAM(Reserved1, Unsigned)},
    {NVRAM(LeadingEdgeADFRearPage, Signed), NVRAM(IdentifyInfo, Text)},
    {NVRAM(SideEdgeADFRearPage, Signed), NVRAM(FormalName, Text)},
    {NVRAM(BornMonth, Unsigned), NVRAM(FunctionCode, Unsigned)},
    {NVRAM(BornDay, Unsigned), NVRAM(PreFeed, Unsigned)},
    {NVRAM(BornYear, Unsigned), NVRAM(PreFeedTime, Unsigned)},
    {NVRAM(FirstScanMonth, Unsigned), NVRAM(ButtonNumber, Unsigned)},
    {NVRAM(FirstScanDay, Unsigned), NVRAM(PowerOffTime, Unsigned)},
    {NVRAM(FirstScanYear, Unsigned), kNone},
    {NVRAM(VerticalMagnification, Unsigned), kNone},
    {NVRAM(HorizontalMagnification, Unsigned), kNone},
    {NVRAM(CCDType, Unsigned), kNone},
};

QString hex8Text(uint32_t value)
{
    // The prefix is joined after toUpper, so its x stays lower-case. For 512 the digits "200" are
    // padded to "00000200".
    return QStringLiteral("0x") + QString::number(value, 16).toUpper().rightJustified(8, QLatin1Char('0'));
}

QString fieldText(const uint8_t* record, size_t size, const RecordField& field)
{
    // A field that ends exactly at the record's end passes: one byte at offset 137 needs a size of
    // at least 138.
    if (field.format == FieldFormat::Empty || field.offset + field.width > size)
        return QString();
    const uint8_t* at = record + field.offset;
    switch (field.format) {
    case FieldFormat::Text: {
        const char* text = reinterpret_cast<const char*>(at);
        // qstrnlen stops at the width, so a text that fills its field without a zero byte is not
        // read beyond it.
        return QString::fromLatin1(text, static_cast<qsizetype>(qstrnlen(text, field.width)));
    }
    case FieldFormat::Unsigned:
        return QString::number(unsignedValue(at, field.width));
    case FieldFormat::Signed:
        // Two bytes FF FF give -1 here, where Unsigned would give 65535.
        return QString::number(readValue<int16_t>(at));
    case FieldFormat::Hex8:
        return hex8Text(unsignedValue(at, field.width));
    case FieldFormat::Hex:
        // The value 10 gives "0xA" and 0 gives "0x0".
        return QStringLiteral("0x") + QString::number(unsignedValue(at, field.width), 16).toUpper();
    case FieldFormat::List: {
        QStringList values;
        for (size_t i = 0; i < field.width; ++i)
            values << QString::number(at[i]);
        return values.join(QStringLiteral(", "));
    }
    case FieldFormat::Empty:
        break;
    }
    return QString();
}
