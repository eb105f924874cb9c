// Searchable-PDF jobs over the real OCR engine of the bundle: pages of known
// words, a private temporary folder (TMPDIR) per test, and the standard
// output captured where the engine glue writes its console lines.
#pragma once

#include "PipelineFixture.h"

#include <QString>

#include <cstdio>
#include <set>
#include <string>

// Standard output (or error) goes to an anonymous file while this lives.
class CapturedOutput {
public:
    explicit CapturedOutput(FILE* stream = stdout);
    ~CapturedOutput();
    CapturedOutput(const CapturedOutput&) = delete;
    CapturedOutput& operator=(const CapturedOutput&) = delete;
    // What was written so far.
    std::string text();

private:
    FILE* stream;
    FILE* file;
    int saved;
};

class OcrTest : public PipelineTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // A job writing searchable PDF at the pages' resolution.
    static UISETTING searchablePdfJob(bool oneFile);
    // Page n (from 1): a gray page at 300 dpi with words of its own.
    static ScannedPage textPage(int n);
    static std::set<std::string> wordsOfPage(int n);
    // The lower-case words pdftotext finds on page `pageNo` of a PDF.
    static std::set<std::string> wordsInPdf(const QString& path, int pageNo);
    void loadEngine();
    // Everything in the test's temporary folder (TMPDIR).
    QStringList temporaryEntries() const;

    QString temporaryFolder;
    QByteArray savedTmpDir;
};
