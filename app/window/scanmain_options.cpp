// The output and feeder options: the one-line option slots, multi-feed,
// blank page, transport time-out, energy saver, image count, file name and
// format, scan source, alarm file and Exit.
#include "scanmain.h"
#include "abilitybits.h"

#include "ui_scanmain.h"

#include "appglobals.h"
#include "formlists.h"
#include "formrules.h"
#include "outputname.h"

#include <QDir>
#include <QFileDialog>

namespace {

// The setting fields hold a switch as one byte, and the tab refreshes test most of them with == 1,
// so a switch must be stored as exactly 1 or 0.
uint8_t flag(bool on)
{
    return on ? 1 : 0;
}

} // namespace

// --- One-line options ---

void ScanMain::on_comboRotation_activated(int index)
{
    // The row number is itself the stored value, and refreshOptionsTab selects the row from it
    // again, so the order of the list's entries must not change.
    currentSetting.Rotation = static_cast<uint8_t>(index);
}

void ScanMain::on_checkMultifeedStop_clicked(bool checked)
{
    currentSetting.StopAfterMultefeed = flag(checked);
}

void ScanMain::on_radioWhite_clicked()
{
    // 0 stands for white. refreshOptionsTab shows any other value as black.
    currentSetting.Background = 0;
}

void ScanMain::on_radioBlack_clicked()
{
    currentSetting.Background = 1;
}

void ScanMain::on_comboEdgeFill_activated(int index)
{
    currentSetting.EdgeColor = static_cast<uint8_t>(index);
}

// Runs for typed values and also when refreshOptionsTab calls setValue. A stored edge outside the
// box's range is therefore replaced by the value the box settles on.
void ScanMain::on_spinLeft_valueChanged(int value)
{
    currentSetting.LeftEdge = static_cast<uint16_t>(value);
}

void ScanMain::on_spinTop_valueChanged(int value)
{
    currentSetting.TopEdge = static_cast<uint16_t>(value);
}

void ScanMain::on_spinRight_valueChanged(int value)
{
    currentSetting.RightEdge = static_cast<uint16_t>(value);
}

void ScanMain::on_spinBottom_valueChanged(int value)
{
    currentSetting.BottomEdge = static_cast<uint16_t>(value);
}

void ScanMain::on_spinNoisenumber_valueChanged(int value)
{
    currentSetting.NoiseNumber = static_cast<uint16_t>(value);
}

void ScanMain::on_spinNoiseRadius_valueChanged(int value)
{
    currentSetting.NoiseRadius = static_cast<uint8_t>(value);
}

void ScanMain::on_checkMultiPageOneFile_clicked(bool checked)
{
    currentSetting.MultiPageOneFile = flag(checked);
}

void ScanMain::on_checkEjectOpposite_clicked(bool checked)
{
    currentSetting.EjectOpposite = flag(checked);
}

// --- Multi-feed and blank page ---

void ScanMain::enableMultifeedStop()
{
    // Either detector is enough to offer the stop. The fields are read, not the check boxes, so
    // callers store Ultrasonic or LengthDetection first. StopAfterMultefeed keeps its value while
    // the box is disabled.
    form->checkMultifeedStop->setEnabled(currentSetting.Ultrasonic == 1 ||
                                         currentSetting.LengthDetection == 1);
}

void ScanMain::on_checkUltrasonic_clicked(bool checked)
{
    currentSetting.Ultrasonic = flag(checked);
    enableMultifeedStop();
}

void ScanMain::enableBlankPageRemoval(bool on)
{
    enableWidgets({form->sliderBlankPage, form->labelBlankPageValue}, on);
}

void ScanMain::on_checkBlankPage_clicked()
{
    // A partly checked box counts as on too, since only Unchecked gives 0.
    currentSetting.BlankPageRemoval = flag(form->checkBlankPage->checkState() != Qt::Unchecked);
    enableBlankPageRemoval(currentSetting.BlankPageRemoval == 1);
}

void ScanMain::on_sliderBlankPage_valueChanged(int value)
{
    form->labelBlankPageValue->setText(QString::number(value));
    // The field is one byte, so the slider's range has to stay within 0 to 255.
    currentSetting.BlankPageThreshold = static_cast<uint8_t>(value);
}

// --- Slider and spin box pairs ---

void ScanMain::on_sliderTransport_valueChanged(int value)
{
    // Only the spin box is set here; its own handler stores the time-out. The two handlers call
    // each other, but this ends after one round because Qt sends no valueChanged when the value
    // stays the same.
    form->spinTransport->setValue(value);
}

void ScanMain::on_spinTransport_valueChanged(int value)
{
    form->sliderTransport->setValue(value);
    currentSetting.TransportTimeout = static_cast<uint8_t>(value);
}

void ScanMain::on_sliderEnergySaver_valueChanged(int value)
{
    form->spinEnergySaver->setValue(value);
}

void ScanMain::on_spinEnergySaver_valueChanged(int value)
{
    form->sliderEnergySaver->setValue(value);
    currentSetting.EnergySaver = static_cast<uint16_t>(value);
}

void ScanMain::on_sliderImageCount_valueChanged(int value)
{
    // lastImageCount is only read here. Setting the spin box runs its handler, which updates it,
    // and the count belonging to the slider's step is then stored last.
    const ImageCountStep step = sliderImageCountStep(value, lastImageCount);
    form->spinImageCount->setValue(step.shown);
    currentSetting.ImageCount = step.imageCount;
}

void ScanMain::on_spinImageCount_valueChanged(int value)
{
    const ImageCountStep step = spinImageCountStep(value, lastImageCount);
    // Stored before the widgets are set, because setValue can run this handler again with the
    // corrected number, and that inner run must see the new lastImageCount.
    lastImageCount = step.lastImageCount;
    form->spinImageCount->setValue(step.shown);
    form->sliderImageCount->setValue(step.shown);
    currentSetting.ImageCount = step.imageCount;
}

// --- File name, format and source ---

void ScanMain::on_editName_textChanged(QString text)
{
    // The template follows what the user typed, so that showing the Image
    // tab again never puts back an older one.
    fileName = text;
    // The path label has to be renewed before the comparison below, which decides from the label
    // whether the output still matches the profile.
    showFirstFilePath(text);
    if (baselineFullPath != form->labelFullPath->text())
        selectCustomProfileEntry();
}

void ScanMain::on_comboFileFormat_activated(int index)
{
    currentSetting.FileFormat = static_cast<uint8_t>(index);
    // The full path is made again, whatever extension the label had.
    showFirstFilePath(form->editName->text());
    // Formats 1, 3 and 5 can hold several pages in one file. refreshImageTab repeats this list, so
    // both must change together.
    form->checkMultiPageOneFile->setEnabled(index == 1 || index == 3 || index == 5);
    markCustomWhenChanged();
}

void ScanMain::on_comboScanSource_activated(int index)
{
    // The entry's text decides, not its row, since a row need not equal the source number. Text
    // without a match gives a negative number and the earlier source stays.
    const int source = scanSourceOfText(languageStrings, form->comboScanSource->itemText(index));
    if (source >= 0)
        currentSetting.ScanSource = static_cast<uint8_t>(source);
    const bool bothSides = ScannerAbilityEx.ScanMethod & kScanMethodBothSides;
    // The stored source is tested, so the rows are right also when the text had no match.
    hideRearRows(currentSetting.ScanSource == kScanSourceFlatbed || !bothSides);
    markCustomWhenChanged();
}

void ScanMain::on_buttonAlarm_clicked()
{
    const QString file = QFileDialog::getOpenFileName(this, QString(), form->editAlarm->text(),
                                                      QStringLiteral("Alarm file (*.wav *.aiff)"));
    // A cancelled dialog returns an empty string, and the path shown before is kept.
    if (!file.isEmpty())
        form->editAlarm->setText(QDir::toNativeSeparators(file));
}

void ScanMain::on_buttonExit_clicked()
{
    close();
}
