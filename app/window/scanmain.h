// The application's main window: the form with its six settings tabs and
// the preview area, the one object that holds the application's state for
// the whole run (settings file, scanner gateway, page pipeline, preview
// scene, the settings records, message table and button bindings), the
// start-up, the scan job and the scanner-button polling.
//
// The settings side without widgets (records, texts, baseline, profiles,
// button bindings, message table) is ScanMainSettings, taken over under its
// member names; the slots read their widgets, call an operation there or a
// pure rule of app/scan or app/imaging, and show what comes back.
//
// Files: scanmain.cpp (object, settings and shared helpers),
// scanmain_startup.cpp (start-up and form fill), scanmain_profile.cpp (tab
// refresh, profile and button actions, naming), scanmain_image.cpp (Image
// and Color Dropout tabs), scanmain_paper.cpp (paper, scan area, preview),
// scanmain_options.cpp (output and feeder options), scanmain_scanjob.cpp
// (scan job, paper wait, button polling).
//
// Everything runs on the GUI thread; the scan job's worker thread only
// touches the gateway's state and the page tables (app/scan).
#pragma once

#include "scanareaeditor.h"
#include "scanmainsettings.h"
#include "uisetting.h"

#include <QMainWindow>
#include <QString>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <vector>

class CImageProcessing;
class CQmScan;
class CScanThread;
class PreviewViewScene;
class QLabel;
class QListWidgetItem;
class QTimer;
class ScanDialog;
class Ui_ScanMain;
struct IMAGEINFO;

class ScanMain : public QMainWindow, public ScanAreaEditor, private ScanMainSettings {
    Q_OBJECT
public:
    explicit ScanMain(QWidget* parent = nullptr);
    ~ScanMain() override;

    // Start-up after construction: false when the user chose Exit with no
    // scanner bound (the window is then never shown).
    bool Initialize();

    // The preview scene's rectangle was moved or drawn: the area fields
    // follow it.
    void updateScanAreaValue() override;

    // `path` as the window's message boxes over `parent` show it: native
    // separators, on one line that the box does not cut off, the file name
    // readable (readablePath).
    static QString messageBoxPath(const QWidget* parent, const QString& path);

public slots:
    // Tick of the scanner-button timer.
    void buttonClicked();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

private slots:
    // Connected by name when the form is set up.
    void on_checkEjectOpposite_clicked(bool checked);
    void on_checkMultiPageOneFile_clicked(bool checked);
    void on_spinAdditionalLength_editingFinished();
    void on_checkAdditionalLength_clicked(bool checked);
    void on_spinResoultion_valueChanged(int value);
    void on_spinImageCount_valueChanged(int value);
    void on_listProfile_itemSelectionChanged();
    void on_comboProfile_textActivated(QString text);
    void on_comboButton_currentIndexChanged(int index);
    void on_buttonReset_clicked();
    void on_comboScanSource_activated(int index);
    void on_spinNoiseRadius_valueChanged(int value);
    void on_spinNoisenumber_valueChanged(int value);
    void on_spinBottom_valueChanged(int value);
    void on_spinRight_valueChanged(int value);
    void on_spinTop_valueChanged(int value);
    void on_spinLeft_valueChanged(int value);
    void on_comboEdgeFill_activated(int index);
    void on_radioBlack_clicked();
    void on_radioWhite_clicked();
    void on_checkMultifeedStop_clicked(bool checked);
    void on_checkUltrasonic_clicked(bool checked);
    void on_buttonAddProfile_clicked();
    void on_buttonDeleteProfile_clicked();
    void on_comboProfile_currentIndexChanged(int index);
    void on_radioLandscape_clicked();
    void on_radioPortrait_clicked();
    void on_spinLength_valueChanged(double value);
    void on_spinWidth_valueChanged(double value);
    void on_spinYOffset_valueChanged(double value);
    void on_spinXOffset_valueChanged(double value);
    void on_buttonAlarm_clicked();
    void on_buttonMore_clicked();
    void on_comboFileFormat_activated(int index);
    void on_editName_textChanged(QString text);
    void on_comboUnit_activated(int unit);
    void on_comboPaperSizePaper_activated(int row);
    void on_checkAdvanceProcessiing_clicked();
    void on_comboInvert_activated(int index);
    void on_comboPaperSize_activated(int row);
    void on_comboResolution_activated(int index);
    void on_checkBlankPage_clicked();
    void on_comboRotation_activated(int index);
    void on_sliderFilterThreshold_valueChanged(int value);
    void on_buttonPreview_clicked();
    void on_listImageColorDrop_itemClicked(QListWidgetItem* item);
    void on_listImage_itemClicked(QListWidgetItem* item);
    void on_comboColorDrop_activated(int index);
    void on_tabWidget_currentChanged(int index);
    void on_comboBinarization_activated(int index);
    void on_listImageColorDrop_itemSelectionChanged();
    void on_listImage_itemSelectionChanged();
    void on_spinTransport_valueChanged(int value);
    void on_spinEnergySaver_valueChanged(int value);
    void on_sliderTransport_valueChanged(int value);
    void on_sliderEnergySaver_valueChanged(int value);
    void on_sliderImageCount_valueChanged(int value);
    void on_sliderBlankPage_valueChanged(int value);
    void on_sliderBlue_valueChanged(int value);
    void on_sliderGreen_valueChanged(int value);
    void on_sliderRed_valueChanged(int value);
    void on_sliderBackgroundLevel_valueChanged(int value);
    void on_sliderContrast_valueChanged(int value);
    void on_sliderBrightness_valueChanged(int value);
    void on_sliderSensitivity_valueChanged(int value);
    void on_buttonExit_clicked();
    void on_buttonPreviewOpen_clicked();
    void on_buttonDefault_clicked();
    void on_buttonScan_clicked();

private:
    friend class ScanMainAccess;   // tests

    // --- Settings, message table, baseline (scanmain.cpp) ---
    FormState formState() const;
    void saveUISetting(const QString& path, const QString& group);
    void setAllItemText();
    bool compareAllSettings(const UISETTING& a, const UISETTING& b) const;
    void assignAllString();
    // The profile-choice rule: settings that no longer match the baseline
    // move comboProfile to its last entry ("Custom").
    void markCustomWhenChanged();
    void selectCustomProfileEntry();
    void updateImageFullPath(const QString& folder, const QString& name, int fileFormat);
    // The template of editName expanded for the first file, as a full path.
    void showFirstFilePath(const QString& nameTemplate);
    void enableScanButton(bool on);
    // A scan job may start: a scanner and the image library are bound.
    bool scanAllowed() const;
    void showMessage(int icon, const QString& title, const QString& text);
    static void enableWidgets(std::initializer_list<QWidget*> widgets, bool on);

    // --- Start-up and form fill (scanmain_startup.cpp) ---
    void initialUI();
    void fillProfileLists();
    void fillScanSource();
    void hideRearRows(bool hide);
    void fillFileFormats();
    void showVersionLabels();
    void startButtonPolling();
    void connectPagePipeline();
    void driverSearch(bool showUI, bool* found, bool* exit);
    // The settings file `path` could not be read: which line, or that the
    // defaults are in use, and where the damaged file was kept, or why it
    // stays.
    void showSettingsNotRead(const QString& path, const DamagedSettingsFile& damaged);

    // --- Tabs, profiles, buttons, naming (scanmain_profile.cpp) ---
    void updateSetting(const QString& path, const QString& name);
    void reportProfileLoad(const ProfileResult& result);
    void refreshProfileTab();
    void refreshImageTab();
    void refreshColorDropTab();
    void refreshPaperTab();
    void refreshOptionsTab();
    void refreshInformationTab();
    void setButtonEvent();
    QString selectedProfileName() const;
    QString paperEntryText(int32_t paperSize) const;

    // --- Image and Color Dropout tabs (scanmain_image.cpp) ---
    int currentImageRowOfList() const;
    void tickStreamRows();
    void showResolution(int resolution);
    void fillMethodList(int row);
    void applyGrayQuality(int row, int quality);
    void applyBinaryMethod(int row, int method, bool fromMethodChoice);
    void applyDropChannel(int row, int channel, bool setAdvancedTick);
    void enableBinarization(bool on);
    void enableSensitivity(bool on);
    void enableBrightness(bool on);
    void enableContrast(bool on);
    void enableColorDrop(bool on);
    void enableFilterThreshold(bool on);
    void enableBackgroundLevel(bool on);
    void enableRedColorDrop(bool on);
    void enableGreenColorDrop(bool on);
    void enableBlueColorDrop(bool on);
    void storeCustomColor(int component, int value);
    void setLabelFromKey(QLabel* label, const char* key);

    // --- Paper size and scan area (scanmain_paper.cpp) ---
    void setPaperSize();
    void changePaperSize(int row);
    void changePreviewDirection();
    void updateScanAreaRect();
    void updateRulerTick();
    void updateScanSizeParameter();
    void updateAdditionalLength();
    void updateLength();
    void updateWidth();
    void updateXOffset();
    void updateYOffset();
    void enableScanSizeParameter(bool on);
    void showPreview();
    void selectPaperEntry(int32_t id);
    int rowResolution() const;
    bool feederCentresPaper() const;
    bool dragging() const;

    // --- Output and feeder options (scanmain_options.cpp) ---
    void enableBlankPageRemoval(bool on);
    void enableMultifeedStop();

    // --- Scan job (scanmain_scanjob.cpp) ---
    struct ScanJob;
    bool prepareJob(ScanJob& job);
    // The job's output folder, or its fall-back, ready to take files; false
    // (the user told) when no folder is.
    bool settleOutputFolder(ScanJob& job);
    // The first file of a job that could not be written, and at the end of
    // the job every image that was not.
    void showWriteFailure(const QString& path, const QString& reason, const QString& leftBehind);
    void showWriteFailureSummary();
    void transferPages(ScanJob& job);
    void endScanJob(ScanJob& job);
    void abandonScanJob();
    void restartButtonPolling();
    bool showWaitingDialog(int checkAdf);
    bool saveRawData(unsigned char* data, const QString& folder, int pageNumber,
                     const IMAGEINFO& info);

public:
    // --- Members (names of the window's own interface) ---
    Ui_ScanMain* form = nullptr;

private:
    QString settingsPath;   // "qmscan.ini" in the application folder
    CQmScan* scanner = nullptr;
    CScanThread* scanThread = nullptr;
    ScanDialog* scanDialog = nullptr;
    CImageProcessing* imageProcessing = nullptr;
    PreviewViewScene* previewScene = nullptr;
    QTimer* buttonPollTimer = nullptr;
    // How often the scanner's buttons are asked for a press.
    static constexpr int kButtonPollMs = 1000;

    QString driverPath;
    QString logPath;

    // Paper table id of each entry of the two paper lists.
    std::vector<int32_t> paperSizeIds;
    int32_t streamBits[6] = {4, 5, 2, 3, 0, 1};
    uint32_t maxScanWidth = 0;
    uint32_t maxScanLength = 0;
    bool previewOpen = false;
    int32_t lastXPaperSize = 0;
    int32_t lastYPaperSize = 0;
    int32_t lastXUnit = 0;
    int32_t lastYUnit = 0;
    uint16_t lastXPos = 0;
    uint16_t lastYPos = 0;
    int32_t lastImageCount = -1;
    bool swappingOrientation = false;
    bool scannerFound = false;
    uint16_t sentEnergySaver = 0;
    uint8_t pressedButton = 0;
    bool ctrlPressed = false;
    // The image-enhancement library was bound at start-up: without it no
    // page can be processed, so no scan job starts.
    bool imageLibraryBound = false;
    // A scan job runs (the window's own guard against a second start), and
    // the settings it scans with.
    bool jobRunning = false;
    UISETTING jobSettings{};

    // Set by tests before Initialize: the application folder in place of the
    // executable's, and a driver already in the process, bound by name
    // instead of searched for in the resources folder.
    QString startFolder;
    std::function<QFunctionPointer(const char*)> boundDriver;
    QString boundDriverPath;
};
