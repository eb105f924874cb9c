// Names and folders of a job's files: the first file's full path, the
// output-folder check with its fall-back, and the clean-up of debug dumps
// that must never touch another file.
#include "outputname.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TEST(OutputNameTest, DumpNamesAreMatchedWhole)
{
    struct Case {
        const char* name;
        bool dump;
    };
    const Case cases[] = {
        {"0001_raw.tif", true},     {"0007_cropped.tif", true}, {"0012_out.tif", true},
        {"0001_RAW.TIF", true},     {"x_out.tif.qm2", false},   {"12_raw.tif", false},
        {"00001_raw.tif", false},   {"0001_raw.tif.bak", false}, {"a0001_out.tif", false},
        {"0001_raw.tiff", false},   {"0001_in.tif", false},
        {"\u0660\u0660\u0660\u0661_raw.tif", false},   // digits of another script
    };
    for (const Case& c : cases)
        EXPECT_EQ(isDebugDumpName(QString::fromUtf8(c.name)), c.dump) << c.name;
    EXPECT_EQ(rawDumpName(7), QStringLiteral("0007_raw.tif"));
}

TEST(OutputNameTest, CleanUpRemovesOnlyRegularDumpFiles)
{
    QTemporaryDir app;
    QTemporaryDir elsewhere;
    ASSERT_TRUE(app.isValid() && elsewhere.isValid());
    const QDir dir(app.path());
    auto touch = [](const QString& path) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
    };
    for (const char* name : {"0001_raw.tif", "0002_cropped.TIF", "x_out.tif.qm2", "Scan_out.tif",
                             "0003_out.tif.keep"})
        touch(dir.absoluteFilePath(QLatin1String(name)));
    ASSERT_TRUE(dir.mkdir(QStringLiteral("0004_raw.tif")));
    const QString target = QDir(elsewhere.path()).absoluteFilePath(QStringLiteral("kept.tif"));
    touch(target);
    ASSERT_TRUE(QFile::link(target, dir.absoluteFilePath(QStringLiteral("0005_out.tif"))));

    EXPECT_EQ(removeDebugDumps(app.path()), 2);
    QStringList left = dir.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    EXPECT_EQ(left, (QStringList{"0003_out.tif.keep", "0004_raw.tif", "0005_out.tif", "Scan_out.tif",
                                 "x_out.tif.qm2"}));
    EXPECT_TRUE(QFileInfo::exists(target));
}

TEST(OutputNameTest, FullPathOfTheFirstFile)
{
    const QDateTime at(QDate(2024, 3, 7), QTime(9, 0, 0));
    EXPECT_EQ(firstFileName(QStringLiteral("Image-%Seq"), 3, at), QStringLiteral("Image-0001"));
    EXPECT_EQ(firstFileName(QStringLiteral("Scan-%YYYY-%Seq"), 0, at), QStringLiteral("Scan-2024-1"));
    EXPECT_EQ(fullImagePath(QStringLiteral("/data/out"), QStringLiteral("Image-001"), 0),
              QStringLiteral("/data/out/Image-001.jpg"));
    EXPECT_EQ(fullImagePath(QStringLiteral("/data/out/"), QStringLiteral("a"), 5),
              QStringLiteral("/data/out/a.pdf"));
    EXPECT_EQ(fullImagePath(QStringLiteral("/data/out"), QStringLiteral("a"), 9),
              QStringLiteral("/data/out/a"));
}

TEST(OutputNameTest, OutputFolderIsMadeOrReplaced)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    // The fall-back below a home folder of the test's own.
    const QByteArray savedHome = qgetenv("HOME");
    qputenv("HOME", QFile::encodeName(root.path() + QStringLiteral("/home")));
    bool replaced = true;
    const QString nested = root.path() + QStringLiteral("/a/b/c");
    EXPECT_EQ(checkedOutputFolder(nested, &replaced), nested);
    EXPECT_FALSE(replaced);
    EXPECT_TRUE(QFileInfo(nested).isDir());

    // Below a plain file no folder can be made.
    QFile file(root.path() + QStringLiteral("/file"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_EQ(checkedOutputFolder(file.fileName() + QStringLiteral("/out"), &replaced),
              fallbackOutputFolder());
    EXPECT_TRUE(replaced);
    EXPECT_EQ(fallbackOutputFolder(), root.path() + QStringLiteral("/home/Documents"));
    EXPECT_TRUE(QFileInfo(fallbackOutputFolder()).isDir());   // made for the job
    EXPECT_EQ(checkedOutputFolder(QString(), &replaced), fallbackOutputFolder());
    EXPECT_TRUE(replaced);
    // The fall-back itself cannot be a plain file: no folder at all.
    ASSERT_TRUE(QDir(fallbackOutputFolder()).removeRecursively());
    QFile blocker(fallbackOutputFolder());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_EQ(checkedOutputFolder(file.fileName() + QStringLiteral("/out"), &replaced), QString());
    EXPECT_TRUE(replaced);
    // The probe leaves nothing behind.
    EXPECT_TRUE(QDir(nested).isEmpty());
    qputenv("HOME", savedHome);
}

} // namespace
