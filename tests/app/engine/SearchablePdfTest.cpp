// Searchable PDF through the real OCR engine: one PDF per page and one PDF
// for the whole job, recognised in the background or within each page call.
#include "ImageReaders.h"
#include "OcrFixture.h"
#include "../../libs/frengine/support/TestPages.h"

#include "recognizedpages.h"

#include <QDir>
#include <QFileInfo>
#include <QThread>
#include <QRegularExpression>

#include <sys/stat.h>

#include <algorithm>

namespace {

// The bytes of a PDF without its creation time and the identifier made
// from it.
QByteArray withoutCreationDate(QByteArray pdf)
{
    static const QRegularExpression date(QStringLiteral("/CreationDate \\(D:[0-9Z+'-]*\\)"));
    static const QRegularExpression id(QStringLiteral("/ID \\[<[0-9A-F]*> <[0-9A-F]*>\\]"));
    return QString::fromLatin1(pdf).replace(date, QString()).replace(id, QString()).toLatin1();
}

int pdfPages(const QString& path)
{
    std::vector<PdfPageSize> pages;
    return pdfPageSizes(path, &pages) ? static_cast<int>(pages.size()) : -1;
}

// A table's rows of black print on white, pure blue, white, pure red and
// white, scanned in colour as a sheet fed 1.2 degrees askew, straightened
// and stored through JPEG.
ScannedPage saturatedRowsPage()
{
    const std::vector<QColor> grounds = {Qt::white, QColor(0, 0, 255), Qt::white, QColor(255, 0, 0), Qt::white};
    std::vector<std::string> lines;
    const QImage sheet = fretest::renderRowGroundTablePage({"Rows of a table on coloured grounds."}, 2480, 760, 300,
                                                           grounds, &lines);
    if (sheet.isNull())
        ADD_FAILURE() << "the table does not fit";
    const QImage scan = fretest::colourScan(fretest::laidTurned(sheet, -1.2, Qt::white, 0), 1);
    return ScannedPage::fromImage(fretest::throughJpeg(fretest::straightened(scan, -1.2)), 300);
}

// The numbers that a page of a PDF holds (the rows' numbers of the table;
// a number may run into the word before it).
std::set<int> numbersInPdf(const QString& path, int pageNo)
{
    QString text;
    std::set<int> numbers;
    if (!pdfPageText(path, pageNo, &text))
        return numbers;
    static const QRegularExpression number(QStringLiteral("[0-9]+"));
    for (auto it = number.globalMatch(text); it.hasNext();)
        numbers.insert(it.next().captured(0).toInt());
    return numbers;
}

// Whether page `pageNo` of a PDF shows no colour, rendered at a low
// resolution.
bool showsNoColour(const QString& path, int pageNo, const QString& workFolder)
{
    DecodedImage image;
    if (!renderPdfPage(path, pageNo, 50, workFolder, &image))
        return false;
    return std::all_of(image.pixels.begin(), image.pixels.end(),
                       [](const Rgb& p) { return p[0] == p[1] && p[1] == p[2]; });
}

} // namespace

class SearchablePdf : public OcrTest {};

TEST_F(SearchablePdf, OneFileOfThreePagesHoldsTheWordsOfEachPage)
{
    // A folder name beyond ASCII: paths reach the engine as they are.
    outputFolder = QDir(outputFolder).absoluteFilePath(QStringLiteral("Belege-Ü"));
    ASSERT_TRUE(QDir().mkpath(outputFolder));
    loadEngine();
    startJob(searchablePdfJob(true));
    for (int page = 1; page <= 3; ++page)
        EXPECT_EQ(process(textPage(page), page), 1);
    endJob();

    ASSERT_EQ(outputNames(), QStringList({"Image-001.pdf"}));
    const QString pdf = outputPath("Image-001.pdf");
    ASSERT_EQ(pdfPages(pdf), 3);
    for (int page = 1; page <= 3; ++page) {
        const std::set<std::string> found = wordsInPdf(pdf, page);
        for (const std::string& word : wordsOfPage(page))
            EXPECT_TRUE(found.count(word)) << "page " << page << " lacks " << word;
    }
    EXPECT_EQ(fileWarnings, 0);
    // Prepared pages, layouts and their folders are gone; so is the page
    // image the engine read.
    EXPECT_TRUE(temporaryEntries().isEmpty()) << temporaryEntries().join(' ').toStdString();
    EXPECT_FALSE(QFileInfo::exists(QDir(appFolder).absoluteFilePath("Tif2PdfTemp.tif")));
}

TEST_F(SearchablePdf, BackgroundRecognitionWritesWhatTheSequentialPipelineWrites)
{
    struct Case {
        const char* name;
        bool oneFile;
        int sameNameAction;
        QStringList names;
    };
    constexpr int kPages = 4;
    // "Scan" has no number: each page's name is made free by numbering,
    // also while the earlier pages still wait for the engine. Overwritten,
    // the one name ends up with the last page.
    const Case cases[] = {
        {"a file per page", false, 0, {"Scan.pdf", "Scan1.pdf", "Scan2.pdf", "Scan3.pdf"}},
        {"one file", true, 0, {"Scan.pdf"}},
        {"a file per page over one name", false, 1, {"Scan.pdf"}},
    };
    // Pages are recognised side by side where the machine has the cores.
    const int expectedWorkers = std::clamp(QThread::idealThreadCount(), 1, 4);
    // One engine for all jobs (loading it is what takes longest here).
    ASSERT_TRUE(processing->Recognize_LoadEngine());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<QByteArray> results[2];
        for (const bool background : {false, true}) {
            newCase();
            processing->setBackgroundRecognition(background);
            processing->setEngineEnabled(1);
            UISETTING s = searchablePdfJob(c.oneFile);
            s.SameNameAction = static_cast<uint8_t>(c.sameNameAction);
            startJob(s, 1, QStringLiteral("Scan"));
            for (int page = 1; page <= kPages; ++page)
                process(textPage(page), page);
            if (background) {
                EXPECT_EQ(processing->recognitionWorkers(), expectedWorkers);
            }
            if (c.oneFile)
                processing->Recognize_OutputOneFile();
            processing->finishRecognition();
            ASSERT_EQ(outputNames(), c.names) << "background " << background;
            EXPECT_EQ(fileWarnings, 0);
            for (const QString& name : c.names)
                results[background].push_back(withoutCreationDate(readFileBytes(outputPath(name))));
        }
        ASSERT_EQ(results[0].size(), results[1].size());
        for (size_t k = 0; k < results[0].size(); ++k)
            EXPECT_TRUE(results[0][k] == results[1][k]) << c.names[static_cast<int>(k)].toStdString();
        // The pages in scan order: each file, or each page of the one file,
        // holds the words of its own page.
        for (int page = 1; page <= kPages; ++page) {
            const bool inLastFile = c.names.size() == 1 && !c.oneFile;
            if (inLastFile && page < kPages)
                continue;
            const QString file = c.oneFile || inLastFile ? c.names[0] : c.names[page - 1];
            const int pageNo = c.oneFile ? page : 1;
            EXPECT_EQ(pdfPages(outputPath(file)), c.oneFile ? kPages : 1);
            const std::set<std::string> found = wordsInPdf(outputPath(file), pageNo);
            for (const std::string& word : wordsOfPage(page))
                EXPECT_TRUE(found.count(word)) << file.toStdString() << " page " << pageNo << " lacks " << word;
        }
    }
}

// A colour scan whose searchable PDF is gray or B&W (the stream of a job
// that asks for the scanner's colour data for it): black print on pure blue
// and on pure red is black in the gray page, print and ground alike. The
// engine recognises the colour page, within the page call and in the
// background, for a file per page and for one file of the job, the page
// turned a quarter as the settings ask; the PDF shows the stream's page.
TEST_F(SearchablePdf, TheGrayPdfOfAColourScanHoldsThePrintOnSaturatedGrounds)
{
    struct Case {
        const char* name;
        bool oneFile;
        bool background;
        uint8_t rotation;
        uint16_t imageType;
    };
    const Case cases[] = {
        {"a file per page, within the page call", false, false, 0, FrontGray},
        {"one file, in the background, turned a quarter", true, true, 1, FrontGray},
        {"in B&W, a file per page, in the background", false, true, 0, FrontBW},
    };
    const ScannedPage page = saturatedRowsPage();
    ASSERT_TRUE(processing->Recognize_LoadEngine());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        newCase();
        processing->setBackgroundRecognition(c.background);
        processing->setEngineEnabled(1);
        UISETTING s = searchablePdfJob(c.oneFile);
        s.ImageType = c.imageType;
        s.BWRes = 300;
        s.FGAdvanceProcess = 1;
        s.Rotation = c.rotation;
        startJob(s);
        EXPECT_EQ(process(page, 1), 1);
        if (c.oneFile)
            processing->Recognize_OutputOneFile();
        processing->finishRecognition();
        ASSERT_EQ(outputNames(), QStringList({"Image-001.pdf"}));
        const QString pdf = outputPath("Image-001.pdf");
        EXPECT_EQ(numbersInPdf(pdf, 1), std::set<int>({1, 2, 3, 4, 5}));
        EXPECT_TRUE(showsNoColour(pdf, 1, folder.path()));
        EXPECT_EQ(fileWarnings, 0);
        // The page images the engine read are gone.
        EXPECT_TRUE(QDir(appFolder).isEmpty());
    }
}

TEST_F(SearchablePdf, APageThatCannotBeWrittenIsReportedForItsFileWhileTheOthersAreWritten)
{
    loadEngine();
    processing->setRecognitionWorkerLimit(2);
    UISETTING s = searchablePdfJob(false);
    s.SameNameAction = 1;   // written over
    startJob(s);
    // A folder where the second page's file goes: the engine cannot put its
    // file there.
    ASSERT_TRUE(QDir().mkpath(outputPath("Image-002.pdf")));
    QStringList warned;
    PipelinePrompts prompts;
    prompts.warnWriteFailure = [&](const QString& path, const QString&, const QString&) {
        warned << QFileInfo(path).fileName();
    };
    processing->setPrompts(prompts);
    for (int page = 1; page <= 4; ++page)
        process(textPage(page), page);
    EXPECT_EQ(processing->recognitionWorkers(), std::min(2, QThread::idealThreadCount()));
    processing->finishRecognition();
    EXPECT_EQ(warned, QStringList({"Image-002.pdf"}));
    EXPECT_EQ(processing->writeFailures(), 1);
    for (const int page : {1, 3, 4}) {
        const QString file = QStringLiteral("Image-%1.pdf").arg(page, 3, 10, QLatin1Char('0'));
        EXPECT_TRUE(wordsInPdf(outputPath(file), 1).count(*wordsOfPage(page).begin())) << file.toStdString();
    }
    EXPECT_TRUE(QFileInfo(outputPath("Image-002.pdf")).isDir());
}

TEST_F(SearchablePdf, AJobThatRecognisedNoPageExportsNothing)
{
    loadEngine();
    UISETTING s = searchablePdfJob(true);
    startJob(s);
    process(textPage(1), 1);
    processing->Recognize_OutputOneFile();
    const QByteArray earlier = readFileBytes(outputPath("Image-001.pdf"));
    ASSERT_FALSE(earlier.isEmpty());

    // The next job's pages are all blank.
    s.BlankPageRemoval = 1;
    startJob(s);
    for (int page = 1; page <= 2; ++page)
        process(ScannedPage::plain(kImageTypeGray, 640, 360, 300), page);
    endJob();
    EXPECT_EQ(outputNames(), QStringList({"Image-001.pdf"}));
    EXPECT_EQ(readFileBytes(outputPath("Image-001.pdf")), earlier);
    EXPECT_EQ(fileWarnings, 0);
}

TEST_F(SearchablePdf, WithoutTheEngineNothingIsWrittenAndTheUserIsTold)
{
    for (const bool oneFile : {false, true}) {
        SCOPED_TRACE(oneFile);
        newCase();
        startJob(searchablePdfJob(oneFile));
        int filesWritten = -1;
        for (int page = 1; page <= 2; ++page)
            process(textPage(page), page, &filesWritten);
        endJob();
        EXPECT_TRUE(outputNames().isEmpty());
        EXPECT_EQ(filesWritten, 0);
        EXPECT_EQ(fileWarnings, 1);
        EXPECT_TRUE(QDir(appFolder).isEmpty());
        EXPECT_TRUE(temporaryEntries().isEmpty());
    }
}

TEST_F(SearchablePdf, RecognisedPagesWaitInAFolderOnlyTheUserCanEnter)
{
    loadEngine();
    startJob(searchablePdfJob(true));
    process(textPage(1), 1);
    processing->finishRecognition();

    const QStringList entries = QDir(temporaryFolder).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_EQ(entries.filter(QRegularExpression(QStringLiteral("^FR8\\."))).size(), 1) << entries.join(' ').toStdString();
    const QString pages = QDir(temporaryFolder).absoluteFilePath(entries.filter(QStringLiteral("FR8.")).first());
    struct stat info{};
    ASSERT_EQ(::stat(QFile::encodeName(pages).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(QDir(pages).entryList(QDir::Files).size(), 2);   // a prepared page and its layout

    processing->Recognize_OutputOneFile();
    EXPECT_TRUE(QDir(pages).entryList(QDir::Files).isEmpty());
    processing->Recognize_UnloadEngine();
    EXPECT_FALSE(QFileInfo::exists(pages));
    EXPECT_EQ(pdfPages(outputPath("Image-001.pdf")), 1);
}

TEST_F(SearchablePdf, TheDialogIsBusyWhileTheEngineWorksAndGetsItsTitleBack)
{
    // Within the page call the dialog is busy around each page; in the
    // background once, while the job waits for the engine at its end.
    loadEngine();
    for (const bool background : {false, true}) {
        SCOPED_TRACE(background);
        QObject owner;
        auto* dialog = new RecordingDialog;
        dialog->setParent(&owner);
        dialog->currentTitle = QStringLiteral("Image 1 Transferring");
        newCase();
        processing->setBackgroundRecognition(background);
        processing->setEngineEnabled(1);
        processing->ocrTitle = QStringLiteral("Processing");
        startJob(searchablePdfJob(true), 1, QStringLiteral("Image-%Seq"), dialog);
        for (int page = 1; page <= 2; ++page)
            process(textPage(page), page);
        processing->finishRecognition();
        const QStringList busy = dialog->events.filter(QStringLiteral("busy"));
        EXPECT_EQ(busy.size(), background ? 1 : 2);
        EXPECT_EQ(busy.size(), dialog->events.filter(QStringLiteral("idle")).size());
        EXPECT_TRUE(busy.isEmpty() || busy.first() == QStringLiteral("busy Processing"));
        EXPECT_EQ(dialog->currentTitle, QStringLiteral("Image 2 Transferring"));
        processing->Recognize_OutputOneFile();
    }
}
