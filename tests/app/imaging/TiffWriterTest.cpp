/*
 * Tests the TIFF output of CCommonFun at the level of bytes, fields and pages. Pages built in
 * memory are saved into a temporary folder, then read back either raw, to compare offsets and
 * field values, or through readTiffPages, to compare pixels. Multi-page files depend on state
 * inside the fixture's CCommonFun: a save with startMultiPage true chooses the file, and later
 * appends name no path, so the order of calls decides where a page goes. The later tests disturb
 * that order, or the file itself, between calls and check that a refused page leaves the files as
 * they were.
 */
#include "appglobals.h"
#include "commonfun.h"
#include "ImageReaders.h"
#include "TestPages.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>
#include <unistd.h>

using imagefile::PixelKind;

namespace {

QByteArray hex(const char* text)
{
    return QByteArray::fromHex(QByteArray(text));   // blanks and line breaks are skipped
}

uint32_t le32At(const QByteArray& bytes, int at)
{
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.constData()) + at;
    // The top byte is cast before the shift: as a promoted int, a value of 0x80 or more shifted by
    // 24 would not fit in the signed type.
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

uint16_t le16At(const QByteArray& bytes, int at)
{
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.constData()) + at;
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

// Field type of IFD entry `index` (from 0) of the record at `ifd`.
uint16_t entryType(const QByteArray& bytes, int ifd, int index)
{
    // Skips the 2-byte entry count, the 12-byte entries before this one and the 2-byte tag. For
    // the record at 8, entry 7 gives 8 + 2 + 84 + 2 = 96.
    return le16At(bytes, ifd + 2 + 12 * index + 2);
}

// Builds a page with exactly the given pixel bytes, rows already packed. makePage supplies the
// sizes and row length; its black pixels are then replaced.
TestPage pageFromBytes(PixelKind kind, int32_t width, int32_t lines, int32_t dpi, const char* pixels)
{
    TestPage page = makePage(kind, width, lines, dpi, [](int, int) { return Rgb{0, 0, 0}; });
    const QByteArray bytes = hex(pixels);
    page.bytes.assign(bytes.begin(), bytes.end());
    // Catches a pixel text whose length does not match the page's size, for example a 10 x 2
    // bilevel page, which needs 2 bytes a row and so 4 in all.
    EXPECT_EQ(static_cast<int64_t>(page.bytes.size()), page.stripBytes());
    return page;
}

class TiffWriterTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so no test works without its folder.
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    QString path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }

    bool save(const QString& file, TestPage& page, bool startMultiPage)
    {
        return fun.saveTIFFFile(file, page.data(), page.width, page.lines, page.bytesPerLine,
                                page.dpi, startMultiPage);
    }
    bool append(TestPage& page)
    {
        // Takes no file name: the page goes to whatever multi-page file `fun` remembers from an
        // earlier save, and is refused if there is none.
        return fun.appendTIFFImage(page.data(), page.width, page.lines, page.bytesPerLine, page.dpi);
    }

    QTemporaryDir dir;
    // GoogleTest builds a new fixture for each test, so every test begins with no multi-page file
    // started.
    CCommonFun fun;
};

// One page and the file expected for it. `pixels` and `file` are hex text that hex() turns into
// bytes, and `name` only labels a failure.
struct GoldenTiff {
    const char* name;
    PixelKind kind;
    int32_t width;
    int32_t lines;
    int32_t dpi;
    const char* pixels;
    const char* file;
};

// Small pages of odd widths, byte for byte: header, 11 entries (tag, type,
// count, value), next-IFD field, colour BitsPerSample, rationals, one strip.
const GoldenTiff kGoldenTiffs[] = {
    {"bilevel 10 x 2 at 200 dpi", PixelKind::Bilevel, 10, 2, 200, "A5C0 3C40",
     "49492A00 08000000"
     "0B00"
     "0001 0300 01000000 0A000000"
     "0101 0300 01000000 02000000"
     "0201 0300 01000000 01000000"
     "0301 0300 01000000 01000000"
     "0601 0300 01000000 01000000"
     "1101 0400 01000000 A2000000"
     "1501 0300 01000000 01000000"
     "1601 0300 01000000 02000000"
     "1701 0400 01000000 04000000"
     "1A01 0500 01000000 92000000"
     "1B01 0500 01000000 9A000000"
     "00000000"
     "C8000000 01000000 C8000000 01000000"
     "A5C0 3C40"},
    {"gray 3 x 2 at 300 dpi", PixelKind::Gray, 3, 2, 300, "0080FF 102030",
     "49492A00 08000000"
     "0B00"
     "0001 0300 01000000 03000000"
     "0101 0300 01000000 02000000"
     "0201 0300 01000000 08000000"
     "0301 0300 01000000 01000000"
     "0601 0300 01000000 01000000"
     "1101 0400 01000000 A2000000"
     "1501 0300 01000000 01000000"
     "1601 0300 01000000 02000000"
     "1701 0400 01000000 06000000"
     "1A01 0500 01000000 92000000"
     "1B01 0500 01000000 9A000000"
     "00000000"
     "2C010000 01000000 2C010000 01000000"
     "0080FF 102030"},
    {"colour 5 x 2 at 75 dpi", PixelKind::Colour, 5, 2, 75,
     "010203 040506 070809 0A0B0C 0D0E0F  101112 131415 161718 191A1B 1C1D1E",
     "49492A00 08000000"
     "0B00"
     "0001 0300 01000000 05000000"
     "0101 0300 01000000 02000000"
     "0201 0300 03000000 92000000"
     "0301 0300 01000000 01000000"
     "0601 0300 01000000 02000000"
     "1101 0400 01000000 A8000000"
     "1501 0300 01000000 03000000"
     "1601 0300 01000000 02000000"
     "1701 0400 01000000 1E000000"
     "1A01 0500 01000000 98000000"
     "1B01 0500 01000000 A0000000"
     "00000000"
     "0800 0800 0800"
     "4B000000 01000000 4B000000 01000000"
     "010203 040506 070809 0A0B0C 0D0E0F  101112 131415 161718 191A1B 1C1D1E"},
};

TEST_F(TiffWriterTest, SmallPagesMatchTheirGoldenBytes)
{
    // All rounds write to the same name, so each save must also replace the file of the round
    // before. The expected lengths are 166, 168 and 198 bytes; the 15-byte colour rows show that
    // odd rows get no padding.
    for (const GoldenTiff& golden : kGoldenTiffs) {
        TestPage page = pageFromBytes(golden.kind, golden.width, golden.lines, golden.dpi, golden.pixels);
        const QString file = path("golden.tif");
        ASSERT_TRUE(save(file, page, false)) << golden.name;
        // Compared as spaced hex text so that a mismatch prints readable bytes.
        EXPECT_EQ(readFileBytes(file).toHex(' ').toStdString(), hex(golden.file).toHex(' ').toStdString())
            << golden.name;
    }
}

TEST_F(TiffWriterTest, LibtiffReadsEveryKindBackExactly)
{
    // The widths are odd on purpose for the row ends: 37 bilevel pixels fill 4 bytes and 5 bits of
    // a fifth. Photometric 1 means that zero is black, 2 means RGB.
    const struct {
        PixelKind kind;
        int32_t width;
        int32_t lines;
        int32_t dpi;
        int bits;
        int samples;
        int photometric;
    } cases[] = {
        {PixelKind::Bilevel, 37, 23, 200, 1, 1, 1},
        {PixelKind::Gray, 101, 13, 300, 8, 1, 1},
        {PixelKind::Colour, 33, 17, 150, 8, 3, 2},
    };
    for (const auto& c : cases) {
        TestPage page = makePage(c.kind, c.width, c.lines, c.dpi, busyPattern);
        const QString file = path("page.tif");
        ASSERT_TRUE(save(file, page, false));
        std::string errors;
        const auto pages = readTiffPages(file, &errors);
        EXPECT_EQ(errors, "");
        // Must stop the test on a wrong count, since pages[0] is read next.
        ASSERT_EQ(pages.size(), 1u);
        EXPECT_EQ(compareExactly(page, pages[0]), "");
        EXPECT_EQ(pages[0].bitsPerSample, c.bits);
        EXPECT_EQ(pages[0].samplesPerPixel, c.samples);
        EXPECT_EQ(pages[0].photometric, c.photometric);
        EXPECT_FLOAT_EQ(pages[0].xResolution, static_cast<float>(c.dpi));
        EXPECT_FLOAT_EQ(pages[0].yResolution, static_cast<float>(c.dpi));
    }
}

TEST_F(TiffWriterTest, RecordOffsetsAndFieldTypesFollowThePageSize)
{
    TestPage gray = makePage(PixelKind::Gray, 100, 50, 300, busyPattern);
    ASSERT_TRUE(save(path("gray.tif"), gray, false));
    QByteArray bytes = readFileBytes(path("gray.tif"));
    // 162 is the header (8), entry count (2), 11 entries (132), next-IFD field (4) and two
    // rationals (16); the 100 x 50 pixel bytes follow.
    EXPECT_EQ(bytes.size(), 162 + 5000);
    for (int entry : {0, 1, 7})                  // ImageWidth, ImageLength, RowsPerStrip
        EXPECT_EQ(entryType(bytes, 8, entry), 3);
    // The horizontal resolution is the rational 300/1, numerator first, directly after the
    // next-IFD field that ends at 146.
    EXPECT_EQ(le32At(bytes, 146), 300u);
    EXPECT_EQ(le32At(bytes, 150), 1u);

    TestPage colour = makePage(PixelKind::Colour, 7, 3, 300, busyPattern);
    ASSERT_TRUE(save(path("colour.tif"), colour, false));
    bytes = readFileBytes(path("colour.tif"));
    // Entries start at 10 and hold their value or offset 8 bytes in. Three 16-bit BitsPerSample
    // values do not fit in that 4-byte field, so they are stored at 146 and push the rationals and
    // the strip back by 6 bytes compared with gray.
    EXPECT_EQ(le32At(bytes, 10 + 12 * 2 + 8), 146u);   // BitsPerSample values
    EXPECT_EQ(le32At(bytes, 10 + 12 * 5 + 8), 168u);   // StripOffsets
    EXPECT_EQ(le32At(bytes, 10 + 12 * 9 + 8), 152u);   // XResolution
    EXPECT_EQ(le32At(bytes, 10 + 12 * 10 + 8), 160u);  // YResolution

    // 70000 pixels wide: ImageWidth becomes LONG, the rest stays SHORT.
    TestPage wide = makePage(PixelKind::Bilevel, 70000, 2, 300, busyPattern);
    // A SHORT holds at most 65535, so only a field whose own value exceeds that may change its
    // type.
    ASSERT_TRUE(save(path("wide.tif"), wide, false));
    bytes = readFileBytes(path("wide.tif"));
    EXPECT_EQ(entryType(bytes, 8, 0), 4);
    EXPECT_EQ(le32At(bytes, 8 + 2 + 8), 70000u);
    EXPECT_EQ(entryType(bytes, 8, 1), 3);
    EXPECT_EQ(entryType(bytes, 8, 7), 3);

    // 70000 lines: ImageLength and RowsPerStrip become LONG.
    TestPage tall = makePage(PixelKind::Bilevel, 8, 70000, 300, busyPattern);
    ASSERT_TRUE(save(path("tall.tif"), tall, false));
    bytes = readFileBytes(path("tall.tif"));
    EXPECT_EQ(entryType(bytes, 8, 0), 3);
    EXPECT_EQ(entryType(bytes, 8, 1), 4);
    EXPECT_EQ(entryType(bytes, 8, 7), 4);
    std::string errors;
    const auto pages = readTiffPages(path("tall.tif"), &errors);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(compareExactly(tall, pages[0]), "");
}

TEST_F(TiffWriterTest, PagesOfMixedKindsAreLinkedOneAfterAnother)
{
    TestPage colour = makePage(PixelKind::Colour, 31, 9, 300, busyPattern);
    TestPage bilevel = makePage(PixelKind::Bilevel, 45, 11, 200, busyPattern);
    TestPage gray = makePage(PixelKind::Gray, 27, 5, 150, busyPattern);
    const QString file = path("multi.tif");

    ASSERT_TRUE(save(file, colour, true));
    const int64_t firstLength = readFileBytes(file).size();
    // A colour record's strip starts at 168, so with 31 x 3 x 9 = 837 pixel bytes the first file
    // is 1005 bytes long.
    EXPECT_EQ(firstLength, 168 + colour.stripBytes());
    ASSERT_TRUE(append(bilevel));
    const QByteArray afterTwo = readFileBytes(file);
    const int64_t secondLength = afterTwo.size();
    // The second record starts at the old end; the first page's next-IFD
    // field (at L1 - D1 - 26 = 142) points at it.
    EXPECT_EQ(firstLength - colour.stripBytes() - 26, 142);
    EXPECT_EQ(le32At(afterTwo, 142), static_cast<uint32_t>(firstLength));
    // A record begins with its entry count, so reading 11 here shows that the link leads to a real
    // record.
    EXPECT_EQ(le16At(afterTwo, static_cast<int>(firstLength)), 11);
    ASSERT_TRUE(append(gray));
    const QByteArray afterThree = readFileBytes(file);
    // A bilevel record has no BitsPerSample block, so only the next-IFD field (4) and the
    // rationals (16) lie between that field and the strip: 20 bytes back instead of 26. Here 1225
    // - 66 - 20 = 1139.
    EXPECT_EQ(le32At(afterThree, static_cast<int>(secondLength - bilevel.stripBytes() - 20)),
              static_cast<uint32_t>(secondLength));
    // 154 is the 162 bytes before a gray strip without the 8-byte file header, which is written
    // once per file.
    EXPECT_EQ(afterThree.size(), secondLength + 154 + gray.stripBytes());   // gray record: 154 bytes

    std::string errors;
    const auto pages = readTiffPages(file, &errors);
    EXPECT_EQ(errors, "");
    ASSERT_EQ(pages.size(), 3u);
    EXPECT_EQ(compareExactly(colour, pages[0]), "");
    EXPECT_EQ(compareExactly(bilevel, pages[1]), "");
    EXPECT_EQ(compareExactly(gray, pages[2]), "");
    EXPECT_FLOAT_EQ(pages[1].xResolution, 200.0f);
    EXPECT_FLOAT_EQ(pages[2].xResolution, 150.0f);
}

TEST_F(TiffWriterTest, AppendWithoutAStartedFileDoesNothing)
{
    TestPage page = makePage(PixelKind::Gray, 5, 5, 300, busyPattern);
    EXPECT_FALSE(append(page));
    // The refused append must not create a file either.
    EXPECT_TRUE(QDir(dir.path()).isEmpty());
    // A single-page TIFF starts nothing to append to.
    ASSERT_TRUE(save(path("single.tif"), page, false));
    EXPECT_FALSE(append(page));
    // Still the length of one 5 x 5 page, so the refused append added nothing.
    EXPECT_EQ(readFileBytes(path("single.tif")).size(), 162 + 25);
}

TEST_F(TiffWriterTest, ASinglePageBetweenPagesLeavesTheMultiPageFileAppendable)
{
    TestPage first = makePage(PixelKind::Gray, 20, 10, 300, busyPattern);
    TestPage dump = makePage(PixelKind::Colour, 8, 8, 300, busyPattern);
    TestPage second = makePage(PixelKind::Bilevel, 20, 10, 300, busyPattern);
    ASSERT_TRUE(save(path("job.tif"), first, true));
    // A save with startMultiPage false must neither replace nor clear the remembered file, or the
    // next append would fail or land in this one.
    ASSERT_TRUE(save(path("0001_out.tif"), dump, false));
    ASSERT_TRUE(append(second));
    std::string errors;
    const auto pages = readTiffPages(path("job.tif"), &errors);
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(compareExactly(first, pages[0]), "");
    EXPECT_EQ(compareExactly(second, pages[1]), "");
}

// A job whose first page was never written must not append its pages to the
// previous job's file.
TEST_F(TiffWriterTest, ANewJobNeverAppendsToTheLastJobsFile)
{
    TestPage page = makePage(PixelKind::Gray, 16, 4, 300, busyPattern);
    ASSERT_TRUE(save(path("job1.tif"), page, true));
    // Shows that job1.tif does take pages up to the reset, so the refusal below comes from the
    // reset alone.
    ASSERT_TRUE(append(page));
    const QByteArray job1 = readFileBytes(path("job1.tif"));

    fun.resetMultiPageState();   // the next job starts
    EXPECT_FALSE(append(page));
    EXPECT_EQ(readFileBytes(path("job1.tif")), job1);

    // A start that fails also leaves nothing to append to.
    ASSERT_TRUE(save(path("job2.tif"), page, true));
    // job2.tif is a regular file, so no file can be created beneath it and the start must fail. It
    // must also drop job2.tif, which was still open for more pages.
    EXPECT_FALSE(save(dir.filePath(QStringLiteral("job2.tif/inside.tif")), page, true));
    EXPECT_FALSE(append(page));
    EXPECT_EQ(readTiffPages(path("job2.tif"), nullptr).size(), 1u);
}

TEST_F(TiffWriterTest, AFileChangedBetweenPagesIsNotPatched)
{
    TestPage page = makePage(PixelKind::Gray, 16, 4, 300, busyPattern);
    ASSERT_TRUE(save(path("job.tif"), page, true));
    QFile file(path("job.tif"));
    ASSERT_TRUE(file.open(QIODevice::Append));
    // Makes the file 14 bytes longer than the writer left it, 240 instead of 226, so its end is no
    // longer the end of the last page.
    file.write("trailing bytes");
    file.close();
    const QByteArray changed = readFileBytes(path("job.tif"));
    EXPECT_FALSE(append(page));
    EXPECT_EQ(readFileBytes(path("job.tif")), changed);
}

// Between pages, something else may be put under the file's name: a link,
// another file of the same length, a FIFO. The next page goes into none of
// them; the file of the earlier pages, moved away and back, still takes it.
TEST_F(TiffWriterTest, APageIsAppendedOnlyToTheFileOfTheEarlierPages)
{
    // The POSIX calls below need byte strings. The lambdas capture these by reference, so they
    // must live until the last case has run.
    const QByteArray job = path("job.tif").toLocal8Bit();
    const QByteArray moved = path("moved.tif").toLocal8Bit();
    const QByteArray other = path("other.tif").toLocal8Bit();
    // Each puts its thing under the name; the job's file goes to moved.tif.
    const auto moveAway = [&] { return ::rename(job, moved) == 0; };
    // The linked files and the copy hold the same bytes as the job's file, so neither length nor
    // content can tell them apart; only the identity of the file can. The last case shows that a
    // rename alone does not cause a refusal.
    const struct {
        const char* name;
        std::function<bool()> swap;
        bool appended;
    } cases[] = {
        {"a link to another file of the same length",
         [&] { return moveAway() && ::symlink(other, job) == 0; }, false},
        {"a hard link to another file of the same length",
         [&] { return moveAway() && ::link(other, job) == 0; }, false},
        {"a copy of the file",
         [&] { return moveAway() && QFile::copy(path("moved.tif"), path("job.tif")); }, false},
        {"a FIFO", [&] { return moveAway() && ::mkfifo(job, 0600) == 0; }, false},
        {"the file itself, moved away and back", [&] { return moveAway() && ::rename(moved, job) == 0; }, true},
    };
    TestPage first = makePage(PixelKind::Gray, 16, 4, 300, busyPattern);
    TestPage second = makePage(PixelKind::Bilevel, 16, 4, 300, busyPattern);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes what the last round left, such as a link or FIFO under job.tif, which would
        // otherwise get in the way of the new start.
        for (const char* name : {"job.tif", "moved.tif", "other.tif"})
            QFile::remove(path(name));
        ASSERT_TRUE(save(path("job.tif"), first, true));
        const QByteArray firstPage = readFileBytes(path("job.tif"));
        QFile otherFile(path("other.tif"));
        ASSERT_TRUE(otherFile.open(QIODevice::WriteOnly));
        otherFile.write(firstPage);   // the same length as the job's file
        // Closing writes out the buffered bytes, so other.tif has its full length before the swap.
        otherFile.close();

        ASSERT_TRUE(c.swap());
        EXPECT_EQ(append(second), c.appended);
        // Holds in every case: an append that followed either link would show up here.
        EXPECT_EQ(readFileBytes(path("other.tif")), firstPage);
        if (c.appended) {
            EXPECT_EQ(readTiffPages(path("job.tif"), nullptr).size(), 2u);
        } else {
            // The earlier pages' file, now under another name, must not have been patched either.
            EXPECT_EQ(readFileBytes(path("moved.tif")), firstPage);
            struct stat info {};
            // lstat looks at the name itself and does not follow a symbolic link. Only a hard link
            // or a copy is then read; opening the FIFO for reading would block, as nothing writes
            // to it.
            ASSERT_EQ(::lstat(job, &info), 0);
            if (S_ISREG(info.st_mode)) {
                EXPECT_EQ(readFileBytes(path("job.tif")), firstPage);
            }
        }
    }
}

TEST_F(TiffWriterTest, InvalidPagesAreRefused)
{
    TestPage colour = makePage(PixelKind::Colour, 4, 4, 300, busyPattern);
    // 12 is the exact row length for 4 colour pixels, so the null pointer alone is the reason for
    // the refusal. The next call likewise differs only in its zero lines.
    EXPECT_FALSE(fun.saveTIFFFile(path("none.tif"), nullptr, 4, 4, 12, 300, false));
    EXPECT_FALSE(fun.saveTIFFFile(path("none.tif"), colour.data(), 4, 0, 12, 300, false));
    // A colour row shorter than three bytes per pixel.
    EXPECT_FALSE(fun.saveTIFFFile(path("none.tif"), colour.data(), 4, 4, 10, 300, false));
    // The refused calls share one name, so this single check covers them all.
    EXPECT_FALSE(QFile::exists(path("none.tif")));
}

TEST_F(TiffWriterTest, WritesItsEntryAndExitLines)
{
    // Puts scanlog.txt into the temporary folder, and so has to come before the first logged call.
    fun.setAppFolder(dir.path());
    gDebugLevel = 1;
    TestPage page = makePage(PixelKind::Gray, 4, 4, 300, busyPattern);
    // The save has to start a multi-page file so that the append has a target. The results are not
    // checked, as this test looks only at the log.
    save(path("logged.tif"), page, true);
    append(page);
    // The level is global and outlives the fixture, so it is set back before the checks; no
    // assertion above can leave the test early.
    gDebugLevel = 0;
    const QString log = QString::fromUtf8(readFileBytes(path("scanlog.txt")));
    EXPECT_TRUE(log.contains(QStringLiteral("==>In  1: saveTIFFFile\n")));
    EXPECT_TRUE(log.contains(QStringLiteral("==>    1: TIFF path : ") + path("logged.tif")));
    EXPECT_TRUE(log.contains(QStringLiteral("==>Out 1: saveTIFFFile\n")));
    EXPECT_TRUE(log.contains(QStringLiteral("==>In  1: appendTIFFImage : 2\n")));
    EXPECT_TRUE(log.contains(QStringLiteral("==>Out 1: appendTIFFImage\n")));
}

} // namespace
