// A settings file that cannot be read (random bytes, one line of 40 MB): the
// window starts on the defaults and says so once, keeps the damaged file
// beside under a free name, and saves at Exit as usual, so that a change
// made in that session is there at the next start. A file of which only some
// lines cannot be read (cut in the middle of its last line, a line that is
// no key) gives the settings and start-up switches of its other lines.
#include "RandomBytes.h"
#include "WindowFixture.h"

#include "appglobals.h"

#include "damagedfile.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>

#include <unistd.h>

namespace {

// Eight times 1024 is 8192 bytes, without any line that the tests rely on.
QByteArray eightKilobytesOfNoise()
{
    return randomBytes(8 * 1024);
}

// Its switch at the top changes nothing: nothing of it is read.
QByteArray oneLongLine()
{
    // The two short lines take 20 bytes and the long one 41943040, with no line break at its end.
    return "[Data]\nDebugLevel=1\n" + QByteArray(40 * 1024 * 1024, 'x');
}

constexpr int kOptionsTab = 4;
const QByteArray kEarlierDamage("an earlier damaged settings file\n");

// One damage that leaves nothing of the file readable, with the name the file is expected under
// afterwards.
struct DamagedFile {
    const char* name;
    // A function rather than the bytes, so that the 40 MB are built when the case runs and not
    // when the cases are registered.
    QByteArray (*contents)();
    // An earlier damaged file and a dangling link hold the first two names
    // a damaged file is kept under.
    bool earlierOnesBeside;
    const char* keptAs;
};

// GoogleTest finds this by argument lookup and prints the case by its name; otherwise it would
// fall back on the bytes of the struct.
void PrintTo(const DamagedFile& c, std::ostream* out)
{
    *out << c.name;
}

// What the tests of both kinds of damage share: the expected message texts, and dangling links
// that occupy names and show afterwards whether anything was written through them.
class DamagedSettingsWindowTest : public WindowTest {
protected:
    QString shown(const QString& path) const { return ScanMain::messageBoxPath(window.get(), path); }
    // Nothing here creates this path, so a link to it dangles: its name is taken although a check
    // that follows links finds no file.
    QString nowhere() const { return QDir(bundleRoot.path()).absoluteFilePath(QStringLiteral("nowhere")); }
    // Ends in a line break, as the callers append the sentence telling what became of the file.
    QString notRead() const
    {
        return QStringLiteral("The settings file %1 could not be read; the defaults are in use.\n")
            .arg(shown(appPath(QStringLiteral("qmscan.ini"))));
    }

    void linkToNowhere(const QString& name)
    {
        ASSERT_EQ(::symlink(QFile::encodeName(nowhere()).constData(), QFile::encodeName(appPath(name)).constData()),
                  0);
    }
    // The link must still be one with its old target, and the target must still be missing: a
    // write through the link would have created it.
    void expectLinkToNowhere(const QString& name)
    {
        char target[4096] = {};
        // readlink() adds no terminator and returns -1 for something that is no link. The length
        // is then taken as 0, and the empty name fails the comparison below.
        const ssize_t length =
            ::readlink(QFile::encodeName(appPath(name)).constData(), target, sizeof target - 1);
        EXPECT_EQ(QFile::decodeName(QByteArray(target, static_cast<int>(std::max<ssize_t>(length, 0)))), nowhere())
            << name.toStdString();
        EXPECT_FALSE(QFileInfo::exists(nowhere())) << "the link was followed";
    }
    // All box texts in one line, for the message of a failed check.
    QString boxes() const { return answers->boxTexts().join(QStringLiteral(" | ")); }
};

class DamagedSettingsTest : public DamagedSettingsWindowTest, public ::testing::WithParamInterface<DamagedFile> {
protected:
    void plantEarlierOnes()
    {
        writeAppFile(QStringLiteral("qmscan.ini.damaged"), kEarlierDamage);
        linkToNowhere(QStringLiteral("qmscan.ini.damaged-2"));
    }
    void expectEarlierOnesUntouched()
    {
        EXPECT_EQ(readAppFile(QStringLiteral("qmscan.ini.damaged")), kEarlierDamage);
        expectLinkToNowhere(QStringLiteral("qmscan.ini.damaged-2"));
    }
};

TEST_P(DamagedSettingsTest, IsKeptBesideAndTheNextSaveHoldsTheSessionsChange)
{
    // The contents are made once and kept, so that both later comparisons are with the very bytes
    // that were written.
    const DamagedFile& c = GetParam();
    const QByteArray damaged = c.contents();
    attach("default");
    writeAppFile(QStringLiteral("qmscan.ini"), damaged);
    if (c.earlierOnesBeside)
        plantEarlierOnes();

    ASSERT_TRUE(start());
    // The file with the long line asks for level 1 at its top, so 0 shows that not even its
    // readable start was used.
    EXPECT_EQ(gDebugLevel, 0);
    const QString told =
        notRead() + QStringLiteral("The damaged file was kept as %1.").arg(shown(appPath(QLatin1String(c.keptAs))));
    // Comparing the whole list also checks the number of boxes: exactly one.
    EXPECT_EQ(answers->boxTexts(), QStringList{told});
    // A failed EXPECT does not stop the test, so the first box is looked at only if there is one.
    if (!answers->seen.empty()) {
        EXPECT_EQ(answers->seen[0].title, QStringLiteral("PM-6100D"));
    }
    EXPECT_EQ(current().EnergySaver, 15);
    ui().tabWidget->setCurrentIndex(kOptionsTab);
    // 30 differs from the 15 checked above, so finding it in the file and after the second start
    // proves that this session's change was saved.
    ui().spinEnergySaver->setValue(30);
    ui().buttonExit->click();
    close();

    // Compared inside EXPECT_TRUE so that a failure does not print up to 40 MB of contents.
    EXPECT_TRUE(readAppFile(QLatin1String(c.keptAs)) == damaged) << "the damaged file was not kept";
    if (c.earlierOnesBeside)
        expectEarlierOnesUntouched();
    EXPECT_EQ(iniValue(QStringLiteral("PM-6100D/EnergySaver")).toInt(), 30);

    // The boxes of the first start are dropped; what is seen from here on belongs to the second
    // one, which has to be silent.
    answers->seen.clear();
    ASSERT_TRUE(start());
    EXPECT_TRUE(answers->seen.empty()) << boxes().toStdString();
    EXPECT_EQ(current().EnergySaver, 30);
    ui().tabWidget->setCurrentIndex(kOptionsTab);
    EXPECT_EQ(ui().spinEnergySaver->value(), 30);
    EXPECT_TRUE(readAppFile(QLatin1String(c.keptAs)) == damaged) << "the damaged file was not kept";
}

// The third case expects the suffix -3 because plantEarlierOnes() takes the plain name and -2. The
// last argument turns each case's name into the end of its test's name.
INSTANTIATE_TEST_SUITE_P(
    BothDamages, DamagedSettingsTest,
    ::testing::Values(DamagedFile{"RandomBytes", eightKilobytesOfNoise, false, "qmscan.ini.damaged"},
                      DamagedFile{"OneLineOf40MB", oneLongLine, false, "qmscan.ini.damaged"},
                      DamagedFile{"RandomBytesBesideEarlierOnes", eightKilobytesOfNoise, true, "qmscan.ini.damaged-3"}),
    [](const ::testing::TestParamInfo<DamagedFile>& info) { return std::string(info.param.name); });

struct PartlyReadFile {
    const char* name;
    const char* contents;
    int unreadableLine;
};

void PrintTo(const PartlyReadFile& c, std::ostream* out)
{
    *out << c.name;
}

class PartlyReadSettingsTest : public DamagedSettingsWindowTest,
                               public ::testing::WithParamInterface<PartlyReadFile> {};

TEST_P(PartlyReadSettingsTest, NamesTheLineAndKeepsTheOtherSettingsAndSwitches)
{
    const PartlyReadFile& c = GetParam();
    const QByteArray damaged(c.contents);
    attach("default");
    writeAppFile(QStringLiteral("qmscan.ini"), damaged);

    ASSERT_TRUE(start());
    // The last two texts are filled in by one arg() call, so a percent sign with a digit in the
    // first path is not taken for a place marker.
    EXPECT_EQ(answers->boxTexts(),
              QStringList{QStringLiteral("Line %1 of the settings file %2 could not be read; the settings on its "
                                         "other lines are in use.\nThe damaged file was kept as %3.")
                              .arg(c.unreadableLine)
                              .arg(shown(appPath(QStringLiteral("qmscan.ini"))),
                                   shown(appPath(QStringLiteral("qmscan.ini.damaged"))))});
    EXPECT_EQ(gDebugLevel, 1);
    // Both cases hold 20, which is not the 15 of the defaults, so the value must come from the
    // file.
    EXPECT_EQ(current().EnergySaver, 20);
    ui().tabWidget->setCurrentIndex(kOptionsTab);
    ui().spinEnergySaver->setValue(30);
    ui().buttonExit->click();
    close();
    EXPECT_TRUE(readAppFile(QStringLiteral("qmscan.ini.damaged")) == damaged) << "the damaged file was not kept";
    EXPECT_EQ(iniValue(QStringLiteral("PM-6100D/EnergySaver")).toInt(), 30);

    // Reset so that the 1 checked after the next start has to come from the saved file, not from
    // the first session.
    gDebugLevel = 0;
    answers->seen.clear();
    ASSERT_TRUE(start());
    EXPECT_TRUE(answers->seen.empty()) << boxes().toStdString();
    EXPECT_EQ(gDebugLevel, 1);
    EXPECT_EQ(current().EnergySaver, 30);
}

INSTANTIATE_TEST_SUITE_P(
    OneLineNotRead, PartlyReadSettingsTest,
    ::testing::Values(PartlyReadFile{"CutInTheMiddleOfItsLastLine",
                                     "[Data]\nDebugLevel=1\n\n[PM-6100D]\nEnergySaver=20\nYPo", 6},
                      PartlyReadFile{"HashLine", "[Data]\n# written by hand\nDebugLevel=1\n\n[PM-6100D]\nEnergySaver=20\n",
                                     2}),
    [](const ::testing::TestParamInfo<PartlyReadFile>& info) { return std::string(info.param.name); });

// Where the damaged file cannot be set aside it stays as it is, nothing is
// saved over it, and the next start tells again.
TEST_F(DamagedSettingsWindowTest, ThatCannotBeSetAsideStaysAndIsNotSavedOver)
{
    const QByteArray damaged = eightKilobytesOfNoise();
    attach("default");
    writeAppFile(QStringLiteral("qmscan.ini"), damaged);
    QStringList names{QStringLiteral("qmscan.ini.damaged")};
    // With the plain name this makes kDamagedFileNames names in all, the suffixes running from 2
    // up to that number, so that none is left free.
    for (int number = 2; number <= kDamagedFileNames; ++number)
        names << QStringLiteral("qmscan.ini.damaged-%1").arg(number);
    for (const QString& name : names)
        linkToNowhere(name);

    // The second round starts on what the first one left: the same message has to come again, as
    // the damaged file is still in place.
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        answers->seen.clear();
        ASSERT_TRUE(start());
        EXPECT_EQ(answers->boxTexts(),
                  QStringList{notRead()
                              + QStringLiteral("It could not be set aside, so the settings will not be saved.\n"
                                               "Reason: every name it could be kept under is taken")});
        ui().tabWidget->setCurrentIndex(kOptionsTab);
        // Gives the session a change that Exit would normally save; the file must hold its old
        // bytes all the same.
        ui().spinEnergySaver->setValue(30);
        ui().buttonExit->click();
        close();
        EXPECT_TRUE(readAppFile(QStringLiteral("qmscan.ini")) == damaged) << "the damaged file changed";
    }
    // None of the links may have been replaced or followed in the search for a free name.
    for (const QString& name : names)
        expectLinkToNowhere(name);
}

} // namespace
