// The concrete platform object: the POSIX part plus USB device access,
// scanner-button reports and the memory size.
//
// USB access is not built yet: the device list is empty and opening fails.
#pragma once

#include "UnixPlatform.h"

#include <atomic>

class CMacPlatform : public CUnixPlatform {
public:
    // The one instance, made on the first call.
    static CMacPlatform* GetPlatformInstance();

    ~CMacPlatform() override;

    void GetUSBDeviceList(USB_DEVICELIST** list, uint32_t* count) override;
    bool InitializeDevice(USB_DEVICELIST* device) override;
    void GetDeviceFriendlyName(USB_DEVICELIST* device, char* name) override;
    bool USBopen(USB_DEVICELIST* device) override;
    bool USBbulkWrite(USB_DEVICELIST* device, unsigned char* data, uint32_t length) override;
    bool USBbulkRead(USB_DEVICELIST* device, unsigned char* buffer, uint32_t length) override;
    bool USBclose(USB_DEVICELIST* device) override;
    void TerminateDevice(USB_DEVICELIST* device) override;
    bool InitButton(USB_DEVICELIST* device) override;
    bool GetButtonState(USB_DEVICELIST* device, unsigned char* buffer, uint32_t length) override;
    using CUnixPlatform::GetDeviceFriendlyName;
    using CUnixPlatform::InitializeDevice;
    using CUnixPlatform::TerminateDevice;

    // A quarter of the physical memory, in bytes.
    uint64_t GetTotalMemory() override;

    // Makes GetTotalMemory report `bytes` (0: the real size again), so that
    // tests can make the scan pipeline short of memory.
    static void SetTotalMemoryOverride(uint64_t bytes);

    static CMacPlatform* platform;

private:
    CMacPlatform() = default;

    static std::atomic<uint64_t> s_totalMemoryOverride;
};
