// The Paper tab and the preview area: paper lists, the scan area in three
// views (settings fields in 1/300 inch, spin boxes in the chosen unit, the
// preview scene's rectangle), rulers, orientation, additional length, the
// preview scan and the preview area's toggle. The arithmetic is in
// scanarea.h; here the views are kept in step.
//
// Setting an area spin box runs its update (offset clamp, far-edge rule,
// extent clamp), so a chain of updates follows every change; the offset
// markers, the scene's drag state and swappingOrientation decide which rules
// apply inside such a chain.
#include "scanmain.h"
#include "abilitybits.h"

#include "ui_scanmain.h"

#include "appglobals.h"
#include "formlists.h"
#include "outputstreams.h"
#include "plainfiles.h"
#include "previewviewscene.h"
#include "qmscan.h"
#include "scanarea.h"

#include <QDir>
#include <QPixmap>
#include <QTimer>

#include <algorithm>

namespace {

// Name of the preview image, which showPreview looks for in the application folder.
const char* const kPreviewFile = "qmpre.bmp";

} // namespace

int ScanMain::rowResolution() const
{
    // The resolution belongs to the stream selected in the image list, so figures in the pixel
    // unit depend on that selection.
    return settingField(currentSetting, streamRow(form->listImage->currentRow()).resolution);
}

bool ScanMain::feederCentresPaper() const
{
    // Without a scanner object the paper is taken as centred, so paper areas can still be worked
    // out.
    return !scanner || scanner->paperCentered == 1;
}

bool ScanMain::dragging() const
{
    // During a drag the scene's rectangle leads, and the offset updates leave out their clamp and
    // the far-edge rule so as not to work against the mouse.
    return previewScene && previewScene->isMouseClicked();
}

void ScanMain::enableScanSizeParameter(bool on)
{
    enableWidgets({form->spinXOffset, form->spinYOffset, form->spinWidth, form->spinLength}, on);
}

// --- Paper lists ---

void ScanMain::setPaperSize()
{
    // The ids and the names are built in one order, so row n in both lists means paperSizeIds[n].
    // selectPaperEntry, changePaperSize and paperEntryText depend on that.
    paperSizeIds = paperListIds(maxScanWidth, maxScanLength);
    QStringList names;
    for (int32_t id : paperSizeIds)
        names.append(entryText(languageStrings, paperNameKey(id)));
    form->comboPaperSize->clear();
    form->comboPaperSizePaper->clear();
    form->comboPaperSize->addItems(names);
    form->comboPaperSizePaper->addItems(names);
    selectPaperEntry(currentSetting.PaperSize);
}

void ScanMain::selectPaperEntry(int32_t id)
{
    // Shows a paper without applying it: setCurrentIndex does not send activated, so
    // changePaperSize is not run.
    const int row = paperRowOfId(paperSizeIds, id);
    form->comboPaperSize->setCurrentIndex(row);
    form->comboPaperSizePaper->setCurrentIndex(row);
}

void ScanMain::changePaperSize(int row)
{
    const int32_t id = paperIdOfRow(paperSizeIds, row);
    // With automatic paper the area can be edited neither in the spin boxes nor in the scene.
    enableScanSizeParameter(id != kPaperAutomatic);
    if (previewScene)
        previewScene->setEnableEdit(id != kPaperAutomatic);
    // The new paper is stored before the spin boxes change. The offset updates compare it with
    // their markers, and a different paper tells them that the offset was not moved by hand, so
    // the width and length are left alone.
    currentSetting.PaperSize = static_cast<uint8_t>(id);
    ScanArea area;
    // When paperArea returns false, the present area stays and is only shown again.
    if (paperArea(id, maxScanWidth, maxScanLength, currentSetting.ScanSource == kScanSourceFlatbed,
                  feederCentresPaper(), &area)) {
        currentSetting.XPos = area.x;
        currentSetting.YPos = area.y;
        currentSetting.Width = area.width;
        currentSetting.Length = area.length;
    }
    updateScanSizeParameter();
    // Called directly as well, because spin boxes whose values did not change send no signal and
    // would leave the scene and the Landscape button as they were.
    updateScanAreaRect();
}

void ScanMain::on_comboPaperSizePaper_activated(int row)
{
    // The markers take the paper used until now. Once changePaperSize stores another one they
    // differ, which keeps the far-edge rule from altering the new paper's size or turning it into
    // custom paper.
    lastXPaperSize = lastYPaperSize = currentSetting.PaperSize;
    changePaperSize(row);
    // Asked only now, since the answer depends on the length the new paper has just set.
    form->radioLandscape->setEnabled(
        landscapeFits(maxScanWidth, currentSetting.YPos, currentSetting.Length));
    // A newly picked paper starts in portrait. setChecked does not send clicked, so the area is
    // not turned and PaperDirection has to be set by hand.
    form->radioPortrait->setChecked(true);
    currentSetting.PaperDirection = 0;
    updateAdditionalLength();
}

void ScanMain::on_comboPaperSize_activated(int row)
{
    // Unlike the Paper tab's list, this one does not go back to portrait by itself; that happens
    // only if updateScanAreaRect finds that landscape no longer fits. The other list follows when
    // its tab is refreshed.
    changePaperSize(row);
    markCustomWhenChanged();
}

// --- Spin boxes and fields ---

void ScanMain::updateScanSizeParameter()
{
    const int unit = currentSetting.PaperSizeUnit;
    const int resolution = rowResolution();
    // Each setValue that changes a box runs that box's update before the next line. The fields are
    // read again for every box, so a clamp made by one update is already seen by those after it.
    form->spinXOffset->setValue(shownArea(currentSetting.XPos, unit, resolution));
    form->spinYOffset->setValue(shownArea(currentSetting.YPos, unit, resolution));
    form->spinWidth->setValue(shownArea(currentSetting.Width, unit, resolution));
    form->spinLength->setValue(shownArea(currentSetting.Length, unit, resolution));
}

namespace {

// A field shown after a clamp: whole pixels in the pixel unit.
double clampedDisplay(uint32_t value, int unit, int resolution)
{
    return unit == kUnitPixel ? wholePixels(value, resolution) : shownArea(value, unit, resolution);
}

} // namespace

// Turns the length box's number into 1/300 inch, fits offset and length into maxScanLength
// together, and writes back only the boxes whose values the clamp changed. updateWidth does the
// same across the page.
void ScanMain::updateLength()
{
    const int unit = currentSetting.PaperSizeUnit;
    const int resolution = rowResolution();
    currentSetting.Length =
        storedAreaKeeping(form->spinLength->value(), unit, resolution, currentSetting.Length);
    const ExtentFix fix = clampExtent(currentSetting.YPos, currentSetting.Length, maxScanLength);
    // Both fields are stored before either box is written, because writing the offset box runs
    // updateYOffset, which reads Length.
    currentSetting.YPos = fix.offset;
    currentSetting.Length = fix.extent;
    if (fix.offsetChanged)
        form->spinYOffset->setValue(clampedDisplay(fix.offset, unit, resolution));
    if (fix.extentChanged)
        form->spinLength->setValue(clampedDisplay(fix.extent, unit, resolution));
    updateScanAreaRect();
}

// The counterpart of updateLength for the horizontal axis, with maxScanWidth as the bound. It also
// runs when updateXOffset writes a new width into the box.
void ScanMain::updateWidth()
{
    const int unit = currentSetting.PaperSizeUnit;
    const int resolution = rowResolution();
    currentSetting.Width =
        storedAreaKeeping(form->spinWidth->value(), unit, resolution, currentSetting.Width);
    const ExtentFix fix = clampExtent(currentSetting.XPos, currentSetting.Width, maxScanWidth);
    currentSetting.XPos = fix.offset;
    currentSetting.Width = fix.extent;
    if (fix.offsetChanged)
        form->spinXOffset->setValue(clampedDisplay(fix.offset, unit, resolution));
    if (fix.extentChanged)
        form->spinWidth->setValue(clampedDisplay(fix.extent, unit, resolution));
    updateScanAreaRect();
}

// Handles a new horizontal offset in three steps: clamp it, let the width follow so that the far
// edge stays in place, then remember offset, unit and paper for the next call. The remembered
// values tell a real move from a change of unit or paper, which also alters the number in the box.
void ScanMain::updateXOffset()
{
    const int unit = currentSetting.PaperSizeUnit;
    const int resolution = rowResolution();
    currentSetting.XPos =
        storedAreaKeeping(form->spinXOffset->value(), unit, resolution, currentSetting.XPos);
    if (!dragging()) {
        // While the orientation swaps, the new offset is taken unclamped.
        const uint32_t limit = offsetLimit(lastXPos, currentSetting.Width);
        const bool clamp = !swappingOrientation && currentSetting.XPos >= limit;
        // The limit has 32 bits and the field 16. A limit of 70000 is stored as 65535; a plain
        // cast would wrap it to 4464.
        if (clamp)
            currentSetting.XPos = static_cast<uint16_t>(std::min<uint32_t>(limit, 65535));
        // During a swap the box is also rewritten from the field, though nothing was clamped.
        if (clamp || swappingOrientation)
            form->spinXOffset->setValue(shownArea(currentSetting.XPos, unit, resolution));
    }
    // The far-edge rule applies only if the offset alone changed: same unit, same paper, no drag
    // and no orientation swap.
    if (lastXUnit == unit && lastXPaperSize == currentSetting.PaperSize &&
        currentSetting.XPos != lastXPos && !dragging() && !swappingOrientation) {
        // With the far edge held, an offset going from 300 to 600 with a width of 2400 leaves
        // 2100, as 300 + 2400 = 600 + 2100.
        currentSetting.Width = extentKeepingFarEdge(lastXPos, currentSetting.Width, currentSetting.XPos);
        form->spinWidth->setValue(shownArea(currentSetting.Width, unit, resolution));
        // An area changed by hand no longer matches a named paper. The custom entry is taken to be
        // the last row of the list.
        currentSetting.PaperSize = kPaperCustom;
        form->comboPaperSizePaper->setCurrentIndex(form->comboPaperSizePaper->count() - 1);
    }
    updateScanAreaRect();
    // Saved at the end, because the clamp and the far-edge test above need the previous values.
    lastXPos = currentSetting.XPos;
    lastXUnit = unit;
    lastXPaperSize = currentSetting.PaperSize;
}

// Works like updateXOffset, with one difference: the clamp stays active during an orientation
// swap. changePreviewDirection assigns no new YPos, so there is no fresh vertical offset to let
// through; only the far-edge rule is held back.
void ScanMain::updateYOffset()
{
    const int unit = currentSetting.PaperSizeUnit;
    const int resolution = rowResolution();
    currentSetting.YPos =
        storedAreaKeeping(form->spinYOffset->value(), unit, resolution, currentSetting.YPos);
    if (!dragging()) {
        const uint32_t limit = offsetLimit(lastYPos, currentSetting.Length);
        if (currentSetting.YPos >= limit) {
            currentSetting.YPos = static_cast<uint16_t>(std::min<uint32_t>(limit, 65535));
            form->spinYOffset->setValue(shownArea(currentSetting.YPos, unit, resolution));
        }
    }
    if (lastYUnit == unit && lastYPaperSize == currentSetting.PaperSize &&
        currentSetting.YPos != lastYPos && !dragging() && !swappingOrientation) {
        currentSetting.Length =
            extentKeepingFarEdge(lastYPos, currentSetting.Length, currentSetting.YPos);
        form->spinLength->setValue(shownArea(currentSetting.Length, unit, resolution));
        currentSetting.PaperSize = kPaperCustom;
        form->comboPaperSizePaper->setCurrentIndex(form->comboPaperSizePaper->count() - 1);
    }
    updateScanAreaRect();
    lastYPos = currentSetting.YPos;
    lastYUnit = unit;
    lastYPaperSize = currentSetting.PaperSize;
}

void ScanMain::on_spinXOffset_valueChanged(double)
{
    // The signal's number is not used, since the update reads the box itself. The signal also
    // comes from setValue in code, and this is how one update leads to the next.
    updateXOffset();
}

void ScanMain::on_spinYOffset_valueChanged(double)
{
    updateYOffset();
}

void ScanMain::on_spinWidth_valueChanged(double)
{
    updateWidth();
}

void ScanMain::on_spinLength_valueChanged(double)
{
    updateLength();
}

// --- Preview scene ---

void ScanMain::updateScanAreaRect()
{
    if (previewScene) {
        // Horizontal and vertical values are both scaled by the valid rectangle's height against
        // maxScanLength, so one scale serves both axes and the area keeps its proportions.
        const int h = previewScene->getValidRect().height();
        previewScene->setScanRect(sceneFromArea(currentSetting.XPos, h, maxScanLength),
                                  sceneFromArea(currentSetting.YPos, h, maxScanLength),
                                  sceneFromArea(currentSetting.Width, h, maxScanLength),
                                  sceneFromArea(currentSetting.Length, h, maxScanLength));
        previewScene->updatePreviewView();
    }
    // Dragging the rectangle makes the paper custom in both lists at once.
    if (dragging()) {
        currentSetting.PaperSize = kPaperCustom;
        form->comboPaperSize->setCurrentIndex(form->comboPaperSize->count() - 1);
        form->comboPaperSizePaper->setCurrentIndex(form->comboPaperSizePaper->count() - 1);
    }
    // Tested after every change of the area. If landscape no longer fits, the direction falls back
    // to portrait without turning the area.
    if (landscapeFits(maxScanWidth, currentSetting.YPos, currentSetting.Length)) {
        form->radioLandscape->setEnabled(true);
    } else {
        form->radioLandscape->setEnabled(false);
        form->radioPortrait->setChecked(true);
        currentSetting.PaperDirection = 0;
    }
}

void ScanMain::updateScanAreaValue()
{
    if (!previewScene)
        return;
    // The rectangle is copied once. Each setValue below can run an update that sets the scene's
    // rectangle anew, and the remaining values must still come from where the user left it.
    const QRect r = previewScene->getScanRect();
    const int height = static_cast<int>(previewScene->sceneRect().height());
    const int unit = currentSetting.PaperSizeUnit;
    const int resolution = rowResolution();
    // Only the boxes are written here; the setting fields follow through the valueChanged
    // handlers.
    form->spinXOffset->setValue(shownFromScene(r.x(), maxScanLength, height, unit, resolution));
    form->spinYOffset->setValue(shownFromScene(r.y(), maxScanLength, height, unit, resolution));
    form->spinWidth->setValue(shownFromScene(r.width(), maxScanLength, height, unit, resolution));
    form->spinLength->setValue(shownFromScene(r.height(), maxScanLength, height, unit, resolution));
}

// --- Unit and rulers ---

void ScanMain::on_comboUnit_activated(int unit)
{
    // Stored first, since the three updates below read it. The offset updates see a unit other
    // than their marker's and so do not take the converted number for a move.
    currentSetting.PaperSizeUnit = static_cast<uint8_t>(unit);
    updateRulerTick();
    updateScanSizeParameter();
    updateAdditionalLength();
}

void ScanMain::updateRulerTick()
{
    const RulerScale scale = rulerScale(currentSetting.PaperSizeUnit,
                                        form->comboResolution->currentText(), maxScanWidth,
                                        maxScanLength);
    // The horizontal ruler gets its own label spacing; the vertical one is called without that
    // argument.
    form->HorizontalRuler->setPixelsPerTick(scale.pixelsPerTick, scale.valuePerTick,
                                            scale.labelEvery);
    form->VerticalRuler->setPixelsPerTick(scale.pixelsPerTick, scale.valuePerTick);
}

// --- Orientation ---

void ScanMain::on_radioLandscape_clicked()
{
    // A click on the button that is already chosen also sends clicked. Testing the direction keeps
    // the area from being turned a second time.
    if (currentSetting.PaperDirection == 0)
        changePreviewDirection();
}

void ScanMain::on_radioPortrait_clicked()
{
    if (currentSetting.PaperDirection == 1)
        changePreviewDirection();
}

void ScanMain::changePreviewDirection()
{
    // Stays set while the boxes are filled, so that updateXOffset takes the turned offset
    // unclamped and neither offset update changes the extents. It must be cleared afterwards, or
    // later offset changes would skip these rules.
    swappingOrientation = true;
    const ScanArea area{currentSetting.XPos, currentSetting.YPos, currentSetting.Width,
                        currentSetting.Length};
    // Worked out from a copy of the whole old area before any field is overwritten. The vertical
    // offset is not taken from the result.
    const ScanArea turned = turnedArea(area, maxScanWidth,
                                       currentSetting.ScanSource == kScanSourceFlatbed,
                                       feederCentresPaper());
    currentSetting.XPos = turned.x;
    currentSetting.Width = turned.width;
    currentSetting.Length = turned.length;
    updateScanSizeParameter();
    swappingOrientation = false;
    currentSetting.PaperDirection = currentSetting.PaperDirection == 0 ? 1 : 0;
}

// --- Additional length ---

void ScanMain::on_checkAdditionalLength_clicked(bool checked)
{
    currentSetting.LengthDetection = checked ? 1 : 0;
    form->spinAdditionalLength->setEnabled(checked);
    // Length detection is one of the two conditions for the multi-feed stop, so the field must
    // already be stored.
    enableMultifeedStop();
}

void ScanMain::on_spinAdditionalLength_editingFinished()
{
    uint16_t value = 0;
    // Stored when the user finishes editing, not at every step; setValue does not send this
    // signal. If the conversion returns false, the previous value stays.
    if (storedAdditionalLength(form->spinAdditionalLength->value(), currentSetting.PaperSizeUnit,
                               rowResolution(), &value))
        currentSetting.LengthDetectionValue = value;
}

void ScanMain::updateAdditionalLength()
{
    // Needs a fixed paper, source 0 or 1, and a scanner that reports paper length support.
    const bool allowed = currentSetting.PaperSize != kPaperAutomatic &&
                         (currentSetting.ScanSource == 0 || currentSetting.ScanSource == 1) &&
                         (ScannerAbilityEx.ScannerCapability2 & kSupportPaperLength);
    QDoubleSpinBox* spin = form->spinAdditionalLength;
    if (allowed) {
        form->checkAdditionalLength->setEnabled(true);
        spin->setEnabled(true);
        form->checkAdditionalLength->setChecked(currentSetting.LengthDetection == 1);
        const AdditionalLengthSpin setup =
            additionalLengthSpin(currentSetting.PaperSizeUnit, rowResolution(),
                                 ScannerAbilityEx.ADFMaxLength, currentSetting.Length,
                                 currentSetting.LengthDetectionValue);
        // The set-up may adjust the stored value, so it is written back to match what the box will
        // show.
        currentSetting.LengthDetectionValue = setup.storedValue;
        // The order matters: Qt rounds the maximum to the current decimals and limits the value to
        // the current maximum, so the value comes last.
        spin->setDecimals(setup.decimals);
        spin->setMaximum(setup.maximum);
        spin->setSingleStep(setup.singleStep);
        spin->setValue(setup.value);
    } else {
        form->checkAdditionalLength->setEnabled(false);
        spin->setEnabled(false);
        // Only the tick is removed; LengthDetection itself is not changed here.
        form->checkAdditionalLength->setChecked(false);
        if (currentSetting.LengthDetectionValue == 0)
            spin->setValue(0.0);
    }
    // Has the last word over both branches: the box can be edited only while the check box is
    // ticked.
    spin->setEnabled(form->checkAdditionalLength->isChecked());
}

// --- Preview ---

void ScanMain::showPreview()
{
    const QString path = QDir(appFolder).absoluteFilePath(QLatin1String(kPreviewFile));
    QByteArray bytes;
    // A missing scene, an unreadable file or one over the size limit ends here, and the earlier
    // preview image stays.
    if (!previewScene || readPlainFile(path, kMaxPreviewFileBytes, &bytes) != PlainFileRead::Read)
        return;
    QPixmap image;
    if (!image.loadFromData(bytes))
        return;
    // Scaled to the vertical ruler's height, so that the image lines up with the ruler.
    previewScene->previewPixmap =
        image.scaledToHeight(form->VerticalRuler->height(), Qt::FastTransformation);
    // Redrawn as a whole, so that the image lies under the paper outline and
    // the scan area instead of hiding them.
    previewScene->updatePreviewView();
}

void ScanMain::on_buttonPreview_clicked()
{
    // jobRunning keeps a second job from starting before this one ends. It is cleared only after
    // the buttons and the polling are restored.
    if (!scannerFound || jobRunning)
        return;
    jobRunning = true;
    enableScanButton(false);
    // The scanner's buttons are not polled during the scan. Polling is restarted below whether the
    // scan succeeded or not.
    if (buttonPollTimer)
        buttonPollTimer->stop();
    scanner->jobSetting = currentSetting;
    scanner->warmUpTitle = getLocalizaionString(QStringLiteral("WarmUpScanner"));
    scanner->warmUpText = getLocalizaionString(QStringLiteral("Wait"));
    if (scanner->doPreviewScan())
        showPreview();
    enableScanButton(true);
    restartButtonPolling();
    jobRunning = false;
}

void ScanMain::on_buttonPreviewOpen_clicked()
{
    previewOpen = !previewOpen;
    QString text = form->buttonPreviewOpen->text();
    if (previewOpen) {
        // The central widget's maximum and minimum sizes serve as the window's two fixed sizes,
        // with and without the preview area.
        setFixedSize(form->centralWidget->maximumSize());
        form->buttonPreviewOpen->setText(text.replace(QLatin1String(">>"), QLatin1String("<<")));
        // Applies the current paper again as if it had been picked, which also brings the
        // orientation back to portrait.
        on_comboPaperSizePaper_activated(paperRowOfId(paperSizeIds, currentSetting.PaperSize));
    } else {
        setFixedSize(form->centralWidget->minimumSize());
        form->buttonPreviewOpen->setText(text.replace(QLatin1String("<<"), QLatin1String(">>")));
    }
}
