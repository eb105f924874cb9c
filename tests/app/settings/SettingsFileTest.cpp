// Settings records and their texts through "qmscan.ini" and profile files:
// round trips, defaults, corrections, the model group's own keys, and files
// written by older versions.
#include "QtText.h"
#include "SettingsFixture.h"
#include "appglobals.h"
#include "buttonmodels.h"
#include "plainfiles.h"
#include "profilefiles.h"
#include "settingsfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>
#include <QSettings>

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#include <sys/stat.h>

namespace {

using FormState = ScanMainSettings::FormState;

// Every field at a value of its own kind: the limits of its range.
UISETTING unusualRecord()
{
    UISETTING s = defaultUISetting();
    for (int i = 0; i < uiSettingFieldCount(); ++i) {
        // Neighbouring fields get opposite ends, so a value stored under the wrong key is likely
        // to show.
        const UISettingField& field = uiSettingFields()[i];
        // Each end of the range the form offers for it.
        const int32_t value = i % 2 ? field.maxValue : field.minValue;
        setUISettingValue(s, field, value);
    }
    // The loader replaces an ImageType outside 1 to 63 by 1, so the end of the field's range might
    // not survive the trip. 63 has all six image bits set.
    s.ImageType = 63;       // the largest that names images only
    s.ScanSource = 4;
    // The one negative count that is allowed; it has to come back with its sign.
    s.ImageCount = -1;
    // Does not fit in one byte: cut to 8 bits it would come back as 44.
    s.LengthDetectionValue = 300;
    return s;
}

// Texts that QSettings has to quote or escape.
const struct {
    const char* name;
    // The texts are UTF-8 and are turned into QString where they are used.
    const char* fileName;
    const char* fileDir;
    const char* alarm;
} kTexts[] = {
    {"plain", "Image-%Seq", "/home/u/Documents", "/sounds/a.wav"},
    {"non-ASCII", "Größe-中文-%YYYY", "/home/ü/Dokumente", "/töne/ä.aiff"},
    {"equals and commas", "a=b,c;d", "/x=y,z", "/s/a,b=c.wav"},
    {"quotes and escapes", "\"q\" \\n back\\slash", "/p/\"x\"", "@at #hash"},
    {"blanks", "  lead and trail  ", "/with space/", " x "},
};

// The group decides what is stored: "Scanner" holds a profile, while a model group also has button
// bindings, image row and tab. The last argument of loadUISetting chooses where the values go:
// true fills the current settings, false the separate profile members, such as profileSetting and
// profileFileName.
class SettingsFileTest : public SettingsFixture {};

TEST_F(SettingsFileTest, ModelGroupAndProfileRoundTripEveryFieldAndText)
{
    const UISETTING record = unusualRecord();
    int files = 0;
    for (const auto& t : kTexts) {
        for (const bool profile : {false, true}) {
            ScanMainSettings out = makeSettings();
            out.currentSetting = record;
            out.fileDir = QString::fromUtf8(t.fileDir);
            out.buttonProfiles = QStringList(9, QString());
            // The profile name needs escaping as well, and the 2 is the image row, which only the
            // model group stores.
            const FormState form{QString::fromUtf8(t.fileName), QString::fromUtf8(t.alarm),
                                 "Profil ä=1"_q, 2};
            const QString file = path(QStringLiteral("file%1.%2").arg(files++).arg(profile ? "qm2" : "ini"));
            const QString group = profile ? "Scanner"_q : out.modelGroup();
            // Opened before the save and not used for it, since saveUISetting takes the path. It
            // stands for a handle that is already open when the file is replaced.
            QSettings writer(file, QSettings::IniFormat);
            QString reason;
            ASSERT_TRUE(out.saveUISetting(file, group, form, &reason)) << reason.toStdString();

            // A fresh object, so that whatever it holds afterwards can only have come from the
            // file.
            ScanMainSettings in = makeSettings();
            QSettings reader(file, QSettings::IniFormat);
            in.loadUISetting(&reader, group, true);
            EXPECT_TRUE(sameSettingRecord(in.currentSetting, record)) << t.name;
            EXPECT_EQ(in.fileName, form.fileName) << t.name;
            EXPECT_EQ(in.fileDir, out.fileDir) << t.name;
            EXPECT_EQ(in.alarmPath, form.alarmPath) << t.name;
            EXPECT_EQ(in.profileName, form.profileChoice) << t.name;
            // A profile has no row to give back.
            if (!profile) {
                EXPECT_EQ(in.currentImageRow, 2) << t.name;
            }

            // The same file read into the profile slot.
            in.loadUISetting(&reader, group, false);
            EXPECT_TRUE(sameSettingRecord(in.profileSetting, record)) << t.name;
            EXPECT_EQ(in.profileFileName, form.fileName) << t.name;
            EXPECT_EQ(in.profileAlarmPath, form.alarmPath) << t.name;
            // A handle opened before the file was replaced reads it again.
            writer.sync();
            // The save did not go through this handle, so only the sync before can have brought in
            // the new content.
            writer.beginGroup(group);
            EXPECT_EQ(writer.value("FileName"_q).toString(), form.fileName) << t.name;
            writer.endGroup();
        }
    }
}

TEST_F(SettingsFileTest, FilesInTheOlderEscapedFormAreRead)
{
    // Blanks in the group name are written as %20 and non-ASCII characters as \x with their hex
    // code, which ends at the first character that is no hex digit: \x4e2d before "-" is one
    // character. The alarm path is quoted because a bare comma would split it into a list.
    writeFile("qmscan.ini"_q,
              "[Data]\nDebugLevel=2\nShowUI=1\n\n"
              "[PM%20X%20100]\nFileName=Bild-\\x4e2d-%Seq\nFileDir=/home/\\xfc/Scans\n"
              "AlarmPath=\"/s/a,b.wav\"\nProfile=B\\xfcro\nBWRes=300\nImageCount=-1\n");
    // The model name has plain blanks and must still find the group written with %20.
    ScanMainSettings in = makeSettings("PM X 100"_q);
    QSettings reader(path("qmscan.ini"_q), QSettings::IniFormat);
    EXPECT_EQ(readStartupSwitches(reader).debugLevel, 2);
    EXPECT_EQ(readStartupSwitches(reader).showUI, 1);
    // The file has no such key, so the switch reads as 0.
    EXPECT_EQ(readStartupSwitches(reader).spdfExport, 0);
    in.loadUISetting(&reader, in.modelGroup(), true);
    EXPECT_EQ(in.fileName, "Bild-中-%Seq"_q);
    EXPECT_EQ(in.fileDir, "/home/ü/Scans"_q);
    EXPECT_EQ(in.alarmPath, "/s/a,b.wav"_q);
    EXPECT_EQ(in.profileName, "Büro"_q);
    EXPECT_EQ(in.currentSetting.BWRes, 300);
    EXPECT_EQ(in.currentSetting.ImageCount, -1);
}

TEST_F(SettingsFileTest, ValuesAreBroughtIntoTheFormsRangesAndTwoFieldsCorrected)
{
    const struct {
        const char* key;
        // The text exactly as it stands in the file; null leaves the key out, so that its default
        // is read.
        const char* stored;
        // Values are held at the ends of their range before they go into the narrower field:
        // XPos=70000 gives 65535, where cutting to 16 bits would give 4464. ImageType is
        // different: a value that names no image becomes 1, so 64 gives 1 and not 63.
        int32_t expected;
    } cases[] = {
        // The ranges the form offers.
        {"ImageCount", "2147483647", 32767},
        {"ImageCount", "-2147483648", -1},
        {"ImageCount", "-1", -1},
        {"ImageCount", "0", 0},
        {"BWRes", "70000", 600},
        {"GrayRes", "abc", 75},          // not a number: 0
        {"ColorRes", "74", 75},
        {"ColorRes", "250", 250},
        {"FDTSensitivity", "0", 1},
        {"RDTSensitivity", "31", 30},
        {"FBBrightness", "-100", -100},
        {"RBBrightness", "-101", -100},
        {"FGBrightness", "2147483647", 100},
        {"RGBrightness", "101", 100},
        {"FCBrightness", "-2147483648", -100},
        {"RCBrightness", "1000", 100},
        {"FGContrast", "101", 100},
        {"RGContrast", "-101", -100},
        {"FCContrast", "300", 100},
        {"RCContrast", "-300", -100},
        {"FGrayQuality", "3", 2},
        {"RGrayQuality", "-1", 0},
        {"FBInvert", "2", 1},
        {"RBInvert", "255", 1},
        {"FGInvert", "7", 1},
        {"RGInvert", "7", 1},
        {"FCInvert", "7", 1},
        {"RCInvert", "7", 1},
        {"ScanSource", "9", 4},
        {"FileFormat", "6", 5},
        {"FileFormat", "-1", 0},
        {"MultiPageOneFile", "2", 1},
        {"SeqDigitals", "9", 5},
        {"SameNameAction", "3", 2},
        {"FBColorDropOut", "5", 4},
        {"RBColorDropOut", "5", 4},
        {"FGColorDropOut", "255", 4},
        {"RGColorDropOut", "5", 4},
        {"FGAdvanceProcess", "2", 1},
        {"RGAdvanceProcess", "2", 1},
        {"FBAdvanceProcess", "2", 1},
        {"RBAdvanceProcess", "2", 1},
        {"FGFilterThresholdR", "41", 40},
        {"RGFilterThresholdR", "41", 40},
        {"FGFilterThresholdG", "41", 40},
        {"RGFilterThresholdG", "41", 40},
        {"FGFilterThresholdB", "41", 40},
        {"RGFilterThresholdB", "41", 40},
        {"FBFilterThresholdR", "41", 40},
        {"RBFilterThresholdR", "41", 40},
        {"FBFilterThresholdG", "41", 40},
        {"RBFilterThresholdG", "41", 40},
        {"FBFilterThresholdB", "41", 40},
        {"RBFilterThresholdB", "100", 40},
        {"FGTolerance", "100", 100},     // the slider's range while it shows the tolerance
        {"RGTolerance", "101", 100},
        {"FBTolerance", "101", 100},
        {"RBTolerance", "-1", 0},
        {"PaperSizeUnit", "3", 2},
        {"PaperDirection", "2", 1},
        {"LengthDetection", "2", 1},
        {"Ultrasonic", "2", 1},
        {"StopAfterMultefeed", "2", 1},
        {"Rotation", "4", 3},
        {"BlankPageRemoval", "2", 1},
        {"BlankPageThreshold", "101", 100},
        {"EdgeColor", "2", 1},
        {"LeftEdge", "101", 100},
        {"TopEdge", "65535", 100},
        {"RightEdge", "-1", 0},
        {"BottomEdge", "1000", 100},
        {"NoiseNumber", "100", 99},
        {"NoiseRadius", "100", 99},
        {"Background", "2", 1},
        {"EnergySaver", "0", 1},
        {"EnergySaver", "241", 240},
        {"TransportTimeout", "31", 30},
        {"EjectOpposite", "2", 1},
        // Fields whose range is that of their type: held at its ends, not cut.
        {"FBThreshold", "300", 255},
        {"XPos", "70000", 65535},
        {"LengthDetectionValue", "-1", 0},
        {"FBinaryProcess", "256", 255},
        {"ImageType", "0", 1},           // names no image
        {"ImageType", "100", 1},
        {"ImageType", "64", 1},
        {"ImageType", "63", 63},
        {"RGCustomBackgroundLevel", nullptr, 0},   // missing: its own default
        {"FGCustomBackgroundLevel", nullptr, 247},
    };
    int files = 0;
    for (const auto& c : cases) {
        // For a missing key the profile has no line at all, which is not the same as a key with an
        // empty value.
        const QByteArray line = c.stored ? QByteArray(c.key) + '=' + c.stored + '\n' : QByteArray();
        const QString name = QStringLiteral("p%1").arg(files++);
        writeProfile(name, line);
        ScanMainSettings in = makeSettings();
        ASSERT_TRUE(in.loadProfileSetting(name));
        // Looks the field up by its key, so each key in the cases has to be one of the field
        // table.
        EXPECT_EQ(uiSettingValue(in.profileSetting, *findUISettingField(c.key)), c.expected)
            << c.key << "=" << (c.stored ? c.stored : "(missing)");
    }
}

TEST_F(SettingsFileTest, ScanSourceFollowsWhatTheScannerOffers)
{
    // The stored source counts only when the scanner offers both feeder and flatbed, and that flag
    // wins if the flatbed flag is set too. Flatbed alone forces 2, and with neither flag the
    // source becomes 1.
    const struct {
        uint16_t scanMethod;
        int stored;
        int expected;
    } cases[] = {
        {kFeederAndFlatbed, 1, 1}, {kFeederAndFlatbed, 4, 4},   // a choice: kept as stored
        {kFeederAndFlatbed | kFlatbedOnly, 0, 0},
        {kFlatbedOnly, 1, 2},      {kFlatbedOnly, 0, 2},         // flatbed alone
        {0x04, 2, 1},              {0, 0, 1},                    // feeder alone
    };
    int files = 0;
    for (const auto& c : cases) {
        // The loader reads this global while it loads, so it has to be set first.
        ScannerAbilityEx.ScanMethod = c.scanMethod;
        const QString name = QStringLiteral("p%1").arg(files++);
        writeProfile(name, "ScanSource=" + QByteArray::number(c.stored) + "\n");
        ScanMainSettings in = makeSettings();
        in.loadProfileSetting(name);
        EXPECT_EQ(in.profileSetting.ScanSource, c.expected) << c.scanMethod << " " << c.stored;
    }
}

TEST_F(SettingsFileTest, AModelSeenForTheFirstTimeReadsDefaults)
{
    ScanMainSettings in = makeSettings();
    // Row and tab start at values other than the defaults, so the checks below show that the load
    // sets them even when nothing is stored.
    in.currentImageRow = 0;
    in.profileUsed = true;
    // There is no such file, and QSettings then simply has no keys.
    QSettings reader(path("qmscan.ini"_q), QSettings::IniFormat);
    in.loadUISetting(&reader, in.modelGroup(), true);
    EXPECT_TRUE(sameSettingRecord(in.currentSetting, defaultUISetting()));
    EXPECT_EQ(in.fileName, "Image-%Seq"_q);
    EXPECT_EQ(in.fileDir, QDir::homePath() + "/Documents"_q);
    // The sound of the bundle's resources folder (here the application folder).
    EXPECT_EQ(in.alarmPath, path("Alarm.wav"_q));
    EXPECT_EQ(in.profileName, QString());
    // Nine empty entries, not an empty list: the list has one entry for each button even when
    // nothing is bound.
    EXPECT_EQ(in.buttonProfiles, QStringList(9, QString()));
    EXPECT_EQ(in.currentImageRow, 4);
    EXPECT_FALSE(in.profileUsed);
}

TEST_F(SettingsFileTest, TheDefaultAlarmIsASoundThatShipsInTheBundle)
{
    // The sound is looked for relative to the folder of the program, here the bundle's, and has to
    // be found in its resources folder.
    const QString sound = defaultAlarmPath(QStringLiteral(QM_MACOS_DIR));
    EXPECT_EQ(sound, QDir(QStringLiteral(QM_RESOURCES_DIR)).absoluteFilePath("Alarm.wav"_q));
    QFile file(sound);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << sound.toStdString();
    const QByteArray wav = file.readAll();
    // 44 bytes are the headers: 12 for RIFF, 24 for the format chunk and 8 for the head of the
    // data chunk. The reads at fixed offsets below need them all.
    ASSERT_GT(wav.size(), 44);
    // WAV numbers are little-endian whatever the machine, and need not be aligned in the buffer.
    const auto u16 = [&wav](int at) { return qFromLittleEndian<uint16_t>(wav.constData() + at); };
    const auto u32 = [&wav](int at) { return qFromLittleEndian<uint32_t>(wav.constData() + at); };
    // A plain PCM WAV that any sound player reads: mono, 16 bits.
    EXPECT_EQ(wav.left(4), "RIFF");
    // The RIFF size leaves out its own 8 bytes of tag and length.
    EXPECT_EQ(u32(4), uint32_t(wav.size() - 8));
    EXPECT_EQ(wav.mid(8, 8), "WAVEfmt ");
    // The length of the format chunk for plain PCM, with no extra fields after it.
    EXPECT_EQ(u32(16), 16u);
    EXPECT_EQ(u16(20), 1);      // PCM
    EXPECT_EQ(u16(22), 1);      // one channel
    const uint32_t rate = u32(24);
    // Bytes per second: one channel of two bytes for each sample.
    EXPECT_EQ(u32(28), rate * 2);
    EXPECT_EQ(u16(32), 2);
    EXPECT_EQ(u16(34), 16);
    // The data follows the format chunk directly. With another chunk in between, the length read
    // at 40 would be something else.
    EXPECT_EQ(wav.mid(36, 4), "data");
    const uint32_t dataBytes = u32(40);
    // Has to hold before the loop below, which trusts this length to stay inside the buffer.
    ASSERT_EQ(dataBytes, uint32_t(wav.size() - 44));
    // Long enough to be heard, short enough to be an alarm, and loud.
    const double seconds = double(dataBytes) / 2 / rate;
    EXPECT_GT(seconds, 0.2);
    EXPECT_LT(seconds, 2.0);
    int peak = 0;
    // The sample is widened to int before its sign is dropped, because the lowest value, -32768,
    // has no positive counterpart in 16 bits.
    for (uint32_t i = 0; i < dataBytes / 2; ++i)
        peak = std::max(peak, std::abs(int(qFromLittleEndian<int16_t>(wav.constData() + 44 + 2 * i))));
    // About a quarter of full scale, which is 32768.
    EXPECT_GT(peak, 8000);
}

TEST_F(SettingsFileTest, EmptyTextsTakeTheirDefaultsStoredOnesAreKept)
{
    // The folder has a doubled and a trailing slash, to show that a stored path is kept as typed
    // and not tidied up.
    writeProfile("p"_q, "FileName=\nFileDir=/data//scans/\nAlarmPath=\n");
    ScanMainSettings in = makeSettings();
    in.loadProfileSetting("p"_q);
    EXPECT_EQ(in.profileFileName, "Image-%Seq"_q);
    EXPECT_EQ(in.profileFileDir, "/data//scans/"_q);
    EXPECT_EQ(in.profileAlarmPath, path("Alarm.wav"_q));
    // The Mac sound that earlier versions stored as their default is no
    // file here: it reads as the default too.
    writeProfile("q"_q, "AlarmPath=/System/Library/Sounds/Sosumi.aiff\n");
    in.loadProfileSetting("q"_q);
    EXPECT_EQ(in.profileAlarmPath, path("Alarm.wav"_q));
}

TEST_F(SettingsFileTest, ButtonBindingsAreReadForTheModelsButtonCount)
{
    // Both need a file, as a binding to a profile that does not exist is dropped.
    writeProfile("A"_q, "");
    writeProfile("B"_q, "");
    QByteArray group = "CurrentRow=-1\nProfileUsed=1\n";
    // All 18 buttons are stored for every model, so the number read has to come from the model and
    // not from the keys in the file.
    for (int button = 1; button <= 18; ++button)
        group += "Button" + QByteArray::number(button) + "=" + (button % 2 ? "A" : "B") + "\n";
    // These keys are in the group a second time, and the later line wins: button 3 loses "A" and
    // button 4 loses "B".
    group += "Button3=Gone\nButton4=../A\n";
    const struct {
        const char* model;
        int count;
    } cases[] = {{"PM-6100D", 9}, {"PM-2400F", 1}, {"PM-M4400", 6}, {"ZX-9000 Q", 18}};
    for (const auto& c : cases) {
        ScanMainSettings in = makeSettings(QLatin1String(c.model));
        const QString file = QStringLiteral("qmscan-%1.ini").arg(c.count);
        // The blank in "ZX-9000 Q" has to be written as QSettings escapes it, or the group would
        // not be found.
        writeFile(file, "[" + QByteArray(c.model).replace(" ", "%20") + "]\n" + group);
        QSettings reader(path(file), QSettings::IniFormat);
        in.loadUISetting(&reader, in.modelGroup(), true);
        EXPECT_EQ(in.buttonCount, c.count) << c.model;
        // Stops here on a wrong size, since the checks below reach into the list by position.
        ASSERT_EQ(in.buttonProfiles.size(), c.count) << c.model;
        EXPECT_EQ(in.buttonProfiles.first(), "A"_q) << c.model;
        // The one-button model has no third or fourth entry to look at.
        if (c.count >= 4) {
            // A binding to a deleted profile, or to a name that is no file here, is dropped.
            EXPECT_EQ(in.buttonProfiles.at(2), QString()) << c.model;
            EXPECT_EQ(in.buttonProfiles.at(3), QString()) << c.model;
        }
        // Odd buttons were given "A" and even ones "B", so the last entry also shows that the list
        // ends at the right button: "A" for 9 and 1, "B" for 6 and 18.
        EXPECT_EQ(in.buttonProfiles.last(), c.count % 2 ? "A"_q : "B"_q) << c.model;
        EXPECT_EQ(in.currentImageRow, 4) << c.model;   // no row stored: the default row
        EXPECT_TRUE(in.profileUsed) << c.model;
    }
}

TEST_F(SettingsFileTest, TheModelGroupStoresBindingsRowAndTab)
{
    // A model with 18 buttons, so that both the first and the last possible key are used.
    ScanMainSettings out = makeSettings("ZX-9000 Q"_q);
    out.buttonProfiles = QStringList(18, QString());
    out.buttonProfiles[0] = "A"_q;
    out.buttonProfiles[17] = "B"_q;
    // Both saves go to the same file, so the second one has to turn a stored 1 back into 0.
    for (const bool profileTab : {true, false}) {
        out.profileUsed = profileTab;
        ASSERT_TRUE(out.saveUISetting(path("qmscan.ini"_q), out.modelGroup(), {"n"_q, "a"_q, QString(), -1}));
        QSettings settings(path("qmscan.ini"_q), QSettings::IniFormat);
        settings.beginGroup("ZX-9000 Q"_q);
        EXPECT_EQ(settings.value("ProfileUsed"_q).toInt(), profileTab ? 1 : 0);
        EXPECT_EQ(settings.value("CurrentRow"_q).toInt(), -1);
        EXPECT_EQ(settings.value("Button1"_q).toString(), "A"_q);
        EXPECT_EQ(settings.value("Button2"_q).toString(), QString());
        EXPECT_EQ(settings.value("Button18"_q).toString(), "B"_q);
        // No key is written beyond the model's last button.
        EXPECT_FALSE(settings.contains("Button19"_q));
        // The fallback "unset" tells a missing key from an empty one: the key has to be there and
        // be empty.
        EXPECT_EQ(settings.value("Profile"_q, "unset"_q).toString(), QString());   // "Custom"
        settings.endGroup();
    }
    // A profile file gets none of the model group's keys.
    ASSERT_TRUE(out.saveUISetting(path("p.qm2"_q), "Scanner"_q, {"n"_q, "a"_q, "p"_q, 3}));
    QSettings profile(path("p.qm2"_q), QSettings::IniFormat);
    // The settings still hold bindings and the form has row 3, so only the group "Scanner" can
    // keep these keys out.
    for (const char* key : {"Scanner/Button1", "Scanner/CurrentRow", "Scanner/ProfileUsed"})
        EXPECT_FALSE(profile.contains(QLatin1String(key))) << key;
}

TEST_F(SettingsFileTest, NothingIsWrittenForTheTestSample)
{
    writeFile("qmscan.ini"_q, "[Data]\nShowUI=1\n");
    const QByteArray before = readFile("qmscan.ini"_q);
    ScanMainSettings out = makeSettings("Test Sample"_q);
    // Leaving the file alone counts as success, so the caller has no failure to report.
    EXPECT_TRUE(out.saveUISetting(path("qmscan.ini"_q), out.modelGroup(), {"n"_q, "a"_q, QString(), 0}));
    EXPECT_EQ(readFile("qmscan.ini"_q), before);
}

// Something other than a file at "qmscan.ini": a socket is replaced by the
// saved file; a folder keeps the save from happening, which says so.
TEST_F(SettingsFileTest, TheSaveReplacesASocketAndIsRefusedByAFolder)
{
    const QString ini = path("qmscan.ini"_q);
    ScanMainSettings out = makeSettings();
    // A number to recognise in the saved file.
    out.currentSetting.BWRes = 123;
    const FormState form{"n"_q, "a"_q, QString(), 0};

    // Makes only the entry of a socket in the folder; nothing listens on it.
    ASSERT_EQ(::mknod(QFile::encodeName(ini).constData(), S_IFSOCK | 0600, 0), 0);
    QString reason;
    EXPECT_TRUE(out.saveUISetting(ini, out.modelGroup(), form, &reason)) << reason.toStdString();
    // lstat looks at the entry itself, so a link left at this name would not pass for the file it
    // leads to.
    struct stat saved {};
    ASSERT_EQ(::lstat(QFile::encodeName(ini).constData(), &saved), 0);
    EXPECT_TRUE(S_ISREG(saved.st_mode));
    EXPECT_EQ(QSettings(ini, QSettings::IniFormat).value(out.modelGroup() + "/BWRes"_q).toInt(), 123);

    // The saved file has to go first, as the folder takes its name.
    ASSERT_TRUE(QFile::remove(ini));
    ASSERT_TRUE(QDir().mkdir(ini));
    EXPECT_FALSE(out.saveUISetting(ini, out.modelGroup(), form, &reason));
    EXPECT_EQ(reason, ini + " cannot be written: a folder has its name"_q);
    EXPECT_TRUE(QFileInfo(ini).isDir());
    // Nothing may be left inside the folder either, such as a temporary file.
    EXPECT_TRUE(QDir(ini).isEmpty());
}

// A file too large to be read whole cannot have its keys kept: the save
// fails and leaves it as it is.
TEST_F(SettingsFileTest, TheSaveIsRefusedByAFileLargerThanTheBound)
{
    const QString ini = path("qmscan.ini"_q);
    // The filler alone is as long as the bound and the rest takes the file past it. It stands in a
    // comment line, so the file is well formed and only its size can be the reason for the
    // refusal.
    const QByteArray large = "[Data]\nDebugLevel=1\n;" + QByteArray(kMaxTextFileBytes, 'x') + "\n";
    writeFile("qmscan.ini"_q, large);
    ScanMainSettings out = makeSettings();
    QString reason;
    EXPECT_FALSE(out.saveUISetting(ini, out.modelGroup(), {"n"_q, "a"_q, QString(), 0}, &reason));
    EXPECT_EQ(reason, ini + " cannot be read"_q);
    // Compared inside EXPECT_TRUE so that a failure does not print the whole large text.
    EXPECT_TRUE(readFile("qmscan.ini"_q) == large) << "the file changed";
}

TEST_F(SettingsFileTest, ModelNamesThatWouldMeetOtherGroupsGetGroupsOfTheirOwn)
{
    // A group that is not a model's and that the model called "Data" must not touch.
    writeFile("qmscan.ini"_q, "[Data]\nDebugLevel=3\n");
    // No name, the groups "Data" and "Scanner" that have other uses, "General", which QSettings
    // treats specially, and two names with separators that must not fall together. The last is an
    // ordinary model.
    const QStringList models = {""_q, "Data"_q, "Scanner"_q, "General"_q, "A/B"_q, "A\\B"_q,
                                "PM-6100D"_q};
    QStringList groups;
    for (const QString& model : models) {
        ScanMainSettings out = makeSettings(model);
        out.buttonProfiles = QStringList(9, QString());
        // Each model gets its own number, 100 for the first and 106 for the last, since the group
        // is appended only after the save.
        out.currentSetting.BWRes = static_cast<uint16_t>(100 + groups.size());
        ASSERT_TRUE(out.saveUISetting(path("qmscan.ini"_q), out.modelGroup(), {"n"_q, "a"_q, QString(), 1}));
        groups.append(out.modelGroup());
    }
    for (int i = 0; i < models.size(); ++i) {
        ScanMainSettings in = makeSettings(models.at(i));
        QSettings settings(path("qmscan.ini"_q), QSettings::IniFormat);
        in.loadUISetting(&settings, in.modelGroup(), true);
        // If two models shared a group, the later save would have replaced the earlier number.
        EXPECT_EQ(in.currentSetting.BWRes, 100 + i) << models.at(i).toStdString();
        // Bindings are read only for a model group, so nine entries show that even the model
        // "Scanner" is not taken for a profile.
        EXPECT_EQ(in.buttonProfiles.size(), 9) << models.at(i).toStdString();   // a model group
    }
    QSettings settings(path("qmscan.ini"_q), QSettings::IniFormat);
    // One group for each model, and "Data".
    EXPECT_EQ(settings.childGroups().size(), models.size() + 1);
    EXPECT_EQ(settings.value("Data/DebugLevel"_q).toInt(), 3);
    // ImageType is among the keys of every saved record, so its absence shows that no record went
    // into this group.
    EXPECT_EQ(settings.value("Data/ImageType"_q, "none"_q).toString(), "none"_q);
    // Gives the number of entries it took out, so 0 means that all the group names differ.
    EXPECT_EQ(groups.removeDuplicates(), 0);
}

TEST_F(SettingsFileTest, ModelListsDecideTheButtonCount)
{
    const struct {
        const char* model;
        int count;
    } cases[] = {
        {"PM-6100D", 9}, {"PM-2400F", 1}, {"PM-M4450", 6}, {"ZX-9000 Q", 18}, {"ZX-9500", 18},
        {"pm-2400f", 9},   // names are compared exactly
        {"PM-2400", 9},    // and whole
    };
    for (const auto& c : cases) {
        const QString model = QLatin1String(c.model);
        // The two lists are asked first, and their answers go into the count together with the
        // name. "ZX-9500" gets 18, and a name that meets no rule gets 9.
        EXPECT_EQ(buttonCountOf(isOneButtonModel(model), isSixButtonModel(model), model), c.count)
            << c.model;
    }
    // A model in both lists has six buttons.
    EXPECT_EQ(buttonCountOf(true, true, "X"_q), 6);

    // Starts with all bytes zero, so the only text in the record is what is put there next.
    SCANNERABILITYEX ability{};
    // Twenty letters with no end mark: the name has to end with its field. The "Z" in the firmware
    // version is there to show up if the reading ran on into it.
    std::memcpy(ability.ModelName, "ABCDEFGHIJKLMNOPQRST", 20);   // no zero byte
    ability.FirmwareVersion[0] = 'Z';
    EXPECT_EQ(modelNameOf(ability), "ABCDEFGHIJKLMNOPQRST"_q);
    // The length is given because the text has a zero byte inside. The name must end there,
    // leaving out the "X" and the letters still there from before, and the byte E9 is read as
    // Latin-1, which makes it "é".
    std::memcpy(ability.ModelName, "PM\xE9\0X", 5);
    EXPECT_EQ(modelNameOf(ability), "PMé"_q);
}

} // namespace
