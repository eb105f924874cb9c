// The application's own files used only as plain files: what reading,
// appending, replacing and renaming do with a FIFO, a socket, a dangling or live
// symbolic link, a hard link or a folder at the name, and what replacing
// keeps of the file it replaces.
#include "plainfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QByteArray kVictimText = "somebody else's";
const QByteArray kOwnText = "[Data]\nDebugLevel=1\n";

enum class Planted { Fifo, Socket, DanglingLink, LiveLink, HardLink, Folder };

struct PlantedCase {
    const char* name;
    Planted planted;
    PlainFileRead read;     // what reading the name gives
    bool replaced;          // whether replacing the name succeeds
};

const PlantedCase kCases[] = {
    {"Fifo", Planted::Fifo, PlainFileRead::Refused, true},
    {"Socket", Planted::Socket, PlainFileRead::Refused, true},
    {"DanglingLink", Planted::DanglingLink, PlainFileRead::Refused, true},
    {"LiveLink", Planted::LiveLink, PlainFileRead::Refused, true},
    // A second name of a regular file may be read, never written into.
    {"HardLink", Planted::HardLink, PlainFileRead::Read, true},
    {"Folder", Planted::Folder, PlainFileRead::Refused, false},
};

class PlainFilesTest : public ::testing::Test {
protected:
    QString path(const QString& name) const { return dir.filePath(name); }
    QByteArray contents(const QString& name) const
    {
        QFile file(path(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    void write(const QString& name, const QByteArray& bytes) const
    {
        QFile file(path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }
    static struct stat entry(const QString& path)
    {
        struct stat info {};
        ::lstat(QFile::encodeName(path).constData(), &info);
        return info;
    }
    // Plants at "name" beside the file "victim".
    void plant(Planted planted)
    {
        QDir(dir.path()).remove(QStringLiteral("name"));
        const QByteArray name = QFile::encodeName(path(QStringLiteral("name")));
        write(QStringLiteral("victim"), kVictimText);
        switch (planted) {
        case Planted::Fifo:
            ASSERT_EQ(::mkfifo(name.constData(), 0600), 0);
            break;
        case Planted::Socket:
            ASSERT_EQ(::mknod(name.constData(), S_IFSOCK | 0600, 0), 0);
            break;
        case Planted::DanglingLink:
            ASSERT_EQ(::symlink("nowhere", name.constData()), 0);
            break;
        case Planted::LiveLink:
            ASSERT_EQ(::symlink("victim", name.constData()), 0);
            break;
        case Planted::HardLink:
            ASSERT_EQ(::link(QFile::encodeName(path(QStringLiteral("victim"))).constData(), name.constData()), 0);
            break;
        case Planted::Folder:
            ASSERT_EQ(::mkdir(name.constData(), 0700), 0);
            break;
        }
    }
    QTemporaryDir dir;
};

TEST_F(PlainFilesTest, PlantedThingsAreReadOnlyAsRegularFilesAndReplacedNeverWrittenThrough)
{
    const QString name = path(QStringLiteral("name"));
    for (const PlantedCase& c : kCases) {
        SCOPED_TRACE(c.name);
        plant(c.planted);
        const struct stat planted = entry(name);
        QByteArray bytes;
        EXPECT_EQ(readPlainFile(name, kMaxTextFileBytes, &bytes), c.read);
        EXPECT_EQ(bytes, c.read == PlainFileRead::Read ? kVictimText : QByteArray());

        // Appending: only to a file of its own with no other name.
        EXPECT_FALSE(appendToPlainFile(name, "line\n"));
        EXPECT_EQ(entry(name).st_ino, planted.st_ino);
        // Renaming onto the name: it is taken, a dangling link too.
        write(QStringLiteral("own"), kOwnText);
        EXPECT_FALSE(renameToFreeName(path(QStringLiteral("own")), name));
        EXPECT_TRUE(QFileInfo::exists(path(QStringLiteral("own"))));

        QString reason;
        EXPECT_EQ(replacePlainFile(name, kOwnText, &reason), c.replaced) << reason.toStdString();
        EXPECT_EQ(contents(QStringLiteral("victim")), kVictimText);
        EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("nowhere"))));
        const struct stat after = entry(name);
        if (c.replaced) {
            EXPECT_TRUE(S_ISREG(after.st_mode));
            EXPECT_EQ(after.st_nlink, nlink_t{1});
            EXPECT_EQ(contents(QStringLiteral("name")), kOwnText);
        } else {
            EXPECT_FALSE(reason.isEmpty());
            EXPECT_EQ(after.st_ino, planted.st_ino);
        }
        // Nothing is left beside the name.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot),
                  (QStringList{QStringLiteral("name"), QStringLiteral("own"), QStringLiteral("victim")}));
    }
}

TEST_F(PlainFilesTest, OwnFilesAreReadAppendedAndReplacedInPlace)
{
    const QString name = path(QStringLiteral("name"));
    QByteArray bytes;
    EXPECT_EQ(readPlainFile(name, kMaxTextFileBytes, &bytes), PlainFileRead::Missing);
    EXPECT_TRUE(appendToPlainFile(name, "one\n"));
    EXPECT_TRUE(appendToPlainFile(name, "two\n"));
    EXPECT_EQ(readPlainFile(name, kMaxTextFileBytes, &bytes), PlainFileRead::Read);
    EXPECT_EQ(bytes, QByteArray("one\ntwo\n"));
    // A file larger than the bound is not read.
    EXPECT_EQ(readPlainFile(name, 7, &bytes), PlainFileRead::TooLarge);
    EXPECT_TRUE(bytes.isEmpty());

    // Replacing keeps the mode and moves the time past the old file's, even
    // when that lies in the future.
    ASSERT_EQ(::chmod(QFile::encodeName(name).constData(), 0640), 0);
    struct timespec future[2] = {{0, UTIME_OMIT}, {0, 0}};
    ::clock_gettime(CLOCK_REALTIME, &future[1]);
    future[1].tv_sec += 3600;
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(name).constData(), future, 0), 0);
    QString reason;
    ASSERT_TRUE(replacePlainFile(name, kOwnText, &reason)) << reason.toStdString();
    const struct stat after = entry(name);
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    EXPECT_TRUE(after.st_mtim.tv_sec > future[1].tv_sec
                || (after.st_mtim.tv_sec == future[1].tv_sec && after.st_mtim.tv_nsec >= future[1].tv_nsec + 1000000));
    EXPECT_EQ(contents(QStringLiteral("name")), kOwnText);

    EXPECT_TRUE(renameToFreeName(name, path(QStringLiteral("free"))));
    EXPECT_EQ(contents(QStringLiteral("free")), kOwnText);
    EXPECT_FALSE(QFileInfo::exists(name));
}

} // namespace
