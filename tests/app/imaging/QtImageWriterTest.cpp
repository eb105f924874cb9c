/*
 * Saves small patterned pages through CCommonFun::saveImageFile into a temporary folder and
 * decodes the files again, so the writer is judged by what a reader gets back. PNG, TIFF and BMP
 * must match the page exactly, JPEG only within bounds. Each test has its own fixture and folder,
 * but loops reuse one path, so a later save replaces the earlier file. That is why saves are
 * asserted before reading: after a failed one the reader could find the previous round's file.
 */
#include "commonfun.h"
#include "ImageReaders.h"
#include "TestPages.h"

#include <QDir>
#include <QImageWriter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using imagefile::PixelKind;

namespace {

// Passed to saveImageFile as a plain int, so the numbers themselves matter. Value 5 is expected to
// be refused by it, like 6 and -1.
enum Format { kJpeg = 0, kTiff = 1, kBmp = 2, kPdf = 3, kPng = 4, kSearchablePdf = 5 };

class QtImageWriterTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    QString path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
    bool save(const QString& file, int format, const TestPage& page)
    {
        return fun.saveImageFile(file, format, page.data(), page.width, page.lines,
                                 page.bytesPerLine, page.dpi, 1, 0);
    }

    QTemporaryDir dir;
    CCommonFun fun;
};

TEST_F(QtImageWriterTest, EveryFormatOfTheTableHasAWriter)
{
    // TIFF comes from the separate image-format plug-ins package.
    const QList<QByteArray> formats = QImageWriter::supportedImageFormats();
    for (const char* name : {"jpg", "tif", "bmp", "png"})
        EXPECT_TRUE(formats.contains(name)) << name;
}

TEST_F(QtImageWriterTest, PngKeepsEveryKindExactly)
{
    // 43 bilevel pixels are five whole bytes and three bits, so the row ends inside a byte.
    for (PixelKind kind : {PixelKind::Bilevel, PixelKind::Gray, PixelKind::Colour}) {
        const TestPage page = makePage(kind, 43, 19, 300, busyPattern);
        ASSERT_TRUE(save(path("page.png"), kPng, page));
        DecodedImage image;
        ASSERT_TRUE(readPng(path("page.png"), &image));
        EXPECT_EQ(compareExactly(page, image), "") << static_cast<int>(kind);
    }
}

TEST_F(QtImageWriterTest, JpegIsCloseToTheSource)
{
    // JPEG is lossy, so the pages are compared within bounds instead of exactly.
    for (PixelKind kind : {PixelKind::Gray, PixelKind::Colour}) {
        const TestPage page = makePage(kind, 160, 96, 200, blockPattern);
        ASSERT_TRUE(save(path("page.jpg"), kJpeg, page));
        DecodedImage image;
        ASSERT_TRUE(readJpeg(path("page.jpg"), &image));
        const Difference diff = compareLoosely(page, image, 48);
        EXPECT_LT(diff.meanAbs, 5.0) << static_cast<int>(kind);
        EXPECT_LT(diff.shareOff, 0.05) << static_cast<int>(kind);
    }
}

TEST_F(QtImageWriterTest, QtTiffAndBmpAreReadBackExactly)
{
    // BMP pads rows to four bytes: 29 gray bytes become 32 and 87 colour bytes become 88, so a
    // mixed-up row length shows.
    for (PixelKind kind : {PixelKind::Bilevel, PixelKind::Gray, PixelKind::Colour}) {
        const TestPage page = makePage(kind, 29, 11, 300, busyPattern);
        ASSERT_TRUE(save(path("page.tif"), kTiff, page));
        std::string errors;
        const auto pages = readTiffPages(path("page.tif"), &errors);
        // Must stop the test on an empty result, since pages[0] is read next.
        ASSERT_EQ(pages.size(), 1u) << errors;
        EXPECT_EQ(compareExactly(page, pages[0]), "") << static_cast<int>(kind);

        ASSERT_TRUE(save(path("page.bmp"), kBmp, page));
        DecodedImage image;
        ASSERT_TRUE(readBmpWithLeptonica(path("page.bmp"), &image));
        EXPECT_EQ(compareExactly(page, image), "") << static_cast<int>(kind);
    }
}

// 75 dpi is 75 / 0.0254 = 2952.76 pixels per metre and 50 dpi is 1968.5; both are expected cut
// down, not rounded.
TEST_F(QtImageWriterTest, QtBmpTakesItsOwnPixelsPerMetre)
{
    // 75 dpi gives 2952 here, where the application's own BMP writer gives 2953.
    for (const auto& c : {std::pair<int, int>{75, 2952}, {300, 11811}, {50, 1968}}) {
        const TestPage page = makePage(PixelKind::Colour, 4, 4, c.first, busyPattern);
        ASSERT_TRUE(save(path("dpi.bmp"), kBmp, page));
        const QByteArray bytes = readFileBytes(path("dpi.bmp"));
        const auto* p = reinterpret_cast<const uint8_t*>(bytes.constData());
        // The horizontal resolution is a little-endian number from byte 38 on; its three low bytes
        // are enough for 11811.
        EXPECT_EQ(p[38] | (p[39] << 8) | (p[40] << 16), c.second) << c.first;
    }
}

TEST_F(QtImageWriterTest, FormatsOutsideTheTableWriteNothing)
{
    const TestPage page = makePage(PixelKind::Gray, 8, 8, 300, busyPattern);
    EXPECT_FALSE(save(path("page.pdf"), kSearchablePdf, page));
    EXPECT_FALSE(save(path("page.x"), 6, page));
    EXPECT_FALSE(save(path("page.y"), -1, page));
    EXPECT_TRUE(QDir(dir.path()).isEmpty());
}

TEST_F(QtImageWriterTest, AnExistingFileIsReplacedWhole)
{
    // The large page goes first, so that the second save has a longer file to replace.
    const TestPage big = makePage(PixelKind::Colour, 200, 200, 300, busyPattern);
    const TestPage small = makePage(PixelKind::Gray, 3, 3, 300, busyPattern);
    ASSERT_TRUE(save(path("page.png"), kPng, big));
    ASSERT_TRUE(save(path("page.png"), kPng, small));
    DecodedImage image;
    ASSERT_TRUE(readPng(path("page.png"), &image));
    EXPECT_EQ(compareExactly(small, image), "");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 1);
}

} // namespace
