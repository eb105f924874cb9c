// The value texts of the ability dialog's record tables: each format on the
// edge values a device can report, read from the packed records at their
// real offsets.
#include "abilityfields.h"

#include "qmusbdrv.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Checks the text that fieldText gives for single fields of the scanner's ability and NVRAM
// records. Each test fills a record, or a plain byte array, and hands it over as raw bytes with
// its size; the record tests take their fields from the row tables kAbilityValueRows and
// kNvramValueRows, whose rows hold a left and a right field. A wrong offset, width or format in a
// table therefore shows up as a wrong text.
template <typename Record>
QString cellText(const Record& record, const RecordField& field)
{
    return fieldText(reinterpret_cast<const uint8_t*>(&record), sizeof record, field);
}

TEST(AbilityFields, AbilityRecordFormats)
{
    // Zeroed first, so fields left unset below have a known text, such as the empty one expected
    // of row 2.
    SCANNERABILITYEX a{};
    std::memcpy(a.VendorName, "ABCDEFGHIJKL", 12);   // no zero byte: exactly 12
    std::memcpy(a.ModelName, "NEXT-FIELD", 10);
    const uint8_t halftone[8] = {1, 2, 3, 4, 0, 0, 0, 0};
    std::memcpy(a.HalftoneIndex, halftone, 8);
    // Bit 9 is 0x200, and the expected text pads it to eight hex digits; ImageType 31 below
    // becomes 0x1F without padding.
    a.ScannerCapability = 1u << 9;
    a.DriverFunctionSupport = 0xFFFFFFFFu;
    a.FlatbedMaxWidth = 0xFFFF;
    a.ImageType = 31;
    a.ScanMethod = 0;
    a.ChannelsPerPixel = 3;
    a.HalftoneNum = 255;
    a.ScannerCapability3 = 0xABCDEF01u;
    a.Reserve1 = 7;
    // Above 127, so a byte read as signed would show -56 instead of 200.
    a.bBackgroundColor = 200;

    struct Case {
        int row;
        bool left;
        const char* text;
    };
    const Case cases[] = {
        {0, true, "ABCDEFGHIJKL"},
        {1, true, "NEXT-FIELD"},
        {2, true, ""},
        {5, true, "1, 2, 3, 4, 0, 0, 0, 0"},
        {6, true, "0x00000200"},
        {7, true, "0xFFFFFFFF"},
        {8, true, "65535"},
        {17, true, "0x1F"},
        {18, true, "0x0"},
        {19, true, "0x3"},
        {21, true, "255"},
        {16, false, "0xABCDEF01"},
        {17, false, "7"},     // byte 137
        {18, false, "200"},   // byte 138
        {19, false, ""},
        {21, false, ""},
    };
    for (const Case& c : cases) {
        const RecordRow& row = kAbilityValueRows[c.row];
        EXPECT_EQ(cellText(a, c.left ? row.left : row.right), QLatin1String(c.text))
            << "row " << c.row << (c.left ? " left" : " right");
    }
}

TEST(AbilityFields, ReservedBytesShownAtTheirRecordOffsets)
{
    EXPECT_EQ(kAbilityValueRows[17].right.offset, 137u);
    EXPECT_EQ(kAbilityValueRows[18].right.offset, 138u);
}

TEST(AbilityFields, NvramRecordFormats)
{
    NVMDATA n{};
    n.PadScanCount = 0xFFFFFFFFu;
    // Signed fields: read as unsigned, the 16-bit -32768 below would show as 32768.
    n.LeadingEdgeFlatbed = -1;
    n.SideEdgeADFRearPage = -32768;
    n.BornYear = 2031;
    n.CCDType = 2;
    std::memcpy(n.SN, "SN-0001", 7);
    std::memset(n.IdentifyInfo, 'I', 16);   // full width, no zero byte
    n.PowerOffTime = 0xBEEF;                // as the record holds it
    struct Case {
        int row;
        bool left;
        const char* text;
    };
    const Case cases[] = {
        {0, true, "4294967295"},
        {4, true, "-1"},
        {9, true, "-32768"},
        {12, true, "2031"},
        {18, true, "2"},
        {1, false, "SN-0001"},
        {8, false, "IIIIIIIIIIIIIIII"},
        {9, false, ""},
        {14, false, "48879"},
        {15, false, ""},
    };
    for (const Case& c : cases) {
        const RecordRow& row = kNvramValueRows[c.row];
        EXPECT_EQ(cellText(n, c.left ? row.left : row.right), QLatin1String(c.text))
            << "row " << c.row << (c.left ? " left" : " right");
    }
}

TEST(AbilityFields, AllZeroNvramShowsZerosAndEmptyTexts)
{
    const NVMDATA n{};
    for (const RecordRow& row : kNvramValueRows) {
        // Both sides of every row are covered, so a numeric field added to the table must also
        // show a bare 0 here; a hex format would fail.
        for (const RecordField& f : {row.left, row.right}) {
            const QString text = cellText(n, f);
            if (f.format == FieldFormat::Text || f.format == FieldFormat::Empty)
                EXPECT_TRUE(text.isEmpty()) << f.offset;
            else
                EXPECT_EQ(text, QStringLiteral("0")) << f.offset;
        }
    }
}

TEST(AbilityFields, FieldOutsideTheRecordShowsEmpty)
{
    const uint8_t bytes[4] = {1, 2, 3, 4};
    // Bytes 2 to 5 would be needed but the record ends after byte 3, so nothing is read; the next
    // field, one byte at offset 3, just fits.
    EXPECT_TRUE(fieldText(bytes, sizeof bytes, RecordField{2, 4, FieldFormat::Unsigned}).isEmpty());
    EXPECT_EQ(fieldText(bytes, sizeof bytes, RecordField{3, 1, FieldFormat::Unsigned}), QStringLiteral("4"));
}

} // namespace
