/*
 * Exercises the driver's CDebug log end to end: where its level and folder come from, how a line
 * is laid out, and which files and folders it agrees to touch. The usual path is a fresh
 * TempFolder, an optional QuenmarDriver.conf or DEBUGLEVEL entry, then a CDebug built from
 * LogOptionsIn, and finally checks on its public fields or on the files it left. Configuration and
 * planted obstacles have to be in place before the CDebug is built, because level and folder are
 * checked straight after construction. Parameterised tables hold the variants, and the global
 * pDebug is the one piece of driver state a test swaps and puts back.
 */
#include "DebugUtil_Linux.h"
#include "PlatformTestSupport.h"
#include "PrivateFiles.h"

#include <gtest/gtest.h>

#include <ctime>
#include <pthread.h>
#include <regex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace qmtest;

namespace {

constexpr uint32_t kAllLevels = 0xFFFFFFFFu;

// "@" in a configuration text stands for the test's folder.
std::string WithFolder(std::string text, const std::string& folder)
{
    // The search resumes behind the inserted folder, so an "@" inside the folder's own path is not
    // expanded again. With folder "/t/a@b", "@/x" becomes "/t/a@b/x" and the loop ends.
    for (size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at + folder.size()))
        text.replace(at, 1, folder);
    return text;
}

// ---- Configuration: environment, file, keys and folders ----

struct ConfigCase {
    const char* name;
    const char* env;          // DEBUGLEVEL, or null when unset
    const char* config;       // file content, or null when there is no file
    uint32_t level;
    const char* savePath;     // "@/private/" for the default folder
};

// GoogleTest finds this by argument lookup and prints the case name in failures instead of the raw
// bytes of the struct.
void PrintTo(const ConfigCase& c, std::ostream* out) { *out << c.name; }

// The level is an unsigned 32-bit number, so "-1" is expected as 0xFFFFFFFF and "-2" as
// 0xFFFFFFFE. A non-zero DEBUGLEVEL hides the whole file, its SavePath included, while zero or
// text without a number counts as unset and lets the file decide.
const ConfigCase kConfigCases[] = {
    {"NothingConfigured", nullptr, nullptr, 0, "@/private/"},
    {"EnvironmentWinsAndFileIsNotRead", "3", "SavePath @/logs\nDebugLevel 5\n", 3, "@/private/"},
    {"EnvironmentZeroReadsFile", "0", "DebugLevel 5\n", 5, "@/private/"},
    {"LowerCaseKeys", nullptr, "savepath @/var/log\ndebuglevel 5\n", 5, "@/var/log/"},
    {"MixedCaseKeys", nullptr, "SAVEPATH @/x\nDeBuGlEvEl 2\n", 2, "@/x/"},
    {"SavePathWithSlashGetsNoSecond", nullptr, "SavePath @/logs/\nDebugLevel 1\n", 1, "@/logs/"},
    {"LastLineWins", nullptr, "DebugLevel 2\nSavePath @/a\nDebugLevel 7\nSavePath @/b\n", 7, "@/b/"},
    {"NegativeLevelInFile", nullptr, "DebugLevel -1\n", kAllLevels, "@/private/"},
    {"NegativeLevelInEnvironment", "-2", nullptr, 0xFFFFFFFEu, "@/private/"},
    {"NonNumericLevelInFileIsZero", nullptr, "DebugLevel high\n", 0, "@/private/"},
    {"NonNumericEnvironmentReadsFile", "verbose", "DebugLevel 4\n", 4, "@/private/"},
    {"KeyWithoutValueIsIgnored", nullptr, "SavePath\nDebugLevel 6\nDebugLevel\n", 6, "@/private/"},
    {"OtherKeysAndBlankLinesIgnored", nullptr, "\n  Colour red\n\tDebugLevel\t9  extra\n", 9, "@/private/"},
    {"LastLineWithoutLineFeed", nullptr, "DebugLevel 8", 8, "@/private/"},
};

class ConfigTable : public ::testing::TestWithParam<ConfigCase> {};

TEST_P(ConfigTable, LevelAndFolder)
{
    // A null config creates no file and a null env adds no map entry, so "absent" is tested as
    // such and not as an empty value. Mode 0600 matters because a file that group or others can
    // write is ignored, as the tests further down check.
    const ConfigCase& c = GetParam();
    TempFolder folder;
    if (c.config)
        WriteWholeFile(folder / "QuenmarDriver.conf", WithFolder(c.config, folder.Path()), 0600);
    std::map<std::string, std::string> env;
    if (c.env)
        env["DEBUGLEVEL"] = c.env;

    CDebug log(LogOptionsIn(folder, env));

    EXPECT_EQ(log.dwDebugLevel, c.level);
    std::string expectedFolder = WithFolder(c.savePath, folder.Path());
    EXPECT_EQ(std::string(log.szSavePath), expectedFolder);
    // The stored folder is expected to end in exactly one slash, which is why the log's path is
    // plain concatenation.
    EXPECT_EQ(std::string(log.szLogFile), expectedFolder + "QMKernDrv.txt");
}

// The third argument turns each case name into part of the test name, so case names must be unique
// and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(DebugLog, ConfigTable, ::testing::ValuesIn(kConfigCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A SavePath must leave room for "/" and "QMKernDrv.txt" within 255
// characters; a longer one is ignored rather than cut.
TEST(DebugLog, SavePathLengthBound)
{
    // "QMKernDrv.txt" has 13 characters, so the folder with its slash may have 242. A path of 241
    // without a slash gains one and just fits (242 + 13 = 255), while 242 without a slash would
    // give 256 and is refused. With the slash already there, 242 fits and 243 does not.
    TempFolder folder;
    struct LengthCase {
        size_t length;
        bool trailingSlash;
        bool taken;
    } cases[] = {
        {241, false, true}, {242, false, false}, {242, true, true}, {243, true, false}, {600, false, false},
    };
    for (const LengthCase& c : cases) {
        std::string path = folder.Path() + "/";
        // Pads with "p" up to the exact length, keeping one place for the slash if the case wants
        // it. The subtraction is unsigned, so the temporary folder's path must be shorter than the
        // smallest length in the table.
        path += std::string(c.length - path.size() - (c.trailingSlash ? 1 : 0), 'p');
        if (c.trailingSlash)
            path += '/';
        ASSERT_EQ(path.size(), c.length);
        // The short first SavePath makes a refusal visible: when the second line is ignored, the
        // folder stays at "/first/" instead of falling back to the default.
        WriteWholeFile(folder / "QuenmarDriver.conf",
                       WithFolder("SavePath @/first\n", folder.Path()) + "SavePath " + path + "\n", 0600);

        CDebug log(LogOptionsIn(folder));

        std::string expected = c.taken ? (c.trailingSlash ? path : path + "/") : folder.Path() + "/first/";
        EXPECT_EQ(std::string(log.szSavePath), expected) << "length " << c.length;
        EXPECT_LE(strlen(log.szLogFile), 255u);
    }
}

TEST(DebugLog, OverlongKeyOrLineIsIgnored)
{
    TempFolder folder;
    // This valid level comes first, so any later line that is wrongly taken, whole or in pieces,
    // changes a checked value.
    std::string config = "DebugLevel 3\n";
    config += std::string(300, 'K') + " 9\n";                 // key too long
    config += "SavePath /" + std::string(520, 'v') + "\n";     // value too long
    // The line has 12 + 1100 + 1 = 1113 characters. Taking its beginning would set level 5, so
    // staying at 3 shows that the line is dropped as a whole rather than cut.
    config += "DebugLevel 5" + std::string(1100, ' ') + "7\n";  // line too long
    WriteWholeFile(folder / "QuenmarDriver.conf", config, 0600);

    CDebug log(LogOptionsIn(folder));

    EXPECT_EQ(log.dwDebugLevel, 3u);
    EXPECT_EQ(std::string(log.szSavePath), folder / "private/");
}

// ---- A configuration file that someone else could have written is not read ----

struct UnsafeConfigCase {
    const char* name;
    // Puts the obstacle at path, with folder there for any extra files. It returns void because
    // the fatal ASSERT macros only compile in functions that do.
    void (*plant)(const TempFolder& folder, const std::string& path);
    bool needsRoot;
};

void PrintTo(const UnsafeConfigCase& c, std::ostream* out) { *out << c.name; }

// Both values differ from the defaults, so reading even one of these lines would fail a check in
// IsIgnored.
const char kUnsafeConfig[] = "DebugLevel 9\nSavePath /\n";

// Each entry is meant to be refused for a single reason. The FIFO also guards against a hang,
// since a plain blocking open for reading waits until some writer appears.
const UnsafeConfigCase kUnsafeConfigCases[] = {
    {"WorldWritable", [](const TempFolder&, const std::string& path) { WriteWholeFile(path, kUnsafeConfig, 0666); },
     false},
    {"GroupWritable", [](const TempFolder&, const std::string& path) { WriteWholeFile(path, kUnsafeConfig, 0620); },
     false},
    {"SymlinkToSafeFile",
     [](const TempFolder& folder, const std::string& path) {
         // The target alone would pass the owner and mode checks, which leaves the link as the
         // only ground for refusal.
         WriteWholeFile(folder / "real.conf", kUnsafeConfig, 0600);
         ASSERT_EQ(symlink((folder / "real.conf").c_str(), path.c_str()), 0);
     },
     false},
    {"Directory", [](const TempFolder&, const std::string& path) { ASSERT_EQ(mkdir(path.c_str(), 0700), 0); }, false},
    {"Fifo", [](const TempFolder&, const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); }, false},
    {"OtherOwner",
     [](const TempFolder&, const std::string& path) {
         // With 0644 only the owner can write, so the foreign owner set by chown is what must
         // cause the refusal.
         WriteWholeFile(path, kUnsafeConfig, 0644);
         ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
     },
     true},
};

class UnsafeConfigTable : public ::testing::TestWithParam<UnsafeConfigCase> {};

TEST_P(UnsafeConfigTable, IsIgnored)
{
    const UnsafeConfigCase& c = GetParam();
    // Changing a file's owner takes root, so other users see the case reported as skipped rather
    // than passed.
    if (c.needsRoot && geteuid() != 0)
        GTEST_SKIP() << "needs root to give a file to another user";
    TempFolder folder;
    c.plant(folder, folder / "QuenmarDriver.conf");

    CDebug log(LogOptionsIn(folder));

    EXPECT_EQ(log.dwDebugLevel, 0u);
    EXPECT_EQ(std::string(log.szSavePath), folder / "private/");
}

INSTANTIATE_TEST_SUITE_P(DebugLog, UnsafeConfigTable, ::testing::ValuesIn(kUnsafeConfigCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The counterpart of the refused cases: being readable by others does no harm, only being writable
// by them does.
TEST(DebugLog, OwnFileReadOnlyForOthersIsRead)
{
    TempFolder folder;
    WriteWholeFile(folder / "QuenmarDriver.conf", "DebugLevel 4\n", 0644);
    CDebug log(LogOptionsIn(folder));
    EXPECT_EQ(log.dwDebugLevel, 4u);
}

// ---- Log lines ----

std::string RegexEscaped(const std::string& text)
{
    static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
    // In the replacement text "$&" is the matched character, so each special one gets a backslash
    // in front: "/a.b" becomes "/a\.b".
    return std::regex_replace(text, special, R"(\$&)");
}

// Groups: 1 the time in seconds, 2 the process id, 3 the thread id, 4 the message. The message may
// not contain a line feed, so two lines run together do not match.
const std::regex kLinePattern(R"(^(\d+)\t(\d+)\.(\d+)\t([^\n]*)\n$)");

// Splits a log into lines that keep their line feed, so kLinePattern and the length checks see
// exactly what was written. Text after the last line feed is not returned but fails the calling
// test.
std::vector<std::string> RawLines(const std::string& path)
{
    std::vector<std::string> lines;
    std::string content = ReadWholeFile(path);
    size_t start = 0;
    for (size_t end = content.find('\n'); end != std::string::npos; end = content.find('\n', start)) {
        lines.push_back(content.substr(start, end - start + 1));
        start = end + 1;
    }
    EXPECT_EQ(start, content.size()) << "the log ends inside a line";
    return lines;
}

TEST(DebugLog, LineFormat)
{
    TempFolder folder;
    CDebug log(LogOptionsIn(folder, {{"DEBUGLEVEL", "5"}}));
    std::string logFile = log.szLogFile;
    // The banner has already written several lines, so the test compares against this count
    // instead of a fixed number.
    size_t before = RawLines(logFile).size();

    // Reading the clock before and after the calls brackets the logged time, so the test holds
    // even when a second passes in between.
    long from = static_cast<long>(time(nullptr));
    log.DbgPrintf(5, "value %d and %s", 42, "text");
    log.DbgPrintf(6, "above the level");
    long to = static_cast<long>(time(nullptr));

    std::vector<std::string> lines = RawLines(logFile);
    // Exactly one new line shows both sides of the limit: a message at the configured level is
    // written, one above it is not.
    ASSERT_EQ(lines.size(), before + 1);
    std::smatch match;
    // The match keeps iterators into the string it was given, so lines has to outlive every use of
    // match.
    ASSERT_TRUE(std::regex_match(lines.back(), match, kLinePattern)) << lines.back();
    long seconds = std::stol(match[1]);
    EXPECT_GE(seconds, from);
    EXPECT_LE(seconds, to);
    EXPECT_EQ(std::stol(match[2]), static_cast<long>(getpid()));
    EXPECT_EQ(std::stoul(match[3]), static_cast<unsigned long>(pthread_self()));
    EXPECT_EQ(match[4].str(), "value 42 and text");
}

TEST(DebugLog, BannerAtStartWhenLevelIsSet)
{
    TempFolder folder;
    CDebug log(LogOptionsIn(folder, {{"DEBUGLEVEL", "1"}}));

    std::string content = ReadWholeFile(log.szLogFile);
    char cwd[512];
    ASSERT_TRUE(getcwd(cwd, sizeof cwd));
    std::string prefix = R"(\d+\t\d+\.\d+\t)";
    // The banner is three messages. The first begins with a line feed, which leaves its prefix
    // alone on a line, and the second ends with two. The day is matched as "[ \d]\d" because a
    // single-digit day is padded with a space.
    std::regex banner("^" + prefix + R"(\n\*{73}\n)" + prefix +
                      R"(\*{12}  Start debug : \w{3} \w{3} [ \d]\d \d\d:\d\d:\d\d \d{4}\n\n)" + prefix +
                      "current path: " + RegexEscaped(cwd) + "\n$");
    EXPECT_TRUE(std::regex_match(content, banner)) << content;
}

TEST(DebugLog, LongMessageIsCutKeepingItsLineFeed)
{
    TempFolder folder;
    CDebug log(LogOptionsIn(folder, {{"DEBUGLEVEL", "1"}}));
    std::string longText(600, 'x');

    log.DbgPrintf(1, "%s", longText.c_str());
    log.DbgPrintf(1, "after");

    std::vector<std::string> lines = RawLines(log.szLogFile);
    ASSERT_GE(lines.size(), 2u);
    // The cut message is the last but one. That "after" forms a valid line of its own proves the
    // cut message kept its line feed.
    const std::string& cut = lines[lines.size() - 2];
    std::smatch match;
    ASSERT_TRUE(std::regex_match(cut, match, kLinePattern));
    EXPECT_EQ(cut.size(), 511u);
    // The prefix varies with the process and thread ids, so the room left for the message is
    // measured. If the message starts at 40, then 511 - 40 - 1 = 470 "x" remain, the 1 being the
    // line feed.
    size_t messageStart = static_cast<size_t>(match.position(4));
    EXPECT_EQ(match[4].str(), std::string(511 - messageStart - 1, 'x'));
    EXPECT_TRUE(std::regex_match(lines.back(), match, kLinePattern));
    EXPECT_EQ(match[4].str(), "after");
}

TEST(DebugLog, LevelZeroMessageWrittenAtLevelZero)
{
    TempFolder folder;
    CDebug log(LogOptionsIn(folder));
    ASSERT_EQ(log.dwDebugLevel, 0u);
    EXPECT_FALSE(Exists(log.szLogFile)) << "no banner, no file at level 0";

    log.DbgPrintf(1, "not written");
    EXPECT_FALSE(Exists(log.szLogFile));
    log.DbgPrintf(0, "written %s", "always");

    // Compares the whole list, so a late banner or the level 1 message would also fail here.
    EXPECT_EQ(LogMessages(log.szLogFile), std::vector<std::string>{"written always"});
}

TEST(DebugLog, NegativeLevelEnablesEveryLevel)
{
    TempFolder folder;
    // Taken as unsigned, -1 is the highest level, so even a message at 0xFFFFFFFF passes. A signed
    // comparison would drop the message at level 16.
    CDebug log(LogOptionsIn(folder, {{"DEBUGLEVEL", "-1"}}));
    log.DbgPrintf(16, "file access");
    log.DbgPrintf(0xFFFFFFFFu, "top");
    std::vector<std::string> messages = LogMessages(log.szLogFile);
    EXPECT_TRUE(HasMessage(messages, "file access"));
    EXPECT_TRUE(HasMessage(messages, "top"));
}

TEST(DebugLog, LinesOfManyThreadsStayWhole)
{
    TempFolder folder;
    CDebug log(LogOptionsIn(folder, {{"DEBUGLEVEL", "3"}}));
    size_t before = RawLines(log.szLogFile).size();
    const int threads = 6, perThread = 150;
    std::vector<std::thread> writers;
    for (int t = 0; t < threads; ++t)
        writers.emplace_back([&log, t] {
            // Each thread writes its own digit and letter, thread 2 for example "2 ccc...", so any
            // mixing of two lines shows up as a foreign character.
            std::string body(300, static_cast<char>('a' + t));
            for (int i = 0; i < perThread; ++i)
                log.DbgPrintf(3, "%d %s", t, body.c_str());
        });
    // All writers must be finished before the file is read, and before log, which they hold by
    // reference, goes away.
    for (std::thread& writer : writers)
        writer.join();

    std::vector<std::string> lines = RawLines(log.szLogFile);
    ASSERT_EQ(lines.size(), before + threads * perThread);
    for (size_t i = before; i < lines.size(); ++i) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(lines[i], match, kLinePattern)) << lines[i];
        std::string message = match[4];
        // One character is enough for the thread number because there are fewer than ten threads.
        // Lines may come in any order, so each is checked only against itself.
        int t = message[0] - '0';
        EXPECT_EQ(message, std::to_string(t) + " " + std::string(300, static_cast<char>('a' + t)));
    }
}

TEST(DebugLog, FreeFunctionLogsThroughTheDriverLogAndIsSafeWithout)
{
    TempFolder folder;
    // pDebug is global, so its value is kept and restored. Otherwise later tests would log through
    // a pointer to a destroyed local object.
    CDebug* saved = pDebug;
    pDebug = nullptr;
    // Passes if it simply returns: with no driver log set, the message is dropped.
    QmDbg(0, "nobody listens %d", 1);

    CDebug log(LogOptionsIn(folder, {{"DEBUGLEVEL", "2"}}));
    pDebug = &log;
    QmDbg(2, "pointer 0x%08x", QmPtr32(reinterpret_cast<void*>(0x1234abcdu)));
    QmDbg(3, "too detailed");
    pDebug = saved;

    std::vector<std::string> messages = LogMessages(log.szLogFile);
    EXPECT_TRUE(HasMessage(messages, "pointer 0x1234abcd"));
    EXPECT_FALSE(HasMessage(messages, "too detailed"));
}

// ---- Private folder and files ----

TEST(DebugLog, PrivateFolderAndFilesAreOwnerOnly)
{
    TempFolder folder;
    CDebug log(LogOptionsIn(folder, {{"DEBUGLEVEL", "9"}}));
    // The banner has created the log file by now; this call adds the dump, so both ways of
    // creating a file are covered.
    log.InitSaveFile(9, "dump.raw");

    EXPECT_EQ(ModeOf(folder / "private"), 0700u);
    EXPECT_EQ(ModeOf(log.szLogFile), 0600u);
    EXPECT_EQ(ModeOf(folder / "private/dump.raw"), 0600u);
}

struct UnsafeFolderCase {
    const char* name;
    // Occupies the place of the private folder with something unfit; elsewhere is a path beside it
    // that a link can point to.
    void (*plant)(const std::string& privatePath, const std::string& elsewhere);
    bool needsRoot;
};

void PrintTo(const UnsafeFolderCase& c, std::ostream* out) { *out << c.name; }

const UnsafeFolderCase kUnsafeFolderCases[] = {
    {"Symlink",
     [](const std::string& path, const std::string& elsewhere) {
         // The target is owner-only itself, so only the link can be the reason for refusing it.
         ASSERT_EQ(mkdir(elsewhere.c_str(), 0700), 0);
         ASSERT_EQ(symlink(elsewhere.c_str(), path.c_str()), 0);
     },
     false},
    {"OpenToOthers",
     [](const std::string& path, const std::string&) {
         ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
         // The umask can remove bits from the mode given to mkdir, so chmod sets the open mode
         // exactly.
         ASSERT_EQ(chmod(path.c_str(), 0755), 0);
     },
     false},
    {"RegularFile", [](const std::string& path, const std::string&) { WriteWholeFile(path, "", 0600); }, false},
    {"OtherOwner",
     [](const std::string& path, const std::string&) {
         ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
         // The mode stays 0700 and root could write there regardless, so only a check of the owner
         // can stop the output.
         ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
     },
     true},
};

class UnsafeFolderTable : public ::testing::TestWithParam<UnsafeFolderCase> {};

TEST_P(UnsafeFolderTable, TurnsOutputOff)
{
    const UnsafeFolderCase& c = GetParam();
    if (c.needsRoot && geteuid() != 0)
        GTEST_SKIP() << "needs root to give a folder to another user";
    TempFolder folder;
    c.plant(folder / "private", folder / "elsewhere");

    CDebug log(LogOptionsIn(folder, {{"DEBUGLEVEL", "9"}}));
    // A level 0 message is written at any level, so its absence comes from the refused folder and
    // not from the level.
    log.DbgPrintf(0, "secret");
    log.InitSaveFile(9, "dump.raw");
    log.DebugSaveFileBin(9, "dump.raw", "data", 4);

    EXPECT_FALSE(Exists(folder / "private/QMKernDrv.txt"));
    EXPECT_FALSE(Exists(folder / "private/dump.raw"));
    EXPECT_FALSE(Exists(folder / "elsewhere/QMKernDrv.txt"));
}

INSTANTIATE_TEST_SUITE_P(DebugLog, UnsafeFolderTable, ::testing::ValuesIn(kUnsafeFolderCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DebugLog, PrivateFolderRemovedWhileRunningIsMadeAgain)
{
    TempFolder folder;
    CDebug log(LogOptionsIn(folder, {{"DEBUGLEVEL", "1"}}));
    // Takes the banner away with the folder, so the log must afterwards hold nothing but the new
    // message. A log that kept writing to its old open file would leave nothing at this path.
    std::filesystem::remove_all(folder / "private");

    log.DbgPrintf(1, "again");

    EXPECT_EQ(ModeOf(folder / "private"), 0700u);
    EXPECT_EQ(LogMessages(log.szLogFile), std::vector<std::string>{"again"});
}

TEST(DebugLog, LinksInTheFolderAreNotFollowed)
{
    TempFolder folder;
    ASSERT_EQ(mkdir((folder / "logs").c_str(), 0755), 0);
    WriteWholeFile(folder / "victim", "keep me", 0600);
    ASSERT_EQ(symlink((folder / "victim").c_str(), (folder / "logs/QMKernDrv.txt").c_str()), 0);
    ASSERT_EQ(symlink((folder / "victim").c_str(), (folder / "logs/dump.raw").c_str()), 0);
    WriteWholeFile(folder / "QuenmarDriver.conf", WithFolder("DebugLevel 9\nSavePath @/logs\n", folder.Path()));

    CDebug log(LogOptionsIn(folder));
    ASSERT_EQ(std::string(log.szSavePath), folder / "logs/");
    log.DbgPrintf(1, "line");
    // Emptying a dump through the link would wipe the victim, while the log line and the saved
    // data would append to it. The final comparison catches either.
    log.InitSaveFile(9, "dump.raw");
    log.DebugSaveFileBin(9, "dump.raw", "data", 4);

    EXPECT_EQ(ReadWholeFile(folder / "victim"), "keep me");
}

// ---- Dumps ----

class DumpFolderTable : public ::testing::TestWithParam<bool> {};

TEST_P(DumpFolderTable, InitThenAppendThenInitEmpties)
{
    bool configured = GetParam();
    TempFolder folder;
    std::map<std::string, std::string> env;
    if (configured) {
        ASSERT_EQ(mkdir((folder / "logs").c_str(), 0700), 0);
        WriteWholeFile(folder / "QuenmarDriver.conf", WithFolder("DebugLevel 9\nSavePath @/logs\n", folder.Path()));
    } else {
        env["DEBUGLEVEL"] = "9";
    }
    CDebug log(LogOptionsIn(folder, env));
    std::string dump = folder / (configured ? "logs/CalibRaw.raw" : "private/CalibRaw.raw");

    log.InitSaveFile(9, "CalibRaw.raw");
    ASSERT_TRUE(Exists(dump));
    EXPECT_EQ(ReadWholeFile(dump), "");
    log.DebugSaveFileBin(8, "CalibRaw.raw", "first-", 6);
    log.DebugSaveFileBin(9, "CalibRaw.raw", "second-", 7);
    // The data starts with a zero byte, so the length argument has to decide how much is written.
    // The total is 6 + 7 + 6 = 19 bytes.
    log.DebugSaveFileBin(9, "CalibRaw.raw", std::string("\0third", 6).data(), 6);
    EXPECT_EQ(ReadWholeFile(dump), std::string("first-second-\0third", 19));

    log.InitSaveFile(9, "CalibRaw.raw");
    EXPECT_EQ(ReadWholeFile(dump), "");
    // InitSaveFile also logs its own call with the full path of the dump, in the same folder as
    // the log.
    EXPECT_TRUE(HasMessage(LogMessages(log.szLogFile), "CDebug::InitSaveFile " + dump));
}

INSTANTIATE_TEST_SUITE_P(DebugLog, DumpFolderTable, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "ConfiguredSavePath" : "PrivateFolder"; });

TEST(DebugLog, DumpsAboveTheLevelOrWithFolderNamesAreSkipped)
{
    TempFolder folder;
    CDebug log(LogOptionsIn(folder, {{"DEBUGLEVEL", "8"}}));

    log.InitSaveFile(9, "deep.raw");
    log.DebugSaveFileBin(9, "deep.raw", "x", 1);
    // From the private folder this name would lead to "escape.raw" in the test's folder, which is
    // where the check below looks for it.
    log.InitSaveFile(8, "../escape.raw");
    log.DebugSaveFileBin(8, "../escape.raw", "x", 1);
    log.DebugSaveFileBin(8, "..", "x", 1);
    // On Linux a backslash is an ordinary character, so this is a plain file name and is accepted.
    // No InitSaveFile came before it, so saving data must create the file by itself.
    log.DebugSaveFileBin(8, "C:\\GetRawData.csv", "1,2,3\n", 6);

    EXPECT_FALSE(Exists(folder / "private/deep.raw"));
    EXPECT_FALSE(Exists(folder / "escape.raw"));
    EXPECT_EQ(ReadWholeFile(folder / "private/C:\\GetRawData.csv"), "1,2,3\n");
}

TEST(DebugLog, DefaultFolderIsPerUser)
{
    // The effective user id in the name keeps users of the shared /tmp apart: id 1000 gets
    // "/tmp/qmusbdrv-1000/".
    EXPECT_EQ(DefaultPrivateFolder(), "/tmp/qmusbdrv-" + std::to_string(geteuid()) + "/");
}

}  // namespace
