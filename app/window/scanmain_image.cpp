// The Image tab's stream list and image controls (method, sensitivity,
// brightness, contrast, resolution, invert) and the Color Dropout tab's
// drop-out controls. Both lists stand on the same row; the row's settings
// fields come from the stream table (outputstreams.h).
//
// Setting a slider or spin box from code runs its value slot like a user's
// change, so each refresh sets the method index before the values whose
// meaning depends on it: every value then goes back into its own field.
#include "scanmain.h"

#include "ui_scanmain.h"

#include "appglobals.h"
#include "formlists.h"
#include "outputstreams.h"

#include <QListWidget>

namespace {

// Both the stored drop channel and the row of comboColorDrop use these numbers. The values 1 to 3
// between them are the channels with a filter threshold of their own, kept at index channel - 1,
// while background levels are kept for 0 to 3 at index channel.
constexpr int kDropNone = 0;
constexpr int kDropCustom = 4;

bool isChecked(const QListWidgetItem* item)
{
    return item && item->checkState() == Qt::Checked;
}

} // namespace

int ScanMain::currentImageRowOfList() const
{
    return form->listImage->currentRow();
}

void ScanMain::setLabelFromKey(QLabel* label, const char* key)
{
    // A key without a text gives a null string, and the label then keeps what it shows.
    const QString text = getLocalizaionString(QLatin1String(key));
    if (!text.isNull())
        label->setText(text + QLatin1Char(':'));
}

void ScanMain::tickStreamRows()
{
    // The row limit keeps streamBit within the stream table even if a list holds more entries.
    // Setting a check state from code does not emit itemClicked, so ImageType is only read here
    // and not written back.
    for (QListWidget* list : {form->listImage, form->listImageColorDrop}) {
        for (int row = 0; row < list->count() && row < kStreamRows; ++row)
            list->item(row)->setCheckState(currentSetting.ImageType & streamBit(row) ? Qt::Checked
                                                                                     : Qt::Unchecked);
    }
}

// --- Enable groups ---

void ScanMain::enableBinarization(bool on)
{
    // In this and the following groups the caption, the control and any value label switch
    // together. A disabled slider still accepts setValue and still runs its value slot, so
    // disabling one does not stop a refresh from storing through it.
    enableWidgets({form->labelBinarization, form->comboBinarization}, on);
}

void ScanMain::enableSensitivity(bool on)
{
    enableWidgets({form->labelSensitivity, form->sliderSensitivity, form->labelSensitivityValue}, on);
}

void ScanMain::enableBrightness(bool on)
{
    enableWidgets({form->labelBrightness, form->sliderBrightness, form->labelBrightnessValue}, on);
}

void ScanMain::enableContrast(bool on)
{
    enableWidgets({form->labelContrast, form->sliderContrast, form->labelContrastValue}, on);
}

void ScanMain::enableColorDrop(bool on)
{
    enableWidgets({form->labelColorDrop, form->comboColorDrop}, on);
}

void ScanMain::enableFilterThreshold(bool on)
{
    enableWidgets({form->labelFilterThreshold, form->sliderFilterThreshold,
                   form->labelFilterThresholdValue},
                  on);
}

void ScanMain::enableBackgroundLevel(bool on)
{
    enableWidgets({form->labelBackgroundLevel, form->sliderBackgroundLevel,
                   form->labelBackgroundlevelValue},
                  on);
}

void ScanMain::enableRedColorDrop(bool on)
{
    enableWidgets({form->labelRed, form->sliderRed, form->labelRedValue}, on);
}

void ScanMain::enableGreenColorDrop(bool on)
{
    enableWidgets({form->labelGreen, form->sliderGreen, form->labelGreenValue}, on);
}

void ScanMain::enableBlueColorDrop(bool on)
{
    enableWidgets({form->labelBlue, form->sliderBlue, form->labelBlueValue}, on);
}

// --- Image tab ---

void ScanMain::showResolution(int resolution)
{
    // When the number changes, this runs the spin box slot, which stores it for the selected row.
    // An unchanged number emits nothing, so the list entry is also chosen here.
    form->spinResoultion->setValue(resolution);
    const int entry = form->comboResolution->findText(QString::number(resolution),
                                                      Qt::MatchExactly | Qt::MatchCaseSensitive);
    // The last entry stands for a resolution that is not listed. If the list held 200, 300 and
    // that last entry, 300 would select index 1, while 240 is not found (-1) and would select
    // index 2.
    form->comboResolution->setCurrentIndex(entry >= 0 ? entry : form->comboResolution->count() - 1);
}

void ScanMain::fillMethodList(int row)
{
    // Refilling loses the selection: the first entry added to an empty combo box becomes current.
    // The caller has to set the stored method again, and can, because the activated slot that
    // stores a method does not run for changes made from code.
    form->comboBinarization->clear();
    if (streamMode(row) == StreamMode::Gray)
        form->comboBinarization->addItems(documentTypeEntries(languageStrings));
    else
        form->comboBinarization->addItems(
            binarizationEntries(languageStrings, ScannerAbilityEx.HalftoneNum, row == 4));
}

void ScanMain::applyGrayQuality(int row, int quality)
{
    const StreamRow& fields = streamRow(row);
    switch (quality) {
    case 0:   // Document
        enableSensitivity(true);
        enableBrightness(false);
        enableContrast(false);
        // The range is widened before the value is set. A black-and-white row may have left the
        // maximum at 30, and a threshold of 128 would then be cut to 30 and stored that way by the
        // slider's slot.
        form->sliderSensitivity->setRange(0, 255);
        form->sliderSensitivity->setValue(settingField(currentSetting, fields.documentThreshold));
        break;
    case 1:   // Photo
        // Photo uses none of the three sliders; their stored values stay as they are and return
        // with the other qualities.
        enableSensitivity(false);
        enableBrightness(false);
        enableContrast(false);
        break;
    case 2:   // Normal
        enableSensitivity(false);
        enableBrightness(true);
        enableContrast(true);
        form->sliderBrightness->setValue(settingField(currentSetting, fields.brightness));
        form->sliderContrast->setValue(settingField(currentSetting, fields.contrast));
        break;
    default:
        break;
    }
}

// The sensitivity slot picks its field by the current index of comboBinarization, so that index
// must already equal method when this is called. A user's choice has set it by then; a refresh
// sets it itself.
void ScanMain::applyBinaryMethod(int row, int method, bool fromMethodChoice)
{
    const StreamRow& fields = streamRow(row);
    setLabelFromKey(form->labelSensitivity, method == 0 ? "Sensitivity" : "Threshold");
    if (method == 0) {
        // The value before the range: a stored value above 30 is shown, and
        // stored, as 30.
        enableSensitivity(true);
        enableBrightness(false);
        // Narrowing first would lose the setting: a slider standing at 128 would be cut to 30, the
        // slot would store 30 as the dynamic sensitivity, and the line reading the field would
        // then find 30 instead of, say, 12.
        form->sliderSensitivity->setValue(settingField(currentSetting, fields.dynamicSensitivity));
        form->sliderSensitivity->setRange(fromMethodChoice ? 1 : 0, 30);
        return;
    }
    // Only method 1 has a threshold to adjust. For higher methods the slider is still filled, but
    // its slot stores nothing.
    enableSensitivity(method == 1);
    enableBrightness(true);
    // Here the range grows, so it goes first: with the maximum still at 30, a fixed threshold of
    // 128 would be shown and stored as 30.
    form->sliderSensitivity->setRange(0, 255);
    form->sliderSensitivity->setValue(settingField(currentSetting, fields.fixedThreshold));
    form->sliderBrightness->setValue(settingField(currentSetting, fields.brightness));
}

void ScanMain::on_listImage_itemSelectionChanged()
{
    for (int row = 0; row < form->listImage->count() && row < kStreamRows; ++row)
        form->listImage->item(row)->setCheckState(
            currentSetting.ImageType & streamBit(row) ? Qt::Checked : Qt::Unchecked);
    const int row = currentImageRowOfList();
    // The other list's slot makes the same comparison, so the two lists follow each other once and
    // then stop. That slot has refreshed the drop-out controls by the time setCurrentRow returns.
    if (form->listImageColorDrop->currentRow() != row)
        form->listImageColorDrop->setCurrentRow(row);

    const StreamRow& fields = streamRow(row);
    switch (fields.mode) {
    case StreamMode::Color:
        enableBinarization(false);
        enableSensitivity(false);
        enableBrightness(true);
        enableContrast(true);
        showResolution(currentSetting.ColorRes);
        form->sliderBrightness->setValue(settingField(currentSetting, fields.brightness));
        form->sliderContrast->setValue(settingField(currentSetting, fields.contrast));
        form->comboInvert->setCurrentIndex(settingField(currentSetting, fields.invert));
        break;
    case StreamMode::Gray: {
        enableBinarization(true);
        enableSensitivity(true);
        setLabelFromKey(form->labelBinarization, "DocumentType");
        fillMethodList(row);
        setLabelFromKey(form->labelSensitivity, "Threshold");
        // A gray row stores this slider as its document threshold whatever the quality is, so it
        // can be filled before the quality index is set. The wide range has to come first, as a
        // preceding row may have left it at 30.
        form->sliderSensitivity->setRange(0, 255);
        form->sliderSensitivity->setValue(settingField(currentSetting, fields.documentThreshold));
        const int quality = settingField(currentSetting, fields.method);
        form->comboBinarization->setCurrentIndex(quality);
        form->comboInvert->setCurrentIndex(settingField(currentSetting, fields.invert));
        // Has the last word on which sliders are enabled: it turns sensitivity off again for Photo
        // and Normal.
        applyGrayQuality(row, quality);
        showResolution(currentSetting.GrayRes);
        break;
    }
    case StreamMode::BlackWhite: {
        enableBinarization(true);
        enableSensitivity(true);
        enableContrast(false);
        setLabelFromKey(form->labelBinarization, "Binarization");
        fillMethodList(row);
        const int method = settingField(currentSetting, fields.method);
        // Must stand between the refill and applyBinaryMethod. After the refill index 0 is
        // current, so with method 1 and a threshold of 128 the slider's slot would write 128 into
        // the dynamic sensitivity field.
        form->comboBinarization->setCurrentIndex(method);
        applyBinaryMethod(row, method, false);
        showResolution(currentSetting.BWRes);
        form->comboInvert->setCurrentIndex(settingField(currentSetting, fields.invert));
        break;
    }
    // A row without a stream leaves the controls as they were.
    case StreamMode::None:
        break;
    }
}

void ScanMain::on_listImage_itemClicked(QListWidgetItem* item)
{
    // The bit belongs to the clicked row, which need not be the selected one.
    const int row = form->listImage->row(item);
    const uint16_t bit = streamBit(row);
    if (isChecked(item))
        currentSetting.ImageType |= bit;
    else
        currentSetting.ImageType &= static_cast<uint16_t>(~bit);
    // The resolution controls show the selected row's resolution, which a
    // click on another row's box leaves selected.
    const bool resolutionEditable = !resolutionLocked(currentImageRowOfList(), currentSetting.ImageType);
    form->comboResolution->setEnabled(resolutionEditable);
    form->spinResoultion->setEnabled(resolutionEditable);
    markCustomWhenChanged();
}

void ScanMain::on_comboBinarization_activated(int index)
{
    const int row = currentImageRowOfList();
    const StreamRow& fields = streamRow(row);
    if (fields.mode == StreamMode::Gray) {
        // Stored first, and only for a user's choice; the apply step then fills the sliders that
        // this quality uses from their own fields.
        setSettingField(currentSetting, fields.method, index);
        applyGrayQuality(row, index);
    } else if (fields.mode == StreamMode::BlackWhite) {
        setSettingField(currentSetting, fields.method, index);
        applyBinaryMethod(row, index, true);
    }
    markCustomWhenChanged();
}

void ScanMain::on_sliderSensitivity_valueChanged(int value)
{
    form->labelSensitivityValue->setText(QString::number(value));
    // One slider serves three fields: the document threshold of a gray row, and the dynamic
    // sensitivity or fixed threshold of a black-and-white row. Color rows and the remaining
    // methods store nothing, so a move made by a refresh cannot reach a field that is not in use.
    const StreamRow& fields = streamRow(currentImageRowOfList());
    if (fields.mode == StreamMode::Gray) {
        setSettingField(currentSetting, fields.documentThreshold, value);
    } else if (fields.mode == StreamMode::BlackWhite) {
        const int method = form->comboBinarization->currentIndex();
        if (method == 0)
            setSettingField(currentSetting, fields.dynamicSensitivity, value);
        else if (method == 1)
            setSettingField(currentSetting, fields.fixedThreshold, value);
    }
    markCustomWhenChanged();
}

void ScanMain::on_sliderBrightness_valueChanged(int value)
{
    form->labelBrightnessValue->setText(QString::number(value));
    const StreamRow& fields = streamRow(currentImageRowOfList());
    // Method 0 of a black-and-white row has its brightness slider disabled, so a value arriving
    // then is shown but not stored. Color and gray rows store it whatever the method list shows.
    if (fields.mode != StreamMode::BlackWhite || form->comboBinarization->currentIndex() != 0)
        setSettingField(currentSetting, fields.brightness, value);
    markCustomWhenChanged();
}

void ScanMain::on_sliderContrast_valueChanged(int value)
{
    form->labelContrastValue->setText(QString::number(value));
    setSettingField(currentSetting, streamRow(currentImageRowOfList()).contrast, value);
    markCustomWhenChanged();
}

void ScanMain::on_comboInvert_activated(int index)
{
    setSettingField(currentSetting, streamRow(currentImageRowOfList()).invert, index);
    markCustomWhenChanged();
}

void ScanMain::on_spinResoultion_valueChanged(int value)
{
    setSettingField(currentSetting, streamRow(currentImageRowOfList()).resolution, value);
    const int entry = form->comboResolution->findText(QString::number(value),
                                                      Qt::MatchExactly | Qt::MatchCaseSensitive);
    // Choosing an entry from code does not emit activated, so this does not call
    // on_comboResolution_activated in return.
    form->comboResolution->setCurrentIndex(entry >= 0 ? entry : form->comboResolution->count() - 1);
    markCustomWhenChanged();
}

void ScanMain::on_comboResolution_activated(int index)
{
    // The last entry carries no resolution of its own; choosing it keeps the number in the spin
    // box.
    if (index != form->comboResolution->count() - 1) {
        const int value = form->comboResolution->itemText(index).toInt();
        setSettingField(currentSetting, streamRow(currentImageRowOfList()).resolution, value);
        form->spinResoultion->setValue(value);
    }
    updateRulerTick();
    markCustomWhenChanged();
}

// --- Color Dropout tab ---

void ScanMain::applyDropChannel(int row, int channel, bool setAdvancedTick)
{
    const StreamRow& fields = streamRow(row);
    const bool gray = fields.mode == StreamMode::Gray;
    if (channel == kDropCustom) {
        // A custom colour always counts as advanced, so the box is ticked and locked while it is
        // chosen.
        setSettingField(currentSetting, fields.advanced, 1);
        form->checkAdvanceProcessiing->setChecked(true);
        form->checkAdvanceProcessiing->setEnabled(false);
        enableFilterThreshold(true);
        enableBackgroundLevel(gray);
        enableRedColorDrop(true);
        enableGreenColorDrop(true);
        enableBlueColorDrop(true);
        setLabelFromKey(form->labelFilterThreshold, "Tolerance");
        // Going from 40 to 100 the range comes first; a tolerance of 60 would otherwise be cut to
        // 40 and stored.
        form->sliderFilterThreshold->setRange(0, 100);
        form->sliderFilterThreshold->setValue(settingField(currentSetting, fields.tolerance));
        if (gray)
            form->sliderBackgroundLevel->setValue(
                settingField(currentSetting, fields.customBackgroundLevel));
        form->sliderRed->setValue(settingField(currentSetting, fields.customColor[0]));
        form->sliderGreen->setValue(settingField(currentSetting, fields.customColor[1]));
        form->sliderBlue->setValue(settingField(currentSetting, fields.customColor[2]));
        return;
    }
    const bool advanced = settingField(currentSetting, fields.advanced) == 1;
    form->checkAdvanceProcessiing->setEnabled(true);
    // After a user's channel choice the box is left alone; selecting a row has to load that row's
    // own tick.
    if (setAdvancedTick)
        form->checkAdvanceProcessiing->setChecked(advanced);
    enableFilterThreshold(channel != kDropNone && advanced);
    enableBackgroundLevel(gray && advanced);
    enableRedColorDrop(false);
    enableGreenColorDrop(false);
    enableBlueColorDrop(false);
    setLabelFromKey(form->labelFilterThreshold, "FilterThreshold");
    if (channel != kDropNone) {
        // Going from 100 down to 40 the value comes first. With the slider at 80 from a tolerance,
        // narrowing it would store 40 as this channel's filter threshold before the real one was
        // read. Channel 0 has no threshold, so the slider is left alone.
        form->sliderFilterThreshold->setValue(
            settingField(currentSetting, fields.filterThreshold[channel - 1]));
        form->sliderFilterThreshold->setRange(0, 40);
    }
    if (gray)
        form->sliderBackgroundLevel->setValue(
            settingField(currentSetting, fields.backgroundLevel[channel]));
}

void ScanMain::on_listImageColorDrop_itemSelectionChanged()
{
    const int row = form->listImageColorDrop->currentRow();
    if (form->listImage->currentRow() != row)
        form->listImage->setCurrentRow(row);
    const StreamRow& fields = streamRow(row);
    if (fields.mode == StreamMode::None)
        return;
    // Color rows have no drop-out. The controls are only disabled and no value is set, so no slot
    // stores anything.
    if (fields.mode == StreamMode::Color) {
        enableColorDrop(false);
        form->checkAdvanceProcessiing->setEnabled(false);
        enableFilterThreshold(false);
        enableBackgroundLevel(false);
        enableRedColorDrop(false);
        enableGreenColorDrop(false);
        enableBlueColorDrop(false);
        return;
    }
    enableColorDrop(true);
    form->checkAdvanceProcessiing->setEnabled(true);
    const int channel = settingField(currentSetting, fields.dropChannel);
    // The background slider's slot reads its channel from this list, so the index is set before
    // applyDropChannel moves that slider.
    form->comboColorDrop->setCurrentIndex(channel);
    // applyDropChannel does this too, but is skipped when the stored channel lies outside 0 to 4.
    if (fields.mode == StreamMode::BlackWhite)
        enableBackgroundLevel(false);
    if (channel >= kDropNone && channel <= kDropCustom)
        applyDropChannel(row, channel, true);
}

void ScanMain::on_comboColorDrop_activated(int index)
{
    const int row = form->listImageColorDrop->currentRow();
    const StreamRow& fields = streamRow(row);
    if (fields.mode != StreamMode::Gray && fields.mode != StreamMode::BlackWhite)
        return;
    // Stored before the controls are filled, because the filter threshold and colour slots look up
    // the channel in the settings. Applied first, the new channel's threshold would be written
    // into the old channel's field.
    setSettingField(currentSetting, fields.dropChannel, index);
    if (index >= kDropNone && index <= kDropCustom)
        applyDropChannel(row, index, false);
}

void ScanMain::on_checkAdvanceProcessiing_clicked()
{
    const int row = currentImageRowOfList();
    const StreamRow& fields = streamRow(row);
    if (fields.mode != StreamMode::Gray && fields.mode != StreamMode::BlackWhite)
        return;
    // The clicked signal comes from the user only, so ticking the box during a refresh does not
    // get here. The custom colour needs no case below, as the box is locked while it is in use.
    const bool advanced = form->checkAdvanceProcessiing->isChecked();
    setSettingField(currentSetting, fields.advanced, advanced ? 1 : 0);
    const int channel = settingField(currentSetting, fields.dropChannel);
    if (fields.mode == StreamMode::Gray && channel >= 0 && channel <= 3)
        enableBackgroundLevel(advanced);
    if (channel >= 1 && channel <= 3)
        enableFilterThreshold(advanced);
}

void ScanMain::on_sliderFilterThreshold_valueChanged(int value)
{
    form->labelFilterThresholdValue->setText(QString::number(value));
    const StreamRow& fields = streamRow(form->listImageColorDrop->currentRow());
    if (fields.mode != StreamMode::Gray && fields.mode != StreamMode::BlackWhite)
        return;
    // The same slider holds either a channel's threshold or the custom colour's tolerance: channel
    // 2 stores into filterThreshold[1], channel 4 into tolerance. With channel 0 the value is only
    // shown.
    const int channel = settingField(currentSetting, fields.dropChannel);
    if (channel >= 1 && channel <= 3)
        setSettingField(currentSetting, fields.filterThreshold[channel - 1], value);
    else if (channel == kDropCustom)
        setSettingField(currentSetting, fields.tolerance, value);
}

void ScanMain::on_sliderBackgroundLevel_valueChanged(int value)
{
    form->labelBackgroundlevelValue->setText(QString::number(value));
    const StreamRow& fields = streamRow(form->listImageColorDrop->currentRow());
    if (fields.mode != StreamMode::Gray)
        return;
    const int channel = form->comboColorDrop->currentIndex();
    // Unlike the filter threshold, the background level has a value for channel 0 as well, so the
    // channel is the index without a shift.
    if (channel >= 0 && channel <= 3)
        setSettingField(currentSetting, fields.backgroundLevel[channel], value);
    else if (channel == kDropCustom)
        setSettingField(currentSetting, fields.customBackgroundLevel, value);
}

// The component is 0 for red, 1 for green and 2 for blue, the order in which applyDropChannel
// reads customColor back.
void ScanMain::storeCustomColor(int component, int value)
{
    const int row = form->listImageColorDrop->currentRow();
    const StreamRow& fields = streamRow(row);
    if (fields.mode != StreamMode::Gray && fields.mode != StreamMode::BlackWhite)
        return;
    const int channel = settingField(currentSetting, fields.dropChannel);
    // The front gray row keeps its custom colour unless the colour is in use.
    const bool store = row == 2 ? channel == kDropCustom : channel >= 0 && channel <= kDropCustom;
    if (store)
        setSettingField(currentSetting, fields.customColor[component], value);
}

void ScanMain::on_sliderRed_valueChanged(int value)
{
    form->labelRedValue->setText(QString::number(value));
    storeCustomColor(0, value);
}

void ScanMain::on_sliderGreen_valueChanged(int value)
{
    form->labelGreenValue->setText(QString::number(value));
    storeCustomColor(1, value);
}

void ScanMain::on_sliderBlue_valueChanged(int value)
{
    form->labelBlueValue->setText(QString::number(value));
    storeCustomColor(2, value);
}

void ScanMain::on_listImageColorDrop_itemClicked(QListWidgetItem* item)
{
    const int row = form->listImageColorDrop->row(item);
    const uint16_t bit = streamBit(row);
    if (isChecked(item))
        currentSetting.ImageType |= bit;
    else
        currentSetting.ImageType &= static_cast<uint16_t>(~bit);
    // The clicked box may belong to another row, while the resolution list shows the selected one,
    // so the lock is worked out for the selected row. With a front row selected the list keeps its
    // state.
    const int selected = form->listImageColorDrop->currentRow();
    if (isRearRow(selected))
        form->comboResolution->setEnabled(!resolutionLocked(selected, currentSetting.ImageType));
}
