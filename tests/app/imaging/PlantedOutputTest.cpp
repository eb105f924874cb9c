// Whatever stands at the next output name (a FIFO, a dangling or a live
// symbolic link, a hard link to a file elsewhere, a folder) is never written
// through and never waited on, in every output format: with "increase
// number" the name counts as taken and the pages go to the next names; with
// "overwrite" the page's file takes the name's place, or the folder refuses
// it and the page is reported as not written.
#include "ImageReaders.h"
#include "OcrFixture.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace {

enum class Plant { Fifo, DanglingLink, LiveLink, HardLink, Folder };

const struct {
    Plant plant;
    const char* name;
} kPlants[] = {
    {Plant::Fifo, "FIFO"},
    {Plant::DanglingLink, "dangling link"},
    {Plant::LiveLink, "link to a file elsewhere"},
    {Plant::HardLink, "hard link to a file elsewhere"},
    {Plant::Folder, "folder"},
};

const struct {
    const char* name;
    uint8_t format;
    uint8_t oneFile;
    const char* extension;
    QByteArray magic;
} kFormats[] = {
    {"JPEG", 0, 0, ".jpg", QByteArray("\xFF\xD8", 2)},
    {"TIFF", 1, 0, ".tif", QByteArray("II*", 3)},
    {"multi-page TIFF", 1, 1, ".tif", QByteArray("II*", 3)},
    {"BMP", 2, 0, ".bmp", QByteArray("BM")},
    {"PDF", 3, 0, ".pdf", QByteArray("%PDF")},
    {"multi-page PDF", 3, 1, ".pdf", QByteArray("%PDF")},
    {"PNG", 4, 0, ".png", QByteArray("\x89PNG", 4)},
    {"searchable PDF", 5, 0, ".pdf", QByteArray("%PDF")},
};

const QByteArray kVictim("not the scanner's");

struct stat entryOf(const QString& path)
{
    struct stat entry {};
    if (::lstat(QFile::encodeName(path).constData(), &entry) != 0)
        entry.st_mode = 0;
    return entry;
}

QString linkTarget(const QString& path)
{
    char target[4096];
    const ssize_t length = ::readlink(QFile::encodeName(path).constData(), target, sizeof target);
    return length < 0 ? QString() : QFile::decodeName(QByteArray(target, static_cast<int>(length)));
}

class PlantedOutput : public OcrTest {
protected:
    // A fresh output folder and a folder elsewhere with the file that the
    // links point at.
    void newFolders(int number)
    {
        const QString root = folder.filePath(QStringLiteral("planted-%1").arg(number));
        outputFolder = root + QStringLiteral("/out");
        elsewhere = root + QStringLiteral("/elsewhere");
        ASSERT_TRUE(QDir().mkpath(outputFolder));
        ASSERT_TRUE(QDir().mkpath(elsewhere));
        QFile file(victim());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(kVictim);
    }
    QString victim() const { return elsewhere + QStringLiteral("/victim"); }
    QString missing() const { return elsewhere + QStringLiteral("/missing"); }

    bool plant(Plant what, const QString& path)
    {
        const QByteArray at = QFile::encodeName(path);
        switch (what) {
        case Plant::Fifo:
            return ::mkfifo(at.constData(), 0644) == 0;
        case Plant::DanglingLink:
            return ::symlink(QFile::encodeName(missing()).constData(), at.constData()) == 0;
        case Plant::LiveLink:
            return ::symlink(QFile::encodeName(victim()).constData(), at.constData()) == 0;
        case Plant::HardLink:
            return ::link(QFile::encodeName(victim()).constData(), at.constData()) == 0;
        case Plant::Folder:
            return ::mkdir(at.constData(), 0755) == 0;
        }
        return false;
    }

    // The planted entry is as it was put there.
    void expectUntouched(Plant what, const QString& path)
    {
        const struct stat entry = entryOf(path);
        switch (what) {
        case Plant::Fifo:
            EXPECT_TRUE(S_ISFIFO(entry.st_mode));
            break;
        case Plant::DanglingLink:
        case Plant::LiveLink:
            EXPECT_TRUE(S_ISLNK(entry.st_mode));
            EXPECT_EQ(linkTarget(path), what == Plant::LiveLink ? victim() : missing());
            break;
        case Plant::HardLink:
            EXPECT_TRUE(S_ISREG(entry.st_mode));
            EXPECT_EQ(entry.st_nlink, 2u);
            break;
        case Plant::Folder:
            EXPECT_TRUE(S_ISDIR(entry.st_mode));
            EXPECT_TRUE(QDir(path).isEmpty());
            break;
        }
    }

    // A page file of the format, not a link.
    static void expectPageFile(const QString& path, const QByteArray& magic)
    {
        EXPECT_TRUE(S_ISREG(entryOf(path).st_mode)) << path.toStdString();
        EXPECT_TRUE(readFileBytes(path).startsWith(magic)) << path.toStdString();
    }

    QString elsewhere;
};

TEST_F(PlantedOutput, NothingAtTheNextOutputNameIsWrittenThroughOrWaitedOn)
{
    loadEngine();
    const ScannedPage page = ScannedPage::withBlocks(kImageTypeGray, 64, 48, 200);
    int number = 0;
    for (const auto& format : kFormats) {
        for (const auto& planted : kPlants) {
            for (const uint8_t action : {uint8_t{0}, uint8_t{1}}) {
                SCOPED_TRACE(std::string(format.name) + ", " + planted.name +
                             (action == 0 ? ", increase number" : ", overwrite"));
                newFolders(++number);
                const auto name = [&](int n) {
                    return QStringLiteral("Image-%1").arg(n, 3, 10, QLatin1Char('0')) +
                           QLatin1String(format.extension);
                };
                const QString first = outputPath(name(1));
                ASSERT_TRUE(plant(planted.plant, first)) << std::strerror(errno);

                UISETTING s = plainJob();
                s.FileFormat = format.format;
                s.MultiPageOneFile = format.oneFile;
                s.SameNameAction = action;
                startJob(s);
                process(page, 1);
                if (format.oneFile)
                    process(page, 2);   // added to the first page's file
                // The job's end, the engine kept for the next case.
                if (format.format == 3 && format.oneFile)
                    processing->stopPrint();
                processing->finishRecognition();

                EXPECT_EQ(readFileBytes(victim()), kVictim);
                EXPECT_FALSE(QFileInfo::exists(missing()));
                EXPECT_TRUE(QDir(outputFolder).entryList({QStringLiteral("*.part-*")}, QDir::AllEntries | QDir::Hidden)
                                .isEmpty());
                if (action == 0) {
                    // The page goes to the next name.
                    expectUntouched(planted.plant, first);
                    expectPageFile(outputPath(name(2)), format.magic);
                    EXPECT_EQ(processing->writeFailures(), 0);
                } else if (planted.plant == Plant::Folder) {
                    expectUntouched(planted.plant, first);
                    EXPECT_GT(processing->writeFailures(), 0);
                } else {
                    expectPageFile(first, format.magic);
                    EXPECT_EQ(processing->writeFailures(), 0);
                }
                // The second page went into the first page's file.
                if (format.oneFile && processing->writeFailures() == 0) {
                    const int pageFile = action == 0 ? 2 : 1;
                    EXPECT_EQ(entryOf(outputPath(name(pageFile + 1))).st_mode, 0u);
                    std::string errors;
                    if (format.format == 1) {
                        EXPECT_EQ(readTiffPages(outputPath(name(pageFile)), &errors).size(), 2u) << errors;
                    }
                }
            }
        }
    }
}

} // namespace
