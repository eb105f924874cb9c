/*
 * Builds a temporary application bundle and runs the real main window in it, with the simulated
 * USB host beneath the driver. SetUp installs the host, the log options and the modal answerer; a
 * test then attaches a model and writes any settings file before start() creates and initializes
 * the window. These hooks, the error code and the ability record outlive the fixture object, so
 * TearDown resets them once the window is gone.
 */
#include "WindowFixture.h"

#include "DriverGatewayFixture.h"

#include "appglobals.h"
#include "pagering.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSettings>

void ScanMainAccess::bindInProcessDriver(ScanMain& window, const QString& appFolder)
{
    useApplicationFolder(window, appFolder);
    window.boundDriver = qmtest::ResolveDriverExport;
    window.boundDriverPath = QStringLiteral(QMUSBDRV_LIBRARY_PATH);
}

void ScanMainAccess::useApplicationFolder(ScanMain& window, const QString& appFolder)
{
    window.startFolder = appFolder;
}

void WindowTest::SetUp()
{
    ASSERT_TRUE(bundleRoot.isValid());
    CDebugOptions options = qmtest::LogOptionsIn(driverFolder, {{"DEBUGLEVEL", "0"}});
    SetDriverLogOptionsForTesting(&options);
    gErrorCode = 0;
    host = std::make_shared<qmsim::SimHost>();
    CMacPlatform::SetUsbHostForTesting(host);
    ScannerAbilityEx = SCANNERABILITYEX{};
    answers = std::make_unique<ModalAnswerer>();
    const QDir root(bundleRoot.path());
    root.mkpath(QStringLiteral("QuenmarScan.app/Contents/MacOS"));
    appFolder = root.absoluteFilePath(QStringLiteral("QuenmarScan.app/Contents/MacOS"));
}

void WindowTest::TearDown()
{
    // The window goes first: its shut-down runs while the answerer, the page buffers and the
    // simulated host are still in place.
    close();
    answers.reset();
    freePageBuffers();
    gDebugLevel = 0;
    ScannerAbilityEx = SCANNERABILITYEX{};
    CMacPlatform::SetUsbHostForTesting(nullptr);
    SetDriverLogOptionsForTesting(nullptr);
    gErrorCode = 0;
}

void WindowTest::attach(const std::string& model)
{
    usbDevice = host->AttachModel(model);
    device = usbDevice->FunctionAs<qmsim::ScsiDevice>();
}

void WindowTest::attachDefault(const std::function<void(qmsim::ModelDescription&)>& change)
{
    // The change is made to a copy of the catalogue entry, so a variant does not leak into later
    // tests.
    qmsim::ModelDescription model = *qmsim::FindModel("default");
    change(model);
    usbDevice = host->AttachModel(model);
    device = usbDevice->FunctionAs<qmsim::ScsiDevice>();
}

bool WindowTest::start(const BundleParts& bundle)
{
    const QDir root(bundleRoot.path());
    // Without a Resources folder the link to the image library goes into the application folder
    // itself.
    resourcesFolder = appFolder;
    if (bundle.resourcesFolder) {
        root.mkpath(QStringLiteral("QuenmarScan.app/Contents/Resources"));
        resourcesFolder = root.absoluteFilePath(QStringLiteral("QuenmarScan.app/Contents/Resources"));
    }
    if (bundle.imageLibrary)
        QFile::link(QStringLiteral(QM_IMGREFINE_LIBRARY),
                    QDir(resourcesFolder).absoluteFilePath(QStringLiteral("ImgRefine.dylib")));

    // The folder and the driver are set between construction and Initialize(), so that start-up
    // already works with those of the test.
    window = std::make_unique<ScanMain>();
    if (bundle.inProcessDriver)
        ScanMainAccess::bindInProcessDriver(*window, appFolder);
    else
        ScanMainAccess::useApplicationFolder(*window, appFolder);
    window->setWindowTitle(QStringLiteral("Pagemoor"));
    started = window->Initialize();
    return started;
}

void WindowTest::close()
{
    window.reset();
}

QString WindowTest::appPath(const QString& name) const
{
    return QDir(appFolder).absoluteFilePath(name);
}

void WindowTest::writeAppFile(const QString& name, const QByteArray& text) const
{
    QFile file(appPath(name));
    // A failed open ends only this function; the calling test goes on.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
}

QByteArray WindowTest::readAppFile(const QString& name) const
{
    QFile file(appPath(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QVariant WindowTest::iniValue(const QString& key) const
{
    // A key inside a section is written "section/name"; a missing one gives an invalid QVariant.
    QSettings ini(appPath(QStringLiteral("qmscan.ini")), QSettings::IniFormat);
    return ini.value(key);
}

void WindowTest::settle()
{
    QCoreApplication::processEvents();
}
