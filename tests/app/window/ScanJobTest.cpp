// Whole scan jobs through the window over the real driver and the simulated
// scanner, driven as a user drives them: Scan pressed (or a scanner button),
// modal windows answered as they come, the written files read back with
// decoders independent of the writers.
#include "WindowFixture.h"

#include "ImageReaders.h"
#include "ScopedFileLimits.h"
#include "appglobals.h"
#include "qmscan.h"
#include "dlgscan.h"
#include "waitingdialog.h"

#include "LinkPacing.h"
#include "PageSender.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QMessageBox>
#include <QRandomGenerator>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include <sys/stat.h>

namespace {

// A 2 x 3 inch area at 100 dpi: pages of 200 x 300 pixels.
constexpr int kPageWidth = 200;
constexpr int kPageHeight = 300;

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

    void scan() { ui().buttonScan->click(); }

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

    qmsim::PageSender& pages() { return device->Pages(); }
    int waitsSeen() const
    {
        int waits = 0;
        for (const ModalAnswerer::Seen& seen : answers->seen)
            waits += seen.kind == QLatin1String("WaitingDialog");
        return waits;
    }

    QTemporaryDir outFolder;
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
    // Whether the scanner has fed a sheet while the box is open (time enough
    // for a running job to start its first page).
    int fedWhileTold = -1;
    answers->on(QStringLiteral("QMessageBox"), [&](QWidget*) {
        if (fedWhileTold < 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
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
              QStringList{QStringLiteral("Invalid directory.\nAll files will be saved in ") + fallback});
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
                              .arg(readOnly, home.path() + QStringLiteral("/Documents"))});
    EXPECT_EQ(pages().PagesStarted(), 0);
    EXPECT_FALSE(QFileInfo::exists(home.path() + QStringLiteral("/Documents")));
    expectWindowBack();
    ASSERT_TRUE(setMode(home.path(), 0700));
    ASSERT_TRUE(setMode(readOnly, 0755));
}

TEST_F(ScanJobTest, AFullDiskIsReportedWithItsReasonAndTheLostPagesAreNamedAtTheEnd)
{
    // Sheets of the page size: white ones make small JPEG files, noisy ones
    // large ones that the file-size limit below refuses.
    QTemporaryDir sheets;
    ASSERT_TRUE(sheets.isValid());
    const bool noisy[] = {false, false, true, true, false, true};
    QRandomGenerator random(7);
    for (int i = 0; i < 6; ++i) {
        QImage sheet(kPageWidth, kPageHeight, QImage::Format_RGB888);
        sheet.fill(Qt::white);
        if (noisy[i])
            for (int y = 0; y < kPageHeight; ++y)
                for (int x = 0; x < kPageWidth; ++x)
                    sheet.setPixel(x, y, random.generate() & 0xFFFFFF);
        ASSERT_TRUE(sheet.save(sheets.filePath(QStringLiteral("sheet-%1.png").arg(i + 1))));
    }
    seed();
    pages().SetPageFolder(sheets.path().toStdString());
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
            .arg(outPath(QStringLiteral("Image-003.jpg")), QString::fromLocal8Bit(std::strerror(EFBIG))),
        QStringLiteral("3 images of this job could not be written:\n%1\n%2\n%3")
            .arg(outPath(QStringLiteral("Image-003.jpg")), outPath(QStringLiteral("Image-004.jpg")),
                 outPath(QStringLiteral("Image-006.jpg"))),
    };
    EXPECT_EQ(answers->boxTexts(), expected);
    expectWindowBack();

    // The next job starts with a clean slate.
    pages().SetPageFolder(std::string());
    pages().LoadFeeder(1);
    scan();
    EXPECT_EQ(answers->boxTexts(), expected);
}

} // namespace
