// The temporary name beside a file's final name fits wherever the final name
// fits: a name at the file system's limit of 255 bytes is written by every
// writer, a longer one is refused before any byte is written, and the name
// is never cut inside a character of several bytes. Of two failed writes in
// a row the first one's reason is kept, and a seek after a failed write
// does not lose it.
#include "checkedwritedevice.h"
#include "commonfun.h"
#include "replacingfile.h"
#include "TestPages.h"
#include "WriteFailure.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <unistd.h>

using imagefile::PixelKind;

namespace replacing_file_test {

enum Format { kJpeg = 0, kTiff = 1, kBmp = 2, kPdf = 3, kPng = 4 };

constexpr quint32 kRandom = 0x1234abcd;
const QString kSuffix = QStringLiteral(".part-1234abcd");

QString repeated(const char* utf8, int times)
{
    return QString::fromUtf8(utf8).repeated(times);
}

TEST(ReplacingFileTest, TheTemporaryNameIsCutToTheLimitsAndNeverInsideACharacter)
{
    const QString deep = QStringLiteral("/") + QString(4000, QLatin1Char('d'));
    const struct {
        const char* what;
        QString finalPath;
        long nameMax;
        QString expected;
    } cases[] = {
        {"room to spare", QStringLiteral("/d/Image-001.jpg"), 255, QStringLiteral("/d/Image-001.jpg") + kSuffix},
        {"just room", QStringLiteral("/d/") + QString(241, QLatin1Char('A')), 255,
         QStringLiteral("/d/") + QString(241, QLatin1Char('A')) + kSuffix},
        {"one byte short", QStringLiteral("/d/") + QString(242, QLatin1Char('A')), 255,
         QStringLiteral("/d/") + QString(241, QLatin1Char('A')) + kSuffix},
        {"at the limit", QStringLiteral("/d/") + QString(251, QLatin1Char('A')) + QStringLiteral(".jpg"), 255,
         QStringLiteral("/d/") + QString(241, QLatin1Char('A')) + kSuffix},
        {"a smaller limit", QStringLiteral("/d/") + QString(143, QLatin1Char('B')), 143,
         QStringLiteral("/d/") + QString(129, QLatin1Char('B')) + kSuffix},
        // 127 two-byte characters: a cut at 241 bytes would split one.
        {"two-byte characters", QStringLiteral("/d/") + repeated("\u00e4", 127), 255,
         QStringLiteral("/d/") + repeated("\u00e4", 120) + kSuffix},
        {"three-byte characters", QStringLiteral("/d/") + repeated("\u4e2d", 85), 255,
         QStringLiteral("/d/") + repeated("\u4e2d", 80) + kSuffix},
        // A path one byte below the path limit: the name gives way.
        {"the path's limit", deep + QStringLiteral("/") + QString(4094 - 4002, QLatin1Char('C')), 255,
         deep + QStringLiteral("/") + QString(4094 - 4002 - 13, QLatin1Char('C')) + kSuffix},
    };
    for (const auto& c : cases) {
        const QString part = ReplacingFile::partPathFor(c.finalPath, kRandom, c.nameMax, PATH_MAX);
        EXPECT_EQ(part, c.expected) << c.what;
        const QByteArray bytes = QFile::encodeName(part);
        EXPECT_LE(bytes.size() - bytes.lastIndexOf('/') - 1, c.nameMax) << c.what;
        EXPECT_LT(bytes.size(), PATH_MAX) << c.what;
    }
}

class LongNameTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    // Every writer with the file `name` in the folder (its extension
    // replaced): the names of those that failed, with their reasons.
    std::string writeWithEveryWriter(const QString& stem)
    {
        std::string failed;
        TestPage page = makePage(PixelKind::Colour, 64, 48, 300, busyPattern);
        const auto path = [&](const char* extension) { return dir.filePath(stem + QLatin1String(extension)); };
        const auto expect = [&](bool written, const char* what) {
            if (!written)
                failed += std::string(what) + " (" + fun.lastWriteError().toStdString() + ") ";
            fun.clearLastWriteError();
        };
        expect(fun.saveTIFFFile(path(".tif"), page.data(), page.width, page.lines, page.bytesPerLine, page.dpi,
                                false),
               "TIFF");
        expect(fun.saveTIFFFile(path(".tif"), page.data(), page.width, page.lines, page.bytesPerLine, page.dpi,
                                true),
               "multi-page TIFF");
        expect(fun.appendTIFFImage(page.data(), page.width, page.lines, page.bytesPerLine, page.dpi),
               "TIFF page");
        for (const auto& f : {std::pair{kJpeg, ".jpg"}, std::pair{kTiff, ".tif"}, std::pair{kPng, ".png"},
                              std::pair{kPdf, ".pdf"}}) {
            expect(fun.saveImageFile(path(f.second), f.first, page.data(), page.width, page.lines,
                                     page.bytesPerLine, page.dpi, 1, 0),
                   f.second);
        }
        expect(fun.saveImageFile(path(".pdf"), kPdf, page.data(), page.width, page.lines, page.bytesPerLine,
                                 page.dpi, 1, 1)
                   && fun.endPdfDocument(),
               "multi-page PDF");
        expect(fun.saveToFile(dir.path(), stem + QStringLiteral(".raw"), page.data(),
                              static_cast<uint32_t>(page.stripBytes())),
               "raw dump");
        // Last: it swaps the page's colour bytes.
        expect(fun.saveBitmapFile(path(".bmp"), page.data(), page.width, page.lines, page.bytesPerLine, page.dpi),
               "BMP");
        return failed;
    }
    QStringList files() const
    {
        return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }

    QTemporaryDir dir;
    CCommonFun fun;
};

TEST_F(LongNameTest, NamesAtTheLimitAreWrittenByEveryWriter)
{
    // 255 bytes with the extension: plain letters, and two-byte characters.
    for (const QString& stem : {QString(251, QLatin1Char('A')), repeated("\u00e4", 125) + QLatin1Char('A')}) {
        ASSERT_EQ(QFile::encodeName(stem).size() + 4, 255);
        EXPECT_EQ(writeWithEveryWriter(stem), "");
        QStringList expected;
        for (const char* extension : {".bmp", ".jpg", ".pdf", ".png", ".raw", ".tif"})
            expected << stem + QLatin1String(extension);
        expected.sort();
        EXPECT_EQ(files(), expected);
        for (const QString& file : files())
            QFile::remove(dir.filePath(file));
    }
}

TEST_F(LongNameTest, ANameAboveTheLimitIsRefusedWithItsReasonAndLeavesNothing)
{
    const QString stem(252, QLatin1Char('A'));   // 256 bytes with the extension
    const QString tooLong = QString::fromLocal8Bit(std::strerror(ENAMETOOLONG));
    const auto refused = [&] {
        Problems problems;
        const auto expectRefused = [&](bool written, const char* what) {
            if (written)
                problems.push_back(std::string(what) + " reported success");
            if (fun.lastWriteError() != tooLong)
                problems.push_back(std::string(what) + " told \"" + fun.lastWriteError().toStdString() + "\"");
            fun.clearLastWriteError();
        };
        TestPage page = makePage(PixelKind::Gray, 32, 16, 300, busyPattern);
        expectRefused(fun.saveImageFile(dir.filePath(stem + QStringLiteral(".jpg")), kJpeg, page.data(), page.width,
                                        page.lines, page.bytesPerLine, page.dpi, 1, 0),
                      "JPEG");
        expectRefused(fun.saveTIFFFile(dir.filePath(stem + QStringLiteral(".tif")), page.data(), page.width,
                                       page.lines, page.bytesPerLine, page.dpi, false),
                      "TIFF");
        if (!files().isEmpty())
            problems.push_back("left: " + files().join(QLatin1Char(' ')).toStdString());
        return problems;
    };
    fun.clearLastWriteError();
    for (const std::string& problem : refused())
        ADD_FAILURE() << problem;
    // Refused before a byte is written: under a file-size limit below every
    // file the name is still what is told.
    EXPECT_EXIT(runWithFileSizeLimit(64, refused), ::testing::ExitedWithCode(0), "");
}

// Two failures in a row with different reasons: the first is told, the one
// that stopped the page. The file's descriptor is turned into a full disk
// (/dev/full), then into one open for reading only.
void failTwice(QFile& file)
{
    for (const char* device : {"/dev/full", "/dev/null"}) {
        const int fd = ::open(device, std::strcmp(device, "/dev/full") == 0 ? O_WRONLY : O_RDONLY);
        ASSERT_GE(fd, 0) << device;
        ASSERT_GE(::dup2(fd, file.handle()), 0);
        ::close(fd);
        EXPECT_NE(file.write("page", 4), 4) << device;
    }
}

// A file whose writes and seeks fail with the texts given, as QFile's own
// texts are set.
class FailingFile : public QFile {
public:
    FailingFile(const QString& path, QString writeText, QString seekText)
        : QFile(path), writeText(std::move(writeText)), seekText(std::move(seekText))
    {
    }
    bool seek(qint64) override
    {
        setErrorString(seekText);
        return false;
    }

protected:
    qint64 writeData(const char*, qint64) override
    {
        setErrorString(writeText);
        return -1;
    }

private:
    QString writeText;
    QString seekText;
};

// The two kinds of file pages are written to, each made to fail by `fail`:
// each tells `reason`, and the page's new file still does once it is
// refused.
void expectEachFileTells(void (*fail)(QFile&), const QString& reason)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    {
        SCOPED_TRACE("the page's new file");
        ReplacingFile file(dir.filePath(QStringLiteral("page.tif")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        fail(file);
        EXPECT_TRUE(file.writeFailed());
        EXPECT_EQ(file.failureReason(), reason);
        EXPECT_FALSE(file.commit());
        EXPECT_EQ(file.errorString(), reason);
    }
    {
        SCOPED_TRACE("a file the page is appended to");
        ReasonKeepingFile file;
        const int fd = ::open(QFile::encodeName(dir.filePath(QStringLiteral("job.tif"))).constData(),
                              O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(file.open(fd, QIODevice::ReadWrite | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle));
        fail(file);
        EXPECT_EQ(file.failureReason(), reason);
    }
}

TEST(ReplacingFileTest, TheFirstOfTwoFailuresIsTheOneTold)
{
    expectEachFileTells(failTwice, QString::fromLocal8Bit(std::strerror(ENOSPC)));
    {
        SCOPED_TRACE("the device in front of Qt's writers");
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        FailingFile file(dir.filePath(QStringLiteral("page.png")), QStringLiteral("first"), QStringLiteral("second"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        CheckedWriteDevice device(&file);
        device.write("page", 4);
        EXPECT_FALSE(device.seek(0));
        EXPECT_TRUE(device.failed());
        EXPECT_EQ(device.failureReason(), QStringLiteral("first"));
    }
}

// A write that fails for a full disk (the descriptor turned into /dev/full
// for it), then a seek that goes through on the file again, which clears
// QFile's own error text: the disk's reason is still the one told.
void failOnAFullDiskThenSeek(QFile& file)
{
    const int kept = ::dup(file.handle());
    const int full = ::open("/dev/full", O_WRONLY);
    ASSERT_GE(kept, 0);
    ASSERT_GE(full, 0);
    ASSERT_GE(::dup2(full, file.handle()), 0);
    ::close(full);
    EXPECT_NE(file.write("page", 4), 4);
    ASSERT_GE(::dup2(kept, file.handle()), 0);
    ::close(kept);
    EXPECT_TRUE(file.seek(0));
    EXPECT_NE(file.errorString(), QString::fromLocal8Bit(std::strerror(ENOSPC))) << "the seek kept the error text";
}

TEST(ReplacingFileTest, TheReasonOfAFailedWriteOutlivesALaterSeek)
{
    expectEachFileTells(failOnAFullDiskThenSeek, QString::fromLocal8Bit(std::strerror(ENOSPC)));
}

} // namespace replacing_file_test
