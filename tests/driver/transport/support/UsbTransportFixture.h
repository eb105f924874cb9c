// Fixture of the tests of the tagged transport: the real platform over a
// simulated USB host, a driver log in a private folder, and the transport's
// list and opening.
#pragma once

#include "DriverGlobals.h"
#include "MacPlatform.h"
#include "Platform.h"
#include "PlatformTestSupport.h"
#include "USB_TZ4400.h"

#include "ModelCatalog.h"
#include "SimHost.h"
#include "TaggedDevice.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qmtest {

class TaggedTransportTest : public ::testing::Test {
protected:
    // A lost answer fails a transfer soon instead of after a minute.
    static constexpr unsigned kShortBulkTimeoutMs = 2000;

    explicit TaggedTransportTest(const std::string& logLevel = "13")
        : log(folder, logLevel), host(std::make_shared<qmsim::SimHost>())
    {
        CMacPlatform::SetUsbHostForTesting(host);
        CMacPlatform::SetBulkTimeoutMs(kShortBulkTimeoutMs);
        gErrorCode = 0;
    }
    ~TaggedTransportTest() override
    {
        CIoObject::ReleaseTransports();
        CIoObject::m_pIO = nullptr;
        gCtrlState = 0;
        CPlatform::DestroyPlatform();
        CMacPlatform::SetUsbHostForTesting(nullptr);
        CMacPlatform::SetBulkTimeoutMs(CMacPlatform::kDefaultBulkTimeoutMs);
    }

    // Attaches a device of the tagged model, changed by `tweak`.
    std::shared_ptr<qmsim::SimDevice> Attach(const std::function<void(qmsim::ModelDescription&)>& tweak = nullptr)
    {
        qmsim::ModelDescription model = *qmsim::FindModel("tagged");
        if (tweak)
            tweak(model);
        return host->AttachModel(model);
    }

    static std::shared_ptr<qmsim::TaggedDevice> Tagged(const std::shared_ptr<qmsim::SimDevice>& device)
    {
        return device->FunctionAs<qmsim::TaggedDevice>();
    }

    std::vector<GetDeviceStruct> List()
    {
        GetDeviceStruct* list = reinterpret_cast<GetDeviceStruct*>(1);
        uint32_t count = 99;
        CUSB_TZ4400::GetDeviceList(&list, &count);
        std::vector<GetDeviceStruct> entries;
        if (count == 0)
            EXPECT_EQ(list, nullptr);
        else
            entries.assign(list, list + count);
        delete[] list;
        return entries;
    }

    // Lists the devices and opens entry `index`.
    CUSB_TZ4400* OpenListed(size_t index = 0)
    {
        std::vector<GetDeviceStruct> entries = List();
        EXPECT_GT(entries.size(), index);
        if (entries.size() <= index)
            return nullptr;
        return CUSB_TZ4400::InitializeDevice(&entries[index]);
    }

    bool Logged(const std::string& message) const { return HasMessage(log.Messages(), message); }

    TempFolder folder;
    ScopedDriverLog log;
    std::shared_ptr<qmsim::SimHost> host;
};

}  // namespace qmtest
