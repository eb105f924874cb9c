// The main window as an object: construction with its form, shut-down
// (saving the bound model's settings), window events, and the helpers the
// other parts share: settings save, form texts, the baseline comparison,
// the full path of the first file and the action buttons.
#include "scanmain.h"
#include "logmarks.h"

#include "ui_scanmain.h"

#include "formtexts.h"
#include "imageprocessing.h"
#include "outputname.h"
#include "previewviewscene.h"
#include "qmscan.h"

#include <QAbstractButton>
#include <QEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QTimer>

namespace {
using logmarks::kLogFile;
using logmarks::kBlank;
}

ScanMain::ScanMain(QWidget* parent)
    : QMainWindow(parent), form(new Ui_ScanMain)
{
    // Creates the widgets that form points to, so it has to come before the size and ruler lines
    // below.
    form->setupUi(this);
    previewOpen = false;
    setFixedSize(form->centralWidget->minimumSize());
    modelName = QString();
    form->HorizontalRuler->setOrientation(Qt::Horizontal);
    form->VerticalRuler->setOrientation(Qt::Vertical);
}

ScanMain::~ScanMain()
{
    // Saving reads the form's widgets and may log through the scanner, so it has to finish before
    // either is deleted. The power-saving time is sent only when it differs from the one the
    // scanner object holds.
    if (scannerFound) {
        profileUsed = form->tabWidget->currentIndex() == 0;
        saveUISetting(settingsPath, modelGroup());
        if (scanner->powerSaveTime != currentSetting.EnergySaver)
            scanner->setPowerSaving(currentSetting.EnergySaver, true);
    }
    // Frees only the record of widget pointers; the widgets are children of the window and are
    // destroyed by its base class afterwards.
    delete form;
    form = nullptr;
    delete imageProcessing;
    imageProcessing = nullptr;
    delete scanner;
    scanner = nullptr;
    delete previewScene;
    previewScene = nullptr;
}

void ScanMain::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        form->retranslateUi(this);
}

void ScanMain::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Control)
        ctrlPressed = true;
}

void ScanMain::keyReleaseEvent(QKeyEvent*)
{
    ctrlPressed = false;
}

// --- Settings and baseline ---

ScanMainSettings::FormState ScanMain::formState() const
{
    FormState state;
    state.fileName = form->editName->text();
    state.alarmPath = form->editAlarm->text();
    const int entries = form->comboProfile->count();
    const int current = form->comboProfile->currentIndex();
    // No selection (-1) and the last entry, "Custom", name no stored profile, so both leave
    // profileChoice at its default. With five entries, indexes 0 to 3 are recorded and 4 is not.
    if (current >= 0 && current < entries - 1)
        state.profileChoice = form->comboProfile->currentText();
    state.imageRow = form->listImage->currentRow();
    return state;
}

void ScanMain::saveUISetting(const QString& path, const QString& group)
{
    if (path.isEmpty())
        return;
    QString reason;
    // The qualifier is needed because this method hides the base class's one of the same name. The
    // log belongs to the scanner object, so without a scanner a failed save goes unreported here.
    if (!ScanMainSettings::saveUISetting(path, group, formState(), &reason) && scanner)
        scanner->commonFun.saveDebugLog(kLogFile, QStringLiteral("Settings not saved"), kBlank, 1, reason);
}

void ScanMain::setAllItemText()
{
    // The table names its targets as strings, so a name that matches no object is skipped, and the
    // casts below make an entry whose object has another type do nothing.
    for (const FormText& text : formTexts(languageStrings)) {
        QObject* target = findChild<QObject*>(text.objectName);
        if (!target)
            continue;
        switch (text.target) {
        case FormTextTarget::TabTitle:
            if (auto* tabs = qobject_cast<QTabWidget*>(target))
                tabs->setTabText(text.index, text.text);
            break;
        case FormTextTarget::GroupTitle:
            if (auto* group = qobject_cast<QGroupBox*>(target))
                group->setTitle(text.text);
            break;
        case FormTextTarget::ListItem:
            if (auto* list = qobject_cast<QListWidget*>(target)) {
                if (QListWidgetItem* item = list->item(text.index))
                    item->setText(text.text);
            }
            break;
        case FormTextTarget::Caption:
            // QLabel and QAbstractButton share no base class with a setText, hence the two
            // attempts.
            if (auto* label = qobject_cast<QLabel*>(target))
                label->setText(text.text);
            else if (auto* button = qobject_cast<QAbstractButton*>(target))
                button->setText(text.text);
            break;
        }
    }
}

bool ScanMain::compareAllSettings(const UISETTING& a, const UISETTING& b) const
{
    return ScanMainSettings::compareAllSettings(a, b, form->labelFullPath->text(),
                                                form->editAlarm->text());
}

void ScanMain::assignAllString()
{
    ScanMainSettings::assignAllString(form->labelFullPath->text());
}

// Works in one direction only: settings changed back to match the baseline do not bring the
// earlier profile entry back. The slots call it after they have stored their value, since it
// compares the stored record.
void ScanMain::markCustomWhenChanged()
{
    if (!compareAllSettings(baselineSetting, currentSetting))
        selectCustomProfileEntry();
}

void ScanMain::selectCustomProfileEntry()
{
    QComboBox* combo = form->comboProfile;
    // Setting the index from code can emit currentIndexChanged but not textActivated, so the slot
    // for a profile picked by the user does not run.
    combo->setCurrentIndex(profileIndexAfterCompare(false, combo->currentIndex(), combo->count()));
}

void ScanMain::updateImageFullPath(const QString& folder, const QString& name, int fileFormat)
{
    form->labelFullPath->setWordWrap(true);
    form->labelFullPath->setText(fullImagePath(folder, name, fileFormat));
}

void ScanMain::showFirstFilePath(const QString& nameTemplate)
{
    updateImageFullPath(fileDir, firstFileName(nameTemplate, currentSetting.SeqDigitals),
                        currentSetting.FileFormat);
}

bool ScanMain::scanAllowed() const
{
    return scannerFound && imageLibraryBound;
}

// Switches three buttons with different needs: with a scanner but no image library, true leaves
// Scan off and turns Preview and Exit on.
void ScanMain::enableScanButton(bool on)
{
    // Without a scanner or the image library no job may start, whatever ran last.
    form->buttonScan->setEnabled(on && scanAllowed());
    form->buttonExit->setEnabled(on);
    form->buttonPreview->setEnabled(on && scannerFound);
}

void ScanMain::showMessage(int icon, const QString& title, const QString& text)
{
    QMessageBox box(static_cast<QMessageBox::Icon>(icon), title, text, QMessageBox::Ok, this);
    // Blocks the caller until the box is closed, but runs its own event loop, so timers and other
    // slots can still run meanwhile.
    box.exec();
}

// The pointers are used unchecked, so each widget in the list must exist.
void ScanMain::enableWidgets(std::initializer_list<QWidget*> widgets, bool on)
{
    for (QWidget* widget : widgets)
        widget->setEnabled(on);
}
