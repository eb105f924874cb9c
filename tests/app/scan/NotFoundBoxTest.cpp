// The "not found" box's text on its own: the few files it names keep their
// start and their file name when a long path is cut short, and a cut never
// falls inside a character or its escape; a name shows on one line in its
// own direction, and the driver's own file is named once.
#include "librarynotfoundbox.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <string>
#include <utility>

#include <gtest/gtest.h>

namespace {

// Whether `text` holds half of a surrogate pair.
bool hasHalfCharacter(const QString& text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i).isHighSurrogate() && (i + 1 == text.size() || !text.at(i + 1).isLowSurrogate()))
            return true;
        if (text.at(i).isLowSurrogate() && (i == 0 || !text.at(i - 1).isHighSurrogate()))
            return true;
    }
    return false;
}

// The longest run of `text` without a place to break a line.
qsizetype longestUnbrokenRun(const QString& text)
{
    QTextBoundaryFinder breaks(QTextBoundaryFinder::Line, text);
    qsizetype longest = 0;
    for (qsizetype from = 0, to = breaks.toNextBoundary(); to >= 0; from = to, to = breaks.toNextBoundary())
        longest = std::max(longest, to - from);
    return longest;
}

TEST(NotFoundBoxTest, ALongPathOrReasonIsCutShortInTheTextAndWholeInTheDetails)
{
    const QString emoji = QString::fromUtf8("\xF0\x9F\x93\x84");   // two UTF-16 units
    const struct {
        const char* name;
        QString folder;
        QString file;
        QString reason;
    } cases[] = {
        {"a long folder", "/home/" + QStringLiteral("folder-of-folders/").repeated(12), "qmusbdrv.dylib",
         "file too short"},
        {"a long file name", "/opt/app/Resources/", QStringLiteral("name-").repeated(40) + ".dylib",
         "file too short"},
        // Each cut falls on the second half of a character.
        {"characters beyond the first plane", "/srv/x" + emoji.repeated(80) + "/", emoji.repeated(60) + "a.dylib",
         emoji.repeated(120)},
        {"a long reason", "/opt/app/Resources/", "a.dylib", "undefined symbol: " + QStringLiteral("x").repeated(300)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const RefusedLibrary file{c.folder + c.file, false, c.reason};
        const NotFoundBox box = libraryNotFoundBox({file}, QStringLiteral("qmusbdrv.dylib"));
        const QString whole = "The library file " + file.path + " cannot be loaded: " + c.reason;
        EXPECT_EQ(box.details, whole);
        const QStringList paragraphs = box.text.split(QStringLiteral("\n\n"));
        ASSERT_EQ(paragraphs.size(), 2);
        const QString& shown = paragraphs[1];
        EXPECT_LT(shown.size(), 360);
        EXPECT_TRUE(shown.startsWith("The library file " + file.path.left(20))) << shown.toStdString();
        EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
        EXPECT_FALSE(hasHalfCharacter(shown)) << shown.toStdString();
        if (file.path.size() < 100) {
            EXPECT_TRUE(shown.contains(file.path + " cannot be loaded: ")) << shown.toStdString();
        } else {
            // The end of the path, where its file name is, stays.
            EXPECT_TRUE(shown.contains(file.path.right(40) + " cannot be loaded: ")) << shown.toStdString();
        }
    }
}

TEST(NotFoundBoxTest, AFewFilesOfOrdinaryNamesAreNamedWholeWithoutDetails)
{
    const NotFoundBox box = libraryNotFoundBox(
        {{"/opt/app/Resources/a.dylib", true, QString()}, {"/opt/app/Resources/qmusbdrv.dylib", false, "file too short"}},
        QStringLiteral("qmusbdrv.dylib"));
    EXPECT_EQ(box.text, "Scanner library not found\n\n"
                        "The library file /opt/app/Resources/a.dylib is damaged and cannot be loaded.\n\n"
                        "The library file /opt/app/Resources/qmusbdrv.dylib cannot be loaded: file too short");
    EXPECT_EQ(box.details, "");
}

// Folders of 31 refused files: the driver's own file sorts first, among
// the others or last.
TEST(NotFoundBoxTest, TheBoxNamesDistinctFilesTheDriversOwnOnceWhereverItSorts)
{
    for (const int own : {0, 1, 2, 3, 30}) {
        SCOPED_TRACE("the driver's own file at " + std::to_string(own));
        QList<RefusedLibrary> refused;
        for (int i = 0; i < 31; ++i) {
            const QString name = i == own ? QStringLiteral("qmusbdrv.dylib")
                                          : QStringLiteral("r%1.dylib").arg(i, 2, 10, QLatin1Char('0'));
            refused.append({"/opt/app/Resources/" + name, i == own, "file too short"});
        }
        const QStringList paragraphs = libraryNotFoundBox(refused, QStringLiteral("qmusbdrv.dylib")).text.split("\n\n");
        const QStringList named = paragraphs.mid(1, paragraphs.size() - 2);
        EXPECT_EQ(QSet<QString>(named.begin(), named.end()).size(), named.size()) << named.join('\n').toStdString();
        EXPECT_EQ(named.filter("/qmusbdrv.dylib is damaged").size(), 1) << named.join('\n').toStdString();
        EXPECT_EQ(paragraphs.last(),
                  QStringLiteral("%1 more library files cannot be loaded. The details list every file with its reason.")
                      .arg(31 - named.size()));
    }
}

// What would start a line or turn the words after it around, and bytes
// that are no text, show as the name's bytes; the rest of the name as it is.
TEST(NotFoundBoxTest, ANameShowsOnOneLineInItsOwnDirection)
{
    const struct {
        const char* name;
        QByteArray file;   // as the file system holds it
        QString shown;
    } cases[] = {
        {"newlines", "two\nlines\r\n.dylib", "two\\nlines\\r\\n.dylib"},
        {"a tab and other controls", "a\tb\x01\x7F.dylib", "a\\tb\\x01\\x7F.dylib"},
        {"a control of the second set", "a\xC2\x85.dylib", "a\\xC2\\x85.dylib"},
        {"line and paragraph separators", "a\xE2\x80\xA8z\xE2\x80\xA9.dylib", "a\\xE2\\x80\\xA8z\\xE2\\x80\\xA9.dylib"},
        {"a right-to-left override", "a\xE2\x80\xAE" "evil.dylib", "a\\xE2\\x80\\xAE" "evil.dylib"},
        {"an embedding and an isolate", "\xE2\x80\xAB" "a\xE2\x81\xA6.dylib",
         "\\xE2\\x80\\xAB" "a\\xE2\\x81\\xA6.dylib"},
        {"Latin-1", "r\xE9sum\xE9.dylib", "r\\xE9sum\\xE9.dylib"},
        {"a character cut short", "a\xE2\x80.dylib", "a\\xE2\\x80.dylib"},
        {"an overlong form", "a\xC0\xAF.dylib", "a\\xC0\\xAF.dylib"},
        {"a surrogate", "a\xED\xA0\x80.dylib", "a\\xED\\xA0\\x80.dylib"},
        {"past the last code point", "a\xF4\x90\x80\x80.dylib", "a\\xF4\\x90\\x80\\x80.dylib"},
        {"text of other scripts", "\xD7\xA7\xD7\x95\xD7\x91\xD7\xA5-\xE6\x96\x87\xF0\x9F\x93\x84.dylib",
         QString::fromUtf8("\xD7\xA7\xD7\x95\xD7\x91\xD7\xA5-\xE6\x96\x87\xF0\x9F\x93\x84.dylib")},
        {"a backslash", "a\\b.dylib", "a\\b.dylib"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const RefusedLibrary file{pathOfBytes("/opt/app/Resources/" + c.file), false, "file too short"};
        const NotFoundBox box = libraryNotFoundBox({file}, QStringLiteral("qmusbdrv.dylib"));
        EXPECT_EQ(box.text, "Scanner library not found\n\nThe library file /opt/app/Resources/" + c.shown
                                + " cannot be loaded: file too short");
        EXPECT_EQ(box.details, "");
    }
}

// A name cut short in the box keeps whole characters and escapes, and a
// long run of it can break across lines; its details name it whole,
// without the invisible places to break a line.
TEST(NotFoundBoxTest, ANameCutShortKeepsWholeEscapesAndItsDetailsTheWholeName)
{
    const struct {
        const char* name;
        QByteArray character;   // as the file system holds it
        int count;
        QString shown;          // what the name shows for each character
    } cases[] = {
        {"newlines", "\n", 240, "\\n"},
        {"overrides", "\xE2\x80\xAE", 80, "\\xE2\\x80\\xAE"},
        {"bytes that are no text", "\xFF", 200, "\\xFF"},
        {"one long word", "W", 240, "W"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const RefusedLibrary file{pathOfBytes("/opt/app/Resources/" + c.character.repeated(c.count) + ".dylib"), false,
                                  "file too short"};
        const NotFoundBox box = libraryNotFoundBox({file}, QStringLiteral("qmusbdrv.dylib"));
        const QString shown = box.text.section(QStringLiteral("\n\n"), 1);
        const QString unit = "(" + QRegularExpression::escape(c.shown) + "|\u200B)";
        const QRegularExpression form("^The library file /opt/app/Resources/" + unit + "*\u2026" + unit
                                      + "+\\.dylib cannot be loaded: file too short$");
        EXPECT_TRUE(form.match(shown).hasMatch()) << shown.toStdString();
        EXPECT_LE(longestUnbrokenRun(shown), 40) << shown.toStdString();
        EXPECT_EQ(box.details, "The library file /opt/app/Resources/" + c.shown.repeated(c.count)
                                   + ".dylib cannot be loaded: file too short");
    }
}

// A name or reason shorter than the cut but with a run too long for a line
// shows in the box with invisible places to break it, which a copy of the
// text keeps: the details name the file without them.
TEST(NotFoundBoxTest, ANameOrReasonBrokenByInvisibleBreaksIsWholeInTheDetails)
{
    const struct {
        const char* name;
        QByteArray file;   // as the file system holds it
        QString reason;
        QString shown;     // the file's name as the box shows it
    } cases[] = {
        {"a word of 50 letters", QByteArray("W").repeated(50) + ".dylib", "file too short",
         QStringLiteral("W").repeated(50) + ".dylib"},
        {"escapes that run on", QByteArray("\n").repeated(20) + ".dylib", "file too short",
         QStringLiteral("\\n").repeated(20) + ".dylib"},
        {"a reason of one long word", "a.dylib", "undefined symbol: " + QStringLiteral("s").repeated(100), "a.dylib"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const RefusedLibrary file{pathOfBytes("/opt/app/Resources/" + c.file), false, c.reason};
        const NotFoundBox box = libraryNotFoundBox({file}, QStringLiteral("qmusbdrv.dylib"));
        const QString whole = "The library file /opt/app/Resources/" + c.shown + " cannot be loaded: " + c.reason;
        ASSERT_NE(box.text, "Scanner library not found\n\n" + whole) << "no invisible break in the box";
        EXPECT_EQ(box.text.section(QStringLiteral("\n\n"), 1).remove(QChar(0x200B)), whole);
        EXPECT_EQ(box.details, whole);
    }
}

// On a small screen the box cuts paths and reasons shorter, as far as it
// must, and names the same files; its details keep them whole.
TEST(NotFoundBoxTest, WhereTheTextDoesNotFitPathsAndReasonsAreCutShorter)
{
    QList<RefusedLibrary> refused;
    for (const QString& name : {QStringLiteral("a.dylib"), QStringLiteral("b.dylib"), QStringLiteral("qmusbdrv.dylib")})
        refused.append({"/home/" + QStringLiteral("folder-of-folders/").repeated(8) + name, false,
                        "undefined symbol: " + QStringLiteral("symbol_").repeated(30)});
    const NotFoundBox roomy = libraryNotFoundBox(refused, QStringLiteral("qmusbdrv.dylib"));
    const qsizetype threeQuarters = roomy.text.size() * 3 / 4;
    const NotFoundBox small = libraryNotFoundBox(refused, QStringLiteral("qmusbdrv.dylib"),
                                                 [&](const QString& text) { return text.size() <= threeQuarters; });
    const NotFoundBox tiny
        = libraryNotFoundBox(refused, QStringLiteral("qmusbdrv.dylib"), [](const QString&) { return false; });
    EXPECT_LE(small.text.size(), threeQuarters);
    EXPECT_LT(tiny.text.size(), small.text.size());
    for (const NotFoundBox& box : {roomy, small, tiny}) {
        const QStringList paragraphs = box.text.split(QStringLiteral("\n\n"));
        ASSERT_EQ(paragraphs.size(), 4);
        for (int i = 0; i < 3; ++i) {
            const QString name = QFileInfo(refused[i].path).fileName();
            const QString& note = paragraphs[i + 1];
            EXPECT_TRUE(note.startsWith("The library file /home/folder")) << note.toStdString();
            EXPECT_TRUE(note.contains("/" + name + " cannot be loaded: undefined symbol")) << note.toStdString();
        }
        EXPECT_EQ(box.details, roomy.details);
    }
}

// Four files whose paths of 61 to 120 characters and reasons of 40 to 160
// the box names whole until the screen asks for shorter cuts. However many
// texts the screen turns down, each path and reason shows at most the
// length of the cut the box kept, and the details name every file whole
// whenever a path or reason is cut at that length.
TEST(NotFoundBoxTest, TheBoxCutsAsShortAsTheScreenAsksAndDetailsEveryFileItCut)
{
    const QString folder = QStringLiteral("/opt/app/Resources/");
    QList<RefusedLibrary> refused;
    QStringList wholeNotes;
    for (const auto& [pathLength, reasonLength] : {std::pair{61, 40}, {80, 55}, {100, 100}, {120, 160}}) {
        const QString words = QString::number(pathLength) + QStringLiteral("-a-path-of-some-length").repeated(6);
        const QString name = words.left(pathLength - folder.size() - 6) + QStringLiteral(".dylib");
        const QString reason = QStringLiteral("the reason goes on and on ").repeated(7).left(reasonLength);
        refused.append({folder + name, false, reason});
        wholeNotes << "The library file " + folder + name + " cannot be loaded: " + reason;
    }
    const struct {
        const char* name;
        int textsTurnedDown;   // -1: every text
        qsizetype pathShown;
        qsizetype reasonShown;
    } cases[] = {
        {"a roomy screen", 0, 120, 160},
        {"one text turned down", 1, 80, 100},
        {"two texts turned down", 2, 60, 70},
        {"three texts turned down", 3, 40, 50},
        {"a box that never fits", -1, 40, 50},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int asked = 0;
        const NotFoundBox box
            = libraryNotFoundBox(refused, QStringLiteral("qmusbdrv.dylib"), [&](const QString&) {
                  return c.textsTurnedDown >= 0 && asked++ >= c.textsTurnedDown;
              });
        const QStringList notes = box.text.split(QStringLiteral("\n\n")).mid(1);
        ASSERT_EQ(notes.size(), refused.size()) << box.text.toStdString();
        bool anyCut = false;
        for (qsizetype i = 0; i < notes.size(); ++i) {
            const QRegularExpression form("^The library file (.*) cannot be loaded: (.*)$");
            const QRegularExpressionMatch shown = form.match(notes[i]);
            ASSERT_TRUE(shown.hasMatch()) << notes[i].toStdString();
            EXPECT_EQ(shown.captured(1).size(), std::min(refused[i].path.size(), c.pathShown))
                << notes[i].toStdString();
            EXPECT_EQ(shown.captured(2).size(), std::min(refused[i].reason.size(), c.reasonShown))
                << notes[i].toStdString();
            anyCut = anyCut || notes[i] != wholeNotes[i];
        }
        EXPECT_TRUE(anyCut || c.textsTurnedDown == 0);
        EXPECT_EQ(box.details, anyCut ? wholeNotes.join(QStringLiteral("\n\n")) : QString());
    }
}

} // namespace
