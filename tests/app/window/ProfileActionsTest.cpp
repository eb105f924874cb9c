// Profiles and the Defaults button from the window: a picked profile brings
// its own texts, a missing one changes nothing, Defaults without its file,
// adding, replacing and deleting with the lists in step, the naming dialog,
// and Control + Defaults.
#include "WindowFixture.h"

#include "dlgformat.h"
#include "dlgprofile.h"
#include "messagetable.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QSettings>
#include <QTest>

namespace {

// Drives a real window through its profile widgets and checks the settings record, the widgets and
// the .qm2 files against each other. A test that needs profiles writes them before start(),
// because pick() and the Profile tab can only select names the window has already listed. Handlers
// for modal windows are registered with answers before the click that opens them, and
// answers->seen then tells which ones appeared. ScanMainAccess reaches the state that no widget
// shows, such as the baseline record and the profiles bound to scanner buttons.
class ProfileActionsTest : public WindowTest {
protected:
    // Only the given keys go into the file, so a test can leave some out and see what the window
    // does about them.
    void writeProfile(const QString& name, const QByteArray& keys)
    {
        writeAppFile(name + QStringLiteral(".qm2"), "[Scanner]\n" + keys);
    }
    // setCurrentIndex() does not emit textActivated, which Qt keeps for a user's choice, so the
    // signal is emitted by hand. A failed ASSERT_GE leaves only this helper; the calling test runs
    // on.
    void pick(const QString& name)
    {
        const int entry = ui().comboProfile->findText(name);
        ASSERT_GE(entry, 0) << name.toStdString();
        ui().comboProfile->setCurrentIndex(entry);
        emit ui().comboProfile->textActivated(name);
    }
    // Reads the file itself, not the window's record. A missing key gives an invalid QVariant,
    // which turns into an empty string or 0.
    QVariant profileValue(const QString& name, const QString& key) const
    {
        QSettings file(appPath(name + QStringLiteral(".qm2")), QSettings::IniFormat);
        return file.value(QStringLiteral("Scanner/") + key);
    }
};

TEST_F(ProfileActionsTest, PickedProfileBringsItsOwnTemplateAndAlarmFile)
{
    writeProfile(QStringLiteral("Letters"),
                 "FileName=Letter-%Seq\nAlarmPath=/sounds/letters.wav\nImageType=4\nGrayRes=300\n");
    // Its alarm path differs from that of Letters, so a text taken from the wrong profile would
    // show up in editAlarm.
    writeProfile(QStringLiteral("Other"), "AlarmPath=/sounds/other.wav\n");
    attach("default");
    ASSERT_TRUE(start());
    // The Profile tab's selection loads another profile into the profile slot.
    const auto other = ui().listProfile->findItems(QStringLiteral("Other"), Qt::MatchExactly);
    ASSERT_EQ(other.size(), 1);
    ui().listProfile->setCurrentItem(other[0]);
    pick(QStringLiteral("Letters"));
    EXPECT_EQ(current().ImageType, 4);
    EXPECT_EQ(current().GrayRes, 300);
    EXPECT_EQ(ui().editName->text(), QStringLiteral("Letter-%Seq"));
    EXPECT_EQ(ui().editAlarm->text(), QStringLiteral("/sounds/letters.wav"));
    EXPECT_TRUE(ui().labelFullPath->text().endsWith(QStringLiteral("Letter-001.jpg")));
    // The file is completed with every key and keeps its own texts.
    EXPECT_EQ(profileValue("Letters", "FileName").toString(), QStringLiteral("Letter-%Seq"));
    EXPECT_EQ(profileValue("Letters", "AlarmPath").toString(), QStringLiteral("/sounds/letters.wav"));
    // BWRes was not among the keys written above, so 200 can only be there because picking the
    // profile filled the file up.
    EXPECT_EQ(profileValue("Letters", "BWRes").toInt(), 200);
    // Still the profile: nothing drifted from the new baseline.
    EXPECT_EQ(ui().comboProfile->currentText(), QStringLiteral("Letters"));
    EXPECT_TRUE(answers->seen.empty());
}

TEST_F(ProfileActionsTest, PickedProfileWhoseFileIsGoneChangesNothing)
{
    writeProfile(QStringLiteral("Gone"), "ImageType=16\n");
    attach("default");
    ASSERT_TRUE(start());
    const UISETTING before = current();
    // Removed only after start(): the name has to be in the combo box already, or pick() would
    // fail before reaching the case under test.
    QFile::remove(appPath(QStringLiteral("Gone.qm2")));
    pick(QStringLiteral("Gone"));
    ASSERT_EQ(answers->boxTexts(), QStringList{QStringLiteral("File not found")});
    EXPECT_EQ(answers->seen[0].title, QStringLiteral("PM-6100D"));
    EXPECT_TRUE(sameSettingRecord(current(), before));
    EXPECT_TRUE(sameSettingRecord(ScanMainAccess::baselineSetting(*window), before));
}

TEST_F(ProfileActionsTest, DefaultsWithoutTheirFileGiveTheBuiltInSettings)
{
    attach("default");
    ASSERT_TRUE(start());
    // Both values differ from the built-in ones (1 and 200), so the checks after the click cannot
    // pass by chance.
    current().ImageType = 0x30;
    current().BWRes = 600;
    ui().buttonDefault->click();
    EXPECT_EQ(current().ImageType, 1);
    EXPECT_EQ(current().BWRes, 200);
    EXPECT_EQ(current().Width, 2550);
    EXPECT_EQ(current().Length, 4200);
    // Falling back to the built-in settings must not create the file either.
    EXPECT_FALSE(QFileInfo::exists(appPath(QStringLiteral("default.qm2"))));
    EXPECT_TRUE(answers->seen.empty());

    // Control held: the service view opens and no setting changes.
    current().BWRes = 300;
    QTest::keyPress(window.get(), Qt::Key_Control);
    // Without this rejection the dialog would stay open; the handler has to be in place before the
    // click.
    answers->on(QStringLiteral("AbilityExDialog"), [](QWidget* dialog) {
        qobject_cast<QDialog*>(dialog)->reject();
        return true;
    });
    ui().buttonDefault->click();
    EXPECT_TRUE(answers->sawKind(QStringLiteral("AbilityExDialog")));
    EXPECT_EQ(current().BWRes, 300);
    // Any key released ends the Control state: the next press restores again.
    QTest::keyPress(window.get(), Qt::Key_Control);
    QTest::keyRelease(window.get(), Qt::Key_A);
    ui().buttonDefault->click();
    EXPECT_EQ(current().BWRes, 200);
}

TEST_F(ProfileActionsTest, AddReplaceAndDeleteKeepTheListsInStep)
{
    writeProfile(QStringLiteral("Bound"), "ImageType=1\n");
    attach("default");
    ASSERT_TRUE(start());
    // Index 1 is the scanner's button 2. The binding is there to see that deleting the profile
    // clears it.
    ScanMainAccess::buttonProfiles(*window)[1] = QStringLiteral("Bound");
    QString typed = QStringLiteral("a/b");
    // typed is captured by reference, so the assignment further down changes what the same handler
    // enters the second time.
    answers->on(QStringLiteral("ProfileDialog"), [&typed](QWidget* dialog) {
        auto* profile = qobject_cast<ProfileDialog*>(dialog);
        profile->editProfile->setText(typed);
        profile->accept();
        return true;
    });
    answers->on(QStringLiteral("QMessageBox"), [](QWidget* box) {
        return ModalAnswerer::click(box, QStringLiteral("&Yes")) ||
               ModalAnswerer::click(box, QStringLiteral("Yes"));
    });
    ui().buttonAddProfile->click();   // "a/b" becomes "ab"
    EXPECT_TRUE(QFileInfo::exists(appPath(QStringLiteral("ab.qm2"))));
    EXPECT_EQ(ui().comboProfile->currentText(), QStringLiteral("ab"));
    EXPECT_EQ(ui().listProfile->count(), 2);
    // The combo box holds one entry more than the list: two profiles, Bound and ab, make 2 in the
    // list and 3 here.
    EXPECT_EQ(ui().comboProfile->count(), 3);

    typed = QStringLiteral("ab");
    ui().buttonAddProfile->click();   // replaces after the question
    // The count covers the whole test so far: the first add asked nothing, the second asked once.
    EXPECT_EQ(answers->boxTexts().size(), 1);
    EXPECT_EQ(ui().listProfile->count(), 2);
    EXPECT_EQ(ui().comboProfile->count(), 3);

    pick(QStringLiteral("Bound"));
    ui().buttonDeleteProfile->click();
    EXPECT_FALSE(QFileInfo::exists(appPath(QStringLiteral("Bound.qm2"))));
    EXPECT_EQ(ui().listProfile->count(), 1);
    EXPECT_EQ(ui().listProfile->item(0)->text(), QStringLiteral("ab"));
    EXPECT_EQ(ui().comboProfile->count(), 2);
    // With two entries left, index 1 is the last one, not a profile that could be deleted, hence
    // the disabled button below.
    EXPECT_EQ(ui().comboProfile->currentIndex(), 1);
    EXPECT_FALSE(ui().buttonDeleteProfile->isEnabled());
    EXPECT_TRUE(ScanMainAccess::buttonProfiles(*window)[1].isEmpty());
}

TEST_F(ProfileActionsTest, NamingDialogKeepsTheActionsInPlaceAndSetsThePath)
{
    // A message table without "IncreaseNumber".
    QStringList table;
    ASSERT_TRUE(setStringList(QLatin1String(kBuiltInMessageTable), table));
    // The dialog has to offer the first action even without its text in the table. If that entry
    // were dropped, the later ones would move up and an index would no longer match its
    // SameNameAction value.
    table.removeIf([](const QString& line) { return line.startsWith(QLatin1String("IncreaseNumber=")); });
    QDir().mkpath(QDir(appFolder).absoluteFilePath(QStringLiteral("../Resources")));
    // Written before start(), so that the window finds this table when it opens.
    writeAppFile(QStringLiteral("../Resources/lan_en.txt"), table.join(QLatin1Char('\n')).toUtf8());
    attach("default");
    ASSERT_TRUE(start());
    QStringList actions;
    const QString folder = QDir(appFolder).absoluteFilePath(QStringLiteral("out"));
    answers->on(QStringLiteral("FormatDialog"), [&](QWidget* dialog) {
        auto* format = qobject_cast<FormatDialog*>(dialog);
        for (int i = 0; i < format->comboExist->count(); ++i)
            actions << format->comboExist->itemText(i);
        format->editPath->setText(folder);
        format->comboDigitals->setCurrentIndex(3);
        format->comboExist->setCurrentIndex(2);
        format->accept();
        return true;
    });
    ui().buttonMore->click();
    // The position is the stored value: index 2, chosen in the handler, is "Ask for a new name"
    // and comes back as SameNameAction 2.
    EXPECT_EQ(actions, (QStringList{"Increase sequence number", "Overwrite the file",
                                    "Ask for a new name"}));
    EXPECT_EQ(current().SeqDigitals, 3);
    EXPECT_EQ(current().SameNameAction, 2);
    // SeqDigitals 3 gives four digits, 0001, one more than the value.
    EXPECT_EQ(ui().labelFullPath->text(), QDir::toNativeSeparators(folder + "/Image-0001.jpg"));
    // The accepted changes no longer match a profile, so the combo box stands on its last entry.
    EXPECT_EQ(ui().comboProfile->currentIndex(), ui().comboProfile->count() - 1);
}

} // namespace
