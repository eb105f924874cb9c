// Profiles: listing, adding, replacing and deleting with the button labels
// after each, picking a profile, the summary, the factory-profile pass, and
// writes that fail.
#include "QtText.h"
#include "SettingsFixture.h"
#include "WriteFailure.h"
#include "profilefiles.h"
#include "profilesummary.h"

#include <QDir>
#include <QFile>
#include <QSettings>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

using FormState = ScanMainSettings::FormState;
using ProfileStatus = ScanMainSettings::ProfileStatus;

// Profile `X` is the file `X.qm2`, with its keys in the group "Scanner". The helpers look at a
// profile from two sides: keyOf reads the stored file through its own QSettings, while listed and
// choiceFor ask a ScanMainSettings. A test can thus tell whether the files, the list and the
// button labels still agree after each step.
class ProfilesTest : public SettingsFixture {
protected:
    QString keyOf(const QString& profile, const char* key) const
    {
        // A missing key gives an invalid value, whose text is empty, so comparing with a non-empty
        // text also proves that the key is there.
        return QSettings(path(profile + ".qm2"_q), QSettings::IniFormat)
            .value("Scanner/"_q + QLatin1String(key))
            .toString();
    }
    QStringList listed(const ScanMainSettings& settings) const
    {
        // listExistedProfile appends to the list it is given, so this one has to start empty.
        QStringList names;
        settings.listExistedProfile(names);
        return names;
    }
    // The choice comboButton shows for `profile`.
    QStringList choiceFor(ScanMainSettings& settings, const QString& profile) const
    {
        // The first argument says whether there is any profile at all and is worked out from the
        // folder at each call, so the choice follows files added or deleted just before.
        return settings.setButtonEvent(!listed(settings).isEmpty(), profile).entries;
    }
};

TEST_F(ProfilesTest, ListingShowsProfilesThatCanBeOpenedByTheirName)
{
    // Nearly every name tests one rule. "My.QM2.qm2" loses only its last suffix and is listed as
    // "My.QM2", "qm2" has no suffix to take off, and the defaults file is left out in either
    // letter case.
    for (const char* file : {"a.qm2", "B.qm2", "DEFAULT.QM2", "Default.qm2", "c.QM2", "My.QM2.qm2",
                             "x.txt", ".hidden.qm2", "qm2", "Ünï 中.qm2"})
        writeFile(QString::fromUtf8(file), "[Scanner]\n");
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder.qm2"_q));
    // The link leads to a good profile, so only its being a link can keep it off the list.
    ASSERT_TRUE(QFile::link(path("a.qm2"_q), path("link.qm2"_q)));

    ScanMainSettings settings = makeSettings();
    // "B" sorts before "kept" by code point, yet "kept" has to stay first: the new names are
    // sorted among themselves and put after what the list already holds.
    QStringList names = {"kept"_q};
    settings.listExistedProfile(names);
    // Code-point order; "c.QM2" would be opened as "c.qm2", which is not
    // there; a link is never read or written through, so it is no profile.
    EXPECT_EQ(names, (QStringList{"kept"_q, "B"_q, "My.QM2"_q, "a"_q, "Ünï 中"_q}));
    // The first entry is skipped because it was put in by hand and has no file.
    for (const QString& name : names.mid(1))
        EXPECT_TRUE(settings.profileExists(name)) << name.toStdString();
    EXPECT_FALSE(settings.profileExists("link"_q));
}

TEST_F(ProfilesTest, NamesThatWouldLeaveTheFolderAreRefused)
{
    ScanMainSettings settings = makeSettings();
    // Separators, leading dots, control characters and the empty name are refused, and so is the
    // name of the defaults file in any letter case.
    for (const char* name : {"", "/", "..", ".", "../up", "a/b", ".hidden", "tab\there", "line\nbreak",
                             "bell\x07", "default", "DEFAULT"}) {
        const QString text = QString::fromUtf8(name);
        EXPECT_EQ(settings.saveProfile(text, {}).status, ProfileStatus::Refused) << name;
    }
    // The near misses of the names above: dots inside a name, a backslash, which is an ordinary
    // character in a file name here, and a name that only begins with "default".
    for (const char* name : {"Untitled", "Büro 中文", "a.b", "x..y", "back\\slash", "default2"})
        EXPECT_EQ(settings.saveProfile(QString::fromUtf8(name), {}).status, ProfileStatus::Done)
            << name;
    // One file for each of the six accepted names. Hidden entries are counted too, so a temporary
    // file left behind by a save would show.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(), 6);
    // This one would land beside the folder, where the count above cannot see it.
    EXPECT_FALSE(QFile::exists(QDir(dir.path()).filePath("../up.qm2"_q)));
}

TEST_F(ProfilesTest, AddReplaceAndDeleteKeepFilesBindingsAndButtonLabelsInStep)
{
    ScanMainSettings settings = makeSettings();
    // One entry for each of nine buttons, in button order; an empty text means that nothing is
    // bound.
    settings.buttonProfiles = QStringList(9, QString());
    EXPECT_EQ(choiceFor(settings, QString()), QStringList{"None"_q});

    // Add: the current settings with the form's texts, under the profile's own name.
    settings.currentSetting.BWRes = 300;
    // The form names another profile, "Other", than the one saved below, so the check of the key
    // "Profile" shows which of the two is stored.
    const FormState form{"Scan-%Seq"_q, "/s/beep.wav"_q, "Other"_q, 4};
    ASSERT_EQ(settings.saveProfile("Untitled"_q, form).status, ProfileStatus::Done);
    EXPECT_EQ(keyOf("Untitled"_q, "BWRes"), "300"_q);
    EXPECT_EQ(keyOf("Untitled"_q, "FileName"), "Scan-%Seq"_q);
    EXPECT_EQ(keyOf("Untitled"_q, "AlarmPath"), "/s/beep.wav"_q);
    EXPECT_EQ(keyOf("Untitled"_q, "Profile"), "Untitled"_q);
    EXPECT_EQ(listed(settings), QStringList{"Untitled"_q});
    // With no button bound yet, all nine are offered besides "None", which makes ten.
    EXPECT_EQ(choiceFor(settings, "Untitled"_q).size(), 10);

    // Bind it to buttons; add a second profile.
    ASSERT_EQ(settings.saveProfile("Second"_q, form).status, ProfileStatus::Done);
    // The list counts from 0 and the labels from 1, so index 1 is "Button 2", index 4 "Button 5"
    // and index 6 "Button 7".
    settings.buttonProfiles[1] = "Untitled"_q;
    settings.buttonProfiles[4] = "Second"_q;
    settings.buttonProfiles[6] = "untitled"_q;
    // A profile is offered its own button, already selected, but none that is bound to another
    // one. "untitled" counts as another profile, since bindings are compared with their letter
    // case.
    const ButtonChoice untitled = settings.setButtonEvent(true, "Untitled"_q);
    EXPECT_EQ(untitled.entries.at(untitled.current), "Button 2"_q);
    EXPECT_FALSE(untitled.entries.contains("Button 5"_q));
    EXPECT_FALSE(untitled.entries.contains("Button 7"_q));

    // Replace: the same file, other keys of it kept, no second entry.
    writeFile("Untitled.qm2"_q, readFile("Untitled.qm2"_q) + "Alias=0\n");
    ASSERT_TRUE(settings.profileExists("Untitled"_q));
    settings.currentSetting.BWRes = 600;
    ASSERT_EQ(settings.saveProfile("Untitled"_q, form).status, ProfileStatus::Done);
    EXPECT_EQ(keyOf("Untitled"_q, "BWRes"), "600"_q);
    // The key was added as the last line of the file and so belongs to the group "Scanner". A save
    // that wrote a new file from its own keys alone would lose it.
    EXPECT_EQ(keyOf("Untitled"_q, "Alias"), "0"_q);
    EXPECT_EQ(listed(settings), (QStringList{"Second"_q, "Untitled"_q}));
    // Gives the index of the entry that matches without regard to letter case, here 1 for
    // "Untitled", or -1 when there is none.
    EXPECT_EQ(profileEntryIgnoringCase({"Second"_q, "Untitled"_q, "Custom"_q}, "untitled"_q), 1);
    EXPECT_EQ(profileEntryIgnoringCase({"Second"_q, "Custom"_q}, "untitled"_q), -1);

    // Delete: the file and its bindings go, a binding to another letter case stays.
    ASSERT_EQ(settings.deleteProfile("Untitled"_q).status, ProfileStatus::Done);
    EXPECT_FALSE(QFile::exists(path("Untitled.qm2"_q)));
    // The binding is emptied in place, not taken out: a shorter list would move "Second" from
    // button 5 to button 4.
    EXPECT_EQ(settings.buttonProfiles,
              (QStringList{""_q, ""_q, ""_q, ""_q, "Second"_q, ""_q, "untitled"_q, ""_q, ""_q}));
    // Button 2 is free again and can be offered to the other profile.
    EXPECT_TRUE(choiceFor(settings, "Second"_q).contains("Button 2"_q));
    // A profile whose file is gone, and the defaults file, are not deleted.
    EXPECT_EQ(settings.deleteProfile("Untitled"_q).status, ProfileStatus::NotFound);
    // The file is there, so the answer below comes from its name and not from a missing file.
    writeFile("default.qm2"_q, "[Scanner]\n");
    EXPECT_EQ(settings.deleteProfile("default"_q).status, ProfileStatus::NotFound);
    EXPECT_TRUE(QFile::exists(path("default.qm2"_q)));

    // The last profile deleted: only "None" is offered again.
    ASSERT_EQ(settings.deleteProfile("Second"_q).status, ProfileStatus::Done);
    EXPECT_EQ(choiceFor(settings, QString()), QStringList{"None"_q});
}

TEST_F(ProfilesTest, APickedProfileKeepsItsOwnTextsAndNameAndGivesItsAlarm)
{
    // The stored "Profile" disagrees with the file's name and ScanSource lies above its range, so
    // both have to come out corrected. Most other keys are left out, for the save to fill in.
    writeProfile("Office"_q, "FileName=Office-%Seq\nAlarmPath=/s/office.wav\nFileDir=/scans\n"
                             "Profile=Somebody else\nBWRes=400\nScanSource=7\n");
    ScanMainSettings settings = makeSettings();
    settings.fileName = "Window-%Seq"_q;
    settings.alarmPath = "/s/window.wav"_q;
    // Differs from both the window's sound and the one in the file, so the check of alarmPath
    // shows that the sound is read from the picked profile and not taken from this slot.
    settings.profileAlarmPath = "/s/listed-profile.wav"_q;   // from a profile selected elsewhere

    ASSERT_EQ(settings.applyProfile("Office"_q).status, ProfileStatus::Done);
    // The name comes from the file picked, not from the "Somebody else" stored in it.
    EXPECT_EQ(settings.profileName, "Office"_q);
    EXPECT_EQ(settings.fileName, "Office-%Seq"_q);
    EXPECT_EQ(settings.alarmPath, "/s/office.wav"_q);
    EXPECT_EQ(settings.currentSetting.BWRes, 400);
    // Picking has to move the baseline along with the current settings, in every field and not
    // just in BWRes.
    EXPECT_TRUE(sameSettingRecord(settings.baselineSetting, settings.currentSetting));

    // The file is completed with every key and keeps its own texts.
    EXPECT_EQ(keyOf("Office"_q, "FileName"), "Office-%Seq"_q);
    EXPECT_EQ(keyOf("Office"_q, "AlarmPath"), "/s/office.wav"_q);
    EXPECT_EQ(keyOf("Office"_q, "FileDir"), "/scans"_q);
    EXPECT_EQ(keyOf("Office"_q, "Profile"), "Office"_q);
    // The file had no such key. An absent key would read as an empty text, so "0" shows that the
    // pick wrote it.
    EXPECT_EQ(keyOf("Office"_q, "EjectOpposite"), "0"_q);
    EXPECT_EQ(keyOf("Office"_q, "ScanSource"), "4"_q);   // read within the sources there are

    // A profile that is gone: nothing loaded, the baseline follows the unchanged settings.
    settings.currentSetting.BWRes = 150;
    EXPECT_EQ(settings.applyProfile("Gone"_q).status, ProfileStatus::NotFound);
    EXPECT_EQ(settings.currentSetting.BWRes, 150);
    // The baseline moves from 400 to 150 although the pick failed.
    EXPECT_EQ(settings.baselineSetting.BWRes, 150);
    EXPECT_EQ(settings.alarmPath, "/s/office.wav"_q);
    // A pick writes the profile back, which must not create one that was not there.
    EXPECT_FALSE(QFile::exists(path("Gone.qm2"_q)));
}

TEST_F(ProfilesTest, DefaultsComeFromTheirFileWhichIsNeverWritten)
{
    ScanMainSettings settings = makeSettings();
    settings.profileName = "Office"_q;
    // Differs from the built-in 200, so the restore has something to undo.
    settings.currentSetting.BWRes = 600;
    // Without "default.qm2": the built-in defaults, and no file appears.
    EXPECT_EQ(settings.restoreDefaults().status, ProfileStatus::Done);
    EXPECT_TRUE(sameSettingRecord(settings.currentSetting, defaultUISetting()));
    EXPECT_FALSE(QFile::exists(path("default.qm2"_q)));

    writeFile("default.qm2"_q, "[Scanner]\nBWRes=250\nProfile=Office\n");
    // Compared byte for byte: a picked profile is completed with its missing keys, and the
    // defaults file must not be.
    const QByteArray before = readFile("default.qm2"_q);
    EXPECT_EQ(settings.restoreDefaults().status, ProfileStatus::Done);
    EXPECT_EQ(settings.currentSetting.BWRes, 250);
    EXPECT_EQ(settings.profileName, "Office"_q);
    EXPECT_EQ(readFile("default.qm2"_q), before);
    // "Default" in another case is the same file name on a folder that ignores case.
    EXPECT_EQ(settings.updateSetting(path("Default.qm2"_q), "Default"_q).status, ProfileStatus::Done);
    // The update reports Done all the same: leaving the defaults file unwritten is not a failure.
    EXPECT_FALSE(QFile::exists(path("Default.qm2"_q)));
}

TEST_F(ProfilesTest, SummaryDescribesTheSelectedProfile)
{
    // A fixed time, so that %YYYY in the second case gives 2024 in whatever year the test runs.
    const QDateTime now(QDate(2024, 3, 22), QTime(10, 30));
    const struct {
        const char* name;
        // ImageType is a sum with one bit for each image: 20 is 4 + 16, front gray and front
        // color, and 42 is 2 + 8 + 32, the three rear images.
        QByteArray keys;
        // Handed in by the caller and shown as it is; an empty text leaves the label with nothing
        // after it.
        QString paper;
        // The resolution is the highest among the kinds of image selected: gray 200 and color 300
        // give 300, while B&W alone at 300 ignores a ColorRes of 600.
        QString expected;
    } cases[] = {
        {"worked example",
         "ImageType=20\nGrayRes=200\nColorRes=300\nScanSource=1\nFileFormat=0\nFileDir=/home/u/Scans\n",
         "ISO A4 - 21.0 x 29.7 cm"_q,
         "Image: Front Gray, Front Color\nResolution: 300 dpi\nPage Size: ISO A4 - 21.0 x 29.7 cm\n"
         "Scan Source: Auto Document Feeder\nPath: /home/u/Scans/Image-001.jpg\n"
         "When file names are the same: Increase sequence number"_q},
        {"B&W only",
         "ImageType=1\nBWRes=300\nColorRes=600\nScanSource=2\nFileFormat=5\nSameNameAction=2\n"
         "SeqDigitals=0\nFileName=<b>%YYYY</b>-%Seq\nFileDir=/d\n",
         QString(),
         "Image: Front B&W\nResolution: 300 dpi\nPage Size: \nScan Source: Flatbed\n"
         "Path: /d/<b>2024</b>-1.pdf\nWhen file names are the same: Ask for a new name"_q},
        {"every rear image, and values beyond what the form offers",
         "ImageType=42\nBWRes=100\nGrayRes=150\nColorRes=75\nScanSource=4\nFileFormat=9\n"
         "SameNameAction=7\nFileDir=/d\n",
         "Custom"_q,
         "Image: Rear B&W, Rear Gray, Rear Color\nResolution: 150 dpi\nPage Size: Custom\n"
         "Scan Source: Merge Two Sides into One Image\nPath: /d/Image-001.pdf\n"
         "When file names are the same: Ask for a new name"_q},
    };
    int files = 0;
    for (const auto& c : cases) {
        // A file of its own for each case, so that no key of an earlier case can be read.
        const QString name = QStringLiteral("p%1").arg(files++);
        writeProfile(name, c.keys);
        ScanMainSettings settings = makeSettings();
        ASSERT_TRUE(settings.loadProfileSetting(name));
        EXPECT_EQ(settings.profileDescription(c.paper, now), c.expected) << c.name;
    }
    // Keys the table lacks show as keys.
    EXPECT_EQ(profileDescription(defaultUISetting(), defaultSettingTexts(dir.path()), QString(), {}, now)
                  .section(QLatin1Char('\n'), 0, 1),
              "Image: FrontBW\nResolution: 200 dpi"_q);
}

TEST_F(ProfilesTest, FactoryProfilesTakeTheirLocalisedNamesOnce)
{
    // Read as UTF-8 with a byte order mark and CRLF line ends. The German names cover a plain
    // rename (Office), a name already taken (Photo), one that leads out of the folder (Colour),
    // and a profile that is not marked for renaming (Kept).
    writeFile("Alias.txt"_q, "\xEF\xBB\xBF[French]\r\nOffice=Bureau\r\n[German]\r\nOffice=B\xC3\xBCro\r\n"
                             "Photo=Foto\r\nColour=../escape\r\nKept=Kept2\r\n");
    // Alias=1 marks a factory profile that still waits for its localised name; once the pass has
    // dealt with it, the mark is 0.
    writeProfile("Office"_q, "Alias=1\nBWRes=300\n");
    writeProfile("Photo"_q, "Alias=1\n");
    writeProfile("Colour"_q, "Alias=1\n");
    writeProfile("Kept"_q, "Alias=0\n");
    writeProfile("Foto"_q, "");   // the localised name is taken: Photo keeps its name
    ScanMainSettings settings = makeSettings();
    settings.languageName = "German"_q;
    // Bindings hold names, so a rename has to carry them along: the first must become "Büro",
    // while the other two keep theirs.
    settings.buttonProfiles = QStringList{"Office"_q, "Kept"_q, "Photo"_q};
    settings.profileName = "Office"_q;
    settings.renameProfile();

    EXPECT_EQ(listed(settings), (QStringList{"Büro"_q, "Colour"_q, "Foto"_q, "Kept"_q, "Photo"_q}));
    EXPECT_EQ(keyOf("Büro"_q, "BWRes"), "300"_q);
    // The mark is cleared even where the new name could not be used, so a later pass does not try
    // again.
    for (const char* name : {"Büro", "Colour", "Photo"})
        EXPECT_EQ(keyOf(QString::fromUtf8(name), "Alias"), "0"_q) << name;
    EXPECT_EQ(settings.buttonProfiles, (QStringList{"Büro"_q, "Kept"_q, "Photo"_q}));
    EXPECT_EQ(settings.profileName, "Büro"_q);

    // A later start in another language finds nothing left to do.
    settings.languageName = "French"_q;
    // The French group has a name for Office, but that profile is now "Büro" with its mark at 0,
    // so there is nothing to match.
    settings.renameProfile();
    EXPECT_EQ(listed(settings), (QStringList{"Büro"_q, "Colour"_q, "Foto"_q, "Kept"_q, "Photo"_q}));
}

// Starts from one good profile and keeps its bytes. The writes fail in a child process, where a
// failed EXPECT would not reach this test's result, so each finding is collected as text and the
// child's exit code tells the outcome.
class ProfileWriteFailureTest : public ProfilesTest {
protected:
    void SetUp() override
    {
        ProfilesTest::SetUp();
        writeProfile("Office"_q, "FileName=Office-%Seq\nBWRes=400\n");
        before = readFile("Office.qm2"_q);
    }
    // Everything a failed write must leave as it was.
    Problems check(const ScanMainSettings& settings, const QStringList& bindings) const
    {
        // Collected rather than returned at the first, so that one run shows all that went wrong.
        Problems problems;
        if (readFile("Office.qm2"_q) != before)
            problems.push_back("the profile changed");
        // Catches a temporary file or a partly written new profile beside the old one.
        const std::string extra = unexpectedFiles(dir.path(), {"Office.qm2"_q});
        if (!extra.empty())
            problems.push_back("left behind: " + extra);
        if (settings.buttonProfiles != bindings)
            problems.push_back("the bindings changed");
        return problems;
    }
    // Office.qm2 as SetUp wrote it.
    QByteArray before;
};

TEST_F(ProfileWriteFailureTest, AReadOnlyFolderReportsFailureAndKeepsTheOldFile)
{
    // Without write permission, no entry of the folder can be created, replaced or removed, while
    // its files can still be read. Root is not bound by this, hence the child without root rights.
    // The mode is put back at the end so that the folder can be cleared.
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0555), 0);
    ScanMainSettings settings = makeSettings();
    settings.buttonProfiles = QStringList{"Office"_q, ""_q};
    EXPECT_EXIT(runWithoutRootRights([&] {
                    Problems problems;
                    const FormState form{"New-%Seq"_q, "/s/a.wav"_q, QString(), 0};
                    // One save would replace a file and the other create one; both have to fail
                    // and give a reason.
                    for (const char* name : {"Office", "Another"}) {
                        const auto saved = settings.saveProfile(QLatin1String(name), form);
                        if (saved.status != ProfileStatus::Failed || saved.reason.isEmpty())
                            problems.push_back(std::string("saving ") + name + " did not fail");
                    }
                    // Works on a copy, since picking changes the settings even when the write
                    // fails: the profile is loaded first and only then written back.
                    ScanMainSettings picking = settings;
                    if (picking.applyProfile("Office"_q).status != ProfileStatus::Failed)
                        problems.push_back("rewriting the picked profile did not fail");
                    if (picking.currentSetting.BWRes != 400)
                        problems.push_back("the picked profile was not loaded");
                    ScanMainSettings deleting = settings;
                    if (deleting.deleteProfile("Office"_q).status != ProfileStatus::Failed)
                        problems.push_back("deleting did not fail");
                    // The bindings of the copy are compared with the untouched original: a delete
                    // that fails must not unbind the button.
                    for (const auto& p : check(deleting, settings.buttonProfiles))
                        problems.push_back(p);
                    return problems;
                }),
                ::testing::ExitedWithCode(0), "");
    ::chmod(QFile::encodeName(dir.path()).constData(), 0755);
}

TEST_F(ProfileWriteFailureTest, AFullFileSystemLeavesNothingHalfWritten)
{
    ScanMainSettings settings = makeSettings();
    settings.buttonProfiles = QStringList{"Office"_q};
    // The limit leaves room for the old profile and a little more, but not for one with every key,
    // so the write breaks off after it has begun.
    EXPECT_EXIT(runWithFileSizeLimit(before.size() + 200, [&] {
                    Problems problems;
                    const FormState form{"New-%Seq"_q, "/s/a.wav"_q, QString(), 0};
                    for (const char* name : {"Office", "Another"}) {
                        if (settings.saveProfile(QLatin1String(name), form).status != ProfileStatus::Failed)
                            problems.push_back(std::string("saving ") + name + " did not fail");
                    }
                    for (const auto& p : check(settings, {"Office"_q}))
                        problems.push_back(p);
                    return problems;
                }),
                ::testing::ExitedWithCode(0), "");
}

} // namespace
