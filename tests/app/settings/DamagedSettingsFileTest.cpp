// Settings files that cannot be read: which files count as damaged (refused
// whole by the reader, so that no save could ever replace them) and which
// are read as they are, how a damaged one is set aside under a free name
// beside it, and that the settings are saved as usual afterwards.
#include "QtText.h"
#include "SettingsFixture.h"
#include "damagedfile.h"
#include "inifilereader.h"
#include "plainfiles.h"

#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using FormState = ScanMainSettings::FormState;

// Every file holds the model's settings "BWRes=123" and something more.
const QByteArray kModelKeys("[PM-6100D]\nBWRes=123\n");

struct SettingsFileCase {
    const char* name;
    QByteArray (*more)();
    bool damaged;
};

void PrintTo(const SettingsFileCase& c, std::ostream* out)
{
    *out << c.name;
}

const SettingsFileCase kSettingsFiles[] = {
    {"OnlyTheModelsKeys", [] { return QByteArray(); }, false},
    {"KeysAndGroupsNoOneReads", [] { return QByteArray("NoSuchKey=5\n[Another Model]\nBWRes=7\n"); }, false},
    {"ValuesThatAreNoNumbers", [] { return QByteArray("ColorRes=abc\nGrayRes=\n"); }, false},
    {"BadEscapesAndBytes", [] { return QByteArray("%ZZ=1\nFileName=\xff\xfe\n"); }, false},
    {"SemicolonComment", [] { return QByteArray("; a note\n"); }, false},
    {"LineWithoutEquals", [] { return QByteArray("no equals sign here\n"); }, true},
    {"HashComment", [] { return QByteArray("# a note\n"); }, true},
    {"UnclosedGroup", [] { return QByteArray("[Another Model\nBWRes=7\n"); }, true},
    {"BadLineInAnotherGroup", [] { return QByteArray("[Another Model]\nBWRes=7\njunk\n"); }, true},
    {"NulBytes", [] { return QByteArray("\0\0\0\n", 4); }, true},
    // A comment that takes the file past the bound, however well-formed.
    {"LargerThanTheBound", [] { return ";" + QByteArray(kMaxTextFileBytes, 'x') + "\n"; }, true},
};

class DamagedSettingsFileTest : public SettingsFixture,
                                public ::testing::WithParamInterface<SettingsFileCase> {};

TEST_P(DamagedSettingsFileTest, AFileRefusedWholeIsSetAsideAndTheSaveGoesAhead)
{
    const SettingsFileCase& c = GetParam();
    const QString ini = path("qmscan.ini"_q);
    const QByteArray contents = kModelKeys + c.more();
    writeFile("qmscan.ini"_q, contents);
    EXPECT_EQ(IniFileSnapshot(ini).damaged(), c.damaged);

    ScanMainSettings settings = makeSettings();
    const std::optional<SetAsideFile> setAside = settings.loadModelSettings(ini);
    ASSERT_EQ(setAside.has_value(), c.damaged);
    // A damaged file gives nothing, not even the keys QSettings could parse.
    EXPECT_EQ(settings.currentSetting.BWRes, c.damaged ? defaultUISetting().BWRes : 123);
    if (c.damaged) {
        EXPECT_EQ(setAside->keptAs, ini + ".damaged"_q) << setAside->reason.toStdString();
        EXPECT_TRUE(readFile("qmscan.ini.damaged"_q) == contents) << "the damaged file was not kept";
        EXPECT_FALSE(QFileInfo::exists(ini));
    }

    settings.currentSetting.ColorRes = 300;
    QString reason;
    ASSERT_TRUE(settings.saveUISetting(ini, settings.modelGroup(), FormState{"n"_q, "a"_q, QString(), 0}, &reason))
        << reason.toStdString();
    QSettings saved(ini, QSettings::IniFormat);
    EXPECT_EQ(saved.value("PM-6100D/ColorRes"_q).toInt(), 300);
    EXPECT_EQ(saved.value("PM-6100D/BWRes"_q).toInt(), c.damaged ? defaultUISetting().BWRes : 123);
    if (!c.damaged) {
        EXPECT_FALSE(QFileInfo::exists(ini + ".damaged"_q));
    }
}

INSTANTIATE_TEST_SUITE_P(EachKind, DamagedSettingsFileTest, ::testing::ValuesIn(kSettingsFiles),
                         [](const ::testing::TestParamInfo<SettingsFileCase>& info) {
                             return std::string(info.param.name);
                         });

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

std::vector<std::pair<int, Beside>> everyNameTaken()
{
    std::vector<std::pair<int, Beside>> taken;
    for (int number = 1; number <= kDamagedFileNames; ++number)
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
                      SetAsideCase{"EveryNameTaken", everyNameTaken(), 0}),
    [](const ::testing::TestParamInfo<SetAsideCase>& info) { return std::string(info.param.name); });

} // namespace
