// Fixture of the driver interface tests: the driver's log goes to a private
// temporary folder at level 2, start calls make recording scanner objects,
// and every test ends with the driver stopped and its seams reset.
#pragma once

#include "../platform/PlatformTestSupport.h"
#include "DriverDeviceList.h"
#include "DriverGlobals.h"
#include "MainAPI.h"
#include "RecordingScanner.h"
#include "ScannerObject.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace qmtest {

// The exports that answer by themselves rather than through an operation
// of the scanner object.
inline const std::set<std::string> kOwnBehaviourExports = {
    "GetDeviceList",      "DestroyDeviceList",     "SelectDevice",  "GetOperatingDeviceName",
    "InitializeDriver",   "InitializeScanner",     "TerminateDriver", "GetScannerStatus",
    "GetScannerStatusEx", "SetBatchScanParameter", "DoCalibration", "ResetPushButton",
    "CheckPushButton",    "ResetScanner",          "SetPrintPortMode"};

class DriverInterfaceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CDebugOptions options = LogOptionsIn(m_folder, {{"DEBUGLEVEL", "2"}});
        SetDriverLogOptionsForTesting(&options);
        gErrorCode = 0;
    }

    void TearDown() override
    {
        TerminateDriver();
        CScanner::SetMakerForTesting(nullptr);
        SetDeviceListSourceForTesting(nullptr);
        SetDriverLogOptionsForTesting(nullptr);
        gErrorCode = 0;
    }

    // The start calls make recording scanner objects from now on, with no
    // device listed (the device choice is not what these tests look at).
    void UseRecordingScanners()
    {
        SetDeviceListSourceForTesting([](GetDeviceStruct**, uint32_t* count, uint32_t) { *count = 0; });
        CScanner::SetMakerForTesting([this] { return new RecordingScanner(m_recorder); });
    }

    // The device list holds USB devices of vendor 0x1234 with these product
    // ids (SelectDevice of a started driver takes only an attached device).
    void ListUsbDevices(std::vector<uint16_t> productIds)
    {
        SetDeviceListSourceForTesting([productIds](GetDeviceStruct** entries, uint32_t* count, uint32_t) {
            *count = static_cast<uint32_t>(productIds.size());
            *entries = new GetDeviceStruct[productIds.size()]();
            for (size_t i = 0; i < productIds.size(); ++i) {
                DeviceInformation& device = (*entries)[i].DevInfo;
                snprintf(device.szDeviceName, sizeof device.szDeviceName, "usb:0x1234:0x%04x", productIds[i]);
                device.wVendorID = 0x1234;
                device.wProductID = productIds[i];
                device.LinkType = QM_LINK_USB;
            }
        });
    }

    // The start calls make no scanner object (as when its locks cannot be made).
    void NoScannerObjectCanBeMade()
    {
        CScanner::SetMakerForTesting([] { return nullptr; });
    }

    // Starts the driver with a recording scanner whose device opens.
    void StartWithRecordingScanner()
    {
        UseRecordingScanners();
        ASSERT_EQ(InitializeDriver(), 1);
        m_recorder.calls.clear();
    }

    // Runs `body` with the recording scanner in the caller's job, between
    // its pages: the current page has no code.
    static void InTheCallersJob(const std::function<void()>& body)
    {
        ScannerInst->pImageHeader = new IMAGEHEADER[kPageRecordCount]();
        ScannerInst->dwAPPageIndex = 0;
        ScannerInst->bInAPJobState = 1;
        body();
        ScannerInst->bInAPJobState = 0;
        delete[] ScannerInst->pImageHeader;
        ScannerInst->pImageHeader = nullptr;
    }

    // The code the calling thread's status call reads.
    static uint32_t CodeOnThisThread()
    {
        uint32_t code = 0;
        EXPECT_EQ(GetScannerStatusEx(nullptr, nullptr, nullptr, &code), 1);
        return code;
    }
    // The code a thread that made no call reads: the driver's.
    static uint32_t DriverCode()
    {
        uint32_t code = 0;
        std::thread([&] { code = CodeOnThisThread(); }).join();
        return code;
    }
    // Another caller's call leaves `code` in the driver's code word.
    static void SetCodeOnAnotherThread(uint32_t code)
    {
        std::thread([code] { gErrorCode = code; }).join();
    }

    // The calling thread's last call failed (151) and another thread has
    // set the driver's code since; `call` succeeds: from then on the thread
    // reads the driver's code, or, when `keepsTheFailedCode` (a status
    // call, which reads and ends nothing), still the code of its failure.
    static void ExpectASuccessEndsTheFailedCall(const std::function<int32_t()>& call, bool keepsTheFailedCode = false)
    {
        constexpr uint32_t kOthersCode = 42;
        ASSERT_EQ(GetOperatingDeviceName(nullptr, 16), 0);
        SetCodeOnAnotherThread(kOthersCode);
        ASSERT_EQ(CodeOnThisThread(), QM_ERR_PARAMETER_CHECK);
        EXPECT_NE(call(), 0);
        EXPECT_EQ(CodeOnThisThread(), keepsTheFailedCode ? QM_ERR_PARAMETER_CHECK : DriverCode());
        EXPECT_NE(DriverCode(), QM_ERR_PARAMETER_CHECK);
    }

    std::string LogFile() const { return m_folder / "private/QMKernDrv.txt"; }
    std::vector<std::string> Messages() const { return LogMessages(LogFile()); }
    size_t MessageCount() const { return Messages().size(); }
    std::vector<std::string> MessagesSince(size_t mark) const
    {
        std::vector<std::string> all = Messages();
        return std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(std::min(mark, all.size())),
                                        all.end());
    }

    TempFolder m_folder;
    Recorder m_recorder;
};

}  // namespace qmtest
