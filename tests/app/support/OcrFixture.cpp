/*
 * Gives text recognition tests a temporary folder of their own, pages with known words, and the
 * means to read those words back from a PDF. SetUp redirects TMPDIR before the base class starts,
 * and TearDown unloads the engine before the base class ends, then puts TMPDIR back.
 * CapturedOutput separately diverts a C stream into a temporary file for as long as it lives.
 */
#include "OcrFixture.h"

#include "ImageReaders.h"
#include "../../libs/frengine/support/TestPages.h"
#include "frengineglue.h"

#include <QDir>
#include <QDirIterator>

#include <unistd.h>

CapturedOutput::CapturedOutput(FILE* captured) : stream(captured), file(std::tmpfile()), saved(-1)
{
    // Text buffered earlier belongs to the old destination and must leave before the switch.
    std::fflush(stream);
    if (file != nullptr) {
        saved = ::dup(::fileno(stream));
        ::dup2(::fileno(file), ::fileno(stream));
    }
}

CapturedOutput::~CapturedOutput()
{
    // Pushes buffered text into the temporary file; after the switch back it would land in the
    // real stream.
    std::fflush(stream);
    if (saved >= 0) {
        ::dup2(saved, ::fileno(stream));
        ::close(saved);
    }
    if (file != nullptr)
        std::fclose(file);
}

std::string CapturedOutput::text()
{
    std::fflush(stream);
    if (file == nullptr)
        return {};
    std::string out;
    std::rewind(file);
    char buffer[4096];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        out.append(buffer, n);
    // Both descriptors share one file position, so reading moved the place where the stream writes
    // next. This returns it to the end.
    std::fseek(file, 0, SEEK_END);
    return out;
}

namespace {

const char* const kPageWords[][4] = {
    {"alpha", "ledger", "river", "window"},
    {"bravo", "harbour", "lantern", "garden"},
    {"copper", "meadow", "signal", "orange"},
    {"delta", "forest", "marble", "pocket"},
};

} // namespace

void OcrTest::SetUp()
{
    // Stays null when the variable was not set, which TearDown tells apart from an empty value.
    savedTmpDir = qgetenv("TMPDIR");
    ASSERT_TRUE(folder.isValid());
    temporaryFolder = folder.filePath(QStringLiteral("tmp"));
    ASSERT_TRUE(QDir().mkpath(temporaryFolder));
    qputenv("TMPDIR", QFile::encodeName(temporaryFolder));
    setFREngineLibraryPath(QStringLiteral(FRENGINE_BUNDLE_PATH));
    libraryFolder = QStringLiteral(QM_RESOURCES_DIR);
    PipelineTest::SetUp();
}

void OcrTest::TearDown()
{
    // The engine is process-wide: the next test starts without one.
    if (processing && g_FREngine != nullptr) {
        processing->Recognize_UnloadEngine();
        processing->setEngineEnabled(0);
    }
    PipelineTest::TearDown();
    if (savedTmpDir.isNull())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", savedTmpDir);
}

UISETTING OcrTest::searchablePdfJob(bool oneFile)
{
    UISETTING s = plainJob();
    s.FileFormat = 5;
    s.MultiPageOneFile = oneFile ? 1 : 0;
    s.GrayRes = 300;
    return s;
}

ScannedPage OcrTest::textPage(int n)
{
    // Pages count from 1 and the word sets repeat: page 5 gives (5 - 1) % 4 = 0, the words of page
    // 1. wordsOfPage uses the same formula and must stay in step.
    const auto& words = kPageWords[(n - 1) % 4];
    const std::vector<std::string> lines = {std::string(words[0]) + " " + words[1],
                                            std::string(words[2]) + " " + words[3]};
    const QImage image = fretest::renderTextPage(lines, 640, 360, 300, fretest::PageKind::Gray);
    if (image.isNull())
        ADD_FAILURE() << "the words of page " << n << " do not fit";
    return ScannedPage::fromImage(image, 300);
}

std::set<std::string> OcrTest::wordsOfPage(int n)
{
    const auto& words = kPageWords[(n - 1) % 4];
    return {words[0], words[1], words[2], words[3]};
}

// Repeated words collapse into one, so the result compares directly with wordsOfPage. A failed
// text extraction gives an empty set.
std::set<std::string> OcrTest::wordsInPdf(const QString& path, int pageNo)
{
    QString text;
    if (!pdfPageText(path, pageNo, &text))
        return {};
    const std::multiset<std::string> found = fretest::wordsOf(text.toStdString());
    return {found.begin(), found.end()};
}

void OcrTest::loadEngine()
{
    // A failed assertion leaves only this helper; the calling test goes on unless it checks for
    // the failure.
    ASSERT_TRUE(processing->Recognize_LoadEngine());
    processing->setEngineEnabled(1);
}

QStringList OcrTest::temporaryEntries() const
{
    QStringList entries;
    QDirIterator it(temporaryFolder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        entries << QDir(temporaryFolder).relativeFilePath(it.next());
    return entries;
}
