// Fixture of the tests that run the scanner gateway over the real driver and
// the simulated scanner in one process: the driver's exports are bound by
// name as the library search binds them, the simulated USB host is under the
// driver, the driver logs into a private folder, and the driver's lamp clock
// and the device's warm-up clock are the test's.
#pragma once

#include "PlatformTestSupport.h"

#include "DriverGlobals.h"
#include "MacPlatform.h"
#include "MainAPI.h"
#include "ScannerObject.h"

#include "ModelCatalog.h"
#include "ScsiDevice.h"
#include "SimHost.h"

#include "appglobals.h"
#include "pagering.h"
#include "qmscan.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>

namespace qmtest {

// Finds a driver export by name, as the library search's resolve does.
inline QFunctionPointer ResolveDriverExport(const char* name)
{
    struct Export {
        const char* name;
        QFunctionPointer address;
    };
#define QMTEST_EXPORT(n) {#n, reinterpret_cast<QFunctionPointer>(&::n)},
    static const Export exports[] = {QM_DRIVER_EXPORTS(QMTEST_EXPORT)};
#undef QMTEST_EXPORT
    for (const Export& e : exports)
        if (strcmp(e.name, name) == 0)
            return e.address;
    return nullptr;
}

class DriverGatewayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(appFolder.isValid());
        CDebugOptions options = LogOptionsIn(driverFolder, {{"DEBUGLEVEL", "0"}});
        SetDriverLogOptionsForTesting(&options);
        gErrorCode = 0;
        host = std::make_shared<qmsim::SimHost>();
        CMacPlatform::SetUsbHostForTesting(host);
        CScanner::SetClockForTesting([this] { return driverSeconds; });
        device = host->AttachModel("default")->FunctionAs<qmsim::ScsiDevice>();
        device->Services().SetClock([this] { return deviceClock; });
        ScannerAbilityEx = SCANNERABILITYEX{};
        clearPageTables();

        gDebugLevel = 0;
        scan = std::make_unique<CQmScan>();
        gDebugLevel = 1;
        scan->commonFun.setAppFolder(appFolder.path());
        scan->appDir = appFolder.path();
        scan->warmUpInterval = 1;
        scan->setMessageHook([this](QMessageBox::Icon, const QString&, const QString& text, const QString&) {
            messages << text;
        });
        ASSERT_TRUE(scan->bindDriver(ResolveDriverExport, QStringLiteral("qmusbdrv.dylib")));
    }

    void TearDown() override
    {
        scan.reset();  // terminates the driver
        freePageBuffers();
        gDebugLevel = 0;
        ScannerAbilityEx = SCANNERABILITYEX{};
        CMacPlatform::SetUsbHostForTesting(nullptr);
        CScanner::SetClockForTesting(nullptr);
        SetDriverLogOptionsForTesting(nullptr);
        gErrorCode = 0;
    }

    // Both clocks of the lamp move on by one second.
    void tick()
    {
        ++driverSeconds;
        deviceClock += std::chrono::seconds(1);
    }

    TempFolder driverFolder;
    QTemporaryDir appFolder;
    std::shared_ptr<qmsim::SimHost> host;
    std::shared_ptr<qmsim::ScsiDevice> device;
    std::unique_ptr<CQmScan> scan;
    QStringList messages;
    int64_t driverSeconds = 1000;
    qmsim::DeviceServices::Clock::time_point deviceClock{std::chrono::hours(1)};
};

}  // namespace qmtest
