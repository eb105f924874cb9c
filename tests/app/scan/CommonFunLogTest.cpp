/*
 * Checks the log writer and the sleep of CCommonFun by writing real log files into a temporary
 * folder and reading them back. The fixture points fun at that folder and raises the global
 * gDebugLevel to 1, since at level 0 no line is written. The log tests write through saveDebugLog
 * or the banners, fetch the file with lines() and compare what afterTime() leaves once the time
 * stamp is cut off. The two-thread test gives each thread its own CCommonFun over one shared file.
 * The sleep test stands apart from the fixture.
 */
#include "appglobals.h"
#include "commonfun.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <iterator>
#include <thread>

namespace {

const QString kLog = QStringLiteral("scanlog.txt");

class CommonFunLogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here keeps the test body from running, so nothing is logged to a folder
        // that was never made.
        ASSERT_TRUE(dir.isValid());
        fun.setAppFolder(dir.path());
        gDebugLevel = 1;
    }
    void TearDown() override { gDebugLevel = 0; }

    // A file that cannot be opened gives an empty list, just as an empty file does, so a test that
    // cares about the difference asks QFile::exists. Skipping empty parts drops the piece after
    // the last newline: "a\nb\n" counts as two lines.
    QStringList lines() const
    {
        QFile file(dir.filePath(kLog));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    // The line without its time stamp, after checking the time's form.
    static QString afterTime(const QString& line)
    {
        static const QRegularExpression stamp(
            QStringLiteral("^\\d\\d-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d==>"));
        // A matching stamp is 24 characters long with its arrow, so the text starts at index 24.
        // Without a match the captured length is 0 and the whole line comes back, which makes the
        // caller's comparison fail too.
        const auto match = stamp.match(line);
        EXPECT_TRUE(match.hasMatch()) << line.toStdString();
        return line.mid(match.capturedLength());
    }

    // Declared before fun, so that fun is destroyed first and the folder is removed after it.
    QTemporaryDir dir;
    CCommonFun fun;
};

TEST_F(CommonFunLogTest, LinesTakeTheLongOrShortFormByTheirValue)
{
    char deviceName[] = "usb:0x1234:0x5678";
    char empty[] = "";
    // One row writes one line, and the lines are compared by index, so a row must never write none
    // or two.
    const struct {
        std::function<void(CCommonFun&)> write;
        const char* expected;
    } cases[] = {
        {[](CCommonFun& f) { f.saveDebugLog(kLog, "InitializeDriver", "In ", 1, nullptr, 0); },
         "In  1: InitializeDriver : 0"},
        {[](CCommonFun& f) { f.saveDebugLog(kLog, "InitializeDriver", "In ", 1); },
         "In  1: InitializeDriver"},
        {[](CCommonFun& f) { f.saveDebugLog(kLog, "InitializeDriver", "Out", 1); },
         "Out 1: InitializeDriver"},
        {[](CCommonFun& f) { f.saveDebugLog(kLog, "FlatbedMaxWidth", "   ", 1, 2550); },
         "    1: FlatbedMaxWidth : 2550"},
        {[](CCommonFun& f) { f.saveDebugLog(kLog, "StartScan", "Out", 0, 0); },
         "Out 0: StartScan : 0"},
        {[](CCommonFun& f) { f.saveDebugLog(kLog, "Offset", "   ", 1, -5); },
         "    1: Offset : -5"},
        // A number through the untyped value: only its low 32 bits count.
        {[](CCommonFun& f) {
             f.saveDebugLog(kLog, "Pages", "[Scan]In ", 1, reinterpret_cast<void*>(uintptr_t{7}), 0);
         },
         "[Scan]In  1: Pages : 7"},
        {[](CCommonFun& f) {
             // All bits set leaves -1 in the low 32 bits, and the line then ends after the label.
             // The typed -5 above is printed as a number.
             f.saveDebugLog(kLog, "Lines", "[Scan]   ", 1,
                            reinterpret_cast<void*>(static_cast<uintptr_t>(int64_t{-1})), 0);
         },
         "[Scan]    1: Lines"},
        {[](CCommonFun& f) {
             // 0x100000005 loses its upper half and is logged as 5.
             f.saveDebugLog(kLog, "Wide", "   ", 1,
                            reinterpret_cast<void*>(static_cast<uintptr_t>(0x100000005ull)), 0);
         },
         "    1: Wide : 5"},
        {[&](CCommonFun& f) { f.saveDebugLog(kLog, "Device", "   ", 1, deviceName, 1); },
         "    1: Device : usb:0x1234:0x5678"},
        {[&](CCommonFun& f) { f.saveDebugLog(kLog, "Empty", "   ", 1, empty, 1); },
         "    1: Empty : "},
        // Place-holders inside texts stay as they are.
        {[](CCommonFun& f) {
             f.saveDebugLog(kLog, "Scan%1", "   ", 1, QStringLiteral("/out/%2-%Seq.tif"));
         },
         "    1: Scan%1 : /out/%2-%Seq.tif"},
    };
    for (const auto& c : cases)
        c.write(fun);
    const QStringList written = lines();
    // Fatal, because with a line too many or too few the loop would compare lines with the wrong
    // rows or read past the table.
    ASSERT_EQ(written.size(), static_cast<int>(std::size(cases)));
    for (int i = 0; i < written.size(); ++i)
        EXPECT_EQ(afterTime(written[i]).toStdString(), cases[i].expected);
}

TEST_F(CommonFunLogTest, BannersEndWithABlank)
{
    fun.writeStartBanner(kLog);
    fun.writeEndBanner(kLog);
    const QStringList written = lines();
    ASSERT_EQ(written.size(), 2);
    EXPECT_EQ(afterTime(written[0]).toStdString(),
              "    1: ------------------- Start log ------------------- ");
    EXPECT_EQ(afterTime(written[1]).toStdString(),
              "    1: ------------------- End log ------------------- ");
}

TEST_F(CommonFunLogTest, LevelZeroTouchesNoFile)
{
    gDebugLevel = 0;
    fun.writeStartBanner(kLog);
    fun.saveDebugLog(kLog, "Label", "   ", 1, 3);
    fun.saveDebugLog(kLog, "Label", "   ", 1, QStringLiteral("text"));
    // Asks for the file itself, since lines() could not tell a missing log from an empty one.
    EXPECT_FALSE(QFile::exists(dir.filePath(kLog)));
}

TEST_F(CommonFunLogTest, LinesAreAppendedToAnExistingLog)
{
    QFile old(dir.filePath(kLog));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("earlier run\n");
    // Closing flushes the buffered text, so it is on disk before the logger opens the same file.
    old.close();
    fun.saveDebugLog(kLog, "Label", "   ", 1);
    const QStringList written = lines();
    ASSERT_EQ(written.size(), 2);
    EXPECT_EQ(written[0], QStringLiteral("earlier run"));
}

TEST_F(CommonFunLogTest, AnUnwritableLogIsSkippedQuietly)
{
    // Neither folder of this path exists, so the log cannot be created there. The lost line is not
    // kept for later: one line is found at the end, not two.
    fun.setAppFolder(dir.filePath(QStringLiteral("missing/folder")));
    fun.saveDebugLog(kLog, "Label", "   ", 1, 5);
    fun.setAppFolder(dir.path());
    fun.saveDebugLog(kLog, "Next", "   ", 1, 6);   // the next line tries again
    ASSERT_EQ(lines().size(), 1);
}

TEST_F(CommonFunLogTest, TwoThreadsWriteWholeLinesAndLoseNone)
{
    constexpr int kPerThread = 300;
    auto writer = [](const QString& folder, const char* label) {
        // An object for each thread means that writes must stay whole across objects, not only
        // within one.
        CCommonFun own;
        own.setAppFolder(folder);
        for (int i = 0; i < kPerThread; ++i)
            own.saveDebugLog(kLog, label, "[Scan]   ", 1, i);
    };
    std::thread a(writer, dir.path(), "GuiThreadLine");
    std::thread b(writer, dir.path(), "ScanThreadLine");
    a.join();
    b.join();
    const QStringList written = lines();
    // Not fatal, so that a wrong count still lets the loop show which lines were torn or mixed.
    EXPECT_EQ(written.size(), 2 * kPerThread);
    static const QRegularExpression whole(
        QStringLiteral("^\\[Scan\\]    1: (GuiThreadLine|ScanThreadLine) : \\d+$"));
    for (const QString& line : written)
        EXPECT_TRUE(whole.match(afterTime(line)).hasMatch()) << line.toStdString();
}

TEST(CommonFunSleepTest, SleepsForTheGivenTime)
{
    CCommonFun fun;
    using Clock = std::chrono::steady_clock;
    // No pause at all: a busy machine may take its time to return, but far
    // below this bound, which only a real wait reaches.
    auto start = Clock::now();
    fun.doSleep(0);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
    // A pause is never shorter than asked, however fast the machine.
    start = Clock::now();
    fun.doSleep(50);
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(50));
}

} // namespace
