// Settings files that cannot be read: which files count as damaged (refused
// whole by the reader, so that no save could ever replace them) and which
// are read as they are, which settings of a damaged one are still read and
// kept, how it is set aside under a free name beside it, and that the
// settings are saved as usual afterwards.
#include "QtText.h"
#include "RandomBytes.h"
#include "SettingsFixture.h"
#include "WriteFailure.h"
#include "damagedfile.h"
#include "inifilereader.h"
#include "plainfiles.h"
#include "replacingfile.h"

#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using FormState = ScanMainSettings::FormState;

// The model's settings "BWRes=123" and something more.
QByteArray withModelKeys(const QByteArray& more)
{
    return "[PM-6100D]\nBWRes=123\n" + more;
}

struct SettingsFileCase {
    const char* name;
    QByteArray (*contents)();
    bool damaged;
    // The first line that cannot be read; 0 when no setting can be read.
    int unreadableLine;
    // The settings a damaged file holds that can be read: what the file
    // that takes its place holds.
    std::vector<const char*> readable;
};

void PrintTo(const SettingsFileCase& c, std::ostream* out)
{
    *out << c.name;
}

const SettingsFileCase kSettingsFiles[] = {
    {"OnlyTheModelsKeys", [] { return withModelKeys(""); }, false, 0, {}},
    {"KeysAndGroupsNoOneReads", [] { return withModelKeys("NoSuchKey=5\n[Another Model]\nBWRes=7\n"); }, false, 0, {}},
    {"ValuesThatAreNoNumbers", [] { return withModelKeys("ColorRes=abc\nGrayRes=\n"); }, false, 0, {}},
    {"BadEscapesAndBytes", [] { return withModelKeys("%ZZ=1\nFileName=\xff\xfe\n"); }, false, 0, {}},
    {"SemicolonComment", [] { return withModelKeys("; a note\n"); }, false, 0, {}},
    {"LineWithoutEquals", [] { return withModelKeys("no equals sign here\n"); }, true, 3, {"PM-6100D/BWRes"}},
    // Not a comment in this format: a line without a key, and the reading
    // goes on after it.
    {"HashLine", [] { return QByteArray("[PM-6100D]\n# a note\nBWRes=123\n"); }, true, 2, {"PM-6100D/BWRes"}},
    // Only the settings are kept, not what no one reads.
    {"UnclosedGroup", [] { return withModelKeys("NoSuchKey=5\n[Another Model\nBWRes=7\n"); }, true, 4,
     {"Another Model/BWRes", "PM-6100D/BWRes"}},
    {"BadLineInAnotherGroup", [] { return withModelKeys("[Another Model]\nBWRes=7\njunk\n"); }, true, 5,
     {"Another Model/BWRes", "PM-6100D/BWRes"}},
    {"CarriageReturnsAndAJunkLine", [] { return QByteArray("[Data]\r\nDebugLevel=1\r\n\r\njunk\r\n"); }, true, 4,
     {"Data/DebugLevel"}},
    {"NulBytesAfterTheKeys", [] { return withModelKeys(QByteArray("\0\0\0\n", 4)); }, true, 3, {"PM-6100D/BWRes"}},
    // Files of which no setting can be read stay whole.
    {"NulBytes", [] { return QByteArray("\0\0\0\n", 4); }, true, 0, {}},
    {"KeysNoOneReadsAndAJunkLine", [] { return QByteArray("NoSuchKey=5\n[Data]\njunk\nNoSwitch=1\n"); }, true, 0, {}},
    // Some of its lines read as keys, none of them a setting.
    {"RandomBytes", [] { return randomBytes(8 * 1024); }, true, 0, {}},
    // A comment that takes the file past the bound, however well-formed.
    {"LargerThanTheBound", [] { return withModelKeys(";" + QByteArray(kMaxTextFileBytes, 'x') + "\n"); }, true, 0, {}},
};

class SavedFileCutTest : public SettingsFixture {};

class DamagedSettingsFileTest : public SettingsFixture,
                                public ::testing::WithParamInterface<SettingsFileCase> {};

TEST_P(DamagedSettingsFileTest, AFileRefusedWholeIsSetAsideItsSettingsKeptAndTheSaveGoesAhead)
{
    const SettingsFileCase& c = GetParam();
    const QString ini = path("qmscan.ini"_q);
    const QByteArray contents = c.contents();
    writeFile("qmscan.ini"_q, contents);
    EXPECT_EQ(IniFileSnapshot(ini).damaged(), c.damaged);

    ScanMainSettings settings = makeSettings();
    const auto damaged = settings.loadModelSettings(ini);
    ASSERT_EQ(damaged.has_value(), c.damaged);
    const bool modelKeysRead = std::count(c.readable.begin(), c.readable.end(), std::string("PM-6100D/BWRes")) > 0;
    EXPECT_EQ(settings.currentSetting.BWRes, c.damaged && !modelKeysRead ? defaultUISetting().BWRes : 123);
    if (c.damaged) {
        EXPECT_EQ(damaged->unreadableLine, c.unreadableLine);
        EXPECT_EQ(damaged->setAside.keptAs, ini + ".damaged"_q) << damaged->setAside.reason.toStdString();
        EXPECT_TRUE(readFile("qmscan.ini.damaged"_q) == contents) << "the damaged file was not kept";
        // In its place the settings that could be read, or nothing.
        EXPECT_EQ(QFileInfo::exists(ini), !c.readable.empty());
        QStringList readable;
        for (const char* key : c.readable)
            readable << QLatin1String(key);
        QSettings inPlace(ini, QSettings::IniFormat);
        QStringList inPlaceKeys = inPlace.allKeys();
        inPlaceKeys.sort();
        EXPECT_EQ(inPlaceKeys, readable);
        for (const QString& key : readable)
            EXPECT_EQ(inPlace.value(key).toString(),
                      QSettings(path("qmscan.ini.damaged"_q), QSettings::IniFormat).value(key).toString())
                << key.toStdString();
    }

    settings.currentSetting.ColorRes = 300;
    QString reason;
    ASSERT_TRUE(settings.saveUISetting(ini, settings.modelGroup(), FormState{"n"_q, "a"_q, QString(), 0}, &reason))
        << reason.toStdString();
    QSettings saved(ini, QSettings::IniFormat);
    EXPECT_EQ(saved.value("PM-6100D/ColorRes"_q).toInt(), 300);
    EXPECT_EQ(saved.value("PM-6100D/BWRes"_q).toInt(), c.damaged && !modelKeysRead ? defaultUISetting().BWRes : 123);
    for (const char* key : c.readable)
        EXPECT_TRUE(saved.contains(QLatin1String(key))) << key;
    if (!c.damaged) {
        EXPECT_FALSE(QFileInfo::exists(ini + ".damaged"_q));
    }
}

INSTANTIATE_TEST_SUITE_P(EachKind, DamagedSettingsFileTest, ::testing::ValuesIn(kSettingsFiles),
                         [](const ::testing::TestParamInfo<SettingsFileCase>& info) {
                             return std::string(info.param.name);
                         });

// A crash while the file is saved leaves it cut in the middle of its last
// line: every other setting is read, and kept in the file that takes its place.
TEST_F(SavedFileCutTest, InTheMiddleOfItsLastLineKeepsEveryOtherSetting)
{
    const QString ini = path("qmscan.ini"_q);
    writeFile("qmscan.ini"_q, "[Data]\nDebugLevel=2\nShowUI=1\n");
    ScanMainSettings another = makeSettings("Another Model"_q);
    another.currentSetting.BWRes = 7;
    ASSERT_TRUE(another.saveUISetting(ini, another.modelGroup(), {"a-%Seq"_q, "/s/b.wav"_q, QString(), 2}));
    ScanMainSettings before = makeSettings();
    before.currentSetting.BWRes = 123;
    before.currentSetting.EnergySaver = 30;
    before.currentSetting.YPos = 4321;
    before.buttonProfiles = QStringList{"Office"_q};
    writeProfile("Office"_q, "");
    ASSERT_TRUE(before.saveUISetting(ini, before.modelGroup(), {"n-%Seq"_q, "/s/a.wav"_q, QString(), 3}));
    const QByteArray whole = readFile("qmscan.ini"_q);
    const QList<QByteArray> lines = whole.trimmed().split('\n');
    ASSERT_TRUE(lines.last().startsWith("YPos=4321")) << lines.last().toStdString();
    const QByteArray cut = whole.left(whole.trimmed().size() - 6);   // "YPo"
    writeFile("qmscan.ini"_q, cut);

    ScanMainSettings after = makeSettings();
    const auto damaged = after.loadModelSettings(ini);
    ASSERT_TRUE(damaged.has_value());
    EXPECT_EQ(damaged->unreadableLine, lines.size());
    EXPECT_EQ(after.currentSetting.BWRes, 123);
    EXPECT_EQ(after.currentSetting.EnergySaver, 30);
    EXPECT_EQ(after.currentSetting.YPos, defaultUISetting().YPos);
    EXPECT_EQ(after.fileName, "n-%Seq"_q);
    EXPECT_EQ(after.buttonProfiles.value(0), "Office"_q);
    EXPECT_EQ(after.currentImageRow, 3);
    EXPECT_TRUE(readFile("qmscan.ini.damaged"_q) == cut);
    QSettings inPlace(ini, QSettings::IniFormat);
    EXPECT_EQ(inPlace.value("Data/DebugLevel"_q).toInt(), 2);
    EXPECT_EQ(inPlace.value("Data/ShowUI"_q).toInt(), 1);
    EXPECT_EQ(inPlace.value("Another Model/BWRes"_q).toInt(), 7);
    EXPECT_EQ(inPlace.value("Another Model/FileName"_q).toString(), "a-%Seq"_q);
    EXPECT_EQ(inPlace.value("PM-6100D/EnergySaver"_q).toInt(), 30);
    EXPECT_FALSE(inPlace.contains("PM-6100D/YPos"_q));
}

// What already has the names a damaged file is kept under.
enum class Beside { File, DanglingLink, LiveLink, Folder };

struct SetAsideCase {
    const char* name;
    std::vector<std::pair<int, Beside>> taken;   // name number (1: ".damaged"), what has it
    int keptAs;                                  // its number; 0: not set aside
};

void PrintTo(const SetAsideCase& c, std::ostream* out)
{
    *out << c.name;
}

// The names ".damaged" to ".damaged-<last>" taken.
std::vector<std::pair<int, Beside>> namesTakenUpTo(int last)
{
    std::vector<std::pair<int, Beside>> taken;
    for (int number = 1; number <= last; ++number)
        taken.emplace_back(number, Beside::DanglingLink);
    return taken;
}

class SetAsideTest : public SettingsFixture, public ::testing::WithParamInterface<SetAsideCase> {
protected:
    static QString nameNumber(int number)
    {
        return number == 1 ? "qmscan.ini.damaged"_q : "qmscan.ini.damaged-%1"_q.arg(number);
    }
    void plant(const QString& name, Beside what)
    {
        const QByteArray at = QFile::encodeName(path(name));
        switch (what) {
        case Beside::File:
            writeFile(name, "kept earlier\n");
            break;
        case Beside::DanglingLink:
            ASSERT_EQ(::symlink(QFile::encodeName(path("nowhere"_q)).constData(), at.constData()), 0);
            break;
        case Beside::LiveLink:
            ASSERT_EQ(::symlink(QFile::encodeName(path("victim"_q)).constData(), at.constData()), 0);
            break;
        case Beside::Folder:
            ASSERT_EQ(::mkdir(at.constData(), 0700), 0);
            break;
        }
    }
    // The file type lstat() sees at `name`, and a link's target.
    QString entry(const QString& name) const
    {
        struct stat info {};
        const QByteArray at = QFile::encodeName(path(name));
        if (::lstat(at.constData(), &info) != 0)
            return "nothing"_q;
        if (!S_ISLNK(info.st_mode))
            return S_ISDIR(info.st_mode) ? "folder"_q : "file "_q + QString::fromUtf8(readFile(name));
        char target[4096] = {};
        const ssize_t length = ::readlink(at.constData(), target, sizeof target - 1);
        return "link to "_q + QFile::decodeName(QByteArray(target, static_cast<int>(std::max<ssize_t>(length, 0))));
    }
};

TEST_P(SetAsideTest, TakesTheFirstFreeNameAndLeavesTheOthersAsTheyAre)
{
    const SetAsideCase& c = GetParam();
    writeFile("victim"_q, "somebody else's\n");
    writeFile("qmscan.ini"_q, "damaged\n");
    for (const auto& [number, what] : c.taken)
        plant(nameNumber(number), what);
    std::vector<QString> before;
    for (const auto& taken : c.taken)
        before.push_back(entry(nameNumber(taken.first)));

    const SetAsideFile setAside = setAsideDamagedFile(path("qmscan.ini"_q));

    if (c.keptAs > 0) {
        EXPECT_EQ(setAside.keptAs, path(nameNumber(c.keptAs))) << setAside.reason.toStdString();
        EXPECT_EQ(entry(nameNumber(c.keptAs)), "file damaged\n"_q);
        EXPECT_EQ(entry("qmscan.ini"_q), "nothing"_q);
    } else {
        EXPECT_TRUE(setAside.keptAs.isEmpty());
        EXPECT_EQ(setAside.reason, "every name it could be kept under is taken"_q);
        EXPECT_EQ(entry("qmscan.ini"_q), "file damaged\n"_q);
    }
    for (size_t i = 0; i < c.taken.size(); ++i)
        EXPECT_EQ(entry(nameNumber(c.taken[i].first)), before[i]) << nameNumber(c.taken[i].first).toStdString();
    EXPECT_EQ(entry("victim"_q), "file somebody else's\n"_q);
    EXPECT_EQ(entry("nowhere"_q), "nothing"_q);
}

INSTANTIATE_TEST_SUITE_P(
    WhatHasTheNames, SetAsideTest,
    ::testing::Values(SetAsideCase{"NothingBeside", {}, 1},
                      SetAsideCase{"AnEarlierDamagedFile", {{1, Beside::File}}, 2},
                      SetAsideCase{"LinksAndAFolder",
                                   {{1, Beside::DanglingLink}, {2, Beside::LiveLink}, {3, Beside::Folder}}, 4},
                      SetAsideCase{"AGapIsTaken", {{1, Beside::File}, {3, Beside::File}}, 2},
                      SetAsideCase{"AllButTheLastNameTaken", namesTakenUpTo(kDamagedFileNames - 1),
                                   kDamagedFileNames},
                      SetAsideCase{"EveryNameTaken", namesTakenUpTo(kDamagedFileNames), 0}),
    [](const ::testing::TestParamInfo<SetAsideCase>& info) { return std::string(info.param.name); });

// A refusal other than a taken name is not worth trying the next name for:
// a folder that cannot be written gives the system's reason at once.
TEST_F(SetAsideTest, AReadOnlyFolderGivesTheSystemsReason)
{
    writeFile("qmscan.ini"_q, "damaged\n");
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0555), 0);
    EXPECT_EXIT(runWithoutRootRights([&] {
                    Problems problems;
                    const SetAsideFile setAside = setAsideDamagedFile(path("qmscan.ini"_q));
                    if (!setAside.keptAs.isEmpty())
                        problems.push_back("set aside as " + setAside.keptAs.toStdString());
                    if (setAside.reason != systemError(EACCES))
                        problems.push_back("the reason given: " + setAside.reason.toStdString());
                    if (entry("qmscan.ini"_q) != "file damaged\n"_q)
                        problems.push_back("the file changed");
                    return problems;
                }),
                ::testing::ExitedWithCode(0), "");
    ::chmod(QFile::encodeName(dir.path()).constData(), 0755);
}

} // namespace
