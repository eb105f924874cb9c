// The message table: reading and looking up, the built-in English table, the
// choice of the language and of the file, and the texts of the form.
#include "QtText.h"
#include "SettingsFixture.h"
#include "appglobals.h"
#include "commonfun.h"
#include "formtexts.h"
#include "messagetable.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <cstdlib>

namespace message_table_test {

// Uses EXPECT_TRUE because gtest's ASSERT macros return without a value and so do not compile in a
// function that returns one. After a failed read the caller still runs, with whatever lines were
// gathered.
QStringList builtInTable()
{
    QStringList lines;
    EXPECT_TRUE(setStringList(QLatin1String(kBuiltInMessageTable), lines));
    return lines;
}

// The keys of the built-in table other than the error texts, in file order.
const char* const kOrdinaryKeys =
    "Defaults Save Load Preview PreviewWindow Apply Scan Cancel OK Close Exit Button Copy Print Fax "
    "ProcessingDocument Reconnect Profile Image Compression ColorDropOut Paper Options Setting Event "
    "Reset ClearAll Description Information FrontColor RearColor FrontGray RearGray FrontBW RearBW "
    "FrontColorDetection RearColorDetection Binarization DynamicThreshold FixedProcessing Quality "
    "HighQuality DocumentType Document Photo Normal Sensitivity NonColorSelect Lineart Gray Threshold "
    "Brightness Contrast Resolution Invert BlackonWhite WhiteonBlack ScanSource Automatic Feeder "
    "Flatbed BookScan ImageMerge CustomRes Range Custom ColorMatch Add Change Delete AddProfile "
    "DeleteProfile More ImageName ImagePath Example FileFormat Path Browser SequenceDigitals "
    "FileExisted AskUser IncreaseNumber Overwrite JPEG TIFF BMP PDF MultiPDF PNG MultiPageOneFile "
    "SearchablePDF HALFTONE DIFFUSION ColorDrop RemoveRed RemoveGreen RemoveBlue AdvanceProcessing "
    "FilterThreshold BackgroundLevel Red Green Blue Tolerance ScanArea PageSize Cropping AutoCropping "
    "AutoCroppingCheck FixToTransport EOPDetection RelativeCrop AutoMultiCropping Deskew PAPERSIZE1 "
    "PAPERSIZE2 PAPERSIZE3 PAPERSIZE4 PAPERSIZE5 PAPERSIZE6 PAPERSIZE7 PAPERSIZE8 PAPERSIZE9 "
    "PAPERSIZE10 PAPERSIZE11 PAPERSIZE12 PAPERSIZE13 PAPERSIZE14 PAPERSIZE15 PAPERSIZE16 PAPERSIZE17 "
    "PaperMax LongPage UnknownLength EnterLength LongPageLimit Portrait Landscape XOffset YOffset "
    "Width Length Center OverScan Left Top Right Bottom MultiPageDetect LengthDetection UltraSonic "
    "Weak Middle Strong MutifeedStopScan MultifeedContinueScan ClearMultiFeedPaper Manual SoundAlarm "
    "EjectOpposite Unit Inch Millimeters Pixel Warning BadSize Feeding PreFeed Enable Disable "
    "OverPageSizeMsg ImplementAll IntelligentMode Position LengthNoColon LengthPosition UltrasonicArea "
    "BadUltraSonicMsg FlipSideRotation RotateBook RotateFanfold Rotation RotationDegree Degree None "
    "90Degree 180Degree 270Degree RotateEven AutoOrientation BlankRemoval BlankRemovalThreshold "
    "EdgeFill EdgeFillWhite EdgeFillBlack EdgeFillRange ImageControlOptions Mirror BackgroundSetting "
    "BackgroundWhite BackgroundBlack Despeckle NoiseNumber NoiseRadius EnergySaving EnableEnergySaver "
    "Minutes Cache PageScan BatchScan BarcodeDetection ScanStatus SaveSetting Calibration WaitingJob "
    "MagneticCode MICR Mode MB PageUnit PageNumber MemorySize EjectPaperOpposite Infinite Default "
    "ImageCount Version DriverVer IODriverVer ScannerModel SerialNumber FWVer CountDown Seconds "
    "PutPaper LowMemory NoPaper NoPaper1 NoDisk NoDisk1 WriteError WriteError1 WriteError2 "
    "WriteError3 WriteError4 Transfer Chunky Native Disk Memory Scanning TestScanner Connecting "
    "DoCalibration PutWhitePaper Wait BadWidth PrintWorking ScannerSuccess ScannerFalse "
    "ScannerUnknown ErrorCode WarmUp WarmUpScanner ColorMatchError Transferring ScanningPage "
    "ElapsedTime ReceivedSize TotalSize MultifeedAction MultifeedAuto FileTypeError PaperDetection "
    "InsertPaper TimeRemain ContinueScan ContinueScanning WaitNextJob PlacePaper IntelligentSkip";

// The error codes with a text, in file order.
const int kErrorCodeRanges[][2] = {
    {1, 11},   {50, 52},   {101, 130}, {150, 165},   {170, 196},   {250, 251}, {999, 999},
    {2000, 2024}, {2028, 2029}, {2999, 2999}, {3001, 3009}, {3101, 3101}, {3025, 3025}, {3400, 3400},
};

// Builds the expected key order: the ordinary keys first, then the error keys in the order of the
// ranges. That order is not numeric throughout, as Err3101 stands before Err3025, so sorting the
// ranges would break the comparison with the table.
QStringList tableKeys()
{
    // The split keeps empty parts, so exactly one blank must stand between two keys, also where
    // one string literal ends and the next begins. A missing blank there would fuse two keys into
    // one, and a doubled one would add an empty key.
    QStringList keys = QString::fromLatin1(kOrdinaryKeys).split(QLatin1Char(' '));
    for (const auto& range : kErrorCodeRanges) {
        // Both ends of a range count: {1, 11} gives Err1 to Err11, and {999, 999} gives Err999
        // alone.
        for (int code = range[0]; code <= range[1]; ++code)
            keys.append(QStringLiteral("Err%1").arg(code));
    }
    return keys;
}

TEST(MessageTableTest, BuiltInTableHoldsEveryKeyInItsOrder)
{
    const QStringList lines = builtInTable();
    QStringList firstSeen;
    // A key may stand on several lines, and only its first place counts for the order. The key is
    // cut at the first equals sign. For a line without one, indexOf gives -1 and left(-1) returns
    // the whole line, which then shows up as an unexpected key.
    for (const QString& line : lines) {
        const QString key = line.left(line.indexOf(QLatin1Char('=')));
        if (!firstSeen.contains(key))
            firstSeen.append(key);
    }
    EXPECT_EQ(firstSeen, tableKeys());
    // The order check alone would accept a key with nothing behind its equals sign. This one fails
    // for a null text as well as for one that is empty after trimming.
    for (const QString& key : tableKeys())
        EXPECT_FALSE(lookupMessage(lines, key).isEmpty()) << key.toStdString();
}

TEST(MessageTableTest, BuiltInTableFileKeepsItsByteOrderMarkAndLineEnds)
{
    QFile file{QLatin1String(kBuiltInMessageTable)};
    // Opened without QIODevice::Text, so the bytes arrive untranslated and the line ends can be
    // counted as they are stored.
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // The literal is in two pieces because a hex escape takes in every hex digit that follows, and
    // the D, e and f of "Defaults" would be read as part of \xBF.
    EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF" "Defaults="));
    // Each "\r\n" contains one "\n", so equal counts mean that no line ends in a bare "\n".
    EXPECT_EQ(bytes.count("\r\n"), bytes.count("\n"));
    // The copy in the bundle is the same file.
    QFile bundled(QStringLiteral(QM_BUNDLED_ENVIRONMENT_LIBRARY).replace(
        QStringLiteral("QmCocoa.dylib"), QStringLiteral("lan_en.txt")));
    // The path is that of the bundled library with the file name swapped, so the English table has
    // to lie in the same folder as the library.
    ASSERT_TRUE(bundled.open(QIODevice::ReadOnly));
    EXPECT_EQ(bundled.readAll(), bytes);
}

TEST(MessageTableTest, BuiltInRowsThatMatterBeyondTheirWording)
{
    const QStringList lines = builtInTable();
    // Some rows guard the parsing rather than the wording. FrontColorDetection has a text that
    // itself begins with an equals sign, so only the first one may end the key. Custom and
    // CustomRes share their beginning and must not be mistaken for each other.
    const struct {
        const char* key;
        QString text;
    } cases[] = {
        {"Defaults", "Defaults"_q},   // the first line, behind the byte-order mark
        {"Preview", "Preview"_q},     // the first of its lines wins
        {"Warning", "Warning"_q},
        {"BadSize", "Scan size < 64 pixel or 0.5 inch"_q},
        {"Err2028", "Endorser - ADF Cover Open."_q},
        {"FrontColorDetection", "=Front Auto Color Detection"_q},
        {"IntelligentMode", "Intelligent Mode\\n(Skip Multi-feed)"_q},   // no line break
        {"Custom", "Custom"_q},
        {"CustomRes", "Custom"_q},
        {"None", "None"_q},
        {"Scan", "Scan"_q},
        {"Button", "Button"_q},
        {"RotationDegree", "Rotation Degrees"_q},   // blanks at the end are trimmed
        {"180Degree", "180 Degrees"_q},
        {"Err2007", "Lamp can not be turned on."_q},
        {"Err2019", "Can not find the scanner."_q},
        {"Reconnect", "Reconnect"_q},
        {"Exit", "Exit"_q},
        {"PAPERSIZE6", "ISO A4 - 21.0 x 29.7 cm"_q},
        {"Feeder", "Auto Document Feeder"_q},
        {"Minutes", "minutes"_q},
    };
    for (const auto& c : cases)
        EXPECT_EQ(lookupMessage(lines, QLatin1String(c.key)), c.text) << c.key;
    for (const QString& line : lines)
        EXPECT_FALSE(line.endsWith(QLatin1Char('\r'))) << line.toStdString();
}

TEST(MessageTableTest, LookupTakesTheFirstLineThatBeginsWithTheKeyAndEquals)
{
    // For "Twice" the first matching line is "Twice=a Twice= b". Removing both "Twice=" leaves "a
    // " and " b", which join to "a  b" with two blanks, since trimming touches only the ends. The
    // line "  Padded=no" is matched untrimmed, so its leading blanks keep it from being found.
    const QStringList lines = {
        "Err10=Ten"_q,    "Err1=One"_q,     "scan=lower"_q,   "Scan=Upper"_q,   "Blank=   "_q,
        "Empty="_q,       "Twice=a Twice= b"_q, "Twice=second"_q, "  Padded=no"_q, "Pad=  x  "_q,
        "Umlaut=Größe"_q,
    };
    const struct {
        const char* key;
        QString text;
        bool null;
    } cases[] = {
        {"Err1", "One"_q, false},        // "Err10=" is not "Err1="
        {"Scan", "Upper"_q, false},      // letter case counts
        {"Blank", ""_q, false},          // present and empty, not null
        {"Empty", ""_q, false},
        {"Twice", "a  b"_q, false},      // every "Twice=" goes, the first line wins
        {"Padded", QString(), true},     // the key must begin the line
        {"Pad", "x"_q, false},
        {"Umlaut", "Größe"_q, false},
        {"Missing", QString(), true},
        {"Err", QString(), true},
    };
    for (const auto& c : cases) {
        const QString text = lookupMessage(lines, QLatin1String(c.key));
        EXPECT_EQ(text, c.text) << c.key;
        // A null QString compares equal to an empty one, so the comparison above cannot tell a
        // missing key from a blank text. messageOrKey depends on that difference: "Blank" stays
        // empty, while "Missing" comes back as "Missing".
        EXPECT_EQ(text.isNull(), c.null) << c.key;
        // A shown text is never empty for want of a key.
        EXPECT_EQ(messageOrKey(lines, QLatin1String(c.key)),
                  c.null ? QLatin1String(c.key) : c.text) << c.key;
    }
}

TEST(MessageTableTest, NoScannerTextComesFromAnyLineHoldingItsKey)
{
    EXPECT_EQ(noScannerText(builtInTable()), "Can not find the scanner."_q);
    // Found anywhere in a line, every occurrence removed, nothing trimmed.
    EXPECT_EQ(noScannerText({"Other=x"_q, "xErr2019= no Err2019=scanner "_q}), "x no scanner "_q);
    // With no line holding the key, the result is the bare key without its equals sign, not an
    // empty text.
    EXPECT_EQ(noScannerText({"Other=x"_q}), "Err2019"_q);
}

// Adds a "Resources" folder under the fixture's own directory, so that a test decides which table
// files exist. It starts without a table, and a test that writes none exercises the fallback.
class MessageFileTest : public SettingsFixture {
protected:
    QString resources() const { return path(QStringLiteral("Resources")); }
    void writeTable(const QString& name, const QByteArray& bytes) const
    {
        writeFile(QStringLiteral("Resources/") + name, bytes);
    }
    void SetUp() override
    {
        SettingsFixture::SetUp();
        ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("Resources")));
    }
};

TEST_F(MessageFileTest, LinesAreReadAsUtf8WithoutMarkOrLineEnds)
{
    // The sample mixes the cases: a byte-order mark, an empty line that is dropped, a line of two
    // blanks that is kept, a bare "\n", and a last line with no line end at all.
    writeTable(QStringLiteral("t.txt"), "\xEF\xBB\xBFKey=V\xC3\xA4lue\r\n\r\n  \r\nNext=2\nLast=3");
    // The list starts with an entry because setStringList appends to what is there. The failed
    // read further down must likewise leave the five lines as they are.
    QStringList lines = {"Kept=1"_q};
    ASSERT_TRUE(setStringList(QDir(resources()).filePath(QStringLiteral("t.txt")), lines));
    EXPECT_EQ(lines, (QStringList{"Kept=1"_q, "Key=Välue"_q, "  "_q, "Next=2"_q, "Last=3"_q}));
    EXPECT_FALSE(setStringList(QDir(resources()).filePath(QStringLiteral("none.txt")), lines));
    EXPECT_EQ(lines.size(), 5);
}

TEST_F(MessageFileTest, TheChosenTableFallsBackToEnglishAndThenToTheBuiltInCopy)
{
    const LanguageChoice german{"lan_de.txt"_q, "German"_q};
    // A table is taken only if it yields a line. The last row has a German file that exists but
    // holds nothing except line ends, and it falls through to English just like a missing one. The
    // reported languageName follows the table really loaded, not the one asked for.
    struct Case {
        const char* name;
        QByteArray german;      // empty: no file
        QByteArray english;
        QString languageName;
        QString firstLine;
    } cases[] = {
        {"both", "Scan=Scannen\r\n", "Scan=Scan here\r\n", "German"_q, "Scan=Scannen"_q},
        {"no German", "", "Scan=Scan here\r\n", "English"_q, "Scan=Scan here"_q},
        {"neither", "", "", "English"_q, "Defaults=Defaults"_q},
        {"German without a line", "\r\n\r\n", "Scan=Scan here\r\n", "English"_q, "Scan=Scan here"_q},
    };
    for (const Case& c : cases) {
        // The folder is emptied before each row. Otherwise the lan_de.txt written for "both" would
        // still be there for "no German", and the German table would be loaded again.
        QDir(resources()).removeRecursively();
        QDir(dir.path()).mkpath(QStringLiteral("Resources"));
        if (!c.german.isEmpty())
            writeTable(QStringLiteral("lan_de.txt"), c.german);
        if (!c.english.isEmpty())
            writeTable(QStringLiteral("lan_en.txt"), c.english);
        const LoadedMessageTable table = loadMessageTable(resources(), german);
        EXPECT_EQ(table.languageName, c.languageName) << c.name;
        // Has to be an ASSERT, because first() must not be called on an empty list.
        ASSERT_FALSE(table.lines.isEmpty()) << c.name;
        EXPECT_EQ(table.lines.first(), c.firstLine) << c.name;
    }
}

TEST_F(MessageFileTest, TheResourcesFolderIsBesideTheApplicationFolderWhenItExists)
{
    const QString app = path(QStringLiteral("MacOS"));
    ASSERT_TRUE(QDir().mkpath(app));
    // The expected path goes through cleanPath because the comparison is on plain text, where a
    // differently spelled path to the same folder would count as different. Once "Resources" is
    // removed, the application folder itself is the answer.
    EXPECT_EQ(resourcesFolderOf(app), QDir::cleanPath(resources()));
    QDir(resources()).removeRecursively();
    EXPECT_EQ(resourcesFolderOf(app), app);
}

TEST(MessageTableTest, LanguageFollowsTheLocaleAndTheEnvironmentLibrary)
{
    // The territory matters for Chinese and Portuguese: pt_BR and pt_PT share the name
    // "Portuguese" but use different files. Languages without a table, here Dutch and Polish, get
    // English. In the rows with an environment value, 2 overrides even zh_CN, while 5 leaves
    // German alone.
    const struct {
        const char* locale;
        int environment;
        const char* file;
        const char* name;
    } cases[] = {
        {"zh_CN", 0, "lan_cn.txt", "Simplified"}, {"zh_TW", 0, "lan_tw.txt", "Chinese"},
        {"zh_HK", 0, "lan_tw.txt", "Chinese"},    {"pt_BR", 0, "lan_br.txt", "Portuguese"},
        {"pt_PT", 0, "lan_pt.txt", "Portuguese"}, {"cs_CZ", 0, "lan_cz.txt", "Czech"},
        {"de_DE", 0, "lan_de.txt", "German"},     {"ja_JP", 0, "lan_jp.txt", "Japanese"},
        {"es_ES", 0, "lan_es.txt", "Spanish"},    {"en_GB", 0, "lan_en.txt", "English"},
        {"nl_NL", 0, "lan_en.txt", "English"},    {"pl_PL", 0, "lan_en.txt", "English"},
        {"C", 0, "lan_en.txt", "English"},
        // Only the environment's traditional Chinese changes the choice.
        {"en_US", 2, "lan_tw.txt", "Chinese"},    {"de_DE", 5, "lan_de.txt", "German"},
        {"zh_CN", 2, "lan_tw.txt", "Chinese"},
    };
    for (const auto& c : cases) {
        const QLocale locale(QLatin1String(c.locale));
        const LanguageChoice choice = applyEnvironmentLanguage(
            chooseLanguage(locale.language(), locale.territory()), c.environment);
        EXPECT_EQ(choice.file, QLatin1String(c.file)) << c.locale << " " << c.environment;
        EXPECT_EQ(choice.name, QLatin1String(c.name)) << c.locale << " " << c.environment;
    }
}

// The application folder "MacOS" beside "Resources".
class SystemInfoTest : public MessageFileTest {
protected:
    void SetUp() override
    {
        MessageFileTest::SetUp();
        ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("MacOS")));
        // gDebugLevel is a global that outlives the test, so its value is kept here and put back
        // in TearDown.
        savedDebugLevel = gDebugLevel;
        gDebugLevel = 1;
        log.setAppFolder(path(QStringLiteral("MacOS")));
    }
    void TearDown() override
    {
        gDebugLevel = savedDebugLevel;
        // The variable belongs to the whole process, so without this the numbers set by one test
        // would reach the fake library in a later one. Unsetting it is harmless for tests that
        // never set it.
        unsetenv("QM_FAKE_ENVIRONMENT");
        MessageFileTest::TearDown();
    }
    void installEnvironmentLibrary(const char* library) const
    {
        // The copy is named "QmCocoa.dylib" whatever the source is called, so the fake and the
        // bundled library are found the same way. QFile::copy does not overwrite, so this works
        // once per test.
        ASSERT_TRUE(QFile::copy(QLatin1String(library),
                                QDir(resources()).filePath(QStringLiteral("QmCocoa.dylib"))));
    }
    QString logText() const { return QString::fromUtf8(readFile(QStringLiteral("MacOS/scanlog.txt"))); }
    // Runs the whole path from locale to loaded table. The locale is passed in, which keeps the
    // result independent of the settings of the machine running the test.
    LoadedMessageTable load(const char* locale)
    {
        return loadSystemMessageTable(path(QStringLiteral("MacOS")), QLocale(QLatin1String(locale)), log);
    }

    CCommonFun log;
    int32_t savedDebugLevel = 0;
};

TEST_F(SystemInfoTest, TraditionalChineseFromTheEnvironmentLibraryChoosesItsTable)
{
    installEnvironmentLibrary(QM_FAKE_ENVIRONMENT_LIBRARY);
    // Must be set before load, since the fake library reads the variable when it is called. The
    // language 2 turns the en_US choice into lan_tw.txt, and 393472 is 0x60100, the form in which
    // the log shows it.
    setenv("QM_FAKE_ENVIRONMENT", "2,2,393472", 1);
    writeTable(QStringLiteral("lan_tw.txt"), "Scan=\xE6\x8E\x83\xE6\x8F\x8F\r\n");
    const LoadedMessageTable table = load("en_US");
    EXPECT_EQ(table.languageName, "Chinese"_q);
    EXPECT_EQ(lookupMessage(table.lines, QStringLiteral("Scan")), "掃描"_q);
    const QString text = logText();
    // Entries that depend on the machine, such as the OS version, are checked by their label
    // alone. Those fixed by the test are checked with their value.
    for (const QString& line : {"OS version : "_q, "OS Language : en_US"_q, "OS Language ID : "_q,
                                "Country : "_q, "Get Mac environment from Cocoa library\n"_q,
                                "Environment : Language=2, CPU=2, Ver=0x60100"_q,
                                "Language file : lan_tw.txt"_q})
        EXPECT_TRUE(text.contains(line)) << line.toStdString() << "\n" << text.toStdString();
}

TEST_F(SystemInfoTest, AMissingTableFallsBackWithoutTheEnvironmentLibrary)
{
    const LoadedMessageTable table = load("de_DE");
    EXPECT_EQ(table.languageName, "English"_q);   // no lan_de.txt, no lan_en.txt: built in
    EXPECT_EQ(table.source, QLatin1String(kBuiltInMessageTable));
    const QString text = logText();
    // The log names the table that was chosen, even though the one loaded in the end is the
    // built-in English copy.
    EXPECT_TRUE(text.contains("Language file : lan_de.txt"_q)) << text.toStdString();
    EXPECT_FALSE(text.contains("Environment"_q)) << text.toStdString();
}

TEST_F(SystemInfoTest, TheBundledEnvironmentLibraryIsAsked)
{
    installEnvironmentLibrary(QM_BUNDLED_ENVIRONMENT_LIBRARY);
    load("en_US");
    // The real library reports on the machine it runs on, so only the beginning of the line can be
    // expected.
    EXPECT_TRUE(logText().contains("Environment : Language="_q)) << logText().toStdString();
}

TEST(MessageTableTest, EnvironmentLogTextPadsTheVersion)
{
    EnvironmentInfo info;
    info.language = 0;
    info.processor = 2;
    info.version = 5;
    // The version is written in hex, filled with blanks to at least four places: 5 becomes "   5".
    // The five digits of 0x60100 exceed that width and are not cut.
    EXPECT_EQ(environmentLogText(info), "Language=0, CPU=2, Ver=0x   5"_q);
    info.version = 0x60100;
    EXPECT_EQ(environmentLogText(info), "Language=0, CPU=2, Ver=0x60100"_q);
}

TEST(MessageTableTest, FormTextsTakeTheirShapeAndSkipMissingKeys)
{
    const std::vector<FormText> all = formTexts(builtInTable());
    // Gives a null text when no entry has both the name and the index. The texts expected below
    // are not empty, so a missing entry fails the comparison.
    auto find = [](const std::vector<FormText>& texts, const char* name, int index) -> QString {
        for (const FormText& t : texts) {
            if (t.objectName == QLatin1String(name) && t.index == index)
                return t.text;
        }
        return QString();
    };
    // The index picks one entry of a widget that has several, such as a tab or a list row. Widgets
    // with a single text use 0.
    const struct {
        const char* name;
        int index;
        QString text;
    } cases[] = {
        {"tabWidget", 2, "Color Dropout"_q},
        {"buttonDefault", 0, "Defaults"_q},
        {"buttonPreviewOpen", 0, "Preview Window>>"_q},
        {"labelEvent", 0, "Event:"_q},
        {"listImage", 4, "Front B&W"_q},
        {"listImageColorDrop", 1, "Rear Color"_q},
        {"labelPaperSizePaper", 0, "Page Size:"_q},
        {"checkBlankPage", 0, "Blank Page Removal Threshold:"_q},
        {"groupMultifeed", 0, "Multi-Feed Detection"_q},
        {"labelEdgeFillUnit", 0, "millimeters"_q},
        {"labelDespeckleUnit", 0, "pixels"_q},
        {"labelEnergySaverUnit", 0, "minutes"_q},
        {"labelTransportUnit", 0, "seconds"_q},
        {"labelFWVersion", 0, "Firmware Version:"_q},
    };
    for (const auto& c : cases)
        EXPECT_EQ(find(all, c.name, c.index), c.text) << c.name;

    // A missing key leaves the form's text; a blank one is applied.
    const std::vector<FormText> few = formTexts({"Event=  "_q, "Scan=Go"_q});
    // Two keys give exactly two entries, so a missing key produces no entry at all rather than an
    // empty one or the key's name.
    ASSERT_EQ(few.size(), 2u);
    // "Event=  " is trimmed to an empty text but is present, so the label is still set, and only
    // the colon that belongs to its shape remains.
    EXPECT_EQ(find(few, "labelEvent", 0), ":"_q);
    EXPECT_EQ(find(few, "buttonScan", 0), "Go"_q);
}

} // namespace message_table_test
