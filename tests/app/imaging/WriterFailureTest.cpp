// Writers that cannot write report it with the system's reason and leave no
// half-written file.
//
// Each case runs in a child process: one that may not write into a folder
// (as root the child gives up its rights first, since root ignores the
// folder's mode), one that may write its file but not put it in place of
// another user's file in a shared folder, and one whose files may not grow
// past a small size, as on a full file system. In a folder that takes new
// files but no renames or removals every writer's temporary file stays, and
// the writer names it.
#include "commonfun.h"
#include "ImageReaders.h"
#include "TestPages.h"
#include "WriteFailure.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

using imagefile::PixelKind;

namespace writer_failure_test {

enum Format { kJpeg = 0, kTiff = 1, kBmp = 2, kPdf = 3, kPng = 4 };

class WriterFailureTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // An unprivileged child must reach the folders below.
        ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    }

    QString makeFolder(const char* name)
    {
        const QString folder = dir.filePath(QString::fromLatin1(name));
        EXPECT_TRUE(QDir().mkpath(folder));
        EXPECT_EQ(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
        return folder;
    }

    // Every writer into `folder`, each of which must fail with the
    // system's text of `error` and, with `leavesFiles`, name the temporary
    // file it could not remove (added to `leftBehind`), else name none.
    Problems everyWriterFails(const QString& folder, const TestPage& source, int error, bool leavesFiles = false,
                              QStringList* leftBehind = nullptr)
    {
        Problems problems;
        const QString reason = QString::fromLocal8Bit(std::strerror(error));
        auto expectFailure = [&](bool written, const char* what) {
            if (written)
                problems.push_back(std::string(what) + " reported success");
            if (fun.lastWriteError() != reason)
                problems.push_back(std::string(what) + " told \"" + fun.lastWriteError().toStdString() + "\"");
            if (fun.lastLeftBehind().isEmpty() == leavesFiles)
                problems.push_back(std::string(what) + (leavesFiles ? " named no temporary file" : " named one"));
            if (leftBehind != nullptr && !fun.lastLeftBehind().isEmpty())
                leftBehind->append(QFileInfo(fun.lastLeftBehind()).fileName());
            fun.clearLastWriteError();
        };
        TestPage page = source;
        auto file = [&](const char* name) { return QDir(folder).filePath(QString::fromLatin1(name)); };
        expectFailure(fun.saveTIFFFile(file("page.tif"), page.data(), page.width, page.lines,
                                       page.bytesPerLine, page.dpi, false),
                      "TIFF");
        expectFailure(fun.saveTIFFFile(file("multi.tif"), page.data(), page.width, page.lines,
                                       page.bytesPerLine, page.dpi, true),
                      "multi-page TIFF start");
        if (fun.appendTIFFImage(page.data(), page.width, page.lines, page.bytesPerLine, page.dpi))
            problems.push_back("TIFF page after a failed start reported success");
        expectFailure(fun.saveBitmapFile(file("page.bmp"), page.data(), page.width, page.lines,
                                         page.bytesPerLine, page.dpi),
                      "BMP");
        page = source;
        const struct {
            int format;
            const char* name;
        } qtFormats[] = {{kJpeg, "page.jpg"}, {kTiff, "qt.tif"}, {kBmp, "qt.bmp"}, {kPng, "page.png"}};
        for (const auto& f : qtFormats) {
            expectFailure(fun.saveImageFile(file(f.name), f.format, page.data(), page.width,
                                            page.lines, page.bytesPerLine, page.dpi, 1, 0),
                          f.name);
        }
        expectFailure(fun.saveImageFile(file("single.pdf"), kPdf, page.data(), page.width,
                                        page.lines, page.bytesPerLine, page.dpi, 1, 0),
                      "single-page PDF");
        // The page or the end of the document fails.
        const bool pageAccepted = fun.saveImageFile(file("multi.pdf"), kPdf, page.data(), page.width,
                                                    page.lines, page.bytesPerLine, page.dpi, 1, 1);
        const bool documentWritten = fun.endPdfDocument();
        expectFailure(pageAccepted && documentWritten, "multi-page PDF");
        expectFailure(fun.saveToFile(folder, QStringLiteral("page.raw"), page.data(),
                                     static_cast<uint32_t>(page.stripBytes())),
                      "raw dump");
        return problems;
    }

    QTemporaryDir dir;
    CCommonFun fun;
};

TEST_F(WriterFailureTest, AFolderWithoutWritePermissionFailsEveryWriter)
{
    const QString folder = makeFolder("read-only");
    QFile existing(QDir(folder).filePath(QStringLiteral("existing.txt")));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write("readable");
    existing.close();
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0555), 0);
    const TestPage page = makePage(PixelKind::Colour, 64, 48, 300, busyPattern);

    EXPECT_EXIT(runWithoutRootRights([&] {
                    Problems problems;
                    // The folder can be read: only writing is refused.
                    if (readFileBytes(existing.fileName()) != "readable")
                        problems.push_back("the folder cannot be read");
                    for (const std::string& p : everyWriterFails(folder, page, EACCES))
                        problems.push_back(p);
                    const std::string extra = unexpectedFiles(folder, {QStringLiteral("existing.txt")});
                    if (!extra.empty())
                        problems.push_back("left behind: " + extra);
                    return problems;
                }),
                ::testing::ExitedWithCode(0), "");
}

// In a shared folder with the sticky bit (as /tmp), a file of another user
// may be writable and still not be replaced: the writer's file is complete,
// and only the final rename onto the name fails. That is a failure, and the
// other user's file keeps what it held.
TEST_F(WriterFailureTest, AFailedFinalRenameFailsEveryWriterAndKeepsTheOldFile)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs a file of another user: run as root";
    const QString folder = makeFolder("shared");
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 01777), 0);
    const QStringList names = {"page.tif", "multi.tif", "page.bmp", "page.jpg", "qt.tif",
                               "qt.bmp",   "page.png",  "single.pdf", "multi.pdf", "page.raw"};
    for (const QString& name : names) {
        const QString file = QDir(folder).filePath(name);
        QFile existing(file);
        ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
        existing.write("kept: " + name.toLatin1());
        existing.close();
        ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0666), 0);
    }
    const TestPage page = makePage(PixelKind::Colour, 64, 48, 300, busyPattern);

    EXPECT_EXIT(runWithoutRootRights([&] {
                    Problems problems = everyWriterFails(folder, page, EPERM);
                    for (const QString& name : names) {
                        if (readFileBytes(QDir(folder).filePath(name)) != "kept: " + name.toLatin1())
                            problems.push_back(name.toStdString() + " was changed");
                    }
                    const std::string extra = unexpectedFiles(folder, names);
                    if (!extra.empty())
                        problems.push_back("left behind: " + extra);
                    return problems;
                }),
                ::testing::ExitedWithCode(0), "");
}

TEST_F(WriterFailureTest, AMultiPageTiffThatBecameReadOnlyKeepsItsPages)
{
    const QString folder = makeFolder("job");
    const QString file = QDir(folder).filePath(QStringLiteral("job.tif"));
    TestPage page = makePage(PixelKind::Gray, 40, 30, 300, busyPattern);
    ASSERT_TRUE(fun.saveTIFFFile(file, page.data(), page.width, page.lines, page.bytesPerLine,
                                 page.dpi, true));
    ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0444), 0);
    const QByteArray before = readFileBytes(file);

    EXPECT_EXIT(runWithoutRootRights([&] {
                    Problems problems;
                    if (fun.appendTIFFImage(page.data(), page.width, page.lines, page.bytesPerLine,
                                            page.dpi))
                        problems.push_back("the append reported success");
                    if (readFileBytes(file) != before)
                        problems.push_back("the file changed");
                    return problems;
                }),
                ::testing::ExitedWithCode(0), "");
}

TEST_F(WriterFailureTest, AFullFileSystemFailsEveryWriterAndLeavesNothing)
{
    const QString folder = makeFolder("full");
    // Noise does not compress: every format needs far more than the limit.
    const TestPage page = makePage(PixelKind::Colour, 400, 300, 300, noisePattern);

    EXPECT_EXIT(runWithFileSizeLimit(64 * 1024, [&] {
                    Problems problems = everyWriterFails(folder, page, EFBIG);
                    const std::string extra = unexpectedFiles(folder, {});
                    if (!extra.empty())
                        problems.push_back("left behind: " + extra);
                    return problems;
                }),
                ::testing::ExitedWithCode(0), "");
}

// A folder that takes new files but no renames or removals: each writer's
// complete temporary file can be neither put in place nor removed. The
// writers run on a thread of their own, the only one that the refusing
// filter reaches.
class AppendOnlyWriterTest : public WriterFailureTest, public ::testing::WithParamInterface<AppendOnlyWay> {};

TEST_P(AppendOnlyWriterTest, EveryWriterFailsAndNamesTheTemporaryFileItLeaves)
{
    const QString folder = makeFolder("append-only");
    AppendOnlyFolder appendOnly(GetParam(), folder);
    if (!appendOnly.unavailable().empty())
        GTEST_SKIP() << appendOnly.unavailable();
    const TestPage page = makePage(PixelKind::Colour, 64, 48, 300, busyPattern);
    Problems problems;
    QStringList named;
    std::thread writers([&] {
        if (!appendOnly.engage())
            problems.push_back("the folder could not be made append-only");
        else
            problems = everyWriterFails(folder, page, EPERM, true, &named);
    });
    writers.join();
    for (const std::string& problem : problems)
        ADD_FAILURE() << problem;
    // What stays is what the writers named, and nothing else.
    named.sort();
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name), named);
    EXPECT_EQ(named.size(), 10);
}

INSTANTIATE_TEST_SUITE_P(EachWay, AppendOnlyWriterTest,
                         ::testing::Values(AppendOnlyWay::Attribute, AppendOnlyWay::RefusedCalls),
                         [](const ::testing::TestParamInfo<AppendOnlyWay>& info) {
                             return std::string(appendOnlyWayName(info.param));
                         });

TEST_F(WriterFailureTest, APageThatDoesNotFitIsCutFromTheMultiPageTiff)
{
    const QString folder = makeFolder("append");
    const QString file = QDir(folder).filePath(QStringLiteral("job.tif"));
    TestPage first = makePage(PixelKind::Gray, 160, 100, 300, noisePattern);    // 16 KB
    TestPage large = makePage(PixelKind::Colour, 200, 100, 300, noisePattern);  // 60 KB
    TestPage small = makePage(PixelKind::Bilevel, 300, 200, 300, noisePattern); // 7.5 KB
    ASSERT_TRUE(fun.saveTIFFFile(file, first.data(), first.width, first.lines, first.bytesPerLine,
                                 first.dpi, true));
    const QByteArray before = readFileBytes(file);

    EXPECT_EXIT(runWithFileSizeLimit(48 * 1024, [&] {
                    Problems problems;
                    if (fun.appendTIFFImage(large.data(), large.width, large.lines,
                                            large.bytesPerLine, large.dpi))
                        problems.push_back("the large page reported success");
                    if (fun.lastWriteError() != QString::fromLocal8Bit(std::strerror(EFBIG)))
                        problems.push_back("the large page told \"" + fun.lastWriteError().toStdString() + "\"");
                    if (readFileBytes(file) != before)
                        problems.push_back("the file was not cut back to its first page");
                    // The file stays appendable.
                    if (!fun.appendTIFFImage(small.data(), small.width, small.lines,
                                             small.bytesPerLine, small.dpi))
                        problems.push_back("a page that fits was refused");
                    std::string errors;
                    const auto pages = readTiffPages(file, &errors);
                    if (pages.size() != 2 || !compareExactly(first, pages[0]).empty()
                        || !compareExactly(small, pages[1]).empty() || !errors.empty())
                        problems.push_back("the file does not hold the two pages: " + errors);
                    return problems;
                }),
                ::testing::ExitedWithCode(0), "");
}

} // namespace writer_failure_test
