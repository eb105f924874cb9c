// Fixture of the tests that run the driver's exports through libusb: the
// driver makes its own USB host (libusb, as no simulated scanner is named),
// which finds the simulated scanners plugged into the emulated bus. Pages
// are read as the scan job tests read them.
#pragma once

#include "../scanner/pipeline/ScanJobFixture.h"

#include "EmulatedUsbBus.h"
#include "TaggedDevice.h"

#include <chrono>
#include <cstdio>

namespace qmtest {

class LibusbScanTest : public ScanJobTest {
protected:
    // Far beyond any transfer that the device answers, on a busy machine too:
    // only a transfer that never ends meets it.
    static constexpr unsigned kBulkTimeoutMs = 30000;
    // The limit of the transfers of a page whose transfer never ends: short,
    // so that the fault costs little, yet seconds beyond an answered one.
    static constexpr unsigned kFaultedPageTimeoutMs = 2000;

    void SetUp() override
    {
        ScanJobTest::SetUp();
        CMacPlatform::SetUsbHostForTesting(nullptr);
        CMacPlatform::SetBulkTimeoutMs(kBulkTimeoutMs);
    }

    void TearDown() override
    {
        ScanJobTest::TearDown();
        EmulatedUsbBus::Get().UnplugAll();
    }

    // Plugs a fresh device of `model` into the bus.
    std::shared_ptr<UsbfsDevice> Plug(const std::string& model)
    {
        usbfs = EmulatedUsbBus::Get().PlugModel(model);
        EXPECT_NE(usbfs, nullptr) << model;
        simulated = usbfs ? usbfs->Sim() : nullptr;
        device = usbfs ? usbfs->FunctionAs<qmsim::ScsiDevice>() : nullptr;
        tagged = usbfs ? usbfs->FunctionAs<qmsim::TaggedDevice>() : nullptr;
        if (device)
            device->Pages().RecordSentSides(true);
        return usbfs;
    }

    // Selects the plugged device and starts the driver; reads the ability
    // record when the start succeeded.
    int32_t Start()
    {
        const qmsim::DeviceDescriptor descriptor = simulated->Descriptor();
        char name[64];
        snprintf(name, sizeof name, "usb:0x%04x:0x%04x", descriptor.vendorId, descriptor.productId);
        EXPECT_EQ(SelectDevice(name), 1);
        const int32_t started = InitializeDriver();
        if (started) {
            EXPECT_EQ(GetScannerAbilityEx(&ability), 1);
        }
        gErrorCode = 0;
        return started;
    }

    // What GetDeviceList lists of every device, copied; the export's array is given back.
    static std::vector<DeviceInformation> ListedDevices()
    {
        DeviceInformation* list = nullptr;
        uint32_t count = 0;
        EXPECT_EQ(GetDeviceList(&list, &count, 0xFFFFFFFF), 1);
        std::vector<DeviceInformation> records(list, list + count);
        DestroyDeviceList(list);
        return records;
    }

    void LoadFeeder(int sheets)
    {
        if (device)
            device->Pages().LoadFeeder(sheets);
        else
            tagged->LoadFeeder(sheets);
    }

    std::vector<qmsim::SentSide> SentSides() const
    {
        return device ? device->Pages().SentSides() : tagged->SentSides();
    }

    // A gray job of `sheets` sheets (flatbed: 0) with `method`, small enough
    // to cost little: one inch square at a resolution each model offers.
    SCANPARAMETER GrayJob(uint8_t method, int sheets, Job* job)
    {
        job->mode = 2;
        job->method = method;
        job->resolution = tagged ? 200 : 150;
        job->width = 300;
        job->length = 300;
        const int sides = method == 4 ? 2 * sheets : sheets;
        job->pages = static_cast<uint8_t>(method == 0 ? 0 : sides);
        SCANPARAMETER p = job->Record();
        if (tagged)
            p.ColorFilter = 2;  // the tagged model's gray is its green channel
        return p;
    }

    // Starts a gray job; the tagged model gets identity curves, so that the
    // bytes it sends are the bytes of its pages.
    void SetGrayJob(uint8_t method, int sheets, Job* job)
    {
        SCANPARAMETER p = GrayJob(method, sheets, job);
        ASSERT_EQ(SetScanParameter(&p), 1) << gErrorCode;
        if (tagged) {
            uint8_t identity[256];
            for (int i = 0; i < 256; ++i)
                identity[i] = static_cast<uint8_t>(i);
            ASSERT_EQ(SetGammaTable(identity, 0, 256), 1);
        }
    }

    std::shared_ptr<UsbfsDevice> usbfs;
    std::shared_ptr<qmsim::TaggedDevice> tagged;
};

}  // namespace qmtest
