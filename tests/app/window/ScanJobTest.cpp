// Whole scan jobs through the window over the real driver and the simulated
// scanner, driven as a user drives them: Scan pressed (or a scanner button),
// modal windows answered as they come, the written files read back with
// decoders independent of the writers.
#include "WindowFixture.h"

#include "ImageReaders.h"
#include "ScopedFileLimits.h"
#include "QtText.h"
#include "WriteFailure.h"
#include "appglobals.h"
#include "frengineglue.h"
#include "qmscan.h"
#include "dlgscan.h"
#include "waitingdialog.h"

#include "LinkPacing.h"
#include "MacPlatform.h"
#include "PageSender.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QScreen>
#include <QListWidget>
#include <QMessageBox>
#include <QPainter>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <vector>

#include <sys/stat.h>

namespace {

// A 2 x 3 inch area at 100 dpi: pages of 200 x 300 pixels.
constexpr int kPageWidth = 200;
constexpr int kPageHeight = 300;

struct Letterhead;
struct LetterheadScan;

class ScanJobTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        ASSERT_TRUE(outFolder.isValid());
        attach("default");
    }

    // Settings saved earlier for the scanner: one front colour stream, a
    // custom area from the feeder, JPEG files named Image-001... in the
    // output folder; `more` adds or replaces keys.
    void seed(const QByteArray& more = QByteArray())
    {
        writeAppFile(QStringLiteral("qmscan.ini"),
                     "[PM-6100D]\n" + jobKeys() + "FileName=Image-%Seq\nFileDir=" +
                         outFolder.path().toUtf8() + "\n" + more);
    }
    static QByteArray jobKeys()
    {
        return "ImageType=16\nColorRes=100\nGrayRes=100\nBWRes=100\nPaperSize=255\nXPos=0\n"
               "YPos=0\nWidth=600\nLength=900\nScanSource=1\nFileFormat=0\nSeqDigitals=2\n"
               "TransportTimeout=0\nImageCount=-1\n";
    }
    QStringList outFiles(const QString& folder = QString()) const
    {
        return QDir(folder.isEmpty() ? outFolder.path() : folder).entryList(QDir::Files, QDir::Name);
    }
    QString outPath(const QString& name) const { return QDir(outFolder.path()).absoluteFilePath(name); }
    // `path` as the window's message boxes show it (a long one shortened).
    QString shown(const QString& path) const { return ScanMain::messageBoxPath(window.get(), path); }

    void scan() { ui().buttonScan->click(); }
    void scanLetterhead(const Letterhead& head, int grayQuality, LetterheadScan* scanned);

    // After every job the window is usable again.
    void expectWindowBack()
    {
        EXPECT_FALSE(ScanMainAccess::jobRunning(*window));
        EXPECT_TRUE(window->findChildren<ScanDialog*>().isEmpty());
        EXPECT_TRUE(ui().buttonScan->isEnabled());
        EXPECT_TRUE(ui().buttonExit->isEnabled());
        EXPECT_TRUE(ui().buttonPreview->isEnabled());
        ASSERT_NE(ScanMainAccess::buttonPollTimer(*window), nullptr);
        EXPECT_TRUE(ScanMainAccess::buttonPollTimer(*window)->isActive());
    }

    void expectJpegPages(const QStringList& names)
    {
        for (const QString& name : names) {
            DecodedImage image;
            ASSERT_TRUE(readJpeg(outPath(name), &image)) << name.toStdString();
            EXPECT_EQ(image.width, kPageWidth) << name.toStdString();
            EXPECT_EQ(image.height, kPageHeight) << name.toStdString();
        }
    }

    // The folder of the simulated scanner's sheets: white ones make small
    // files, noisy ones large files that a small file-size limit refuses
    // (the same noise in every test).
    void feedSheets(const std::vector<bool>& noisy)
    {
        ASSERT_TRUE(sheets.isValid());
        QDir(sheets.path()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(sheets.path()));
        QRandomGenerator random(7);
        for (size_t i = 0; i < noisy.size(); ++i) {
            QImage sheet(kPageWidth, kPageHeight, QImage::Format_RGB888);
            sheet.fill(Qt::white);
            if (noisy[i])
                for (int y = 0; y < kPageHeight; ++y)
                    for (int x = 0; x < kPageWidth; ++x)
                        sheet.setPixel(x, y, random.generate() & 0xFFFFFF);
            const QString name = QStringLiteral("sheet-%1.png").arg(i + 1, 2, 10, QLatin1Char('0'));
            ASSERT_TRUE(sheet.save(QDir(sheets.path()).filePath(name)));
        }
        pages().SetPageFolder(sheets.path().toStdString());
    }

    // The folders of the test, which a child process that ends at once has
    // to remove itself.
    QStringList ownFolders() const
    {
        return {outFolder.path(), bundleRoot.path(), sheets.path(), QString::fromStdString(driverFolder.Path())};
    }

    qmsim::PageSender& pages() { return device->Pages(); }
    int waitsSeen() const
    {
        int waits = 0;
        for (const ModalAnswerer::Seen& seen : answers->seen)
            waits += seen.kind == QLatin1String("WaitingDialog");
        return waits;
    }

    QTemporaryDir outFolder;
    QTemporaryDir sheets;
};

TEST_F(ScanJobTest, ThreeSheetsInColourAsJpeg)
{
    seed();
    pages().LoadFeeder(3);
    ASSERT_TRUE(start());
    scan();
    const QStringList expected{"Image-001.jpg", "Image-002.jpg", "Image-003.jpg"};
    EXPECT_EQ(outFiles(), expected);
    expectJpegPages(expected);
    EXPECT_TRUE(answers->sawKind(QStringLiteral("ScanDialog")));
    EXPECT_TRUE(answers->boxTexts().isEmpty()) << answers->boxTexts().join('|').toStdString();
    expectWindowBack();
}

TEST_F(ScanJobTest, DuplexSheetsIntoOneMultiPageTiff)
{
    seed("ImageType=48\nFileFormat=1\nMultiPageOneFile=1\n");
    pages().LoadFeeder(2);
    ASSERT_TRUE(start());
    scan();
    ASSERT_EQ(outFiles(), QStringList{"Image-001.tif"});
    std::string errors;
    const std::vector<DecodedImage> tiff = readTiffPages(outPath("Image-001.tif"), &errors);
    EXPECT_TRUE(errors.empty()) << errors;
    ASSERT_EQ(tiff.size(), 4u);
    for (const DecodedImage& page : tiff) {
        EXPECT_EQ(page.width, kPageWidth);
        EXPECT_EQ(page.height, kPageHeight);
        EXPECT_EQ(page.samplesPerPixel, 3);
        EXPECT_FLOAT_EQ(page.xResolution, 100.0f);
    }
    expectWindowBack();
}

TEST_F(ScanJobTest, CancelAfterTheFirstPage)
{
    seed();
    pages().LoadFeeder(6);
    // A slow link, so that the job is still running when the user cancels.
    qmsim::LinkPacing slow = qmsim::LinkPacing::Usb2();
    slow.bytesPerSecond = 2e6;
    usbDevice->SetPacing(slow);
    ASSERT_TRUE(start());
    answers->on(QStringLiteral("ScanDialog"), [this](QWidget* dialog) {
        return !outFiles().isEmpty() && ModalAnswerer::click(dialog, QStringLiteral("Cancel"));
    });
    scan();
    const QStringList boxes = answers->boxTexts();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0].startsWith(QStringLiteral("Error code:2010"))) << boxes[0].toStdString();
    EXPECT_TRUE(boxes[0].contains(QStringLiteral("cancelled"))) << boxes[0].toStdString();
    const int written = outFiles().size();
    EXPECT_GE(written, 1);
    EXPECT_LT(written, 6);
    expectJpegPages(outFiles());
    expectWindowBack();
}

TEST_F(ScanJobTest, NinePagesGoRoundThePageRing)
{
    seed("ImageType=1\n");
    pages().LoadFeeder(9);
    ASSERT_TRUE(start());
    scan();
    QStringList expected;
    for (int page = 1; page <= 9; ++page)
        expected << QStringLiteral("Image-%1.jpg").arg(page, 3, 10, QLatin1Char('0'));
    EXPECT_EQ(outFiles(), expected);
    expectJpegPages(expected);
    expectWindowBack();
}

TEST_F(ScanJobTest, DebugDumpsOfEarlierJobsGoAndOtherFilesStay)
{
    seed();
    pages().LoadFeeder(1);
    for (const char* name : {"0007_out.tif", "x_out.tif.qm2", "Scan_raw.tif"})
        writeAppFile(QLatin1String(name), "earlier");
    ASSERT_TRUE(QDir(appFolder).mkdir(QStringLiteral("0008_raw.tif")));
    ASSERT_TRUE(start());
    gDebugLevel = 2;
    scan();
    const QStringList left = QDir(appFolder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    EXPECT_FALSE(left.contains(QStringLiteral("0007_out.tif")));
    for (const char* kept : {"x_out.tif.qm2", "Scan_raw.tif", "0008_raw.tif", "0001_raw.tif"})
        EXPECT_TRUE(left.contains(QLatin1String(kept))) << kept;
    std::string errors;
    const std::vector<DecodedImage> raw = readTiffPages(appPath(QStringLiteral("0001_raw.tif")), &errors);
    ASSERT_EQ(raw.size(), 1u) << errors;
    EXPECT_EQ(raw[0].width, kPageWidth);
    EXPECT_EQ(raw[0].height, kPageHeight);
    EXPECT_TRUE(readAppFile(QStringLiteral("scanlog.txt")).contains("doScan"));
    expectWindowBack();
}

TEST_F(ScanJobTest, ExistingFileAsksForANewName)
{
    seed("SameNameAction=2\n");
    pages().LoadFeeder(1);
    QFile existing(outPath(QStringLiteral("Image-001.jpg")));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write("earlier");
    existing.close();
    ASSERT_TRUE(start());
    answers->on(QStringLiteral("QFileDialog"), [this](QWidget* dialog) {
        auto* files = qobject_cast<QFileDialog*>(dialog);
        files->selectFile(outPath(QStringLiteral("asked.jpg")));
        QMetaObject::invokeMethod(files, "accept");
        return true;
    });
    scan();
    EXPECT_TRUE(answers->sawKind(QStringLiteral("QFileDialog")));
    EXPECT_EQ(outFiles(), (QStringList{"Image-001.jpg", "asked.jpg"}));
    EXPECT_EQ(readFileBytes(outPath(QStringLiteral("Image-001.jpg"))), QByteArray("earlier"));
    expectJpegPages({"asked.jpg"});
    expectWindowBack();
}

TEST_F(ScanJobTest, ImageCountEndsTheJobEarly)
{
    seed("ImageCount=2\n");
    pages().LoadFeeder(5);
    ASSERT_TRUE(start());
    scan();
    EXPECT_EQ(outFiles(), (QStringList{"Image-001.jpg", "Image-002.jpg"}));
    EXPECT_TRUE(answers->boxTexts().isEmpty()) << answers->boxTexts().join('|').toStdString();
    expectWindowBack();
}

TEST_F(ScanJobTest, PaperWaitGoesOnWithTheSheetPutIn)
{
    seed("TransportTimeout=3\n");
    pages().LoadFeeder(1);
    ASSERT_TRUE(start());
    // The first wait: a sheet is put in, and the dialog stays until the
    // window sees it. The wait after that sheet: the user cancels.
    bool sheetPutIn = false;
    answers->on(QStringLiteral("WaitingDialog"), [this, &sheetPutIn](QWidget* dialog) {
        if (waitsSeen() > 1)
            return ModalAnswerer::click(dialog, QStringLiteral("Cancel"));
        if (!sheetPutIn)
            pages().LoadFeeder(1);
        sheetPutIn = true;
        return false;
    });
    scan();
    EXPECT_TRUE(answers->sawKind(QStringLiteral("WaitingDialog")));
    EXPECT_EQ(outFiles(), (QStringList{"Image-001.jpg", "Image-002.jpg"}));
    EXPECT_TRUE(answers->boxTexts().isEmpty()) << answers->boxTexts().join('|').toStdString();
    expectWindowBack();
}

TEST_F(ScanJobTest, PaperWaitCancelledEndsTheJob)
{
    seed("TransportTimeout=3\n");
    pages().LoadFeeder(1);
    ASSERT_TRUE(start());
    answers->on(QStringLiteral("WaitingDialog"), [](QWidget* dialog) {
        return ModalAnswerer::click(dialog, QStringLiteral("Cancel"));
    });
    scan();
    EXPECT_TRUE(answers->sawKind(QStringLiteral("WaitingDialog")));
    EXPECT_EQ(outFiles(), QStringList{"Image-001.jpg"});
    EXPECT_TRUE(answers->boxTexts().isEmpty()) << answers->boxTexts().join('|').toStdString();
    expectWindowBack();
}

TEST_F(ScanJobTest, ProfileTabJobUsesTheProfilesTemplateAndFolder)
{
    const QString profileFolder = outPath(QStringLiteral("letters"));
    seed();
    writeAppFile(QStringLiteral("P.qm2"), "[Scanner]\n" + jobKeys() + "ImageType=1\nFileName=P-%Seq\n"
                                          "FileDir=" + profileFolder.toUtf8() + "\n");
    pages().LoadFeeder(2);
    ASSERT_TRUE(start());
    ui().tabWidget->setCurrentIndex(0);
    ASSERT_EQ(ui().listProfile->currentItem()->text(), QStringLiteral("P"));
    scan();
    // The folder is made for the job, and nothing lands in the current one.
    EXPECT_EQ(outFiles(profileFolder), (QStringList{"P-001.jpg", "P-002.jpg"}));
    EXPECT_EQ(outFiles(), QStringList());
    expectWindowBack();

    // Its file gone: the job says so and starts nothing.
    QFile::remove(appPath(QStringLiteral("P.qm2")));
    scan();
    EXPECT_EQ(answers->boxTexts(), QStringList{QStringLiteral("Profile P.qm2 not found")});
    EXPECT_EQ(outFiles(profileFolder).size(), 2);
    expectWindowBack();
}

TEST_F(ScanJobTest, ProfileTabJobIsNotChangedByAnEarlierButtonEvent)
{
    seed();
    writeAppFile(QStringLiteral("Both.qm2"), "[Scanner]\n" + jobKeys() + "ImageType=48\n"
                                             "FileName=Both-%Seq\nFileDir=" +
                                                 outFolder.path().toUtf8() + "\n");
    pages().LoadFeeder(1);
    ASSERT_TRUE(start());
    // The last scanner-button press was a simplex one.
    ScanMainAccess::scanner(*window)->buttonEvent = 1;
    ui().tabWidget->setCurrentIndex(0);
    scan();
    // Both sides of the duplex profile, as the user chose it.
    EXPECT_EQ(outFiles(), (QStringList{"Both-001.jpg", "Both-002.jpg"}));
    expectWindowBack();
}

TEST_F(ScanJobTest, ScannerButtonScansWithItsProfile)
{
    seed("Button2=P\n");
    writeAppFile(QStringLiteral("P.qm2"),
                 "[Scanner]\n" + jobKeys() + "FileName=Button-%Seq\nFileDir=" +
                     outFolder.path().toUtf8() + "\n");
    pages().LoadFeeder(2);
    ASSERT_TRUE(start());
    ASSERT_EQ(ScanMainAccess::buttonProfiles(*window).value(1), QStringLiteral("P"));
    // Presses during the job start nothing afterwards.
    bool pressedAgain = false;
    answers->on(QStringLiteral("ScanDialog"), [this, &pressedAgain](QWidget*) {
        if (!pressedAgain)
            usbDevice->PushReport({0x80, 3, 0, 0, 0, 0, 2, 0});
        pressedAgain = true;
        return false;
    });
    usbDevice->PushReport({0x80, 3, 0, 0, 0, 0, 2, 0});   // button 2, a scan event
    window->buttonClicked();                              // the timer's tick
    EXPECT_EQ(outFiles(), (QStringList{"Button-001.jpg", "Button-002.jpg"}));
    expectWindowBack();
    pages().LoadFeeder(2);
    window->buttonClicked();
    EXPECT_EQ(outFiles().size(), 2);
    EXPECT_TRUE(answers->boxTexts().isEmpty()) << answers->boxTexts().join('|').toStdString();
}

// --- Output folders and files that cannot be written ---

bool setMode(const QString& path, mode_t mode)
{
    return ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

TEST_F(ScanJobTest, AnOutputFolderThatTakesNoFileTurnsToTheFallbackMadeBeforeASheetIsFed)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const HomeFolder homeFolder(QFile::encodeName(home.path()));
    const QString fallback = home.path() + QStringLiteral("/Documents");
    const QString readOnly = outPath(QStringLiteral("read-only"));
    ASSERT_TRUE(QDir().mkdir(readOnly));
    ASSERT_TRUE(setMode(readOnly, 0555));
    seed("FileDir=" + readOnly.toUtf8() + "\n");
    pages().LoadFeeder(2);
    ASSERT_TRUE(start());
    // While the box is open no scan thread runs that could feed a sheet,
    // and none has been fed.
    bool threadWhileTold = true;
    int fedWhileTold = -1;
    answers->on(QStringLiteral("QMessageBox"), [&](QWidget*) {
        if (fedWhileTold < 0) {
            threadWhileTold = ScanMainAccess::scanThread(*window) != nullptr;
            fedWhileTold = pages().PagesStarted();
        }
        return false;
    });
    {
        ThreadObeysFileModes modes;
        ASSERT_TRUE(modes.ok());
        scan();
    }
    EXPECT_EQ(answers->boxTexts(),
              QStringList{QStringLiteral("Invalid directory.\nAll files will be saved in ") + shown(fallback)});
    EXPECT_FALSE(threadWhileTold);
    EXPECT_EQ(fedWhileTold, 0);
    EXPECT_EQ(outFiles(fallback), (QStringList{"Image-001.jpg", "Image-002.jpg"}));
    EXPECT_EQ(outFiles(readOnly), QStringList());
    EXPECT_EQ(ScanMainAccess::fileDir(*window), fallback);
    expectWindowBack();
    ASSERT_TRUE(setMode(readOnly, 0755));
}

TEST_F(ScanJobTest, WithNoFolderToTakeTheFilesNoSheetIsFed)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const HomeFolder homeFolder(QFile::encodeName(home.path()));
    const QString readOnly = outPath(QStringLiteral("read-only"));
    ASSERT_TRUE(QDir().mkdir(readOnly));
    ASSERT_TRUE(setMode(readOnly, 0555));
    ASSERT_TRUE(setMode(home.path(), 0555));   // no Documents, and none can be made
    seed("FileDir=" + readOnly.toUtf8() + "\n");
    pages().LoadFeeder(2);
    ASSERT_TRUE(start());
    {
        ThreadObeysFileModes modes;
        ASSERT_TRUE(modes.ok());
        scan();
    }
    EXPECT_EQ(answers->boxTexts(),
              QStringList{QStringLiteral("No file can be written in %1 or in %2. Choose another output folder.")
                              .arg(shown(readOnly), shown(home.path() + QStringLiteral("/Documents")))});
    EXPECT_EQ(pages().PagesStarted(), 0);
    EXPECT_FALSE(QFileInfo::exists(home.path() + QStringLiteral("/Documents")));
    expectWindowBack();
    ASSERT_TRUE(setMode(home.path(), 0700));
    ASSERT_TRUE(setMode(readOnly, 0755));
}

TEST_F(ScanJobTest, AFullDiskIsReportedWithItsReasonAndTheLostPagesAreNamedAtTheEnd)
{
    seed();
    feedSheets({false, false, true, true, false, true});
    ASSERT_TRUE(start());
    {
        // Files stop at 32 KiB, as on a disk that is nearly full.
        FileSizeLimit limit(32 * 1024);
        ASSERT_TRUE(limit.ok());
        scan();
    }
    const QStringList written{"Image-001.jpg", "Image-002.jpg", "Image-005.jpg"};
    EXPECT_EQ(outFiles(), written);
    expectJpegPages(written);
    // The first lost page at once with its reason; all of them at the end.
    const QStringList expected{
        QStringLiteral("The file %1 could not be written.\nReason: %2")
            .arg(shown(outPath(QStringLiteral("Image-003.jpg"))), QString::fromLocal8Bit(std::strerror(EFBIG))),
        QStringLiteral("3 images of this job could not be written:\n%1\n%2\n%3")
            .arg(shown(outPath(QStringLiteral("Image-003.jpg"))), shown(outPath(QStringLiteral("Image-004.jpg"))),
                 shown(outPath(QStringLiteral("Image-006.jpg")))),
    };
    EXPECT_EQ(answers->boxTexts(), expected);
    expectWindowBack();

    // The next job starts with a clean slate.
    pages().SetPageFolder(std::string());
    pages().LoadFeeder(1);
    scan();
    EXPECT_EQ(answers->boxTexts(), expected);
}

QString systemText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Texts of message boxes in one line each, for a readable failure.
std::string joined(const QStringList& texts)
{
    return texts.join(QStringLiteral("\n----\n")).toStdString();
}

QString notWritten(const QString& path, const QString& reason)
{
    return QStringLiteral("The file %1 could not be written.\nReason: %2").arg(path, reason);
}

// The reason is the system's for every format, also where the failing
// write is one of Qt's image writers' own (which know only "Unknown error"),
// and where a later page of a one-file TIFF no longer fits the file.
TEST_F(ScanJobTest, AFullDiskTellsTheSystemsReasonInEveryFormat)
{
    seed();
    ASSERT_TRUE(start());
    // TIFF and PDF pages go into the job's one file. A colour page makes a
    // TIFF of 180 kB whatever it shows.
    const struct {
        int format;
        const char* extension;
        std::vector<bool> sheets;    // noisy or white
        rlim_t limit;
        QStringList lost;            // how the end of the job lists each lost image after its file
        int keptPages;               // pages the file holds afterwards
    } formats[] = {
        // Far below every file of a noisy page.
        {0, "jpg", {true}, 8 * 1024, {""}, 0},
        {4, "png", {true}, 8 * 1024, {""}, 0},
        {1, "tif", {true}, 8 * 1024, {", image 1"}, 0},
        {2, "bmp", {true}, 8 * 1024, {""}, 0},
        {3, "pdf", {true}, 8 * 1024, {", image 1"}, 0},
        // Page 1 fits, the pages after it do not.
        {1, "tif", {false, false, false}, 256 * 1024, {", image 2", ", image 3"}, 1},
    };
    QStringList expected;
    for (const auto& f : formats) {
        feedSheets(f.sheets);
        current().FileFormat = static_cast<uint8_t>(f.format);
        {
            FileSizeLimit limit(f.limit);
            ASSERT_TRUE(limit.ok());
            scan();
        }
        const QString path = outPath(QStringLiteral("Image-001.") + QLatin1String(f.extension));
        const QString file = shown(path);
        QString listed = QStringLiteral("%1 images of this job could not be written:").arg(f.lost.size());
        for (const QString& image : f.lost)
            listed += QLatin1Char('\n') + file + image;
        expected << notWritten(file, systemText(EFBIG)) << listed;
        EXPECT_EQ(joined(answers->boxTexts()), joined(expected)) << f.extension;
        expectWindowBack();
        if (f.keptPages > 0) {
            std::string errors;
            EXPECT_EQ(readTiffPages(path, &errors).size(), static_cast<size_t>(f.keptPages)) << errors;
            EXPECT_EQ(errors, "");
            ASSERT_TRUE(QFile::remove(path));
        }
    }
    EXPECT_EQ(outFiles(), QStringList());
}

// The pages of a one-file PDF are kept until the document is written at the
// end of the job: a document that cannot be written loses every page,
// those accepted before the disk filled up too.
TEST_F(ScanJobTest, AOneFilePdfLostToAFullDiskNamesEveryImage)
{
    seed("FileFormat=3\nMultiPageOneFile=1\n");
    feedSheets({false, false, true, false});
    ASSERT_TRUE(start());
    {
        FileSizeLimit limit(32 * 1024);
        ASSERT_TRUE(limit.ok());
        scan();
    }
    const QString file = shown(outPath(QStringLiteral("Image-001.pdf")));
    EXPECT_EQ(joined(answers->boxTexts()),
              joined({notWritten(file, systemText(EFBIG)),
                           QStringLiteral("4 images of this job could not be written:\n%1, image 1\n%1, image 2\n"
                                          "%1, image 3\n%1, image 4")
                               .arg(file)}));
    EXPECT_EQ(outFiles(), QStringList());
    expectWindowBack();
}

// Qt's text markers ("%1", "%2") in the output folder's name and the file-name
// template are shown as they are in the box of a lost file and in the list
// at the end of the job, also where the list numbers the images of a file.
TEST_F(ScanJobTest, MarkersInTheFolderAndFileNamesAreShownAsTheyAre)
{
    const QString folder = outPath(QStringLiteral("50%1off"));
    ASSERT_TRUE(QDir().mkdir(folder));
    seed("FileDir=" + folder.toUtf8() + "\nFileName=Scan%2-%Seq\n");
    ASSERT_TRUE(start());
    const struct {
        int format;
        const char* extension;
        QStringList lost;   // how the list names each lost image after its file
    } formats[] = {
        {3, "pdf", {", image 1", ", image 2"}},
        {1, "tif", {", image 1", ", image 2"}},
        {0, "jpg", {"", ""}},
    };
    QStringList expected;
    for (const auto& f : formats) {
        feedSheets({true, true});
        current().FileFormat = static_cast<uint8_t>(f.format);
        {
            FileSizeLimit limit(8 * 1024);
            ASSERT_TRUE(limit.ok());
            scan();
        }
        const QString first = QDir(folder).absoluteFilePath(QStringLiteral("Scan%2-001.") + QLatin1String(f.extension));
        const QString second = QDir(folder).absoluteFilePath(QStringLiteral("Scan%2-002.") + QLatin1String(f.extension));
        // The images of a one-file job all belong to its first file.
        const QStringList files{shown(first), shown(f.lost[1].isEmpty() ? second : first)};
        expected << notWritten(files[0], systemText(EFBIG));
        QString listed = QStringLiteral("2 images of this job could not be written:");
        for (int i = 0; i < 2; ++i)
            listed += QLatin1Char('\n') + files[i] + f.lost[i];
        expected << listed;
        EXPECT_EQ(joined(answers->boxTexts()), joined(expected)) << f.extension;
        expectWindowBack();
    }
    EXPECT_EQ(outFiles(folder), QStringList());
}

// The words of the message box `modal` wider than its label: they would be
// cut off.
QStringList clippedWords(QWidget* modal)
{
    QStringList clipped;
    auto* label = modal->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    if (label == nullptr)
        return {QStringLiteral("(no label)")};
    const int room = label->contentsRect().width();
    for (const QString& word : label->text().split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts)) {
        if (label->fontMetrics().horizontalAdvance(word) > room)
            clipped << word;
    }
    return clipped;
}

// A name of 248 bytes fits the file system (255), and so does the file's
// temporary name. Messages that name such files show where the names of
// one job differ.
TEST_F(ScanJobTest, LongNamesAreWrittenAndShownWithTheirEnds)
{
    const QString stem(240, QLatin1Char('A'));
    seed("FileName=" + stem.toLatin1() + "-%Seq\n");
    feedSheets({false, false, true, true});
    ASSERT_TRUE(start());
    QStringList clipped;
    answers->on(QStringLiteral("QMessageBox"), [&clipped](QWidget* box) {
        clipped << clippedWords(box);
        return false;
    });
    {
        FileSizeLimit limit(32 * 1024);
        ASSERT_TRUE(limit.ok());
        scan();
    }
    const QStringList written{stem + QStringLiteral("-001.jpg"), stem + QStringLiteral("-002.jpg")};
    EXPECT_EQ(outFiles(), written);
    expectJpegPages(written);
    const QStringList boxes = answers->boxTexts();
    ASSERT_EQ(boxes.size(), 2);
    EXPECT_TRUE(boxes[0].contains(QStringLiteral("AAA-003.jpg could not be written.\nReason: ") + systemText(EFBIG)))
        << boxes[0].toStdString();
    const QStringList listed = boxes[1].split(QLatin1Char('\n'));
    ASSERT_EQ(listed.size(), 3) << boxes[1].toStdString();
    EXPECT_TRUE(listed[1].endsWith(QStringLiteral("AAA-003.jpg"))) << listed[1].toStdString();
    EXPECT_TRUE(listed[2].endsWith(QStringLiteral("AAA-004.jpg"))) << listed[2].toStdString();
    EXPECT_EQ(clipped, QStringList());
    expectWindowBack();
}

// The reason of a failure belongs to that failure only: a later job whose
// file fails without one (no OCR engine for a searchable PDF) shows none.
TEST_F(ScanJobTest, AFailureWithoutAReasonShowsNoEarlierOne)
{
    ASSERT_EQ(engineEntries(), nullptr) << "needs a process without the OCR engine";
    // The first job's file is to replace what has its name: a folder,
    // which refuses.
    seed("SameNameAction=1\n");
    writeAppFile(QStringLiteral("Ocr.qm2"), "[Scanner]\n" + jobKeys() +
                                                "FileFormat=5\nMultiPageOneFile=0\nFileName=Ocr-%Seq\nFileDir=" +
                                                outFolder.path().toUtf8() + "\n");
    ASSERT_TRUE(QDir().mkdir(outPath(QStringLiteral("Image-001.jpg"))));
    pages().LoadFeeder(1);
    ASSERT_TRUE(start());
    ui().tabWidget->setCurrentIndex(1);
    scan();
    pages().LoadFeeder(1);
    ui().tabWidget->setCurrentIndex(0);
    const QList<QListWidgetItem*> profile = ui().listProfile->findItems(QStringLiteral("Ocr"), Qt::MatchExactly);
    ASSERT_EQ(profile.size(), 1);
    ui().listProfile->setCurrentItem(profile[0]);
    scan();
    const QString folder = shown(outPath(QStringLiteral("Image-001.jpg")));
    const QString pdf = shown(outPath(QStringLiteral("Ocr-001.pdf")));
    EXPECT_EQ(joined(answers->boxTexts()),
              joined({notWritten(folder, systemText(EISDIR)),
                           QStringLiteral("1 images of this job could not be written:\n") + folder,
                           QStringLiteral("OCR Engine load failed"),
                           QStringLiteral("The file %1 could not be written.").arg(pdf),
                           QStringLiteral("1 images of this job could not be written:\n") + pdf}));
    expectWindowBack();
}

// --- A folder that takes new files but no renames or removals ---
//
// As with the append-only attribute (chattr +a): a file can be made and
// written there, but never put in place under its name nor removed. Each
// case runs in a child process, which can take the attribute or the
// refusing system-call filter with it, and removes its folders itself.

class AppendOnlyScanTest : public ScanJobTest, public ::testing::WithParamInterface<AppendOnlyWay> {
protected:
    void runInChild(const std::function<Problems(FolderRemover&)>& body)
    {
        {
            AppendOnlyFolder probe(GetParam(), outFolder.path());
            if (!probe.unavailable().empty())
                GTEST_SKIP() << probe.unavailable();
        }
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        EXPECT_EXIT(
            {
                FolderRemover remover;   // started before a filter, which does not reach it
                // Temporary folders of the program's own (its settings are
                // put together in one) inside the test's folders.
                const QString temporary = QDir(bundleRoot.path()).absoluteFilePath(QStringLiteral("tmp"));
                QDir().mkpath(temporary);
                qputenv("TMPDIR", QFile::encodeName(temporary));
                const Problems problems = body(remover);
                remover.remove(ownFolders());
                finishChild(problems);
            },
            ::testing::ExitedWithCode(0), "");
    }
    // The hidden files in `folder`, with their paths.
    static QStringList hiddenFiles(const QString& folder)
    {
        QStringList files;
        const QDir dir(folder);
        for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden, QDir::Name)) {
            if (name.startsWith(QLatin1Char('.')))
                files << dir.absoluteFilePath(name);
        }
        return files;
    }
};

#define PROBLEM_UNLESS(condition, what)                                                                      \
    do {                                                                                                      \
        if (!(condition))                                                                                     \
            problems.push_back(std::string(what));                                                            \
    } while (false)

// The folder check tries the whole way of a page's file, refuses such a
// folder before a sheet is fed, and names the file of its own that stayed.
TEST_P(AppendOnlyScanTest, TheOutputFolderIsRefusedAndTheFileItKeptNamed)
{
    runInChild([this](FolderRemover& remover) {
        Problems problems;
        QTemporaryDir home;
        const HomeFolder homeFolder(QFile::encodeName(home.path()));
        const QString fallback = home.path() + QStringLiteral("/Documents");
        const QString folder = outPath(QStringLiteral("append-only"));
        QDir().mkdir(folder);
        seed("FileDir=" + folder.toUtf8() + "\n");
        pages().LoadFeeder(2);
        if (!start())
            return Problems{"the window did not open"};
        {
            AppendOnlyFolder appendOnly(GetParam(), folder);
            if (!appendOnly.engage())
                return Problems{"the folder could not be made append-only"};
            scan();
            const QStringList kept = hiddenFiles(folder);
            PROBLEM_UNLESS(kept.size() == 1 && kept[0].contains(QStringLiteral(".part-")),
                           "kept: " + kept.join(QLatin1Char(' ')).toStdString());
            QString expected;
            if (GetParam() == AppendOnlyWay::Attribute) {
                // The fall-back takes the pages.
                expected = QStringLiteral("Invalid directory.\nAll files will be saved in %1\n"
                                          "1 temporary files could not be removed:\n%2")
                               .arg(shown(fallback), shown(kept.value(0)));
                PROBLEM_UNLESS(outFiles(fallback) == (QStringList{"Image-001.jpg", "Image-002.jpg"}),
                               "the fall-back holds " + outFiles(fallback).join(QLatin1Char(' ')).toStdString());
            } else {
                // Every folder refuses: none is left.
                const QStringList keptThere = hiddenFiles(fallback);
                expected = QStringLiteral("No file can be written in %1 or in %2. Choose another output folder.\n"
                                          "2 temporary files could not be removed:\n%3\n%4")
                               .arg(shown(folder), shown(fallback), shown(kept.value(0)), shown(keptThere.value(0)));
                PROBLEM_UNLESS(keptThere.size() == 1, "the fall-back keeps " + std::to_string(keptThere.size()));
                PROBLEM_UNLESS(pages().PagesStarted() == 0, "a sheet was fed");
            }
            PROBLEM_UNLESS(outFiles(folder).size() == 0, "pages in the refused folder");
            PROBLEM_UNLESS(answers->boxTexts() == QStringList{expected},
                           "boxes: " + answers->boxTexts().join(QStringLiteral(" | ")).toStdString());
            close();
        }
        remover.remove({home.path()});
        return problems;
    });
}

// A folder that turns append-only during a job (here while the job waits
// for paper): every later page fails, and its temporary file, complete and
// kept by the folder, is named with it.
TEST_P(AppendOnlyScanTest, PagesWrittenAfterwardsFailAndTheirKeptFilesAreNamed)
{
    runInChild([this](FolderRemover&) {
        Problems problems;
        seed("TransportTimeout=3\n");
        pages().LoadFeeder(1);
        if (!start())
            return Problems{"the window did not open"};
        AppendOnlyFolder appendOnly(GetParam(), outFolder.path());
        bool engaged = false;
        answers->on(QStringLiteral("WaitingDialog"), [&](QWidget* dialog) {
            if (waitsSeen() > 1)
                return ModalAnswerer::click(dialog, QStringLiteral("Cancel"));
            if (!engaged) {
                engaged = true;
                if (!appendOnly.engage())
                    problems.push_back("the folder could not be made append-only");
                pages().LoadFeeder(2);
            }
            return false;
        });
        scan();
        const QStringList all = outFiles();
        QStringList parts;
        for (const QString& name : all) {
            if (name.contains(QStringLiteral(".part-")))
                parts << outPath(name);
        }
        PROBLEM_UNLESS(all.size() == 3 && all[0] == QStringLiteral("Image-001.jpg") && parts.size() == 2
                           && parts[0].startsWith(outPath(QStringLiteral("Image-002.jpg.part-")))
                           && parts[1].startsWith(outPath(QStringLiteral("Image-003.jpg.part-"))),
                       "the folder holds " + all.join(QLatin1Char(' ')).toStdString());
        const QString denied = systemText(EPERM);
        const QStringList expected{
            notWritten(shown(outPath(QStringLiteral("Image-002.jpg"))), denied)
                + QStringLiteral("\nThe temporary file %1 could not be removed.").arg(shown(parts.value(0))),
            QStringLiteral("2 images of this job could not be written:\n%1\n%2\n"
                           "2 temporary files could not be removed:\n%3\n%4")
                .arg(shown(outPath(QStringLiteral("Image-002.jpg"))), shown(outPath(QStringLiteral("Image-003.jpg"))),
                     shown(parts.value(0)), shown(parts.value(1))),
        };
        PROBLEM_UNLESS(answers->boxTexts() == expected,
                       "boxes: " + answers->boxTexts().join(QStringLiteral(" | ")).toStdString());
        close();
        return problems;
    });
}

INSTANTIATE_TEST_SUITE_P(EachWay, AppendOnlyScanTest,
                         ::testing::Values(AppendOnlyWay::Attribute, AppendOnlyWay::RefusedCalls),
                         [](const ::testing::TestParamInfo<AppendOnlyWay>& info) {
                             return std::string(appendOnlyWayName(info.param));
                         });

// A letterhead at the top of a page: a band of `band` gray, 30 mm, with a
// white title, and a rule of `ruleRows` rows of `ruleGray` touching its
// lower edge, starting `ruleOffset` rows below it (negative: the band's own
// last rows).
struct Letterhead {
    int band = 150;
    int ruleRows = 0;
    int ruleGray = 0;
    int ruleOffset = 0;
};

// An A4 page at 300 dpi with a letterhead along its top edge, lines of
// print below, on white paper.
QImage a4PageWithAHeaderBand(int* titlePixels, const Letterhead& head = Letterhead())
{
    constexpr int kWidth = 2480, kLines = 3508, kBandLines = 354;
    QImage page(kWidth, kLines, QImage::Format_Grayscale8);
    page.fill(Qt::white);
    QPainter painter(&page);
    painter.fillRect(0, 0, kWidth, kBandLines, QColor(head.band, head.band, head.band));
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(120);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(240, 230, QStringLiteral("Quarterly Laboratory Report"));
    if (head.ruleRows > 0)
        painter.fillRect(0, kBandLines + head.ruleOffset, kWidth, head.ruleRows,
                         QColor(head.ruleGray, head.ruleGray, head.ruleGray));
    for (int y = kBandLines + 300; y < kLines - 300; y += 100)
        painter.fillRect(240, y, kWidth - 480, 30, QColor(30, 30, 30));
    painter.end();
    *titlePixels = 0;
    for (int y = 0; y < kBandLines - 10; ++y)
        for (int x = 0; x < kWidth; ++x)
            *titlePixels += qGray(page.pixel(x, y)) > (head.band + 255) / 2;
    return page;
}

// What scanLetterhead found: the page the program wrote, the title's light
// pixels on the sheet, and the band's middle tone and light pixels on the
// page.
struct LetterheadScan {
    DecodedImage page;
    int titleOnSheet = 0;
    int bandLevel = 0;
    long title = 0; // the band's pixels lighter than halfway to white
};

// The middle value of `values` (reordered).
int middleOf(std::vector<int>& values)
{
    std::nth_element(values.begin(), values.begin() + long(values.size() / 2), values.end());
    return values[values.size() / 2];
}

// The letterhead's band scaled to the scan window.
constexpr int kLetterheadBandLines = 364;

// Scans an A4 page with the letterhead `head` at 300 dpi in gray (gray mode
// `grayQuality`) with the automatic page size on the white backing: one
// page, as large as the frame, with no box said.
void ScanJobTest::scanLetterhead(const Letterhead& head, int grayQuality, LetterheadScan* scanned)
{
    constexpr int kFrameWidth = 2550, kFrameLines = 3607;
    seed("ImageType=4\nGrayRes=300\nPaperSize=0\nBackground=0\nFGrayQuality=" + QByteArray::number(grayQuality) +
         "\nFileFormat=1\nMultiPageOneFile=0\n");
    ASSERT_TRUE(sheets.isValid());
    ASSERT_TRUE(a4PageWithAHeaderBand(&scanned->titleOnSheet, head)
                    .save(QDir(sheets.path()).filePath(QStringLiteral("a4.png"))));
    pages().SetPageFolder(sheets.path().toStdString());
    ASSERT_TRUE(start());
    scan();
    EXPECT_TRUE(answers->boxTexts().isEmpty()) << answers->boxTexts().join('|').toStdString();
    ASSERT_EQ(outFiles(), QStringList{"Image-001.tif"});
    std::string errors;
    std::vector<DecodedImage> tiff = readTiffPages(outPath(QStringLiteral("Image-001.tif")), &errors);
    ASSERT_EQ(tiff.size(), 1u) << errors;
    DecodedImage& page = scanned->page = std::move(tiff[0]);
    // Every row and column of the frame, at most less a hair at each edge.
    EXPECT_NEAR(page.width, kFrameWidth, 6);
    EXPECT_NEAR(page.height, kFrameLines, 6);
    ASSERT_GT(page.height, kLetterheadBandLines + 40);
    std::vector<int> band;
    for (int y = 10; y < kLetterheadBandLines - 20; ++y)
        for (int x = 0; x < page.width; ++x)
            band.push_back(page.at(x, y)[0]);
    const int level = scanned->bandLevel = middleOf(band);
    scanned->title = std::count_if(band.begin(), band.end(), [&](int v) { return v > (level + 255) / 2; });
}

// The simulated scanner scales a page from its folder to the scan window:
// with the defaults (automatic page size, white backing) an A4 page at
// 300 dpi comes as 2550 x 3607 pixels, the sheet filling the frame with no
// backing anywhere. The page keeps the frame's size, its header band and
// the band's title.
TEST_F(ScanJobTest, APageThatFillsTheFrameKeepsItsHeaderBandWithTheAutomaticPageSize)
{
    LetterheadScan scanned;
    ASSERT_NO_FATAL_FAILURE(scanLetterhead(Letterhead(), 0, &scanned));
    EXPECT_NEAR(scanned.bandLevel, 150, 20);
    // The title scaled to the window, most of it.
    EXPECT_GT(scanned.title, 0.8 * scanned.titleOnSheet)
        << "the title's light pixels, of " << scanned.titleOnSheet << " on the sheet";
    expectWindowBack();
}

// Letterheads with a rule touching the band's lower edge, which the crop
// once took for a sheet's shadow and cut with the band and its title.
class LetterheadScanJobTest : public ScanJobTest, public ::testing::WithParamInterface<Letterhead> {};

// The simulator's page with a letterhead, at 300 dpi with the automatic page
// size on the white backing: the sheet fills the frame, and every row of it
// comes out: the band with its title, and the rule under it. The gray mode
// is "Normal", whose tone table lightens the band but keeps it apart from
// the paper ("Document" whitens a band as light as these with the paper).
TEST_P(LetterheadScanJobTest, EveryRowOfTheFrameComesOutWithTheAutomaticPageSize)
{
    LetterheadScan scanned;
    ASSERT_NO_FATAL_FAILURE(scanLetterhead(GetParam(), 2, &scanned));
    const DecodedImage& page = scanned.page;
    EXPECT_LT(scanned.bandLevel, 245) << "the band, not the paper";
    EXPECT_GT(scanned.title, 0.8 * scanned.titleOnSheet)
        << "the title's light pixels, of " << scanned.titleOnSheet << " on the sheet";
    // The rule: the darkest row around the band's lower edge.
    int darkest = 255;
    for (int y = kLetterheadBandLines - 30; y < kLetterheadBandLines + 30; ++y) {
        std::vector<int> row;
        for (int x = page.width / 10; x < page.width * 9 / 10; ++x)
            row.push_back(page.at(x, y)[0]);
        darkest = std::min(darkest, middleOf(row));
    }
    EXPECT_LT(darkest, scanned.bandLevel - 25) << "the rule under the band";
    expectWindowBack();
}

INSTANTIATE_TEST_SUITE_P(Letterheads, LetterheadScanJobTest,
                         ::testing::Values(Letterhead{180, 3, 0, 0}, Letterhead{150, 2, 60, -2},
                                           Letterhead{215, 1, 90, 0}),
                         [](const ::testing::TestParamInfo<Letterhead>& info) {
                             return "Band" + std::to_string(info.param.band) + "Rule" +
                                    std::to_string(info.param.ruleGray);
                         });

// --- The file-size limit (ulimit -f) ---
//
// The signal SIGXFSZ that a write past the limit raises would end the
// program; the program ignores it from its first line, and the write fails
// instead. The test programs ignore it for their own sake, so this runs in a
// child process that takes the signal's default back first, as every
// program starts.

TEST_F(ScanJobTest, AWritePastTheFileSizeLimitFailsAndTheProgramGoesOn)
{
    seed();
    ASSERT_TRUE(start());
    feedSheets({true});
    const auto scanPastTheLimit = [this]() -> Problems {
        std::signal(SIGXFSZ, SIG_DFL);
        ignoreFileSizeSignal();
        FileSizeLimit limit(32 * 1024, false);
        if (!limit.ok())
            return {"cannot limit the file size"};
        Problems problems;
        // The driver's spool takes the pages when memory is short; its
        // write past the limit ends the page with an error code.
        CMacPlatform::SetTotalMemoryOverride(1000);
        scan();
        CMacPlatform::SetTotalMemoryOverride(0);
        QStringList boxes = answers->boxTexts();
        if (boxes.size() != 1 || !boxes[0].startsWith(QStringLiteral("Error code:%1\n").arg(QM_ERR_SYSTEM)))
            problems.push_back("the spooled job: " + boxes.join(QStringLiteral(" | ")).toStdString());
        // A file of the job past the limit is reported like a full disk.
        pages().SetPageFolder(sheets.path().toStdString());
        scan();
        boxes = answers->boxTexts();
        const QString lost = notWritten(shown(outPath(QStringLiteral("Image-001.jpg"))), systemText(EFBIG));
        if (boxes.size() != 3 || boxes[1] != lost)
            problems.push_back("the written job: " + boxes.join(QStringLiteral(" | ")).toStdString());
        close();
        for (const QString& folder : ownFolders())
            QDir(folder).removeRecursively();
        return problems;
    };
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(finishChild(scanPastTheLimit()), ::testing::ExitedWithCode(0), "");
}

} // namespace
