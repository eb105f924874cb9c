// The driver search over real library files in a temporary bundle: fixture
// libraries named "*.dylib" that start, fail to start, lack entry points or
// their ability query, or that the loader refuses; the "not found" box of a
// folder full of refused files, and of files with hostile names, on screens
// of a laptop's size and smaller; and the real driver library over the
// simulated scanner.
#include "GatewayFixture.h"
#include "ModalAnswerer.h"
#include "WriteFailure.h"

#include <QAbstractButton>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QTextLayout>
#include <QTextStream>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>

#include <gtest/gtest.h>

namespace qmtest {
namespace {

class DriverSearchTest : public GatewayTest {
protected:
    void SetUp() override
    {
        GatewayTest::SetUp();
        const QDir root(dir.path());
        ASSERT_TRUE(root.mkpath("Bundle/Contents/MacOS"));
        ASSERT_TRUE(root.mkpath("Bundle/Contents/Resources"));
        macos = root.filePath("Bundle/Contents/MacOS");
        resources = root.filePath("Bundle/Contents/Resources");
        scan->appDir = macos;
        callsFile = root.filePath("calls.txt");
        qputenv("QM_FIXTURE_CALLS", callsFile.toLocal8Bit());
    }

    void TearDown() override
    {
        scan.reset();  // unloads the library while its calls file is named
        qunsetenv("QM_FIXTURE_CALLS");
        GatewayTest::TearDown();
    }

    // A copy of a library, so that every name is a file of its own.
    void place(const char* library, const QString& name)
    {
        ASSERT_TRUE(QFile::copy(QString::fromLocal8Bit(library), QDir(resources).filePath(name)))
            << name.toStdString();
    }

    QStringList calls() const
    {
        QFile file(callsFile);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    }

    QStringList libraryNamesLogged() const
    {
        QStringList names;
        for (const QString& line : logLines())
            if (line.startsWith("    1: Library name : "))
                names << line.mid(22);
        return names;
    }

    QString macos;
    QString resources;
    QString callsFile;
};

TEST_F(DriverSearchTest, AFolderWithOnlyTheImageLibraryHasNoScannerLibrary)
{
    place(QM_FIXTURE_GOOD, "ImgRefine.dylib");
    place(QM_FIXTURE_GOOD, "x-imgrefine.DYLIB");
    EXPECT_FALSE(scan->findScanner());
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].icon, QMessageBox::Critical);
    EXPECT_EQ(messages[0].text, "Scanner library not found");
    EXPECT_EQ(messages[0].title, "");
    EXPECT_TRUE(calls().isEmpty());
    EXPECT_TRUE(logLines().contains("    1: Library dir : " + QDir(resources).absolutePath()));
}

TEST_F(DriverSearchTest, LibrariesWithoutBothStartAndStopAreTriedAndPassedOver)
{
    place(QM_FIXTURE_NOT_A_DRIVER, "a.dylib");
    place(QM_FIXTURE_NOT_A_DRIVER, "b.dylib");
    ASSERT_TRUE(QFile(QDir(resources).filePath("c.dylib")).open(QIODevice::WriteOnly));  // not a library
    EXPECT_FALSE(scan->findScanner());
    // The libraries that load are passed over without a word; the file
    // that the loader refused may be the driver, and is named.
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "Scanner library not found\n\nThe library file "
                                    + QDir::toNativeSeparators(QDir(resources).filePath("c.dylib"))
                                    + " cannot be loaded: file too short");
    EXPECT_EQ(libraryNamesLogged(), (QStringList{"a.dylib", "b.dylib", "c.dylib"}));
    EXPECT_TRUE(calls().isEmpty());
    EXPECT_FALSE(scan->driverLibrary.isLoaded());
}

// A library cut short, as a broken update leaves it, is never loaded
// (loading it would kill the program); an empty file or one that is no
// library at all (an update that ran out of space) is refused by the
// loader. When no other library of the folder is a driver, the "not found"
// box names the file with the reason.
TEST_F(DriverSearchTest, ALibraryFileThatCannotBeLoadedIsNamedWhenNoDriverIsFound)
{
    const struct {
        const char* name;
        const char* beside;   // a whole library placed as "b-beside.dylib", or none
        bool bound;
        bool named;
    } cases[] = {
        {"alone", nullptr, false, true},
        {"beside a library that is no driver", QM_FIXTURE_NOT_A_DRIVER, false, true},
        {"beside a driver that does not start", QM_FIXTURE_FAILS_TO_START, false, false},
        {"beside a whole driver", QM_FIXTURE_GOOD, true, false},
    };
    const QString file = QDir(resources).filePath("a-file.dylib");
    const QString named = "Scanner library not found\n\nThe library file " + QDir::toNativeSeparators(file);
    const struct {
        const char* name;
        std::function<bool()> make;
        QString text;        // the box's text
        QStringList tried;   // the file's "Library name" line
    } files[] = {
        {"cut short",
         [&] { return QFile::copy(QString::fromLocal8Bit(QM_FIXTURE_GOOD), file) && QFile(file).resize(4096); },
         named + " is damaged and cannot be loaded.", {}},
        {"empty", [&] { return QFile(file).open(QIODevice::WriteOnly); }, named + " cannot be loaded: file too short",
         {"a-file.dylib"}},
        {"no library",
         [&] {
             QFile text(file);
             return text.open(QIODevice::WriteOnly)
                    && text.write(QByteArray("Not a library, but a text of some length in its place.\n").repeated(4))
                           > 0;
         },
         named + " cannot be loaded: invalid ELF header", {"a-file.dylib"}},
    };
    for (const auto& f : files) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(f.name) + ", " + c.name);
            QDir(resources).removeRecursively();
            ASSERT_TRUE(QDir().mkpath(resources));
            ASSERT_TRUE(f.make());
            if (c.beside)
                place(c.beside, "b-beside.dylib");
            messages.clear();
            scan.reset();
            scan = makeGateway();
            scan->appDir = macos;
            recordMessages();
            const qsizetype logged = libraryNamesLogged().size();

            EXPECT_EQ(scan->findScanner(), c.bound);
            EXPECT_EQ(libraryNamesLogged().mid(logged),
                      f.tried + (c.beside ? QStringList{"b-beside.dylib"} : QStringList{}));
            if (c.named) {
                ASSERT_EQ(messages.size(), 1u);
                EXPECT_EQ(messages[0].icon, QMessageBox::Critical);
                EXPECT_EQ(messages[0].title, "");
                EXPECT_EQ(messages[0].text, f.text);
                EXPECT_EQ(messages[0].details, "");
            } else {
                EXPECT_TRUE(messages.empty());
            }
            if (c.bound) {
                EXPECT_TRUE(scan->driverPath.endsWith("b-beside.dylib"));
            }
        }
    }
}

TEST_F(DriverSearchTest, ALibraryThatDoesNotStartIsStoppedAndTheNextIsBound)
{
    place(QM_FIXTURE_FAILS_TO_START, "a-first.dylib");
    place(QM_FIXTURE_GOOD, "b-second.dylib");
    place(QM_FIXTURE_GOOD, "ImgRefine.dylib");
    ASSERT_TRUE(scan->findScanner());
    EXPECT_EQ(scan->driverPath, QDir(resources).filePath("b-second.dylib"));
    EXPECT_STREQ(ScannerAbilityEx.ModelName, "good");
    EXPECT_EQ(scan->powerSaveTime, 45);
    EXPECT_EQ(scan->paperCentered, 0);
    EXPECT_EQ(calls(), (QStringList{"failstart:InitializeDriver", "failstart:TerminateDriver",
                                    "good:InitializeDriver", "good:InitializeScanner",
                                    "good:GetScannerAbilityEx", "good:GeneralOperation",
                                    "good:ReadNVMData"}));
    scan.reset();
    EXPECT_EQ(calls().last(), "good:TerminateDriver");
}

TEST_F(DriverSearchTest, AFailedAbilityQueryEndsTheSearchWithThePseudoScanner)
{
    place(QM_FIXTURE_NO_ABILITY, "a.dylib");
    place(QM_FIXTURE_GOOD, "b.dylib");
    EXPECT_FALSE(scan->findScanner());
    EXPECT_STREQ(ScannerAbilityEx.ModelName, "Test Sample");
    EXPECT_EQ(scan->errorCode, 129);
    EXPECT_FALSE(scan->driverLibrary.isLoaded());
    EXPECT_EQ(scan->DriverEntries.TerminateDriver, nullptr);
    EXPECT_EQ(calls(), (QStringList{"noability:InitializeDriver", "noability:InitializeScanner",
                                    "noability:GetScannerAbilityEx", "noability:GeneralOperation",
                                    "noability:GetScannerStatusEx", "noability:TerminateDriver"}));
    EXPECT_TRUE(messages.empty());

    // Searching again (the user's "Reconnect") starts over from the first name.
    EXPECT_FALSE(scan->findScanner());
    EXPECT_EQ(calls().count("noability:InitializeDriver"), 2);
}

TEST_F(DriverSearchTest, ADriverWithoutAbilityQueryIsBoundWithItsPaperCentred)
{
    place(QM_FIXTURE_WITHOUT_ABILITY, "a.dylib");
    ASSERT_TRUE(scan->findScanner());
    EXPECT_EQ(scan->paperCentered, 1);
    EXPECT_FALSE(logLines().join('\n').contains("Scanner AbilityEx"));
    EXPECT_EQ(calls(), (QStringList{"noquery:InitializeDriver", "noquery:InitializeScanner",
                                    "noquery:ReadNVMData"}));
}

TEST_F(DriverSearchTest, WithoutAResourcesFolderTheApplicationFolderIsSearched)
{
    place(QM_FIXTURE_FAILS_TO_START, "a.dylib");  // in the bundle, not searched
    QDir(dir.path()).mkpath("Plain");
    scan->appDir = QDir(dir.path()).filePath("Plain");
    ASSERT_TRUE(QFile::copy(QString::fromLocal8Bit(QM_FIXTURE_GOOD),
                            QDir(scan->appDir).filePath("own.dylib")));
    ASSERT_TRUE(scan->findScanner());
    EXPECT_EQ(scan->driverPath, QDir(scan->appDir).filePath("own.dylib"));
}

// --- A folder full of library files that cannot be loaded ---

// The kinds of file the loader refuses, and what the box says of each.
enum class Refused { Empty, Text, Cut, Unresolved };

constexpr int kRefusedFiles = 31;
const QString kUnresolvedVariable = QStringLiteral(
    "qm_fixture_a_variable_that_no_library_of_this_system_defines_so_that_the_loader_refuses_this_library_file_"
    "and_tells_why_in_a_reason_as_long_as_this_name");

// Puts a file of kind `kind` at `path`; the box's note on it, whole.
QString placeRefused(const QString& path, Refused kind)
{
    const QString named = QStringLiteral("The library file ") + QDir::toNativeSeparators(path);
    QFile file(path);
    switch (kind) {
    case Refused::Empty:
        return file.open(QIODevice::WriteOnly) ? named + QStringLiteral(" cannot be loaded: file too short")
                                               : QString();
    case Refused::Text:
        return file.open(QIODevice::WriteOnly)
                       && file.write(QByteArray("Not a library, but a text of some length in its place.\n").repeated(4)) > 0
                   ? named + QStringLiteral(" cannot be loaded: invalid ELF header")
                   : QString();
    case Refused::Cut: {
        const QString whole = QFileInfo(path).fileName() == QLatin1String("qmusbdrv.dylib")
                                  ? QString::fromLocal8Bit(QMUSBDRV_LIBRARY_PATH)
                                  : QString::fromLocal8Bit(QM_FIXTURE_GOOD);
        return QFile::copy(whole, path) && file.resize(4096) ? named + QStringLiteral(" is damaged and cannot be loaded.")
                                                             : QString();
    }
    case Refused::Unresolved:
        return QFile::copy(QString::fromLocal8Bit(QM_FIXTURE_UNRESOLVED), path)
                   ? named + QStringLiteral(" cannot be loaded: undefined symbol: ") + kUnresolvedVariable
                   : QString();
    }
    return QString();
}

class CrowdedFolderTest : public DriverSearchTest {
protected:
    // 31 files the loader refuses, of every kind, some with names near the
    // longest a file system allows; with `withOwnFile` the driver's own
    // file, cut short, lies among them after the first few in name order.
    // The notes on them whole, in name order.
    QStringList placeRefusedFiles(bool withOwnFile)
    {
        QStringList notes;
        for (int i = 0; i < kRefusedFiles; ++i) {
            const bool own = withOwnFile && i == 20;
            QString name = own ? QStringLiteral("qmusbdrv.dylib")
                               : QStringLiteral("%1%2-lib").arg(QChar(i < 20 ? 'a' : 'r')).arg(i, 2, 10, QChar('0'));
            if (!own && i % 3 == 1)
                name += QStringLiteral("-with-a-name-that-goes-on-and-on").repeated(6);
            if (!own)
                name += QStringLiteral(".dylib");
            const QString note = placeRefused(QDir(resources).filePath(name), own ? Refused::Cut : Refused(i % 4));
            if (note.isEmpty())
                ADD_FAILURE() << "cannot place " << name.toStdString();
            notes << note;
        }
        return notes;
    }
};

TEST_F(CrowdedFolderTest, TheBoxNamesTheFirstFilesAndTheDriversOwnAndCountsTheRestWhichItsDetailsList)
{
    for (const bool withOwnFile : {true, false}) {
        SCOPED_TRACE(withOwnFile ? "the driver's own file among them" : "no file of the driver's name");
        QDir(resources).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(resources));
        messages.clear();
        const QStringList notes = placeRefusedFiles(withOwnFile);
        const QString ownNote = withOwnFile ? notes[20] : QString();

        EXPECT_FALSE(scan->findScanner());
        ASSERT_EQ(messages.size(), 1u);
        const QStringList paragraphs = messages[0].text.split(QStringLiteral("\n\n"));
        ASSERT_GE(paragraphs.size(), 3);
        EXPECT_EQ(paragraphs.first(), "Scanner library not found");
        // A few files are named, the first in name order and the driver's
        // own; the last paragraph counts the others.
        const QStringList named = paragraphs.mid(1, paragraphs.size() - 2);
        EXPECT_LE(named.size(), 5);
        for (qsizetype i = 0; i < named.size(); ++i) {
            const QString& expected = withOwnFile && i == named.size() - 1 ? ownNote : notes[i];
            // Cut short in the middle of the path or at the end of the reason.
            const QString shown = named[i];
            EXPECT_TRUE(shown == expected
                        || (shown.startsWith(expected.left(30)) && shown.contains(QChar(0x2026))
                            && shown.size() < expected.size()))
                << shown.toStdString() << "\n for " << expected.toStdString();
        }
        if (withOwnFile) {
            EXPECT_EQ(named.last(), ownNote);
        }
        EXPECT_EQ(paragraphs.last(), QStringLiteral("%1 more library files cannot be loaded. The details list every "
                                                    "file with its reason.")
                                         .arg(kRefusedFiles - named.size()));
        EXPECT_EQ(messages[0].details.split(QStringLiteral("\n\n")), notes);
    }
}

// A screen of the offscreen platform, set up for a child process.
struct Screen {
    const char* name;
    int width;
    int height;
};

// A library file with a name that a user would not give it: lines, bytes
// that are no text, a change of writing direction, one long word.
struct HostileFile {
    QByteArray name;          // as the file system holds it
    Refused kind;
    QString shown;            // the name as the box shows it
    bool notUtf8 = false;     // refused for its name, never loaded
};

struct HostileFolder {
    const char* name;
    std::vector<HostileFile> files;   // in the order the box lists them
};

const HostileFile kOwnFileCut{"qmusbdrv.dylib", Refused::Cut, "qmusbdrv.dylib"};

// The folders; `folderLength` is that of the resources folder's path with
// its separator, so that a name can make a path of a given length.
std::vector<HostileFolder> hostileFolders(qsizetype folderLength)
{
    const QByteArray lineSeparator("\xE2\x80\xA8");
    std::vector<HostileFile> longNames;
    for (int i = 0; i < 12; ++i) {
        const QByteArray name = QByteArray::number(i + 10) + QByteArray("-a-name-near-the-longest-allowed").repeated(7)
                                + ".dylib";
        longNames.push_back({name, Refused::Unresolved, QString::fromLatin1(name)});
    }
    longNames.push_back(kOwnFileCut);   // after them in name order
    // Paths of 61 to 120 characters and short reasons: whole in a roomy
    // box, cut short on a small screen; in name order.
    std::vector<HostileFile> pathsUpTo120;
    for (const qsizetype pathLength : {120, 61, 90}) {
        const QByteArray words = QByteArray::number(pathLength) + QByteArray("-a-path-of-some-length").repeated(6);
        const QByteArray name = words.left(std::max<qsizetype>(pathLength - folderLength - 6, 3)) + ".dylib";
        pathsUpTo120.push_back({name, pathLength == 90 ? Refused::Text : Refused::Empty, QString::fromLatin1(name)});
    }
    pathsUpTo120.push_back(kOwnFileCut);
    return {
        {"a name of 240 newlines and one of 60 line separators",
         {{QByteArray("\n").repeated(240) + ".dylib", Refused::Empty, QStringLiteral("\\n").repeated(240) + ".dylib"},
          kOwnFileCut,
          {lineSeparator.repeated(60) + ".dylib", Refused::Text,
           QStringLiteral("\\xE2\\x80\\xA8").repeated(60) + ".dylib"}}},
        {"names that are not UTF-8",
         {kOwnFileCut,
          {"cut-\xC3.dylib", Refused::Text, "cut-\\xC3.dylib", true},
          {"r\xE9sum\xE9.dylib", Refused::Empty, "r\\xE9sum\\xE9.dylib", true},
          {"surrogate-\xED\xA0\x80.dylib", Refused::Empty, "surrogate-\\xED\\xA0\\x80.dylib", true},
          {QByteArray("\xFF").repeated(200) + ".dylib", Refused::Empty,
           QStringLiteral("\\xFF").repeated(200) + ".dylib", true}}},
        {"unclosed changes of writing direction",
         {{"a\xE2\x80\xAE" "evil.dylib", Refused::Empty, "a\\xE2\\x80\\xAE" "evil.dylib"},
          {"b\xE2\x81\xA7" "isolate.dylib", Refused::Text, "b\\xE2\\x81\\xA7" "isolate.dylib"},
          kOwnFileCut}},
        {"long names with long reasons", longNames},
        {"three paths of 61 to 120 characters and the driver's own", pathsUpTo120},
        {"a name of one long word", {{QByteArray("W").repeated(240) + ".dylib", Refused::Empty,
                                      QStringLiteral("W").repeated(240) + ".dylib"},
                                     kOwnFileCut}},
        {"a name with a word of 50 letters", {{QByteArray("W").repeated(50) + ".dylib", Refused::Text,
                                              QStringLiteral("W").repeated(50) + ".dylib"},
                                             kOwnFileCut}},
    };
}

class ScreenFitTest : public CrowdedFolderTest, public ::testing::WithParamInterface<Screen> {
protected:
    // Runs `body` in a child process whose platform starts with the screen
    // of the case.
    void runOnTheScreen(const std::function<Problems()>& body)
    {
        const Screen& s = GetParam();
        const QString config = QDir(dir.path()).filePath(QStringLiteral("screen.json"));
        QFile file(config);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral(R"({"windowFrameMargins": true, "screens": [{"name": "%1", "x": 0, "y": 0, )"
                                  R"("width": %2, "height": %3, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})")
                       .arg(QLatin1String(s.name))
                       .arg(s.width)
                       .arg(s.height)
                       .toUtf8());
        file.close();
        const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
        qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(config));
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        EXPECT_EXIT(finishChild(body()), ::testing::ExitedWithCode(0), "");
        qputenv("QT_QPA_PLATFORM", platform);
    }

    // Puts `file` into the resources folder; the box's note on it, whole.
    QString placeHostile(const HostileFile& file)
    {
        const QString placing = QDir(resources).filePath(QStringLiteral("placing.dylib"));
        const QString note = placeRefused(placing, file.kind);
        const QByteArray path = QFile::encodeName(resources) + '/' + file.name;
        if (note.isEmpty() || ::rename(QFile::encodeName(placing).constData(), path.constData()) != 0)
            return QString();
        const QString shownPath = QDir::toNativeSeparators(QDir(resources).filePath(file.shown));
        if (file.notUtf8)
            return QStringLiteral("The library file %1 cannot be loaded: its name is not valid UTF-8").arg(shownPath);
        return QString(note).replace(QDir::toNativeSeparators(placing), shownPath);
    }

    // The box the search shows, looked at and answered as a user would:
    // first as it opens, then with its details shown when it has any. What
    // is wrong with it; `notes` are the files' notes in the order listed.
    Problems showTheBox(const QStringList& notes)
    {
        Problems problems;
        const Screen& wanted = GetParam();
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        if (QGuiApplication::primaryScreen()->size() != QSize(wanted.width, wanted.height))
            return {"the screen is not as configured"};
        scan->setMessageHook(nullptr);
        ModalAnswerer answers;
        int looks = 0;
        int looksWanted = 2;
        answers.on(QStringLiteral("QMessageBox"), [&](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            const std::string when = looks == 0 ? "as it opens: " : "with its details: ";
            for (const std::string& problem : offScreen(box, screen))
                problems.push_back(when + problem);
            if (looks++ == 0) {
                // A path may be cut in its middle on a small screen.
                const QString ownNote
                    = QDir::separator() + QStringLiteral("qmusbdrv.dylib is damaged and cannot be loaded.");
                if (box->text().split(QStringLiteral("\n\n")).filter(ownNote).size() != 1)
                    problems.push_back("the driver's own file is not named once");
                for (const std::string& problem : turnedAround(box->text(), box->font()))
                    problems.push_back(problem);
                // A box that names every file whole has no details.
                const bool withDetails = !box->detailedText().isEmpty();
                const QString listed
                    = withDetails ? box->detailedText() : box->text().section(QStringLiteral("\n\n"), 1);
                const QStringList listedNotes = listed.split(QStringLiteral("\n\n"));
                const auto missing = std::find_if(notes.begin(), notes.end(),
                                                  [&](const QString& note) { return !listedNotes.contains(note); });
                if (missing != notes.end())
                    problems.push_back("the box does not list " + missing->left(300).toStdString());
                else if (listedNotes != notes)
                    problems.push_back("the box lists " + std::to_string(listedNotes.size()) + " notes, not the "
                                       + std::to_string(notes.size()) + " files' in their order");
                if (withDetails) {
                    if (!ModalAnswerer::click(box, QStringLiteral("Show Details...")))
                        problems.push_back("no details button");
                    return true;
                }
                looksWanted = 1;
            }
            box->button(QMessageBox::Ok)->click();
            return true;
        });
        scan->findScanner();
        if (answers.boxTexts().size() != 1 || !answers.boxTexts().value(0).startsWith("Scanner library not found"))
            problems.push_back("boxes: " + answers.boxTexts().join(QStringLiteral(" | ")).toStdString());
        if (looks != looksWanted)
            problems.push_back("the box was looked at " + std::to_string(looks) + " times");
        return problems;
    }

    // Where `box` or its OK button is not whole on `screen`.
    static Problems offScreen(QMessageBox* box, const QRect& screen)
    {
        Problems problems;
        const auto text = [](const QRect& r) {
            return QStringLiteral("%1x%2 at %3,%4").arg(r.width()).arg(r.height()).arg(r.x()).arg(r.y()).toStdString();
        };
        if (!screen.contains(box->frameGeometry()))
            problems.push_back("the frame " + text(box->frameGeometry()) + " is not on the screen " + text(screen));
        QAbstractButton* ok = box->button(QMessageBox::Ok);
        const QRect button(ok->mapToGlobal(QPoint(0, 0)), ok->size());
        if (!ok->isVisible() || !screen.contains(button))
            problems.push_back("the OK button " + text(button) + " is not on the screen");
        return problems;
    }

    // The notes of `text` whose words after the file's path are laid out
    // from right to left: a change of direction in a name must end with it.
    static Problems turnedAround(const QString& text, const QFont& font)
    {
        Problems problems;
        for (const QString& paragraph : text.split(QStringLiteral("\n\n"))) {
            const qsizetype from = std::max(paragraph.lastIndexOf(QStringLiteral(" cannot be loaded")),
                                            paragraph.lastIndexOf(QStringLiteral(" is damaged")));
            if (from < 0)
                continue;
            QTextLayout layout(paragraph, font);
            layout.beginLayout();
            QTextLine line = layout.createLine();
            line.setLineWidth(1e7);
            layout.endLayout();
            for (int i = int(from) + 1; i < int(paragraph.size()); ++i) {
                if (line.cursorToX(i) < line.cursorToX(i - 1)) {
                    problems.push_back("shown from right to left: " + paragraph.mid(from).toStdString());
                    break;
                }
            }
        }
        return problems;
    }
};

TEST_P(ScreenFitTest, TheNotFoundBoxFitsWithItsButtonWhateverTheNumberOfFiles)
{
    const QStringList notes = placeRefusedFiles(true);
    runOnTheScreen([&] { return showTheBox(notes); });
}

// Each folder in turn, in one child process.
TEST_P(ScreenFitTest, TheNotFoundBoxFitsAndNamesEveryFileWhateverItsName)
{
    runOnTheScreen([&] {
        Problems problems;
        for (const HostileFolder& folder : hostileFolders(QDir::toNativeSeparators(resources).size() + 1)) {
            // QDir passes over names that are not UTF-8.
            std::filesystem::remove_all(QFile::encodeName(resources).toStdString());
            QDir().mkpath(resources);
            QStringList notes;
            for (const HostileFile& file : folder.files) {
                notes << placeHostile(file);
                if (notes.last().isEmpty())
                    problems.push_back(std::string(folder.name) + ": cannot place " + file.name.toStdString());
            }
            for (const std::string& problem : showTheBox(notes))
                problems.push_back(std::string(folder.name) + ": " + problem);
        }
        return problems;
    });
}

INSTANTIATE_TEST_SUITE_P(OfEachSize, ScreenFitTest,
                         ::testing::Values(Screen{"laptop", 1280, 800}, Screen{"narrow", 640, 800},
                                           Screen{"small", 800, 600}, Screen{"vga", 640, 480}),
                         [](const ::testing::TestParamInfo<Screen>& info) { return std::string(info.param.name); });

// The real driver library in the bundle, over the simulated scanner.
class RealDriverSearchTest : public DriverSearchTest {
protected:
    void SetUp() override
    {
        DriverSearchTest::SetUp();
        qputenv("QM_SIMULATED_SCANNER", "default");
        qputenv("DEBUGLEVEL", "0");
        ASSERT_TRUE(QFile::link(QString::fromLocal8Bit(QMUSBDRV_LIBRARY_PATH),
                                QDir(resources).filePath("qmusbdrv.dylib")));
    }
    void TearDown() override
    {
        DriverSearchTest::TearDown();
        qunsetenv("QM_SIMULATED_SCANNER");
        qunsetenv("DEBUGLEVEL");
    }
};

TEST_F(RealDriverSearchTest, TheDriverStartsOverTheSimulatedScannerAndReportsItsAbilities)
{
    ASSERT_TRUE(scan->findScanner());
    EXPECT_STREQ(ScannerAbilityEx.ModelName, "PM-6100D");
    EXPECT_EQ(ScannerAbilityEx.FlatbedMaxWidth, 2550);
    EXPECT_EQ(ScannerAbilityEx.ADFMaxLength, 4200);
    EXPECT_EQ(ScannerAbilityEx.OpticalRes, 600);
    EXPECT_NE(ScannerAbilityEx.ScanMethod & 0x04, 0);  // duplex feeder
    EXPECT_EQ(scan->paperCentered, 1);

    // The NVRAM record read at the start is the device's.
    NVMDATA again{};
    ASSERT_NE(scan->DriverEntries.ReadNVMData, nullptr);
    ASSERT_EQ(scan->DriverEntries.ReadNVMData(&again), 1);
    EXPECT_EQ(memcmp(&again, &scan->nvmData, sizeof again), 0);
    EXPECT_EQ(QByteArray(again.FormalName, 8), QByteArray("PM-6100D"));
    EXPECT_EQ(scan->powerSaveTime, int(uint16_t(again.PowerSavingTime)));

    // Every function the application knows is exported, except the four
    // that other drivers offer.
    for (size_t i = 0; i < kDriverEntryCount; ++i) {
        const std::string name = kDriverEntryNames[i];
        const bool otherDriversOnly = name == "GetPrepareStatus" || name == "IsCalibrationDataFileExist" ||
                                      name == "ResetCalibrationData" || name == "DoCalibrationData";
        EXPECT_EQ(scan->driverLibrary.resolve(name.c_str()) != nullptr, !otherDriversOnly) << name;
    }
    EXPECT_TRUE(logLines().contains("Out 1: InitializeScanner"));
    EXPECT_TRUE(logLines().contains("    1: ModelName : PM-6100D"));
}

TEST_F(RealDriverSearchTest, WithoutAScannerTheDriverDoesNotStart)
{
    qputenv("QM_SIMULATED_SCANNER", "flatbed");  // not the driver's default model
    EXPECT_FALSE(scan->findScanner());
    EXPECT_FALSE(scan->driverLibrary.isLoaded());
    EXPECT_TRUE(messages.empty());
}

}  // namespace
}  // namespace qmtest
