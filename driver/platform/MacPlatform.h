// The concrete platform object: the POSIX part plus USB device access,
// scanner-button reports and the memory size.
#pragma once

#include "UnixPlatform.h"
#include "UsbDeviceList.h"
#include "UsbHost.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>

class UsbOpenDevice;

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

    // Time limit of one bulk transfer: long enough for a lamp to warm up.
    static constexpr unsigned kDefaultBulkTimeoutMs = 60000;
    static void SetBulkTimeoutMs(unsigned milliseconds);
    static unsigned BulkTimeoutMs();
    // Zero-byte answers in a row after which a bulk read gives up.
    static constexpr int kMaxZeroLengthReads = 16;

    // Puts every platform object on `host` (null: the host of the
    // environment again, made on next use).
    static void SetUsbHostForTesting(std::shared_ptr<qmusb::UsbHost> host);

    static CMacPlatform* platform;

private:
    CMacPlatform() = default;

    // Endpoint addresses chosen when a device is opened.
    struct Pipes {
        uint8_t bulkIn = 0;
        uint8_t bulkOut = 0;
        uint8_t interruptIn = 0;
    };

    std::shared_ptr<qmusb::UsbHost> Host();
    std::shared_ptr<UsbOpenDevice> OpenDeviceOf(const USB_DEVICELIST* device);
    // Takes the record's open device out of the table and marks the record
    // closed; the caller holds m_usbMutex and closes what it gets.
    std::shared_ptr<UsbOpenDevice> TakeOpenDeviceLocked(USB_DEVICELIST* device);
    bool FindDeviceToOpen(qmusb::UsbHost& host, const USB_DEVICELIST* device, qmusb::UsbDeviceInfo* chosen);
    bool PreparePipes(UsbOpenDevice& open, Pipes* pipes, const char** failedStep);

    // Guards the host, the table of open devices, and the open state of every
    // record handed in (hOpenDevice, the pipes, EnumerationKey): a record may
    // be polled for buttons on one thread while another closes it.
    std::mutex m_usbMutex;
    std::shared_ptr<qmusb::UsbHost> m_host;                             // guarded by m_usbMutex
    bool m_hostMade = false;                                            // guarded by m_usbMutex
    std::map<uint32_t, std::shared_ptr<UsbOpenDevice>> m_openDevices;  // guarded by m_usbMutex
    uint32_t m_nextOpenHandle = 1;                                      // guarded by m_usbMutex

    static std::atomic<uint64_t> s_totalMemoryOverride;
    static std::atomic<unsigned> s_bulkTimeoutMs;
    static std::mutex s_testHostMutex;
    static std::shared_ptr<qmusb::UsbHost> s_testHost;
};
