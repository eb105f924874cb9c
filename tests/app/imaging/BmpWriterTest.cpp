/*
 * Checks the BMP writer behind `saveBitmapFile` byte by byte, by its stored resolution, and by
 * reading its files back through Leptonica. Each test fills a `TestPage`, saves it into the
 * fixture's temporary folder and inspects the file or the buffer left behind. Saving a colour page
 * changes the caller's pixels, so a test that compares afterwards needs a copy taken beforehand.
 */
#include "commonfun.h"
#include "ImageReaders.h"
#include "TestPages.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using imagefile::PixelKind;

namespace bmp_writer_test {

// `fromHex` skips characters that are not hex digits, so the spaces in the golden strings only
// group the fields.
QByteArray hex(const char* text)
{
    return QByteArray::fromHex(QByteArray(text));
}

// Builds 256 entries of 4 bytes, 1024 in all. With the 54 header bytes the pixels start at 1078,
// the 36040000 (0x0436, low byte first) in the gray golden header.
QByteArray grayPalette()
{
    QByteArray palette;
    for (int i = 0; i < 256; ++i) {
        palette.append(QByteArray(3, static_cast<char>(i)));   // blue, green, red
        palette.append('\0');
    }
    return palette;
}

// One page and the file expected for it: headers, then the gray palette if set, then rows. The
// size field must agree with the sum: the bilevel case has 62 bytes before the pixels and two rows
// of 4, so 70, or 0x46.
struct GoldenBmp {
    const char* name;
    PixelKind kind;
    int32_t width;
    int32_t lines;
    int32_t dpi;
    const char* pixels;
    const char* headers;      // file and info header, and a two-entry palette
    bool grayPalette;         // the 256-entry palette follows the headers
    const char* rows;         // bottom row first, padded with 0xFF
};

// Odd widths: every row needs padding.
const GoldenBmp kGoldenBmps[] = {
    {"bilevel 10 x 2 at 300 dpi", PixelKind::Bilevel, 10, 2, 300, "A5C0 3C40",
     "424D 46000000 0000 0000 3E000000"
     "28000000 0A000000 02000000 0100 0100 00000000 08000000 232E0000 232E0000 02000000 02000000"
     "00000000 FFFFFF00",
     false, "3C40FFFF A5C0FFFF"},
    {"gray 3 x 2 at 200 dpi", PixelKind::Gray, 3, 2, 200, "0080FF 102030",
     "424D 3E040000 0000 0000 36040000"
     "28000000 03000000 02000000 0100 0800 00000000 08000000 C21E0000 C21E0000 00010000 00000000",
     true, "102030FF 0080FFFF"},
    {"colour 5 x 2 at 75 dpi", PixelKind::Colour, 5, 2, 75,
     "010203 040506 070809 0A0B0C 0D0E0F  101112 131415 161718 191A1B 1C1D1E",
     "424D 56000000 0000 0000 36000000"
     "28000000 05000000 02000000 0100 1800 00000000 20000000 890B0000 890B0000 00000000 00000000",
     false,
     "121110 151413 181716 1B1A19 1E1D1C FF"
     "030201 060504 090807 0C0B0A 0F0E0D FF"},
};

class BmpWriterTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    QString path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
    // Takes the page by non-const reference because the writer reorders colour bytes in the page's
    // own buffer.
    bool save(const QString& file, TestPage& page)
    {
        return fun.saveBitmapFile(file, page.data(), page.width, page.lines, page.bytesPerLine, page.dpi);
    }

    QTemporaryDir dir;
    CCommonFun fun;
};

TEST_F(BmpWriterTest, SmallPagesMatchTheirGoldenBytes)
{
    for (const GoldenBmp& golden : kGoldenBmps) {
        // Only the page's geometry matters here; the black pixels are replaced by the golden ones
        // below, given top row first and without padding.
        TestPage page = makePage(golden.kind, golden.width, golden.lines, golden.dpi,
                                 [](int, int) { return Rgb{0, 0, 0}; });
        const QByteArray pixels = hex(golden.pixels);
        page.bytes.assign(pixels.begin(), pixels.end());
        ASSERT_TRUE(save(path("golden.bmp"), page)) << golden.name;
        QByteArray expected = hex(golden.headers);
        if (golden.grayPalette)
            expected += grayPalette();
        expected += hex(golden.rows);
        EXPECT_EQ(readFileBytes(path("golden.bmp")).toHex(' ').toStdString(),
                  expected.toHex(' ').toStdString())
            << golden.name;
    }
}

TEST_F(BmpWriterTest, ColourPagesLeaveTheCallersBufferInBlueGreenRed)
{
    TestPage page = makePage(PixelKind::Colour, 5, 1, 300, [](int x, int) {
        return Rgb{static_cast<uint8_t>(x), 100, static_cast<uint8_t>(200 + x)};
    });
    ASSERT_TRUE(save(path("colour.bmp"), page));
    for (int x = 0; x < 5; ++x) {
        // The page was filled as red, green, blue, so red and blue have changed places: pixel 4
        // goes in as 4, 100, 204 and is left as 204, 100, 4.
        EXPECT_EQ(page.bytes[3 * x], 200 + x);
        EXPECT_EQ(page.bytes[3 * x + 1], 100);
        EXPECT_EQ(page.bytes[3 * x + 2], x);
    }
}

TEST_F(BmpWriterTest, PixelsPerMetreFollowTheStoredRule)
{
    const struct {
        int32_t dpi;
        int32_t perMetre;
    } cases[] = {{300, 11811}, {200, 7874}, {75, 2953}, {50, 1968}, {600, 23622}};
    for (const auto& c : cases) {
        EXPECT_EQ(imagefile::bmpPixelsPerMetre(c.dpi), c.perMetre) << c.dpi;
        TestPage page = makePage(PixelKind::Gray, 4, 1, c.dpi, busyPattern);
        ASSERT_TRUE(save(path("dpi.bmp"), page));
        const QByteArray bytes = readFileBytes(path("dpi.bmp"));
        const auto* p = reinterpret_cast<const uint8_t*>(bytes.constData());
        // The horizontal resolution starts at byte 38, 24 bytes into the info header, low byte
        // first. Three bytes are enough for the largest value here, 23622.
        EXPECT_EQ(p[38] | (p[39] << 8) | (p[40] << 16), c.perMetre) << c.dpi;
    }
}

TEST_F(BmpWriterTest, LeptonicaReadsEveryKindBackExactly)
{
    // The widths again leave rows that need padding: 5 bytes grow to 8, 101 to 104 and 99 to 100.
    const struct {
        PixelKind kind;
        int32_t width;
        int32_t lines;
    } cases[] = {{PixelKind::Bilevel, 37, 9}, {PixelKind::Gray, 101, 7}, {PixelKind::Colour, 33, 5}};
    for (const auto& c : cases) {
        TestPage page = makePage(c.kind, c.width, c.lines, 300, busyPattern);
        const TestPage original = page;   // the writer swaps colour bytes in place
        ASSERT_TRUE(save(path("page.bmp"), page));
        DecodedImage image;
        ASSERT_TRUE(readBmpWithLeptonica(path("page.bmp"), &image));
        EXPECT_EQ(compareExactly(original, image), "");
        // The file holds whole pixels per metre, so the dpi read back may differ slightly from
        // 300.
        EXPECT_NEAR(image.xResolution, 300, 1);
    }
}

TEST_F(BmpWriterTest, RowsLongerThanThePaddedRowAreCutToIt)
{
    // Bilevel, 9 pixels in rows of 8 bytes: only the padded row's 4 bytes are kept.
    TestPage page = makePage(PixelKind::Bilevel, 9, 3, 300, [](int, int) { return Rgb{255, 255, 255}; });
    page.bytesPerLine = 8;
    page.bytes.assign(24, 0x00);
    ASSERT_TRUE(save(path("long.bmp"), page));
    const QByteArray bytes = readFileBytes(path("long.bmp"));
    EXPECT_EQ(bytes.size(), 62 + 3 * 4);
    // Nine pixels fill only 2 bytes, yet bytes 3 and 4 of each row are expected as 0x00, not 0xFF:
    // they come from the source row, and the filler is used only where that row ends early.
    EXPECT_EQ(bytes.mid(62).toHex().toStdString(), "000000000000000000000000");
}

// Refused are a null buffer, a row of 10 bytes where 4 colour pixels need 12, and a negative
// width. The calls share one file name, so the last check fails if any of them leaves a file.
TEST_F(BmpWriterTest, InvalidPagesAreRefused)
{
    TestPage colour = makePage(PixelKind::Colour, 4, 4, 300, busyPattern);
    EXPECT_FALSE(fun.saveBitmapFile(path("none.bmp"), nullptr, 4, 4, 12, 300));
    EXPECT_FALSE(fun.saveBitmapFile(path("none.bmp"), colour.data(), 4, 4, 10, 300));
    EXPECT_FALSE(fun.saveBitmapFile(path("none.bmp"), colour.data(), -4, 4, 12, 300));
    EXPECT_FALSE(QFile::exists(path("none.bmp")));
}

} // namespace bmp_writer_test
