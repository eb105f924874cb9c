// Which line of a settings file QSettings' INI reader cannot read: the line
// named to the user when the file is set aside. The line found agrees with
// the reader: the file is damaged exactly when a line is found, and the
// lines before it read without a fault.
#include "QtText.h"
#include "SettingsFixture.h"
#include "inifilereader.h"
#include "inilines.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

struct LineCase {
    const char* name;
    QByteArray bytes;
    int unreadableLine;   // 0: every line reads
};

void PrintTo(const LineCase& c, std::ostream* out)
{
    *out << c.name;
}

const LineCase kLines[] = {
    {"Empty", "", 0},
    {"GroupsKeysCommentsAndBlanks", "[G]\nA=1\n; a note\n\n  B = 2\n[H] after\n=\n", 0},
    {"LineWithoutValue", "[G]\nA=1\nno value here\n", 3},
    {"HashLine", "[G]\n# a note\nA=1\n", 2},
    {"CutInTheMiddleOfTheLastLine", "[G]\nA=1\nYP", 3},
    {"UnclosedGroup", "A=1\n[G\nB=2\n", 2},
    {"CarriageReturnsAndLineFeeds", "A=1\r\n\r\njunk\r\n", 3},
    {"LoneCarriageReturns", "A=1\rjunk\r", 2},
    {"EqualsOnlyInQuotes", "A=1\n\"x=y\"\n", 2},
    {"SemicolonInQuotes", "A=\"x;y\"\n", 0},
    // What follows a ";" is a comment: the line before it holds no value.
    {"SemicolonBeforeTheEquals", "junk;A=1\n", 1},
    // A quoted value runs on over its line break, and so does a line that
    // ends in a backslash; the line after them is the fourth.
    {"QuotedValueRunsOn", "A=\"1\n2\"\n\njunk\n", 4},
    {"BackslashContinuesTheLine", "A=1\\\r\nno value\n\nB\n", 4},
    {"QuoteThatNeverCloses", "A=1\njunk \"\nB=2\n", 2},
    {"NulBytes", QByteArray("A=1\n\0\n", 6), 2},
};

class UnreadableLineTest : public SettingsFixture, public ::testing::WithParamInterface<LineCase> {
protected:
    // The reader's verdict on `bytes` and on the lines before the one found.
    void expectTheReaderAgrees(const QByteArray& bytes, int line)
    {
        writeFile("qmscan.ini"_q, bytes);
        IniFileSnapshot whole(path("qmscan.ini"_q));
        EXPECT_EQ(whole.damaged(), line > 0);
        EXPECT_EQ(whole.unreadableLine(), line);
        if (line == 0)
            return;
        writeFile("qmscan.ini"_q, linesBefore(bytes, line));
        EXPECT_FALSE(IniFileSnapshot(path("qmscan.ini"_q)).damaged()) << "a line before it cannot be read";
    }

    static QByteArray linesBefore(const QByteArray& bytes, int line)
    {
        qsizetype end = 0;
        for (int passed = 1; passed < line; ++end) {
            const char c = bytes.at(end);
            if (c == '\n' || (c == '\r' && (end + 1 == bytes.size() || bytes.at(end + 1) != '\n')))
                ++passed;
        }
        return bytes.left(end);
    }
};

TEST_P(UnreadableLineTest, IsTheLineTheReaderStopsAt)
{
    const LineCase& c = GetParam();
    EXPECT_EQ(firstUnreadableIniLine(c.bytes), c.unreadableLine);
    expectTheReaderAgrees(c.bytes, c.unreadableLine);
}

INSTANTIATE_TEST_SUITE_P(EachKind, UnreadableLineTest, ::testing::ValuesIn(kLines),
                         [](const ::testing::TestParamInfo<LineCase>& info) { return std::string(info.param.name); });

// Short files of the characters the reader treats apart, drawn at random.
TEST_F(UnreadableLineTest, AgreesWithTheReaderOnFilesOfItsSpecialCharacters)
{
    const QByteArray alphabet("[]=;\"\\\n\r \tab#%,@\xff\0", 18);
    std::mt19937 random(20240611);
    for (int draw = 0; draw < 300; ++draw) {
        QByteArray bytes;
        for (unsigned length = random() % 24; length > 0; --length)
            bytes += alphabet.at(static_cast<qsizetype>(random() % alphabet.size()));
        SCOPED_TRACE(bytes.toPercentEncoding().toStdString());
        expectTheReaderAgrees(bytes, firstUnreadableIniLine(bytes));
    }
}

} // namespace
