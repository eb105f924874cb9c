// The main window over the real driver and the simulated scanner in one
// process: an application folder of its own per test (a bundle's MacOS and
// Resources folders with the image library), the driver's exports bound by
// name, the simulated USB host under the driver, the driver's log in a
// private folder, and one routine that answers the modal windows.
#pragma once

#include "ModalAnswerer.h"
#include "PlatformTestSupport.h"
#include "scanmain.h"
#include "ui_scanmain.h"

#include "ModelCatalog.h"
#include "ScsiDevice.h"
#include "SimDevice.h"
#include "SimHost.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

// The window's own state, for tests.
class ScanMainAccess {
public:
    static void bindInProcessDriver(ScanMain& window, const QString& appFolder);
    static void useApplicationFolder(ScanMain& window, const QString& appFolder);
    static UISETTING& currentSetting(ScanMain& w) { return w.currentSetting; }
    static UISETTING& baselineSetting(ScanMain& w) { return w.baselineSetting; }
    static UISETTING& profileSetting(ScanMain& w) { return w.profileSetting; }
    static QString& fileName(ScanMain& w) { return w.fileName; }
    static QString& fileDir(ScanMain& w) { return w.fileDir; }
    static QString& alarmPath(ScanMain& w) { return w.alarmPath; }
    static QString& profileName(ScanMain& w) { return w.profileName; }
    static QStringList& buttonProfiles(ScanMain& w) { return w.buttonProfiles; }
    static QTimer* buttonPollTimer(ScanMain& w) { return w.buttonPollTimer; }
    static bool scannerFound(ScanMain& w) { return w.scannerFound; }
    static uint32_t maxScanWidth(ScanMain& w) { return w.maxScanWidth; }
    static uint32_t maxScanLength(ScanMain& w) { return w.maxScanLength; }
    static CQmScan* scanner(ScanMain& w) { return w.scanner; }
    static bool jobRunning(ScanMain& w) { return w.jobRunning; }
    static CScanThread* scanThread(ScanMain& w) { return w.scanThread; }
};

// Parts of the bundle a test can leave out.
struct BundleParts {
    bool resourcesFolder = true;   // "../Resources/" beside the application folder
    bool imageLibrary = true;      // ImgRefine.dylib in the resources folder
    bool inProcessDriver = true;   // else the driver search over the resources folder
};

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Attaches the simulated model (before start()). The application binds
    // the driver's default model; `change` makes a variant of it.
    void attach(const std::string& model = "default");
    void attachDefault(const std::function<void(qmsim::ModelDescription&)>& change);
    // Builds the bundle, the window and runs its start-up.
    bool start(const BundleParts& bundle = BundleParts());
    // Destroys the window (its shut-down saves the settings).
    void close();

    // Files of the application folder.
    QString appPath(const QString& name) const;
    void writeAppFile(const QString& name, const QByteArray& text) const;
    QByteArray readAppFile(const QString& name) const;
    // A value of the settings file, read as QSettings reads it.
    QVariant iniValue(const QString& key) const;

    Ui_ScanMain& ui() { return *window->form; }
    UISETTING& current() { return ScanMainAccess::currentSetting(*window); }
    // Runs the queued events (widget updates, timers due) once.
    static void settle();

    QTemporaryDir bundleRoot;
    QString appFolder;
    QString resourcesFolder;
    qmtest::TempFolder driverFolder;
    std::shared_ptr<qmsim::SimHost> host;
    std::shared_ptr<qmsim::SimDevice> usbDevice;
    std::shared_ptr<qmsim::ScsiDevice> device;
    std::unique_ptr<ScanMain> window;
    std::unique_ptr<ModalAnswerer> answers;
    bool started = false;
};
