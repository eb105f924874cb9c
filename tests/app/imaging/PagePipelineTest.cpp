// Scan jobs through the whole page pipeline: the bundle's image-enhancement
// library, the real writers, files in a temporary folder read back by
// libtiff, libjpeg, libpng and poppler.
#include "ImageReaders.h"
#include "PipelineFixture.h"

#include "appglobals.h"

#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QPainter>

#include "WriteFailure.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>

namespace {

// Kind of a TIFF page: 1 bilevel, 8 gray, 24 colour; 0 when unreadable.
int tiffKind(const QString& path, int page = 0)
{
    // The error text is dropped: a file that can't be read shows up in the caller as a wrong kind,
    // not as a message.
    std::string errors;
    const std::vector<DecodedImage> pages = readTiffPages(path, &errors);
    // The page index counts from 0, so a file with one page gives 0 for page 1 instead of an
    // access past the end.
    if (static_cast<int>(pages.size()) <= page)
        return 0;
    // Bilevel is 1 x 1, gray 8 x 1 and colour 8 x 3 = 24, so one number tells the three kinds
    // apart.
    return pages[page].bitsPerSample * pages[page].samplesPerPixel;
}

int tiffPageCount(const QString& path)
{
    std::string errors;
    return static_cast<int>(readTiffPages(path, &errors).size());
}

// A page as the scanner gives it with the automatic page size, at 100 dpi:
// an A4 sheet as wide as the scan window on the white backing, with
// `above` and `below` rows of backing above and below it (12 mm each
// where the window is longer than the sheet at both ends, none where the
// sheet fills the frame), a header band of `band` from its top edge
// (18 mm) with a white title, lines of print below.
constexpr int kSheetTop = 47, kSheetLines = 1169, kBandLines = 71;
// The sheet is 16 levels darker than the backing's 252: both are light, yet the sheet's edge is
// there to be found.
constexpr int kPaper = 236;

QImage windowWideSheetWithHeader(const QColor& band, bool colour, int above = kSheetTop, int below = kSheetTop)
{
    // At 100 dpi the 210 x 297 mm of A4 are 827 x 1169 pixels. With the default margins the frame
    // is 1169 + 47 + 47 = 1263 lines long.
    QImage page(827, kSheetLines + above + below, QImage::Format_RGB888);
    page.fill(QColor(252, 252, 252));
    QPainter painter(&page);
    painter.fillRect(0, above, page.width(), kSheetLines, QColor(kPaper, kPaper, kPaper));
    // Painted after the paper, because it covers the paper's first 71 lines.
    painter.fillRect(0, above, page.width(), kBandLines, band);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(28);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(80, above + 48, QStringLiteral("Quarterly Laboratory Report"));
    for (int y = above + 150; y < above + kSheetLines - 150; y += 40)
        painter.fillRect(80, y, page.width() - 160, 10, QColor(40, 40, 40));
    // The painter has to let go of the image before it is converted or handed out.
    painter.end();
    return colour ? page : page.convertToFormat(QImage::Format_Grayscale8);
}

} // namespace

class PagePipeline : public PipelineTest {
protected:
    void SetUp() override
    {
        // Set before the base class's SetUp runs, so that the folder is already known there.
        libraryFolder = QStringLiteral(QM_RESOURCES_DIR);
        PipelineTest::SetUp();
    }
};

// Front and rear ask for different kinds, so the kind of each file shows which side its page was
// taken for. The scan method alone decides that, and the page number matters only for duplex.
TEST_F(PagePipeline, PagesGoToTheStreamsOfTheirSide)
{
    struct Case {
        int scanMethod;
        std::vector<int> kinds;   // per page: 24 colour (front), 8 gray (rear)
    };
    const Case cases[] = {
        {2, {24, 8, 24, 8}},   // duplex: odd pages front, even pages rear
        {3, {8, 8, 8, 8}},     // rear only
        {1, {24, 24, 24, 24}}, // feeder front
        {0, {24, 24, 24, 24}}, // flatbed
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scanMethod);
        newCase();
        UISETTING s = plainJob();
        s.ImageType = FrontColor | RearGray;
        startJob(s, c.scanMethod);
        // The input is colour on both sides, so a gray file proves that the rear's stream was
        // converted and not just passed on.
        for (int page = 1; page <= 4; ++page)
            EXPECT_EQ(process(ScannedPage::withBlocks(kImageTypeColor, 64, 48, 200), page), 1);
        ASSERT_EQ(outputNames(), QStringList({"Image-001.tif", "Image-002.tif", "Image-003.tif", "Image-004.tif"}));
        // The number is padded to three digits. In the duplex case page 2 is looked up as
        // Image-002.tif and has to be of kind 8.
        for (int page = 1; page <= 4; ++page)
            EXPECT_EQ(tiffKind(outputPath(QStringLiteral("Image-%1.tif").arg(page, 3, 10, QLatin1Char('0')))),
                      c.kinds[page - 1])
                << "page " << page;
    }
}

// One page gives one file per stream, in the order colour, gray, black and white. That is the
// reverse of the stream numbers checked in StreamsOfASideAreNumberedBlackAndWhiteGrayColour, where
// black and white comes first.
TEST_F(PagePipeline, ThreeStreamsAreNumberedColourGrayBlackAndWhiteUpToTheImageCount)
{
    struct Case {
        int32_t imageCount;
        QStringList names;
        std::vector<int> kinds;
        int filesWritten;
    };
    // An image count of -1 sets no limit. A count of 2 stops after colour and gray, so the black
    // and white file is the one that is dropped.
    const Case cases[] = {
        {-1, {"Image-001.tif", "Image-002.tif", "Image-003.tif"}, {24, 8, 1}, 3},
        {2, {"Image-001.tif", "Image-002.tif"}, {24, 8}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.imageCount);
        newCase();
        UISETTING s = plainJob();
        s.ImageType = FrontBW | FrontGray | FrontColor;
        s.ImageCount = c.imageCount;
        startJob(s);
        // Starts at a value that is no count, so a call that leaves it alone can't pass for one
        // that wrote nothing.
        int filesWritten = -1;
        EXPECT_EQ(process(ScannedPage::withBlocks(kImageTypeColor, 96, 64, 200), 1, &filesWritten), 1);
        EXPECT_EQ(filesWritten, c.filesWritten);
        // Has to hold before the loop below, which uses the position in the name list as the index
        // into the kinds.
        ASSERT_EQ(outputNames(), c.names);
        for (int k = 0; k < c.names.size(); ++k)
            EXPECT_EQ(tiffKind(outputPath(c.names[k])), c.kinds[k]) << c.names[k].toStdString();
    }
}

// The return value and the file count say different things. A page whose side has no stream
// returns 0, while a blank page returns 1 although it leaves no file either.
TEST_F(PagePipeline, ASideWithoutStreamsAndABlankPageWriteNothing)
{
    UISETTING s = plainJob();
    s.ImageType = RearGray;
    s.BlankPageRemoval = 1;
    startJob(s, 2);
    int filesWritten = -1;
    // Page 1 is a front page, and the front has no stream.
    EXPECT_EQ(process(ScannedPage::withBlocks(kImageTypeGray, 400, 300, 200), 1, &filesWritten), 0);
    EXPECT_EQ(filesWritten, 0);
    EXPECT_EQ(process(ScannedPage::plain(kImageTypeGray, 400, 300, 200), 2, &filesWritten), 1);
    EXPECT_EQ(filesWritten, 0);
    EXPECT_TRUE(outputNames().isEmpty());
    // Page 4 is a rear page again and has content. It becomes Image-001.tif, because neither the
    // page without a stream nor the blank one used up a number.
    EXPECT_EQ(process(ScannedPage::withBlocks(kImageTypeGray, 400, 300, 200), 4, &filesWritten), 1);
    EXPECT_EQ(filesWritten, 1);
    EXPECT_EQ(outputNames(), QStringList({"Image-001.tif"}));
}

// Action 0 moves on to a free name, 1 overwrites and 2 asks. An empty answer skips the page, any
// other answer is the path it is written to.
TEST_F(PagePipeline, ExistingNamesAreNumberedOnOverwrittenOrAsked)
{
    struct Case {
        const char* nameTemplate;
        QStringList existing;
        uint8_t sameNameAction;
        const char* answer;
        QStringList names;   // after three pages
        int questions;
    };
    // With action 0, "Image-%Seq" passes over the existing 001 and gives 002 to 004, while a
    // template without a sequence gets a bare counter: Scan, Scan1, Scan2. With action 1 all three
    // pages go to the same Scan.jpg. With action 2 only page 1 meets an existing name, so there is
    // one question, and pages 2 and 3 become 002 and 003 whatever the answer was.
    const Case cases[] = {
        {"Image-%Seq", {"Image-001.jpg"}, 0, "", {"Image-001.jpg", "Image-002.jpg", "Image-003.jpg", "Image-004.jpg"}, 0},
        {"Scan", {}, 0, "", {"Scan.jpg", "Scan1.jpg", "Scan2.jpg"}, 0},
        {"Scan", {"Scan.jpg"}, 1, "", {"Scan.jpg"}, 0},
        {"Image-%Seq", {"Image-001.jpg"}, 2, "", {"Image-001.jpg", "Image-002.jpg", "Image-003.jpg"}, 1},
        {"Image-%Seq", {"Image-001.jpg"}, 2, "Mine.jpg", {"Image-001.jpg", "Image-002.jpg", "Image-003.jpg", "Mine.jpg"}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.nameTemplate) + " action " + std::to_string(c.sameNameAction));
        newCase();
        for (const QString& name : c.existing)
            ASSERT_TRUE(writeOutputFile(name, "older file"));
        // An empty text in the table becomes a null QString, which stands for a user who declines.
        answerToAsk = *c.answer ? outputPath(QString::fromLatin1(c.answer)) : QString();
        UISETTING s = plainJob();
        s.FileFormat = 0;
        s.SameNameAction = c.sameNameAction;
        startJob(s, 1, QString::fromLatin1(c.nameTemplate));
        for (int page = 1; page <= 3; ++page)
            process(ScannedPage::withBlocks(kImageTypeGray, 64, 48, 200), page);
        EXPECT_EQ(outputNames(), c.names);
        EXPECT_EQ(askedNames.size(), c.questions);
        if (c.questions > 0) {
            EXPECT_EQ(askedNames[0], outputPath("Image-001.jpg") + " | Images (*.jpg)");
        }
        // Overwriting is the one action that may change the older file. Under the others it has to
        // keep its bytes, even when the user was asked about its name.
        if (c.sameNameAction != 1) {
            for (const QString& name : c.existing)
                EXPECT_EQ(readFileBytes(outputPath(name)), QByteArray("older file"));
        }
    }
}

// These two formats get the bilevel stream as 8-bit gray. The dump shows the pixels handed to the
// writer, the file shows what the format made of them.
TEST_F(PagePipeline, BlackAndWhiteWrittenAsJpegOrPngHoldsOnlyBlackAndWhiteGray)
{
    for (const uint8_t format : {uint8_t(0), uint8_t(4)}) {
        SCOPED_TRACE(int(format));
        newCase();
        gDebugLevel = 3;   // every written page is also dumped as written
        UISETTING s = plainJob();
        s.ImageType = FrontBW;
        s.FBinaryProcess = 1;
        s.FileFormat = format;
        startJob(s);
        process(ScannedPage::withBlocks(kImageTypeGray, 64, 48, 200), 1);

        std::string errors;
        const std::vector<DecodedImage> dump = readTiffPages(QDir(appFolder).absoluteFilePath("0001_out.tif"), &errors);
        ASSERT_EQ(dump.size(), 1u) << errors;
        EXPECT_EQ(dump[0].bitsPerSample, 8);
        // A set keeps each level once, so a single in-between gray anywhere on the page makes the
        // comparison fail.
        std::set<int> values;
        for (const Rgb& p : dump[0].pixels)
            values.insert(p[0]);
        EXPECT_EQ(values, std::set<int>({0, 255}));

        DecodedImage file;
        // JPEG is lossy and may blur the edges into other levels, so its values are not compared.
        // PNG is lossless and has to give back exactly 0 and 255.
        if (format == 0) {
            ASSERT_TRUE(readJpeg(outputPath("Image-001.jpg"), &file));
        } else {
            ASSERT_TRUE(readPng(outputPath("Image-001.png"), &file));
            std::set<int> fileValues;
            // The first channel is enough here, as the loop at the end checks that all three are
            // equal.
            for (const Rgb& p : file.pixels)
                fileValues.insert(p[0]);
            EXPECT_EQ(fileValues, std::set<int>({0, 255}));
        }
        EXPECT_EQ(file.width, 64);
        for (const Rgb& p : file.pixels)
            ASSERT_TRUE(p[0] == p[1] && p[1] == p[2]);
    }
}

// Format 1 is TIFF and 3 is PDF, the two formats here that can hold several pages in one file.
TEST_F(PagePipeline, OneFileJobsPutEveryPageIntoTheFirstFile)
{
    for (const uint8_t format : {uint8_t(1), uint8_t(3)}) {
        SCOPED_TRACE(int(format));
        newCase();
        UISETTING s = plainJob();
        s.FileFormat = format;
        s.MultiPageOneFile = 1;
        startJob(s);
        for (int page = 1; page <= 3; ++page)
            process(ScannedPage::withBlocks(kImageTypeGray, 64 + 8 * page, 48, 200), page);
        // The job has to be ended before the file is read: a PDF of several pages gets its name
        // only when the document is complete.
        endJob();
        if (format == 1) {
            EXPECT_EQ(outputNames(), QStringList({"Image-001.tif"}));
            EXPECT_EQ(tiffPageCount(outputPath("Image-001.tif")), 3);
        } else {
            EXPECT_EQ(outputNames(), QStringList({"Image-001.pdf"}));
            std::vector<PdfPageSize> pages;
            ASSERT_TRUE(pdfPageSizes(outputPath("Image-001.pdf"), &pages));
            EXPECT_EQ(pages.size(), 3u);
        }
    }
}

// Declining the name loses page 1 only. Page 2 then starts the shared file under the next number
// and page 3 is added to it, so the new document has two pages.
TEST_F(PagePipeline, ASkippedFirstFileNeverTouchesAnOlderFile)
{
    for (const uint8_t format : {uint8_t(1), uint8_t(3)}) {
        SCOPED_TRACE(int(format));
        newCase();
        UISETTING s = plainJob();
        s.FileFormat = format;
        s.MultiPageOneFile = 1;
        const QString extension = format == 1 ? ".tif" : ".pdf";
        // An earlier job's document.
        startJob(s);
        for (int page = 1; page <= 2; ++page)
            process(ScannedPage::withBlocks(kImageTypeGray, 64, 48, 200), page);
        endJob();
        // The whole content is kept for comparison, so pages appended to the older document would
        // be noticed as well as a replaced one.
        const QByteArray older = readFileBytes(outputPath("Image-001" + extension));
        ASSERT_FALSE(older.isEmpty());

        // The user declines the name of the new job's first file.
        s.SameNameAction = 2;
        answerToAsk.clear();
        // There is no newCase() between the two jobs: the second one has to find the first one's
        // file in the folder.
        startJob(s);
        for (int page = 1; page <= 3; ++page)
            process(ScannedPage::withBlocks(kImageTypeGray, 80, 48, 200), page);
        endJob();
        EXPECT_EQ(readFileBytes(outputPath("Image-001" + extension)), older);
        EXPECT_EQ(outputNames(), QStringList({"Image-001" + extension, "Image-002" + extension}));
        if (format == 1) {
            EXPECT_EQ(tiffPageCount(outputPath("Image-002.tif")), 2);
        } else {
            std::vector<PdfPageSize> pages;
            ASSERT_TRUE(pdfPageSizes(outputPath("Image-002.pdf"), &pages));
            EXPECT_EQ(pages.size(), 2u);
        }
        // Pages 2 and 3 cause no further question, although action 2 is still set.
        EXPECT_EQ(askedNames.size(), 1);
    }
}

TEST_F(PagePipeline, LaterPagesOfOneFileCheckOnlyTheSharedFile)
{
    // An unrelated file under the name of the job's second file number,
    // read-only: it is neither asked about, nor a reason to drop a page.
    ASSERT_TRUE(writeOutputFile("Image-002.tif", "not ours", true));

    // Action 2 makes a wrong check visible: if page 2 looked at Image-002.tif, its name would turn
    // up in askedNames.
    UISETTING s = plainJob();
    s.MultiPageOneFile = 1;
    s.SameNameAction = 2;
    startJob(s);
    for (int page = 1; page <= 3; ++page)
        process(ScannedPage::withBlocks(kImageTypeGray, 64, 48, 200), page);
    endJob();
    EXPECT_TRUE(askedNames.isEmpty());
    EXPECT_EQ(tiffPageCount(outputPath("Image-001.tif")), 3);
    EXPECT_EQ(readFileBytes(outputPath("Image-002.tif")), QByteArray("not ours"));
}

// Overwriting is allowed here, but the file can't be written. Unlike after a declined name, pages
// 2 and 3 don't start a file under the next number: the job leaves nothing new and gives no
// warning.
TEST_F(PagePipeline, AReadOnlyFirstFileSkipsTheWholeOneFileJob)
{
    ASSERT_TRUE(writeOutputFile("Image-001.tif", "older", true));

    UISETTING s = plainJob();
    s.MultiPageOneFile = 1;
    s.SameNameAction = 1;
    startJob(s);
    // The count runs on through the job, so the value left by the last call covers all three
    // pages.
    int filesWritten = -1;
    for (int page = 1; page <= 3; ++page)
        process(ScannedPage::withBlocks(kImageTypeGray, 64, 48, 200), page, &filesWritten);
    EXPECT_EQ(readFileBytes(outputPath("Image-001.tif")), QByteArray("older"));
    EXPECT_EQ(outputNames(), QStringList({"Image-001.tif"}));
    EXPECT_EQ(filesWritten, 3);   // the numbers are used all the same
    EXPECT_EQ(fileWarnings, 0);
}

// EXPECT_EXIT runs its statement in a child process, so the file size limit ends with that process
// and can't disturb later tests.
TEST_F(PagePipeline, AFullDiskIsReportedOnceAndNothingIsCountedAsWritten)
{
    UISETTING s = plainJob();
    startJob(s);
    // The raw pixels are 400 x 300 = 120000 bytes, more than seven times the 16384 a file may
    // hold.
    const ScannedPage page = ScannedPage::withBlocks(kImageTypeGray, 400, 300, 200);
    // Files may grow to 16 KiB only, as on a nearly full disk; then there is
    // room again.
    EXPECT_EXIT(runWithFileSizeLimit(16 * 1024, [&] {
                    // A failed EXPECT in the child process would not fail the test in the parent.
                    // The findings are collected and returned instead, and the parent checks only
                    // for exit code 0.
                    Problems problems;
                    const auto expect = [&problems](bool ok, const std::string& what) {
                        if (!ok)
                            problems.push_back(what);
                    };
                    int filesWritten = -1;
                    process(page, 1, &filesWritten);
                    expect(filesWritten == 0, "the first lost page counts as written");
                    process(page, 2, &filesWritten);
                    expect(filesWritten == 0, "the second lost page counts as written");
                    expect(fileWarnings == 1, "the user is told " + std::to_string(fileWarnings) + " times");
                    // EFBIG is the error for a write beyond the process's file size limit.
                    // value(0) gives an empty string if no reason was recorded, so the check fails
                    // without a crash.
                    expect(warningReasons.value(0) == QString::fromLocal8Bit(std::strerror(EFBIG)),
                           "the reason told is \"" + warningReasons.value(0).toStdString() + "\"");
                    expect(processing->writeFailures() == 2, "failures not counted");
                    const auto& failures = processing->writeFailureList();
                    // The size is compared first, as the two entries may be read only if they
                    // exist.
                    expect(failures.size() == 2 && QFileInfo(failures[0].path).fileName() == "Image-001.tif"
                               && QFileInfo(failures[1].path).fileName() == "Image-002.tif"
                               && failures[0].image == 0,
                           "the lost files are not named");
                    // The part of a file written before the limit was hit has to be removed as
                    // well.
                    expect(outputNames().isEmpty(), "left behind: " + unexpectedFiles(outputFolder, {}));

                    rlimit room{};
                    getrlimit(RLIMIT_FSIZE, &room);
                    // A process may raise its soft limit up to the hard one without special
                    // rights, so this works as long as the hard limit was left alone.
                    room.rlim_cur = room.rlim_max;
                    setrlimit(RLIMIT_FSIZE, &room);
                    // The two lost pages used up their numbers, so this one becomes Image-003.tif,
                    // yet it is the first that counts as written.
                    process(page, 3, &filesWritten);
                    expect(filesWritten == 1, "the written page is not counted");
                    expect(outputNames() == QStringList({"Image-003.tif"}), "Image-003.tif not written");
                    return problems;
                }),
                ::testing::ExitedWithCode(0), "");
}

TEST_F(PagePipeline, EdgeFillWiderThanThePageWhitensItAll)
{
    // 5 mm left and right at 200 dpi are 39 pixels each, 78 in all.
    struct Case {
        uint32_t width;
        uint32_t blackFrom;   // the black columns left between the margins
        uint32_t blackTo;
    };
    // At 70 columns the margins overlap, at 78 they just meet, and both leave no black. At 120
    // columns 39 to 80 stay black, as 120 - 39 = 81 is the first column of the right margin.
    const Case cases[] = {{70, 0, 0}, {78, 0, 0}, {120, 39, 81}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        newCase();
        UISETTING s = plainJob();
        s.LeftEdge = 5;
        s.RightEdge = 5;
        startJob(s);
        // The page is black all over, so every white column comes from the edge fill.
        process(ScannedPage::plain(kImageTypeGray, c.width, 40, 200, 0), 1);
        std::string errors;
        const std::vector<DecodedImage> pages = readTiffPages(outputPath("Image-001.tif"), &errors);
        ASSERT_EQ(pages.size(), 1u) << errors;
        ASSERT_EQ(pages[0].width, static_cast<int>(c.width));
        for (uint32_t x = 0; x < c.width; ++x) {
            const bool black = x >= c.blackFrom && x < c.blackTo;
            ASSERT_EQ(pages[0].at(static_cast<int>(x), 20)[0], black ? 0 : 255) << "column " << x;
        }
    }
}

// A stream is only ever reduced in these cases: 100 dpi from a 200 dpi scan halves 120 x 80 to 60
// x 40, while 300 dpi leaves the pixels as they are.
TEST_F(PagePipeline, EachStreamIsReducedToItsOwnResolution)
{
    struct Case {
        uint16_t grayRes;
        int width;
        int lines;
    };
    const Case cases[] = {{100, 60, 40}, {200, 120, 80}, {300, 120, 80}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.grayRes);
        newCase();
        UISETTING s = plainJob();
        s.GrayRes = c.grayRes;
        startJob(s);
        process(ScannedPage::withBlocks(kImageTypeGray, 120, 80, 200), 1);
        std::string errors;
        const std::vector<DecodedImage> pages = readTiffPages(outputPath("Image-001.tif"), &errors);
        ASSERT_EQ(pages.size(), 1u) << errors;
        EXPECT_EQ(pages[0].width, c.width);
        EXPECT_EQ(pages[0].height, c.lines);
        // The file has to name the resolution its pixels really have: 200 for the job that asked
        // for 300, or the page would print too small.
        EXPECT_FLOAT_EQ(pages[0].xResolution, std::min<int>(c.grayRes, 200));
    }
}

// The number in the title follows the files, not the pages: two pages of two streams each take it
// from 1 to 4.
TEST_F(PagePipeline, TheDialogTitleCountsTheFiles)
{
    auto* dialog = new RecordingDialog;
    QObject owner;
    // The dialog is on the heap and belongs to owner, which deletes it when the test ends, also
    // when it ends early.
    dialog->setParent(&owner);
    dialog->currentTitle = QStringLiteral("Image 1 Transferring");
    UISETTING s = plainJob();
    s.ImageType = FrontGray | FrontColor;
    startJob(s, 1, QStringLiteral("Image-%Seq"), dialog);
    process(ScannedPage::withBlocks(kImageTypeColor, 64, 48, 200), 1);
    process(ScannedPage::withBlocks(kImageTypeColor, 64, 48, 200), 2);
    EXPECT_EQ(dialog->events, QStringList({"title Image 1 Transferring", "title Image 2 Transferring",
                                           "title Image 3 Transferring", "title Image 4 Transferring"}));
}

TEST_F(PagePipeline, ColourDropOutIntoASeparateBufferTakesOneChannel)
{
    const ScannedPage colour = ScannedPage::fromImage(
        [] {
            // The three channels have no value in common, so the output shows which one was taken.
            // Green is 100 + x + y, which gives 100, 101, 102 in the first line and 101, 102, 103
            // in the second.
            QImage image(3, 2, QImage::Format_RGB888);
            for (int y = 0; y < 2; ++y)
                for (int x = 0; x < 3; ++x)
                    image.setPixel(x, y, qRgb(10 * x, 100 + x + y, 200 - y));
            return image;
        }(),
        200);
    // The call gets a copy, so that the input can be compared with the untouched original
    // afterwards.
    std::vector<uint8_t> in = colour.bytes;
    // One byte for each of the 3 x 2 pixels. The fill value is not among the expected results, so
    // a byte that was never written would show.
    std::vector<uint8_t> out(6, 0xEE);
    COLORDROPPARAM green = {1, 2, 0, 20, 247, 10, 0, 0, 0};
    EXPECT_TRUE(processing->getColorDropData(in.data(), out.data(), colour.info, green));
    EXPECT_EQ(out, std::vector<uint8_t>({100, 101, 102, 101, 102, 103}));
    EXPECT_EQ(in, colour.bytes);
    EXPECT_FALSE(processing->getColorDropData(nullptr, out.data(), colour.info, green));
    EXPECT_FALSE(processing->getColorDropData(in.data(), nullptr, colour.info, green));
}

TEST_F(PagePipeline, StreamsOfASideAreNumberedBlackAndWhiteGrayColour)
{
    struct Case {
        uint16_t frontMask;   // the rear's is the same shifted by one bit
        int types[3];         // of streams 1, 2, 3
    };
    // The table covers all eight masks. Stream 1 is the first kind asked for in the order black
    // and white (0), gray (1), colour (2), or colour if there is none. Stream 2 is colour if
    // colour is asked for with at most one other kind, and gray otherwise. Stream 3 is always
    // colour.
    const Case cases[] = {
        {FrontBW, {0, 1, 2}},   {FrontGray, {1, 1, 2}},          {FrontColor, {2, 2, 2}},
        {FrontBW | FrontGray, {0, 1, 2}}, {FrontBW | FrontColor, {0, 2, 2}}, {FrontGray | FrontColor, {1, 2, 2}},
        {FrontBW | FrontGray | FrontColor, {0, 1, 2}}, {0, {2, 1, 2}},
    };
    for (const Case& c : cases) {
        for (const bool front : {true, false}) {
            SCOPED_TRACE(std::to_string(c.frontMask) + (front ? " front" : " rear"));
            UISETTING s = plainJob();
            // The other side asks for every stream: it must not count.
            s.ImageType = front ? uint16_t(c.frontMask | RearBW | RearGray | RearColor)
                                : uint16_t((c.frontMask << 1) | FrontBW | FrontGray | FrontColor);
            // Scan method 2 is duplex, so both sides are in use and the side is chosen by the
            // argument alone. No page is processed here.
            processing->setJob(s, 2);
            for (int stream = 1; stream <= 3; ++stream) {
                // The call stores its result in the processing object, and imageType() reads it
                // from there.
                processing->getCurrentImageType(stream, front);
                EXPECT_EQ(processing->imageType(), c.types[stream - 1]) << "stream " << stream;
            }
            // Stream 3 left the type at 2 in every case, so a number that matches no stream has to
            // read 2 as well.
            processing->getCurrentImageType(4, front);
            EXPECT_EQ(processing->imageType(), 2);   // unchanged
        }
    }
}

// With the defaults (automatic page size, white backing), a header band
// along the top edge of a sheet as wide as the scan window stays on the
// page with its title, whatever becomes of its tone after the crop: the
// page keeps the sheet's height. So it does where the sheet fills the
// frame (no backing shows: nothing is backing) and where the backing shows
// below the sheet only (the backing goes, the band stays).
TEST_F(PagePipeline, AWindowWideSheetKeepsItsHeaderBandWithTheAutomaticPageSize)
{
    struct Case {
        const char* name;
        uint16_t imageType;
        uint8_t grayQuality;   // 0 "Document", 1 "Photo"
        QColor band;
        int above = kSheetTop; // rows of backing above the sheet
        int below = kSheetTop; // and below it
    };
    // The bands run from a dark gray to tones close to the paper's 236, where a crop could most
    // easily take the band for backing.
    const Case cases[] = {
        {"gray document, band 100", FrontGray, 0, QColor(100, 100, 100)},
        {"gray photo, band 170", FrontGray, 1, QColor(170, 170, 170)},
        {"colour, band 190", FrontColor, 0, QColor(190, 190, 190)},
        {"colour, light blue bar", FrontColor, 0, QColor(173, 216, 230)},
        {"gray document, band 140, no backing", FrontGray, 0, QColor(140, 140, 140), 0, 0},
        {"gray photo, band 190, no backing", FrontGray, 1, QColor(190, 190, 190), 0, 0},
        {"colour, band 170, no backing", FrontColor, 0, QColor(170, 170, 170), 0, 0},
        {"colour, band 210, no backing", FrontColor, 0, QColor(210, 210, 210), 0, 0},
        {"gray document, band 140, 5 mm of backing below", FrontGray, 0, QColor(140, 140, 140), 0, 20},
        {"colour, light blue bar, 5 mm of backing below", FrontColor, 0, QColor(173, 216, 230), 0, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        newCase();
        UISETTING s = plainJob();
        s.PaperSize = 0;
        s.Background = 0;
        s.ImageType = c.imageType;
        s.FGrayQuality = c.grayQuality;
        startJob(s);
        const bool colour = c.imageType == FrontColor;
        // The page is passed at the 100 dpi it was drawn for, so the line constants also hold for
        // the output.
        process(ScannedPage::fromImage(windowWideSheetWithHeader(c.band, colour, c.above, c.below), 100), 1);
        std::string errors;
        const std::vector<DecodedImage> pages = readTiffPages(outputPath("Image-001.tif"), &errors);
        ASSERT_EQ(pages.size(), 1u) << errors;
        // The height tells what was cut: 1163 to 1171 lines are accepted. Without the band about
        // 1098 would be left, and with the backing still there it would be 1189 or 1263.
        const DecodedImage& page = pages[0];
        // The sheet less a hair at either edge.
        EXPECT_NEAR(page.height, kSheetLines - 2, 4);
        ASSERT_GT(page.height, kBandLines);
        // The band's rows: darker than the paper below, the title lighter
        // than the band.
        auto level = [&](int x, int y) {
            const Rgb p = page.at(x, y);
            // Weights of 3, 6 and 1 tenths approximate brightness. The light blue bar (173, 216,
            // 230) comes to 204 against the paper's 236, before any change of tone.
            return (3 * p[0] + 6 * p[1] + p[2]) / 10;
        };
        std::vector<int> band, paper;
        int title = 0;
        // Four lines at either end of the band are left out, because the crop may move the band by
        // a few lines.
        for (int y = 4; y < kBandLines - 4; ++y)
            for (int x = 0; x < page.width; ++x)
                band.push_back(level(x, y));
        for (int y = kBandLines + 20; y < kBandLines + 60; ++y)
            for (int x = 0; x < page.width; ++x)
                paper.push_back(level(x, y));
        // The medians give the levels of band and paper. The title covers far less than half of
        // the band, so its white doesn't shift the result. nth_element reorders the values, which
        // does no harm as their positions are no longer needed.
        std::nth_element(band.begin(), band.begin() + long(band.size() / 2), band.end());
        std::nth_element(paper.begin(), paper.begin() + long(paper.size() / 2), paper.end());
        const int bandLevel = band[band.size() / 2], paperLevel = paper[paper.size() / 2];
        // Counts the pixels nearer to the paper's level than to the band's, or lighter still,
        // which in the band means the title.
        for (int v : band)
            title += v > (bandLevel + paperLevel) / 2;
        // Had the band been cropped or whitened, both levels would be about the same. The margin
        // of 10 allows for a changed tone, but not for a lost band.
        EXPECT_LT(bandLevel, paperLevel - 10);
        // At full width the sample has 63 x 827 = 52101 pixels, so about one in a hundred has to
        // be light: more than a few specks, as a title that is still there gives.
        EXPECT_GT(title, 500) << "the title's light pixels";
    }
}
