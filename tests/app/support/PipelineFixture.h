// Runs scan jobs through the real page pipeline into a temporary folder:
// the real image-enhancement library of the bundle (or the recording fake),
// the real writers and, for searchable PDF, the real OCR engine.
#pragma once

#include "imageprocessing.h"
#include "uisetting.h"

#include <QImage>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "QtText.h"

#include <memory>
#include <ostream>
#include <vector>

inline void PrintTo(const QStringList& list, std::ostream* out)
{
    *out << '{' << list.join(QStringLiteral(", ")).toStdString() << '}';
}

// One page as the scan thread hands it over: a buffer of exactly the page's
// size (AddressSanitizer sees any access beyond it) and its description.
struct ScannedPage {
    std::vector<uint8_t> bytes;
    IMAGEINFO info = {};

    // From a Format_Grayscale8, Format_RGB888 or Format_Mono image.
    static ScannedPage fromImage(const QImage& image, int dpi);
    // A page of one value (white: 255) of the given type.
    static ScannedPage plain(uint8_t type, uint32_t width, uint32_t lines, int dpi, uint8_t value = 255);
    // A gray or colour page with a few dark blocks (content, not blank).
    static ScannedPage withBlocks(uint8_t type, uint32_t width, uint32_t lines, int dpi);
};

// Settings of a plain job: front only, one gray TIFF per page, no deskew,
// no multi-page file, increase-number naming, 200 dpi.
UISETTING plainJob();

class PipelineTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Fresh folders and a fresh pipeline for the next case of a table; the
    // library is bound again when `libraryFolder` is set.
    void newCase();

    // Binds the library in `resourcesFolder` (the bundle's by default).
    bool bindLibrary(const QString& resourcesFolder = QString());
    void startJob(const UISETTING& settings, int scanMethod = 1,
                  const QString& nameTemplate = QStringLiteral("Image-%Seq"), PipelineUi* dialog = nullptr);
    // Processes a copy of `page` as page number `number`; returns the result.
    int process(const ScannedPage& page, int number, int* filesWritten = nullptr);
    // The end of a job as the main window runs it.
    void endJob();

    QString outputPath(const QString& name) const;
    // A file of an earlier job in the output folder.
    bool writeOutputFile(const QString& name, const QByteArray& content, bool readOnly = false) const;
    // The names in the output folder, sorted.
    QStringList outputNames() const;

    QTemporaryDir folder;
    QString libraryFolder;
    int caseNumber = 0;
    QString outputFolder;
    QString appFolder;
    std::unique_ptr<CImageProcessing> processing;
    UISETTING job = {};
    int fileWarnings = 0;
    QStringList warningReasons;   // the reason given with each warning
    QStringList askedNames;
    QString answerToAsk;
};

// The progress dialog as the pipeline sees it, recording what it was told.
class RecordingDialog : public PipelineUi {
public:
    QString currentTitle;
    QStringList events;   // "busy <title>", "idle", "title <text>"

    QString title() const override { return currentTitle; }
    void setTitle(const QString& text) override
    {
        currentTitle = text;
        events << QStringLiteral("title ") + text;
    }
    void processingOCR(bool on, const QString& text) override
    {
        events << (on ? QStringLiteral("busy ") + text : QStringLiteral("idle"));
        if (on)
            currentTitle = text;
    }
};
