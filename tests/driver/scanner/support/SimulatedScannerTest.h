// Fixture of the tests that run the driver's exports over the simulated
// scanner: a simulated USB host under the driver, a log at level 6 in a
// private folder, a clock of the lamp warm-up that the test moves, and the
// scanner opened the way the application opens it (start, ability record).
#pragma once

#include "../DriverInterfaceFixture.h"

#include "AccessCtrl.h"
#include "IoObject.h"
#include "MacPlatform.h"
#include "ModelConfiguration.h"
#include "USBobject.h"

#include "ModelCatalog.h"
#include "ScsiDevice.h"
#include "SimHost.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qmtest {

class SimulatedScannerTest : public DriverInterfaceTest {
protected:
    void SetUp() override
    {
        DriverInterfaceTest::SetUp();
        CDebugOptions options = LogOptionsIn(m_folder, {{"DEBUGLEVEL", "6"}});
        SetDriverLogOptionsForTesting(&options);
        host = std::make_shared<qmsim::SimHost>();
        CMacPlatform::SetUsbHostForTesting(host);
        CScanner::SetClockForTesting([this] { return seconds; });
        // The probe's wake-up pause of some models is not waited out.
        CUSBobject::SetPreambleWaitForTesting([](uint32_t) {});
    }

    void TearDown() override
    {
        DriverInterfaceTest::TearDown();
        CMacPlatform::SetUsbHostForTesting(nullptr);
        CScanner::SetClockForTesting(nullptr);
        CUSBobject::SetPreambleWaitForTesting(nullptr);
        SetModelConfigurationForTesting(nullptr);
    }

    // Attaches a device of `model` (changed by `tweak`), selects it, starts
    // the driver and reads the extended ability record.
    std::shared_ptr<qmsim::ScsiDevice> Open(const std::string& model,
                                            const std::function<void(qmsim::ModelDescription&)>& tweak = nullptr)
    {
        const qmsim::ModelDescription* found = qmsim::FindModel(model);
        EXPECT_NE(found, nullptr) << model;
        if (!found)
            return nullptr;
        qmsim::ModelDescription description = *found;
        if (tweak)
            tweak(description);
        simulated = host->AttachModel(description);
        device = simulated->FunctionAs<qmsim::ScsiDevice>();
        char name[64];
        snprintf(name, sizeof name, "usb:0x%04x:0x%04x", description.vendorId, description.productId);
        EXPECT_EQ(SelectDevice(name), 1);
        EXPECT_EQ(InitializeDriver(), 1) << model;
        EXPECT_EQ(GetScannerAbilityEx(&ability), 1);
        if (device)
            device->ClearCommandLog();  // (none for the tagged model)
        gErrorCode = 0;
        return device;
    }

    // The model configuration with the opened device's ids in `group`.
    void PutDeviceInGroup(ModelGroup group, uint16_t vendorId, uint16_t productId)
    {
        configuration = CurrentModelConfiguration();
        configuration.groups[group].push_back({vendorId, productId});
        SetModelConfigurationForTesting(&configuration);
    }

    // Commands of the device's log: READ(10) or SEND(10) of a data type.
    std::vector<qmsim::CommandRecord> DataCommands(uint8_t opcode, uint8_t dataType) const
    {
        std::vector<qmsim::CommandRecord> found;
        for (const qmsim::CommandRecord& c : device->CommandsWith(opcode))
            if (c.cdb[2] == dataType)
                found.push_back(c);
        return found;
    }

    static uint16_t Qualifier(const qmsim::CommandRecord& c) { return static_cast<uint16_t>(c.cdb[4] << 8 | c.cdb[5]); }
    static uint32_t TransferLength(const qmsim::CommandRecord& c)
    {
        return uint32_t(c.cdb[6]) << 16 | uint32_t(c.cdb[7]) << 8 | c.cdb[8];
    }

    bool LogHas(const std::string& line) const
    {
        for (const std::string& message : Messages())
            if (message == line)
                return true;
        return false;
    }

    std::shared_ptr<qmsim::SimHost> host;
    std::shared_ptr<qmsim::SimDevice> simulated;
    std::shared_ptr<qmsim::ScsiDevice> device;
    SCANNERABILITYEX ability{};
    ModelConfiguration configuration;
    int64_t seconds = 1000;  // the driver's lamp clock
};

}  // namespace qmtest
