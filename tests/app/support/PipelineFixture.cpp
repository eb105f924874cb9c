/*
 * Builds scanner pages in memory and drives them through a CImageProcessing object, with separate
 * output and application folders for each case. startJob() hands over the settings, process()
 * feeds one page at a time, and endJob() makes the closing calls that the file format needs.
 * endJob() decides from the settings kept in `job`, so it must follow the startJob() it belongs
 * to. newCase() replaces the pipeline and clears the recorded prompts, which lets one test run a
 * whole table of cases.
 */
#include "PipelineFixture.h"

#include "appglobals.h"

#include <QDir>

#include <cstring>

ScannedPage ScannedPage::fromImage(const QImage& image, int dpi)
{
    ScannedPage page;
    const bool mono = image.format() == QImage::Format_Mono;
    const bool gray = image.format() == QImage::Format_Grayscale8;
    page.info.type = mono ? kImageTypeLineart : (gray ? kImageTypeGray : kImageTypeColor);
    page.info.bits = mono ? 1 : (gray ? 8 : 24);
    page.info.width = static_cast<uint32_t>(image.width());
    page.info.height = static_cast<uint32_t>(image.height());
    page.info.xResolution = page.info.yResolution = static_cast<uint32_t>(dpi);
    // Rows are packed without padding: 10 pixels take (10 + 7) / 8 = 2 bytes in mono, 10 in gray
    // and 30 in colour.
    page.info.lineBytes = mono ? (page.info.width + 7) / 8 : page.info.width * (gray ? 1 : 3);
    page.bytes.resize(size_t{page.info.lineBytes} * page.info.height);
    // QImage pads its scan lines to a multiple of four bytes, so rows are copied one by one; a
    // single copy of the whole buffer would shift them.
    for (int y = 0; y < image.height(); ++y) {
        uint8_t* row = page.bytes.data() + size_t(y) * page.info.lineBytes;
        std::memcpy(row, image.constScanLine(y), page.info.lineBytes);
        // Qt's mono images hold 1 for the second colour of their table.
        if (mono && qGray(image.color(1)) < 128)
            for (uint32_t k = 0; k < page.info.lineBytes; ++k)
                row[k] = static_cast<uint8_t>(~row[k]);
    }
    return page;
}

ScannedPage ScannedPage::plain(uint8_t type, uint32_t width, uint32_t lines, int dpi, uint8_t value)
{
    ScannedPage page;
    page.info.type = type;
    page.info.bits = type == kImageTypeLineart ? 1 : (type == kImageTypeGray ? 8 : 24);
    page.info.width = width;
    page.info.height = lines;
    page.info.xResolution = page.info.yResolution = static_cast<uint32_t>(dpi);
    page.info.lineBytes = type == kImageTypeLineart ? (width + 7) / 8 : width * (type == kImageTypeGray ? 1 : 3);
    page.bytes.assign(size_t{page.info.lineBytes} * lines, value);
    return page;
}

ScannedPage ScannedPage::withBlocks(uint8_t type, uint32_t width, uint32_t lines, int dpi)
{
    ScannedPage page = plain(type, width, lines, dpi);
    const uint32_t pixelBytes = type == kImageTypeColor ? 3 : 1;
    // With 96 lines the loop covers rows 12 to 83, and the even bands of 12 rows turn dark: 24 to
    // 35, 48 to 59 and 72 to 83.
    for (uint32_t y = lines / 8; y < lines * 7 / 8; ++y) {
        if ((y / 12) % 2 != 0)
            continue;
        for (uint32_t x = width / 8; x < width * 7 / 8; ++x)
            for (uint32_t c = 0; c < pixelBytes; ++c)
                page.bytes[size_t{y} * page.info.lineBytes + x * pixelBytes + c] = c == 0 ? 40 : 20;
    }
    return page;
}

UISETTING plainJob()
{
    UISETTING s = defaultUISetting();
    s.ImageType = FrontGray;
    s.FileFormat = 1;
    s.MultiPageOneFile = 0;
    s.PaperSize = 1;
    s.SameNameAction = 0;
    s.ImageCount = -1;
    return s;
}

void PipelineTest::SetUp()
{
    ASSERT_TRUE(folder.isValid());
    newCase();
}

void PipelineTest::newCase()
{
    // A new number gives new folders (1/out, then 2/out), so outputNames() does not list files of
    // an earlier case.
    ++caseNumber;
    outputFolder = folder.filePath(QStringLiteral("%1/out").arg(caseNumber));
    appFolder = folder.filePath(QStringLiteral("%1/app").arg(caseNumber));
    ASSERT_TRUE(QDir().mkpath(outputFolder));
    ASSERT_TRUE(QDir().mkpath(appFolder));
    fileWarnings = 0;
    warningReasons.clear();
    askedNames.clear();
    answerToAsk.clear();
    // Destroys the old pipeline before the next one is built, so that the two never exist
    // together.
    processing.reset();
    processing = std::make_unique<CImageProcessing>();
    processing->services().setAppFolder(appFolder);
    PipelinePrompts prompts;
    // The prompts capture `this`, so the pipeline must not outlive the fixture; TearDown()
    // destroys it.
    prompts.warnWriteFailure = [this](const QString&, const QString& reason, const QString&) {
        ++fileWarnings;
        warningReasons << reason;
    };
    // The answer is read when the prompt is called, so a test can set `answerToAsk` after
    // newCase().
    prompts.askFileName = [this](const QString& existing, const QString& filter) {
        askedNames << existing + QStringLiteral(" | ") + filter;
        return answerToAsk;
    };
    processing->setPrompts(prompts);
    job = plainJob();
    if (!libraryFolder.isEmpty()) {
        ASSERT_TRUE(bindLibrary(libraryFolder));
    }
}

void PipelineTest::TearDown()
{
    processing.reset();
    // The debug level is global and would carry over into the next test.
    gDebugLevel = 0;
}

bool PipelineTest::bindLibrary(const QString& resourcesFolder)
{
    return processing->initialize(resourcesFolder.isEmpty() ? QStringLiteral(QM_RESOURCES_DIR) : resourcesFolder);
}

void PipelineTest::startJob(const UISETTING& settings, int scanMethod, const QString& nameTemplate,
                            PipelineUi* dialog)
{
    job = settings;
    processing->initParameter(settings, scanMethod, appFolder, dialog, outputFolder, nameTemplate);
}

int PipelineTest::process(const ScannedPage& page, int number, int* filesWritten)
{
    // The pipeline gets writable pointers to the buffer, size and description, so it works on
    // copies and the same page can be processed again.
    std::vector<uint8_t> buffer = page.bytes;
    unsigned long size = buffer.size();
    IMAGEINFO info = page.info;
    // Stays -1 if the pipeline does not set a count, which differs from a count of 0.
    int written = -1;
    const int result = processing->doImageProcessing(buffer.data(), &size, number, &info, &written);
    if (filesWritten != nullptr)
        *filesWritten = written;
    return result;
}

void PipelineTest::endJob()
{
    if (job.FileFormat == 3 && job.MultiPageOneFile)
        processing->stopPrint();
    // The combined document is written before the engine is unloaded below.
    if (job.FileFormat == 5 && job.MultiPageOneFile)
        processing->Recognize_OutputOneFile();
    if (job.FileFormat == 5 && processing->getEngineEnabled() == 1) {
        processing->Recognize_UnloadEngine();
        processing->setEngineEnabled(0);
    }
}

QString PipelineTest::outputPath(const QString& name) const
{
    return QDir(outputFolder).absoluteFilePath(name);
}

bool PipelineTest::writeOutputFile(const QString& name, const QByteArray& content, bool readOnly) const
{
    QFile file(outputPath(name));
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        return false;
    file.close();
    // The permissions change only after the content is written and the file closed; a failure to
    // set them also returns false.
    return !readOnly || file.setPermissions(QFileDevice::ReadOwner);
}

QStringList PipelineTest::outputNames() const
{
    return QDir(outputFolder).entryList(QDir::Files, QDir::Name);
}
