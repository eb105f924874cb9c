// Names and folders of a job's files: the first file's full path, the
// output-folder check with its fall-back, paths shortened for messages, and
// the clean-up of debug dumps that must never touch another file.
#include "outputname.h"

#include "WriteFailure.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QFontMetrics>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <thread>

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
    QStringList leftBehind;
    const QString nested = root.path() + QStringLiteral("/a/b/c");
    EXPECT_EQ(checkedOutputFolder(nested, &replaced, &leftBehind), nested);
    EXPECT_FALSE(replaced);
    EXPECT_TRUE(QFileInfo(nested).isDir());

    // Below a plain file no folder can be made.
    QFile file(root.path() + QStringLiteral("/file"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_EQ(checkedOutputFolder(file.fileName() + QStringLiteral("/out"), &replaced, &leftBehind),
              fallbackOutputFolder());
    EXPECT_TRUE(replaced);
    EXPECT_EQ(fallbackOutputFolder(), root.path() + QStringLiteral("/home/Documents"));
    EXPECT_TRUE(QFileInfo(fallbackOutputFolder()).isDir());   // made for the job
    EXPECT_EQ(checkedOutputFolder(QString(), &replaced, &leftBehind), fallbackOutputFolder());
    EXPECT_TRUE(replaced);
    // The fall-back itself cannot be a plain file: no folder at all.
    ASSERT_TRUE(QDir(fallbackOutputFolder()).removeRecursively());
    QFile blocker(fallbackOutputFolder());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_EQ(checkedOutputFolder(file.fileName() + QStringLiteral("/out"), &replaced, &leftBehind), QString());
    EXPECT_TRUE(replaced);
    // The probe leaves nothing behind.
    EXPECT_TRUE(QDir(nested).isEmpty());
    EXPECT_TRUE(leftBehind.isEmpty());
    qputenv("HOME", savedHome);
}

// The folder check of `folder` on a thread of its own, the only one that a
// refusing filter, engaged there first, reaches.
struct CheckOutcome {
    bool engaged = false;
    bool takes = true;
    QStringList leftBehind;
};
CheckOutcome checkOnOwnThread(const std::function<bool()>& engage, const QString& folder)
{
    CheckOutcome outcome;
    std::thread check([&] {
        outcome.engaged = engage();
        outcome.takes = folderTakesNewFiles(folder, &outcome.leftBehind);
    });
    check.join();
    return outcome;
}

// A folder that takes new files but no renames or removals would keep every
// page as a temporary file: the check refuses it, and names what of its
// own the folder kept.
class AppendOnlyCheckTest : public ::testing::TestWithParam<AppendOnlyWay> {};

TEST_P(AppendOnlyCheckTest, FailsTheFolderCheckAndNamesTheFileItKept)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString folder = root.filePath(QStringLiteral("append-only"));
    ASSERT_TRUE(QDir().mkdir(folder));
    AppendOnlyFolder appendOnly(GetParam(), folder);
    if (!appendOnly.unavailable().empty())
        GTEST_SKIP() << appendOnly.unavailable();
    const auto [engaged, takes, leftBehind] = checkOnOwnThread([&] { return appendOnly.engage(); }, folder);
    ASSERT_TRUE(engaged);
    EXPECT_FALSE(takes);
    ASSERT_EQ(leftBehind.size(), 1);
    EXPECT_EQ(QFileInfo(leftBehind[0]).absolutePath(), folder);
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{QFileInfo(leftBehind[0]).fileName()});
}

INSTANTIATE_TEST_SUITE_P(EachWay, AppendOnlyCheckTest,
                         ::testing::Values(AppendOnlyWay::Attribute, AppendOnlyWay::RefusedCalls),
                         [](const ::testing::TestParamInfo<AppendOnlyWay>& info) {
                             return std::string(appendOnlyWayName(info.param));
                         });

// A folder that takes new names but refuses one later step of a page's
// way (replacing a file that has the name, or removing one) would lose pages
// or keep temporary files: the check refuses it too, and names the probe's
// file when the folder kept it.
class RefusedStepCheckTest : public ::testing::TestWithParam<RefusedStep> {};

TEST_P(RefusedStepCheckTest, FailsTheFolderCheckAndNamesTheFileItKept)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString folder = root.filePath(QStringLiteral("refusing"));
    ASSERT_TRUE(QDir().mkdir(folder));
    StepRefusal refusal(GetParam());
    if (!refusal.unavailable().empty())
        GTEST_SKIP() << refusal.unavailable();
    const auto [engaged, takes, leftBehind] = checkOnOwnThread([&] { return refusal.engage(); }, folder);
    ASSERT_TRUE(engaged);
    EXPECT_FALSE(takes);
    const QStringList kept = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    if (GetParam() == RefusedStep::Removals) {
        // The probe itself, in place under its name.
        ASSERT_EQ(leftBehind.size(), 1);
        EXPECT_EQ(QFileInfo(leftBehind[0]).absolutePath(), folder);
        EXPECT_TRUE(QFileInfo(leftBehind[0]).fileName().startsWith(QStringLiteral(".probe-")));
        EXPECT_FALSE(leftBehind[0].contains(QStringLiteral(".part-")));
        EXPECT_EQ(kept, QStringList{QFileInfo(leftBehind[0]).fileName()});
    } else {
        EXPECT_EQ(leftBehind, QStringList());
        EXPECT_EQ(kept, QStringList());
    }
}

INSTANTIATE_TEST_SUITE_P(EachStep, RefusedStepCheckTest,
                         ::testing::Values(RefusedStep::RenamesOverNames, RefusedStep::Removals),
                         [](const ::testing::TestParamInfo<RefusedStep>& info) {
                             return std::string(refusedStepName(info.param));
                         });

TEST(OutputNameTest, TheFolderCheckLeavesNothingInAUsableFolderNorReplacesAProbeOfSomebodyElse)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    // A file under the old probe's name is not the check's to replace.
    QFile other(root.filePath(QStringLiteral(".probe")));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.write("somebody's");
    other.close();
    QStringList leftBehind;
    EXPECT_TRUE(folderTakesNewFiles(root.path(), &leftBehind));
    EXPECT_TRUE(leftBehind.isEmpty());
    EXPECT_EQ(QDir(root.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral(".probe")});
    ASSERT_TRUE(other.open(QIODevice::ReadOnly));
    EXPECT_EQ(other.readAll(), QByteArray("somebody's"));
}

// A path in a message keeps its file name readable within the line.
TEST(OutputNameTest, LongPathsLoseTheirMiddleAndKeepTheirNamesEnd)
{
    const QFontMetrics metrics{QFont()};
    const int width = 40 * metrics.averageCharWidth();
    const QString longFolder = QStringLiteral("/home/user/") + QString(80, QLatin1Char('f')) + QStringLiteral("/scans");
    const QString longName = QString(240, QLatin1Char('A')) + QStringLiteral("-007.jpg");
    const struct {
        const char* what;
        QString path;
        QString keptStart;   // the path starts with it
        QString keptEnd;     // and ends with it
    } cases[] = {
        {"short", QStringLiteral("/home/user/Image-001.jpg"), QStringLiteral("/home/user/Image-001.jpg"),
         QString()},
        {"long folder", longFolder + QStringLiteral("/Image-001.jpg"), QStringLiteral("/home/"),
         QStringLiteral("/Image-001.jpg")},
        {"long name", QStringLiteral("/home/user/") + longName, QStringLiteral("/home/"),
         QStringLiteral("AAA-007.jpg")},
        {"long name, long folder", longFolder + QLatin1Char('/') + longName, QStringLiteral("/home/"),
         QStringLiteral("AAA-007.jpg")},
    };
    for (const auto& c : cases) {
        const QString shown = readablePath(c.path, metrics, width);
        EXPECT_LE(metrics.horizontalAdvance(shown), width) << c.what;
        EXPECT_TRUE(shown.startsWith(c.keptStart)) << c.what << ": " << shown.toStdString();
        EXPECT_TRUE(shown.endsWith(c.keptEnd)) << c.what << ": " << shown.toStdString();
        EXPECT_EQ(shown == c.path, metrics.horizontalAdvance(c.path) <= width) << c.what;
    }
}

} // namespace
