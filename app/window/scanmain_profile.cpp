// Moving between the tabs (the buttons below them and the refresh of the
// tab now shown), profiles (pick, Defaults, add, delete, select, describe),
// the scanner-button choice of the Profile tab, and the output-file naming
// dialog.
#include "scanmain.h"
#include "abilitybits.h"
#include "logmarks.h"

#include "ui_scanmain.h"

#include "abilityexdialog.h"
#include "appglobals.h"
#include "formatdialog.h"
#include "profiledialog.h"
#include "formlists.h"
#include "formrules.h"
#include "outputname.h"
#include "outputstreams.h"
#include "profilefiles.h"
#include "qmscan.h"
#include "scanarea.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QMessageBox>
#include <QPushButton>

#include <algorithm>

namespace {

// Row of the colour drop list at which Defaults leaves the red, green and blue sliders alone.
constexpr int kCustomColorChannel = 4;

// A fixed text field of a record: Latin-1, up to its first zero byte and at
// most its width.
template <size_t N>
QString fieldText(const char (&field)[N])
{
    // qstrnlen never looks beyond N bytes, so a field filled to its full width without a zero byte
    // is still read correctly.
    return QString::fromLatin1(field, static_cast<qsizetype>(qstrnlen(field, N)));
}

} // namespace

// --- Tabs ---

void ScanMain::on_tabWidget_currentChanged(int index)
{
    const TabButtons shown = tabButtons(index);
    form->buttonDefault->setVisible(shown.defaults);
    form->buttonScan->setVisible(shown.scan);
    form->buttonExit->setVisible(shown.exit);
    form->buttonPreviewOpen->setVisible(shown.previewOpen);
    form->buttonPreview->setVisible(shown.preview);
    // Enabled before the tab is refreshed, because on the Profile tab setButtonEvent may switch
    // Scan off again when there are no profiles.
    if (scanAllowed())
        form->buttonScan->setEnabled(true);

    // The numbers follow the order of the tabs. Each refresh copies the settings into its tab's
    // widgets, so other code calls this handler directly after changing the settings.
    switch (index) {
    case 0:
        refreshProfileTab();
        break;
    case 1:
        refreshImageTab();
        break;
    case 2:
        refreshColorDropTab();
        break;
    case 3:
        refreshPaperTab();
        break;
    case 4:
        refreshOptionsTab();
        break;
    case 5:
        refreshInformationTab();
        break;
    default:
        break;
    }
}

void ScanMain::refreshProfileTab()
{
    // The Profile tab is shown without the preview area, so the flag, the arrows on the button and
    // the window size are all set back together.
    previewOpen = false;
    form->buttonPreviewOpen->setText(
        form->buttonPreviewOpen->text().replace(QLatin1String("<<"), QLatin1String(">>")));
    setFixedSize(form->centralWidget->minimumSize());
    if (form->listProfile->count() > 0) {
        // Called directly because coming back to the tab changes no selection and sends no signal.
        // If no row is current, selecting row 0 then runs the same handler with a profile to show.
        on_listProfile_itemSelectionChanged();
        if (form->listProfile->currentRow() == -1)
            form->listProfile->setCurrentRow(0);
    } else {
        form->editDescription->clear();
        setButtonEvent();
    }
}

void ScanMain::refreshImageTab()
{
    on_listImage_itemSelectionChanged();
    form->comboPaperSize->setCurrentIndex(paperRowOfId(paperSizeIds, currentSetting.PaperSize));
    // With feeder and flatbed both present the stored source is used as the row; otherwise row 0
    // is selected.
    form->comboScanSource->setCurrentIndex(
        ScannerAbilityEx.ScanMethod & kScanMethodFeederAndFlatbed ? currentSetting.ScanSource : 0);
    // Searchable PDF without the engine (the list ends at PDF/PNG): PDF, in
    // the baseline too, so that this alone does not make the settings custom.
    if (currentSetting.FileFormat == form->comboFileFormat->count() &&
        currentSetting.FileFormat == 5) {
        // A list of five entries has rows 0 to 4, so a count of 5 together with format 5 means
        // that the stored format has no row.
        currentSetting.FileFormat = 3;
        baselineSetting.FileFormat = 3;
    }
    form->comboFileFormat->setCurrentIndex(currentSetting.FileFormat);
    const int format = currentSetting.FileFormat;
    form->checkMultiPageOneFile->setChecked(currentSetting.MultiPageOneFile == 1);
    form->checkMultiPageOneFile->setEnabled(format == 1 || format == 3 || format == 5);
    // A copy, since setText runs on_editName_textChanged, which assigns fileName.
    const QString nameTemplate = fileName;
    form->editName->setText(nameTemplate);
    // Needed even after setText, because an unchanged text sends no signal and the path would not
    // be made again.
    showFirstFilePath(nameTemplate);
    if (form->comboProfile->findText(profileName, Qt::MatchExactly | Qt::MatchCaseSensitive) == -1)
        selectCustomProfileEntry();
    // compareAllSettings returns false when the settings differ from the baseline, and the profile
    // list must then show its custom entry.
    if (!compareAllSettings(baselineSetting, currentSetting))
        selectCustomProfileEntry();
}

void ScanMain::refreshColorDropTab()
{
    // The selected stream is shown first, then the rows get their ticks.
    on_listImageColorDrop_itemSelectionChanged();
    tickStreamRows();
}

void ScanMain::refreshPaperTab()
{
    const uint32_t capability = ScannerAbilityEx.ScannerCapability2;
    form->comboUnit->setCurrentIndex(currentSetting.PaperSizeUnit);
    if (currentSetting.PaperDirection == 1)
        form->radioLandscape->setChecked(true);
    else
        form->radioPortrait->setChecked(true);

    form->checkUltrasonic->setChecked(currentSetting.Ultrasonic == 1);
    // Without the sensor the field is cleared along with the tick, so a setting that came with a
    // profile cannot stay on unseen.
    if (!(capability & kHaveUltraSonicSensor)) {
        form->checkUltrasonic->setChecked(false);
        form->checkUltrasonic->setEnabled(false);
        currentSetting.Ultrasonic = 0;
    }
    if (capability & kSupportPaperLength) {
        updateAdditionalLength();
    } else {
        form->checkAdditionalLength->setChecked(false);
        // Switched off in the settings too when paper length is not supported;
        // LengthDetectionValue is kept.
        currentSetting.LengthDetection = 0;
        form->checkAdditionalLength->setEnabled(false);
        form->spinAdditionalLength->setValue(0.0);
        form->spinAdditionalLength->setEnabled(false);
    }
    // Has to follow the two blocks above, which may just have cleared the fields it reads.
    enableMultifeedStop();
    form->checkMultifeedStop->setChecked(currentSetting.StopAfterMultefeed == 1);

    form->comboPaperSizePaper->setCurrentIndex(paperRowOfId(paperSizeIds, currentSetting.PaperSize));
    const bool automatic = currentSetting.PaperSize == kPaperAutomatic;
    enableScanSizeParameter(!automatic);
    // Automatic paper has no fixed area to turn, so landscape is not offered for it.
    form->radioLandscape->setEnabled(
        !automatic && landscapeFits(maxScanWidth, currentSetting.YPos, currentSetting.Length));
    updateScanSizeParameter();
}

void ScanMain::refreshOptionsTab()
{
    form->comboRotation->setCurrentIndex(currentSetting.Rotation);
    const bool blankPage = currentSetting.BlankPageRemoval == 1;
    form->checkBlankPage->setChecked(blankPage);
    enableBlankPageRemoval(blankPage);
    form->sliderBlankPage->setValue(currentSetting.BlankPageThreshold);

    form->comboEdgeFill->setCurrentIndex(currentSetting.EdgeColor);
    form->spinLeft->setValue(currentSetting.LeftEdge);
    form->spinTop->setValue(currentSetting.TopEdge);
    form->spinRight->setValue(currentSetting.RightEdge);
    form->spinBottom->setValue(currentSetting.BottomEdge);

    const int row = form->listImage->currentRow();
    // The two noise settings can be edited only while row 4 or 5 of the image list is selected.
    // Their values are shown in either case.
    const bool blackWhite = row == 4 || row == 5;
    form->spinNoisenumber->setEnabled(blackWhite);
    form->spinNoiseRadius->setEnabled(blackWhite);
    form->spinNoisenumber->setValue(currentSetting.NoiseNumber);
    form->spinNoiseRadius->setValue(currentSetting.NoiseRadius);

    // Taken as a copy, because moving the slider runs handlers that write ImageCount. A count of
    // 20 shows 20 in both widgets; zero or a negative count shows 0 on the slider and -1 in the
    // spin box.
    const int32_t imageCount = currentSetting.ImageCount;
    form->sliderImageCount->setValue(imageCount > 0 ? imageCount : 0);
    // The spin box shows the count too when the slider did not move.
    form->spinImageCount->setValue(imageCount > 0 ? imageCount : -1);

    form->sliderEnergySaver->setValue(currentSetting.EnergySaver);
    const uint8_t lightSource = ScannerAbilityEx.Reserve1;
    // Values 2 and 3 switch off the whole energy saver group. Nothing in this method switches it
    // on again.
    if (lightSource == 2 || lightSource == 3)
        enableWidgets({form->labelEnergySaver, form->sliderEnergySaver, form->spinEnergySaver,
                       form->labelEnergySaverUnit},
                      false);

    if (currentSetting.Background == 0)
        form->radioWhite->setChecked(true);
    else
        form->radioBlack->setChecked(true);
    // The background can be chosen only with automatic paper.
    enableWidgets({form->labelBackground, form->radioWhite, form->radioBlack},
                  currentSetting.PaperSize == kPaperAutomatic);
    // Only the slider is set; its handler carries the value over to the spin box.
    form->sliderTransport->setValue(currentSetting.TransportTimeout);
}

void ScanMain::refreshInformationTab()
{
    form->labelScannerModelValue->setText(fieldText(ScannerAbilityEx.ModelName));
    // The serial number comes from the scanner object, not from the ability record, so without a
    // scanner the label stays as it is.
    if (scanner)
        form->labelSerialNumberValue->setText(fieldText(scanner->nvmData.SN));
    form->labelFWVersionValue->setText(fieldText(ScannerAbilityEx.FirmwareVersion));
}

// --- Profiles ---

void ScanMain::updateSetting(const QString& path, const QString& name)
{
    // Runs the base class's method of the same name and adds the report to the user or the log.
    reportProfileLoad(ScanMainSettings::updateSetting(path, name));
}

void ScanMain::reportProfileLoad(const ProfileResult& result)
{
    // A missing profile is shown to the user. A failed one only goes to the log, and only if there
    // is a scanner object, since the log is written through it.
    if (result.status == ProfileStatus::NotFound)
        QMessageBox::critical(this, modelName, QLatin1String(kProfileNotFoundText));
    else if (result.status == ProfileStatus::Failed && scanner)
        scanner->commonFun.saveDebugLog(logmarks::kLogFile, QStringLiteral("Profile not rewritten"),
                                        logmarks::kBlank, 1, result.reason);
}

void ScanMain::on_comboProfile_textActivated(QString text)
{
    QComboBox* combo = form->comboProfile;
    // The last entry is the custom one and stands for no stored profile, so picking it loads
    // nothing.
    if (combo->currentIndex() == combo->count() - 1)
        return;
    // The picked profile's own template and alarm file come with it; the
    // current settings become the baseline also when nothing was loaded.
    reportProfileLoad(applyProfile(text));
    showFirstFilePath(fileName);
    form->editAlarm->setText(alarmPath);
    assignAllString();
    form->editName->setText(fileName);
    // The picked profile is now in the settings, and refreshing the open tab brings its widgets in
    // line. The other tabs catch up when they are shown.
    on_tabWidget_currentChanged(form->tabWidget->currentIndex());
    updateScanAreaRect();
}

void ScanMain::on_buttonDefault_clicked()
{
    // With Ctrl held and a scanner found, the button opens the ability dialog and restores
    // nothing.
    if (ctrlPressed && scannerFound) {
        AbilityExDialog dialog(this);
        dialog.initialize(ScannerAbilityEx, scanner->nvmData);
        dialog.setWindowFlags(Qt::Dialog | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint);
        dialog.exec();
        // Cleared by hand, so that the next plain click restores the defaults.
        ctrlPressed = false;
        return;
    }
    ctrlPressed = false;
    reportProfileLoad(restoreDefaults());
    showFirstFilePath(fileName);
    form->editAlarm->setText(QDir::toNativeSeparators(alarmPath));
    form->editName->setText(fileName);
    if (currentSetting.PaperSize == kPaperAutomatic) {
        // Automatic paper takes the whole scan range, limited to what the 16-bit fields can hold.
        currentSetting.Width = static_cast<uint16_t>(std::min<uint32_t>(maxScanWidth, 65535));
        currentSetting.Length = static_cast<uint16_t>(std::min<uint32_t>(maxScanLength, 65535));
    }
    on_tabWidget_currentChanged(form->tabWidget->currentIndex());
    // The colour sliders return to 128 unless the custom channel is selected, whose mix is kept.
    if (form->comboColorDrop->currentIndex() != kCustomColorChannel) {
        form->sliderRed->setValue(128);
        form->sliderGreen->setValue(128);
        form->sliderBlue->setValue(128);
    }
    updateScanAreaRect();
    updateRulerTick();
    if (!profileName.isEmpty()) {
        const int entry =
            form->comboProfile->findText(profileName, Qt::MatchExactly | Qt::MatchCaseSensitive);
        // Shows the restored profile's name in the list; a name without an entry leaves the
        // selection as it is.
        if (entry >= 0)
            form->comboProfile->setCurrentIndex(entry);
    }
}

void ScanMain::on_buttonAddProfile_clicked()
{
    ProfileDialog dialog(this);
    dialog.editProfile->setText(QStringLiteral("Untitled"));
    dialog.reservedName = getLocalizaionString(QStringLiteral("Custom"));
    if (dialog.exec() != QDialog::Accepted)
        return;
    const QString name = dialog.editProfile->text();
    // Asked before saving, because afterwards the profile would exist in either case.
    const bool replacing = profileExists(name);
    if (replacing &&
        QMessageBox::question(this, QLatin1String(kReplaceProfileTitle), replaceProfileQuestion(name),
                              QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton) !=
            QMessageBox::Yes)
        return;
    const ProfileResult result = saveProfile(name, formState());
    if (result.status != ProfileStatus::Done) {
        // Nothing was written: no entry stands for a profile that is not there.
        QMessageBox::warning(this, modelName, result.reason);
        return;
    }
    QComboBox* combo = form->comboProfile;
    if (replacing) {
        QStringList entries;
        for (int i = 0; i < combo->count(); ++i)
            entries.append(combo->itemText(i));
        // An existing profile keeps its entry. The search ignores case, so saving "invoice" over
        // "Invoice" selects the entry "Invoice". If none is found, the first row is taken.
        combo->setCurrentIndex(std::max(0, profileEntryIgnoringCase(entries, name)));
        return;
    }
    // Inserted in front of the custom entry, which must stay last. With three entries the name
    // goes to row 2, the count becomes 4, and 4 - 2 selects the new row.
    combo->insertItem(combo->count() - 1, name);
    combo->setCurrentIndex(combo->count() - 2);
    // Appended at the end, since this list has no custom entry. Profiles thus have the same row in
    // both lists, which on_buttonDeleteProfile_clicked relies on.
    form->listProfile->addItem(name);
}

void ScanMain::on_buttonDeleteProfile_clicked()
{
    if (QMessageBox::question(this, QLatin1String(kDeleteProfileTitle),
                              QLatin1String(kDeleteProfileText), QMessageBox::Yes | QMessageBox::No,
                              QMessageBox::NoButton) != QMessageBox::Yes)
        return;
    QComboBox* combo = form->comboProfile;
    const int index = combo->currentIndex();
    // The profile is deleted before its entries are touched, so the lists change only after
    // success.
    const ProfileResult result = deleteProfile(combo->currentText());
    if (result.status == ProfileStatus::NotFound)
        return;
    if (result.status == ProfileStatus::Failed) {
        // The file is still there, and so are its entries.
        QMessageBox::warning(this, modelName, result.reason);
        return;
    }
    // takeItem hands the item over to the caller, so it has to be deleted here. The combo box's
    // row is valid for this list too.
    delete form->listProfile->takeItem(index);
    combo->removeItem(index);
    selectCustomProfileEntry();
    form->buttonDeleteProfile->setEnabled(false);
}

void ScanMain::on_comboProfile_currentIndexChanged(int index)
{
    // Off for the last entry, the custom one. With three entries row 1 allows deletion and row 2
    // does not; an empty list gives -1 + 1 = 0, equal to its count, and also switches it off.
    form->buttonDeleteProfile->setEnabled(index + 1 != form->comboProfile->count());
}

QString ScanMain::selectedProfileName() const
{
    const QListWidgetItem* item = form->listProfile->currentItem();
    // Without a current item the name is a null string, which setButtonEvent passes on.
    return item ? item->text() : QString();
}

QString ScanMain::paperEntryText(int32_t paperSize) const
{
    // A position in paperSizeIds is also a row in the paper list, so the translated text can be
    // taken from there.
    const auto entry = std::find(paperSizeIds.begin(), paperSizeIds.end(), paperSize);
    if (entry != paperSizeIds.end())
        return form->comboPaperSize->itemText(static_cast<int>(entry - paperSizeIds.begin()));
    // A paper this scanner does not offer still has its name.
    const char* key = paperNameKey(paperSize);
    return key ? entryText(languageStrings, key) : QString();
}

void ScanMain::on_listProfile_itemSelectionChanged()
{
    const QString name = selectedProfileName();
    if (form->listProfile->currentItem() == nullptr) {
        form->editDescription->clear();
        return;
    }
    // The description and the alarm path below are read from what this call loads, so it comes
    // first.
    loadProfileSetting(name);
    form->editDescription->setPlainText(profileDescription(paperEntryText(profileSetting.PaperSize)));
    form->editAlarm->setText(profileAlarmPath);
    setButtonEvent();
}

// --- Scanner-button choice ---

void ScanMain::setButtonEvent()
{
    const bool haveProfiles = form->listProfile->count() > 0;
    const ButtonChoice choice = ScanMainSettings::setButtonEvent(haveProfiles, selectedProfileName());
    QComboBox* combo = form->comboButton;
    {
        // Clearing and filling would otherwise send currentIndexChanged, and
        // on_comboButton_currentIndexChanged would take that for a choice and pass it to
        // chooseButton.
        const QSignalBlocker quiet(combo);
        combo->clear();
        combo->addItems(choice.entries);
        combo->setCurrentIndex(0);
    }
    // Set after the blocker's scope has ended, so a row other than 0 does reach the handler. For
    // row 0 nothing changes and no signal is sent.
    combo->setCurrentIndex(choice.current);
    form->buttonReset->setEnabled(haveProfiles);
    // Scan is switched off only on the Profile tab; on the other tabs it does not depend on a
    // profile being there.
    if (!haveProfiles && form->tabWidget->currentIndex() == 0)
        form->buttonScan->setEnabled(false);
}

void ScanMain::on_comboButton_currentIndexChanged(int index)
{
    QComboBox* combo = form->comboButton;
    // The index is -1 when nothing is selected, and there is then no entry to pass on.
    if (index < 0)
        return;
    chooseButton(index, combo->count(), combo->itemText(index), selectedProfileName());
}

void ScanMain::on_buttonReset_clicked()
{
    resetButtons();
    // The list is built again, so that it shows the choices as they are after the reset.
    setButtonEvent();
}

// --- Output-file naming ---

void ScanMain::on_buttonMore_clicked()
{
    FormatDialog dialog(this);
    // The dialog starts from the template as it stands in the edit field.
    fileName = form->editName->text();
    const struct {
        QLabel* label;
        const char* key;
    } labels[] = {{dialog.labelPath, "Path"},
                  {dialog.labelNameFormat, "ImageName"},
                  {dialog.labelSequenceDigitals, "SequenceDigitals"},
                  {dialog.labelExample, "Example"},
                  {dialog.labelExisted, "FileExisted"}};
    for (const auto& row : labels)
        setLabelFromKey(row.label, row.key);
    const QString browse = getLocalizaionString(QStringLiteral("Browser"));
    // A null string means that the language table has no text for the key, and the button keeps
    // its own.
    if (!browse.isNull())
        dialog.buttonBrowse->setText(browse);
    // Always the three actions in their stored order, whatever the table lacks.
    dialog.comboExist->clear();
    dialog.comboExist->addItems(existingFileEntries(languageStrings));
    const QList<QAbstractButton*> buttons = dialog.buttonBox->buttons();
    const char* const buttonKeys[] = {"OK", "Cancel"};
    for (int i = 0; i < 2 && i < buttons.size(); ++i) {
        const QString text = getLocalizaionString(QLatin1String(buttonKeys[i]));
        if (!text.isNull())
            buttons[i]->setText(text);
    }
    dialog.initialize(fileDir, fileName, currentSetting.SeqDigitals, currentSetting.SameNameAction);
    // Cancelling leaves the folder and the numbering settings as they were.
    if (dialog.exec() != QDialog::Accepted)
        return;
    QString example;
    // Both start with the present values. A negative number from the dialog is not stored, so the
    // earlier setting stays.
    int digits = currentSetting.SeqDigitals;
    int existing = currentSetting.SameNameAction;
    dialog.getResult(&fileDir, &fileName, &example, &digits, &existing);
    if (digits >= 0)
        currentSetting.SeqDigitals = static_cast<uint8_t>(digits);
    if (existing >= 0)
        currentSetting.SameNameAction = static_cast<uint8_t>(existing);
    updateImageFullPath(fileDir, example, currentSetting.FileFormat);
    // Setting the text runs on_editName_textChanged, which compares the path with the baseline and
    // may select the custom entry.
    form->editName->setText(fileName);
    on_tabWidget_currentChanged(form->tabWidget->currentIndex());
}
