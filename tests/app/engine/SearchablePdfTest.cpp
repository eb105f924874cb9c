// Searchable PDF through the real OCR engine: one PDF per page and one PDF
// for the whole job, recognised in the background or within each page call.
#include "ImageReaders.h"
#include "OcrFixture.h"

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
