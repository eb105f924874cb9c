// Fixtures of the tests of the USB transports: the real platform over a
// simulated USB host, a driver log in a private folder, and one transport
// class's list and opening.
#pragma once

#include "DriverGlobals.h"
#include "MacPlatform.h"
#include "Platform.h"
#include "PlatformTestSupport.h"
#include "USB_TZ2200.h"
#include "USB_TZ4400.h"

#include "ModelCatalog.h"
#include "ScsiDevice.h"
#include "SimHost.h"
#include "TaggedDevice.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qmtest {

// The real platform over a simulated USB host and a driver log at `level`;
// the transports give up their lists and devices at the end.
class SimulatedUsbHostFixture : public ::testing::Test {
protected:
    // A lost answer fails a transfer soon instead of after a minute.
    static constexpr unsigned kShortBulkTimeoutMs = 2000;

    explicit SimulatedUsbHostFixture(const char* level) : log(folder, level), host(std::make_shared<qmsim::SimHost>())
    {
        CMacPlatform::SetUsbHostForTesting(host);
        CMacPlatform::SetBulkTimeoutMs(kShortBulkTimeoutMs);
        gErrorCode = 0;
    }
    ~SimulatedUsbHostFixture() override
    {
        CIoObject::ReleaseTransports();
        CIoObject::m_pIO = nullptr;
        gCtrlState = 0;
        CPlatform::DestroyPlatform();
        CMacPlatform::SetUsbHostForTesting(nullptr);
        CMacPlatform::SetBulkTimeoutMs(CMacPlatform::kDefaultBulkTimeoutMs);
    }

    TempFolder folder;
    ScopedDriverLog log;
    std::shared_ptr<qmsim::SimHost> host;
};

template <class Transport>
class UsbTransportFixture : public SimulatedUsbHostFixture {
protected:
    explicit UsbTransportFixture(const char* model) : SimulatedUsbHostFixture("13"), m_model(model) {}

    // Attaches a device of the fixture's model, changed by `tweak`.
    std::shared_ptr<qmsim::SimDevice> Attach(const std::function<void(qmsim::ModelDescription&)>& tweak = nullptr)
    {
        qmsim::ModelDescription model = *qmsim::FindModel(m_model);
        if (tweak)
            tweak(model);
        return host->AttachModel(model);
    }

    // The transport's list, as GetDeviceList hands it out.
    std::vector<GetDeviceStruct> List()
    {
        GetDeviceStruct* list = reinterpret_cast<GetDeviceStruct*>(1);
        uint32_t count = 99;
        Transport::GetDeviceList(&list, &count);
        std::vector<GetDeviceStruct> entries;
        if (count == 0)
            EXPECT_EQ(list, nullptr);
        else
            entries.assign(list, list + count);
        delete[] list;
        return entries;
    }

    // Lists the devices and opens entry `index`.
    Transport* OpenListed(size_t index = 0)
    {
        std::vector<GetDeviceStruct> entries = List();
        EXPECT_GT(entries.size(), index);
        if (entries.size() <= index)
            return nullptr;
        return Transport::InitializeDevice(&entries[index]);
    }

    // Starts over with an empty host and nothing listed.
    void NewHost()
    {
        Transport::Release();
        host = std::make_shared<qmsim::SimHost>();
        CMacPlatform::SetUsbHostForTesting(host);
    }

    bool Logged(const std::string& message) const { return HasMessage(log.Messages(), message); }

    static std::string Name(const DeviceInformation& info)
    {
        return std::string(info.szDeviceName, strnlen(info.szDeviceName, sizeof info.szDeviceName));
    }

private:
    const char* m_model;
};

class TaggedTransportTest : public UsbTransportFixture<CUSB_TZ4400> {
protected:
    TaggedTransportTest() : UsbTransportFixture("tagged") {}

    static std::shared_ptr<qmsim::TaggedDevice> Tagged(const std::shared_ptr<qmsim::SimDevice>& device)
    {
        return device->FunctionAs<qmsim::TaggedDevice>();
    }
};

class TZ2200TransportTest : public UsbTransportFixture<CUSB_TZ2200> {
protected:
    TZ2200TransportTest() : UsbTransportFixture("tz2200") {}

    static std::shared_ptr<qmsim::ScsiDevice> Scsi(const std::shared_ptr<qmsim::SimDevice>& device)
    {
        return device->FunctionAs<qmsim::ScsiDevice>();
    }

    // Starts a flatbed page of 8-bit gray lines of 1000 bytes, at least
    // `bytes` long, that image READs then send; the bytes it holds.
    static std::vector<uint8_t> StartImagePage(qmsim::ScsiDevice& scsi, uint32_t bytes)
    {
        qmsim::ScanWindow window;
        window.data.assign(8 + CUSB_TZ2200::kSentDescriptorLength, 0);
        window.xResolution = window.yResolution = 300;
        window.imageComposition = 2;
        window.bitsPerPixel = 8;
        window.lineWidthBytes = 1000;
        window.lineCount = bytes / 1000 + 1;
        qmsim::PageSender& pages = scsi.Pages();
        pages.RecordSentSides(false);  // forgets the pages before
        pages.RecordSentSides(true);
        pages.StartPage(window, qmsim::DeviceGamma{});
        const std::vector<qmsim::SentSide> sides = pages.SentSides();
        return sides.empty() ? std::vector<uint8_t>{} : sides.front().bytes;
    }
};

}  // namespace qmtest
