// Start-up: folders and files, the switches of the settings file, the
// scanner gateway and the message table, the driver search with its
// Reconnect/Exit box (or the pseudo-scanner "Test Sample"), the image
// library, the button timer, the bound model's settings, and the one-time
// fill of the form (lists from the message table and the scanner's
// abilities, the preview scene, version labels).
#include "scanmain.h"
#include "abilitybits.h"
#include "logmarks.h"

#include "ui_scanmain.h"

#include "appglobals.h"
#include "buttonmodels.h"
#include "formlists.h"
#include "imageprocessing.h"
#include "inifilereader.h"
#include "messagetable.h"
#include "outputname.h"
#include "outputstreams.h"
#include "pagebufferswap.h"
#include "pagering.h"
#include "pipelineui.h"
#include "previewviewscene.h"
#include "profilefiles.h"
#include "qmscan.h"
#include "settingsfile.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <cstring>

namespace {

const char* const kDefaultDriverName = "QmDrv.dylib";

} // namespace

bool ScanMain::Initialize()
{
    // 1. Folders and files.
    appFolder = QDir(startFolder.isEmpty() ? QCoreApplication::applicationDirPath() : startFolder)
                    .absolutePath();
    const QString resources = resourcesFolderOf(appFolder);
    driverPath = QDir(resources).absoluteFilePath(QLatin1String(kDefaultDriverName));
    logPath = QDir(appFolder).absoluteFilePath(logmarks::kLogFile);
    const QString iniPath = QDir(appFolder).absoluteFilePath(QLatin1String(kSettingsFileName));

    // 2. The switches of the group Data, never written by the application.
    StartupSwitches switches;
    {
        // A damaged file is told of below, with the model's settings; its
        // switches are read from the lines that can be read, as those are.
        IniFileSnapshot data(iniPath);
        switches = readStartupSwitches(*data.settings());
    }
    gDebugLevel = switches.debugLevel;
    gSPDF_Export = switches.spdfExport;

    // 3. Nothing known yet.
    std::memset(&currentSetting, 0, sizeof currentSetting);
    std::memset(&ScannerAbilityEx, 0, sizeof ScannerAbilityEx);

    // 4.-7. Gateway and message table.
    scanner = new CQmScan(this);
    scanner->appDir = appFolder;
    scanner->commonFun.setAppFolder(appFolder);
    getSystemInfo(scanner->commonFun);
    setAllItemText();
    scanner->messageTitle = windowTitle();
    scanner->initialize(languageStrings, isMac);

    // 8. Driver search.
    bool found = false;
    bool exit = false;
    driverSearch(switches.showUI == 1, &found, &exit);
    if (exit)
        return false;

    if (found) {
        // 9. A scanner is bound.
        driverPath = scanner->driverPath;
        imageProcessing = new CImageProcessing;
        connectPagePipeline();
        imageLibraryBound = imageProcessing->initialize(resources);
        if (!imageLibraryBound) {
            form->buttonScan->setEnabled(false);
            QMessageBox::critical(this, QStringLiteral("Message"),
                                  QStringLiteral("ImgRefine library failed"));
        }
        scanner->initializeScannerButton();
        setWindowTitle(modelNameOf(ScannerAbilityEx));
        if (ScannerAbilityEx.ButtonNumber != 0)
            startButtonPolling();
        scannerFound = true;
    } else {
        // 10. Test Sample mode for the whole run.
        scanner->getTestSampleInfo();
        form->buttonScan->setEnabled(false);
        form->buttonPreview->setEnabled(false);
        driverPath.clear();
        scannerFound = false;
    }

    // 11.-12. The model and its button lists.
    setModel(modelNameOf(ScannerAbilityEx));
    if (scannerFound)
        scanner->messageTitle = modelName;

    // 13.-16. The model's settings and the form.
    settingsPath = iniPath;
    if (const auto damaged = loadModelSettings(settingsPath))
        showSettingsNotRead(settingsPath, *damaged);
    if (languageName != QLatin1String(kEnglishLanguageName))
        renameProfile();
    initialUI();

    // 17.-20. Baseline, first tab, energy saver, preview image.
    takeBaseline();
    assignAllString();
    form->tabWidget->setCurrentIndex(profileUsed ? 0 : 1);
    sentEnergySaver = currentSetting.EnergySaver;
    showPreview();
    return true;
}

void ScanMain::driverSearch(bool showUI, bool* found, bool* exit)
{
    *found = false;
    *exit = false;
    for (;;) {
        if (boundDriver ? scanner->bindDriver(boundDriver, boundDriverPath)
                        : scanner->findScanner()) {
            *found = true;
            return;
        }
        QMessageBox box(QMessageBox::Warning, QString(), noScannerText(languageStrings),
                        QMessageBox::NoButton);
        QPushButton* reconnect =
            box.addButton(getLocalizaionString(QStringLiteral("Reconnect")), QMessageBox::ActionRole);
        box.addButton(getLocalizaionString(QStringLiteral("Exit")), QMessageBox::ActionRole);
        box.exec();
        if (box.clickedButton() == reconnect)
            continue;
        // Exit, or the box closed without a choice.
        *exit = !showUI;
        return;
    }
}

void ScanMain::showSettingsNotRead(const QString& path, const DamagedSettingsFile& damaged)
{
    QString text = damaged.unreadableLine > 0
                       ? tableText(languageStrings, "SettingsLineNotRead",
                                   "Line %1 of the settings file %2 could not be read; the settings on its "
                                   "other lines are in use.")
                             .arg(damaged.unreadableLine)
                             .arg(messageBoxPath(this, path))
                       : tableText(languageStrings, "SettingsNotRead",
                                   "The settings file %1 could not be read; the defaults are in use.")
                             .arg(messageBoxPath(this, path));
    if (!damaged.setAside.keptAs.isEmpty()) {
        text += QLatin1Char('\n')
                + tableText(languageStrings, "DamagedFileKept", "The damaged file was kept as %1.")
                      .arg(messageBoxPath(this, damaged.setAside.keptAs));
    } else {
        // The file stays, and no settings are saved over it.
        text += QLatin1Char('\n')
                + tableText(languageStrings, "DamagedFileStays",
                            "It could not be set aside, so the settings will not be saved.")
                + QLatin1Char('\n')
                + tableText(languageStrings, "WriteFailureReason", "Reason: %1").arg(damaged.setAside.reason);
    }
    QMessageBox::warning(this, windowTitle(), text);
}

void ScanMain::connectPagePipeline()
{
    PipelinePrompts prompts;
    // A file of that name exists and the settings say ask.
    prompts.askFileName = [](const QString& existing, const QString& filter) {
        return QFileDialog::getSaveFileName(nullptr, QString(), existing, filter);
    };
    prompts.warnWriteFailure = [this](const QString& path, const QString& reason, const QString& leftBehind) {
        showWriteFailure(path, reason, leftBehind);
    };
    imageProcessing->setPrompts(std::move(prompts));
    // Deskew and crop may outgrow a page buffer: the larger one takes the
    // old one's place in the job's page table.
    imageProcessing->setPageBufferSwap(pageTableSwap(usedBuffer, kPageBufferCount));
}

void ScanMain::startButtonPolling()
{
    buttonPollTimer = new QTimer(this);
    connect(buttonPollTimer, &QTimer::timeout, this, &ScanMain::buttonClicked);
    buttonPollTimer->start(kButtonPollMs);
}

// --- Form fill ---

void ScanMain::initialUI()
{
    // 1. The Profile tab shows no preview buttons.
    if (form->tabWidget->currentIndex() == 0) {
        form->buttonDefault->hide();
        form->buttonPreviewOpen->hide();
        form->buttonPreview->hide();
    }

    // 2.-3. Profiles and the button choice.
    fillProfileLists();
    setButtonEvent();
    if (ScannerAbilityEx.ButtonNumber == 0)
        form->comboButton->setEnabled(false);

    // 4.-5. Front B&W method and its threshold controls.
    const int halftones = ScannerAbilityEx.HalftoneNum;
    form->comboBinarization->clear();
    form->comboBinarization->addItems(binarizationEntries(languageStrings, halftones, false));
    form->comboInvert->clear();
    form->comboInvert->addItems(invertEntries(languageStrings));
    form->comboBinarization->setCurrentIndex(currentSetting.FBinaryProcess);
    if (currentSetting.FBinaryProcess == 0) {
        enableBrightness(false);
        setLabelFromKey(form->labelSensitivity, "Sensitivity");
        form->sliderSensitivity->setValue(currentSetting.FDTSensitivity);
        form->sliderSensitivity->setRange(0, 30);
    } else {
        enableBrightness(true);
        form->sliderSensitivity->setRange(0, 255);
        setLabelFromKey(form->labelSensitivity, "Threshold");
        form->sliderSensitivity->setValue(currentSetting.FBThreshold);
        if (currentSetting.FBinaryProcess > 1)
            enableSensitivity(false);
        form->sliderBrightness->setValue(currentSetting.FBBrightness);
    }

    // 6. The image row.
    currentImageRow = std::clamp(currentImageRow, 0, form->listImage->count() - 1);
    form->listImage->setCurrentRow(currentImageRow);
    form->comboInvert->setCurrentIndex(currentSetting.FBInvert);

    // 7. The custom resolution entry.
    const QString customRes = getLocalizaionString(QStringLiteral("CustomRes"));
    if (!customRes.isNull())
        form->comboResolution->setItemText(form->comboResolution->count() - 1, customRes);

    // 8.-9. Source, largest area, rear rows.
    fillScanSource();
    if (!(ScannerAbilityEx.ScanMethod & kScanMethodBothSides))
        hideRearRows(true);

    // 10. Paper lists.
    setPaperSize();

    // 11. Profile choice.
    const QStringList profiles = [this] {
        QStringList names;
        listExistedProfile(names);
        return names;
    }();
    form->comboProfile->clear();
    form->comboProfile->addItems(profiles);
    form->comboProfile->addItem(entryText(languageStrings, "Custom"));
    const int profileEntry = profileName.isEmpty()
                                 ? -1
                                 : form->comboProfile->findText(profileName, Qt::MatchExactly |
                                                                                 Qt::MatchCaseSensitive);
    // A stored profile that is gone counts as the custom settings.
    if (profileEntry < 0 || profileEntry == form->comboProfile->count() - 1) {
        profileName.clear();
        selectCustomProfileEntry();
    } else {
        form->comboProfile->setCurrentIndex(profileEntry);
    }
    form->buttonDeleteProfile->setEnabled(form->comboProfile->currentIndex() <
                                          form->comboProfile->count() - 1);

    // 12.-13. File formats and multi-page output.
    fillFileFormats();
    const QString multiPage = getLocalizaionString(QStringLiteral("MultiPageOneFile"));
    form->checkMultiPageOneFile->setText(multiPage);
    form->checkMultiPageOneFile->setChecked(currentSetting.MultiPageOneFile == 1);
    const int format = currentSetting.FileFormat;
    form->checkMultiPageOneFile->setEnabled(format == 1 || format == 3 || format == 5);

    // 14. File name and the first file's full path.
    form->editName->setText(fileName);
    showFirstFilePath(fileName);

    // 15. Drop-out channels and units.
    form->comboColorDrop->clear();
    form->comboColorDrop->addItems(colorDropEntries(languageStrings));
    form->comboUnit->clear();
    form->comboUnit->addItems(unitEntries(languageStrings));

    // 16.-18. Alarm, eject, rotation, background, edge fill.
    form->editAlarm->setText(QDir::toNativeSeparators(alarmPath));
    form->checkEjectOpposite->setVisible(ScannerAbilityEx.ScannerCapability2 & kCanEjectPaperOppositeDirection);
    form->comboRotation->clear();
    form->comboRotation->addItems(rotationEntries(languageStrings));
    form->labelBackground->hide();
    form->radioWhite->hide();
    form->radioBlack->hide();
    form->comboEdgeFill->clear();
    form->comboEdgeFill->addItems(edgeFillEntries(languageStrings));

    // 19. Six-button models have no transport time-out.
    if (sixButtonModel) {
        currentSetting.TransportTimeout = 0;
        enableWidgets({form->labelTransport, form->labelTransportUnit, form->sliderTransport,
                       form->spinTransport},
                      false);
    }

    // 20. Versions.
    showVersionLabels();

    // 21. Preview scene.
    previewScene = new PreviewViewScene(form->preveiwView, maxScanWidth, maxScanLength, this);
    form->preveiwView->setScene(previewScene);
    const bool editable = currentSetting.PaperSize != 0;
    enableScanSizeParameter(editable);
    previewScene->setEnableEdit(editable);

    // 22. Markers.
    lastXPaperSize = lastYPaperSize = currentSetting.PaperSize;
    lastXUnit = lastYUnit = currentSetting.PaperSizeUnit;
    lastXPos = currentSetting.XPos;
    lastYPos = currentSetting.YPos;
    lastImageCount = currentSetting.ImageCount;

    // 23.
    updateRulerTick();
}

void ScanMain::fillProfileLists()
{
    QStringList names;
    listExistedProfile(names);
    form->listProfile->clear();
    form->listProfile->addItems(names);
    if (!names.isEmpty())
        form->listProfile->setCurrentRow(0);
    if (!profileName.isEmpty()) {
        const auto items = form->listProfile->findItems(profileName, Qt::MatchExactly |
                                                                         Qt::MatchCaseSensitive);
        if (!items.isEmpty())
            form->listProfile->setCurrentItem(items.first());
    }
    form->listProfile->setFocus(Qt::TabFocusReason);
}

void ScanMain::fillScanSource()
{
    const uint16_t method = ScannerAbilityEx.ScanMethod;
    maxScanWidth = ScannerAbilityEx.ADFMaxWidth;
    maxScanLength = ScannerAbilityEx.ADFMaxLength;
    form->comboScanSource->clear();
    form->comboScanSource->addItems(scanSourceEntries(languageStrings, method));
    if (method & kScanMethodFeederAndFlatbed) {
        // Sources beyond the three offered are taken as automatic.
        if (currentSetting.ScanSource > 2)
            currentSetting.ScanSource = 0;
        form->comboScanSource->setCurrentIndex(currentSetting.ScanSource);
        maxScanWidth = std::max(ScannerAbilityEx.ADFMaxWidth, ScannerAbilityEx.FlatbedMaxWidth);
        maxScanLength = std::max(ScannerAbilityEx.ADFMaxLength, ScannerAbilityEx.FlatbedMaxLength);
    } else if (method & kScanMethodFlatbed) {
        currentSetting.ScanSource = 2;
        maxScanWidth = ScannerAbilityEx.FlatbedMaxWidth;
        maxScanLength = ScannerAbilityEx.FlatbedMaxLength;
    } else {
        currentSetting.ScanSource = 1;
    }
}

void ScanMain::hideRearRows(bool hide)
{
    for (int row = 1; row < kStreamRows; row += 2) {
        form->listImage->item(row)->setHidden(hide);
        form->listImageColorDrop->item(row)->setHidden(hide);
    }
    if (!hide)
        return;
    // What is shown is what is scanned: a ticked rear stream brings its front
    // stream in, in the lists and in the settings.
    currentSetting.ImageType = frontStreamsForHiddenRears(currentSetting.ImageType);
    tickStreamRows();
}

void ScanMain::fillFileFormats()
{
    const bool searchablePdf = CImageProcessing::Recognize_CheckEngineExist() == 0;
    form->comboFileFormat->clear();
    form->comboFileFormat->addItems(fileFormatEntries(languageStrings, searchablePdf));
    // Searchable PDF falls back to PDF without the engine; a value that names
    // no format at all would write no file: JPEG.
    if (currentSetting.FileFormat == 5 && !searchablePdf)
        currentSetting.FileFormat = 3;
    else if (currentSetting.FileFormat > 5)
        currentSetting.FileFormat = 0;
    form->comboFileFormat->setCurrentIndex(currentSetting.FileFormat);
}

void ScanMain::showVersionLabels()
{
    const QDateTime built = QFileInfo(QCoreApplication::applicationFilePath()).lastModified();
    form->labelDriverVersionValue->setText(
        QStringLiteral("%1.%2'%3")
            .arg(QStringLiteral("1.00"), built.toString(QStringLiteral("MMdd")),
                 built.toString(QStringLiteral("yy"))));
    if (!driverPath.isEmpty())
        form->labelIOVersionValue->setText(
            QFileInfo(driverPath).lastModified().toString(QStringLiteral("yyyy.MM.dd")));
}
