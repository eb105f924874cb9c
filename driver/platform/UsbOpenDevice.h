// The state of one opened USB device, owned by the platform and named in the
// device record by a handle number: the host's device handle, the chosen
// pipes, and the button report buffer with its interrupt read.
#pragma once

#include "UsbHost.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>

class UsbOpenDevice {
public:
    UsbOpenDevice(std::shared_ptr<qmusb::UsbHost> host, std::unique_ptr<qmusb::UsbDeviceHandle> handle);
    ~UsbOpenDevice();
    UsbOpenDevice(const UsbOpenDevice&) = delete;
    UsbOpenDevice& operator=(const UsbOpenDevice&) = delete;

    // ---- Opening (one thread, before the object is shared) ----
    qmusb::UsbDeviceHandle& Handle() { return *m_handle; }
    void SetInterfaceClaimed() { m_claimed = true; }
    void SetPipes(uint8_t bulkIn, uint8_t bulkOut, uint8_t interruptIn);

    // ---- Transfers; they fail with USB_ERROR_NO_DEVICE once closed ----
    int BulkWrite(const uint8_t* data, size_t length, size_t* done, unsigned timeoutMs);
    int BulkRead(uint8_t* buffer, size_t length, size_t* done, unsigned timeoutMs);

    // ---- Button reports ----
    // Arms the report source; arming again changes nothing.
    bool ArmButtons();
    bool ButtonsArmed() const { return m_armed; }
    // Starts the interrupt read unless one is pending: 0 then, else the
    // result of starting it.
    int StartButtonRead();
    // Lets finished reads deliver their reports, without waiting.
    void PumpEvents();
    // Copies the last report and clears it.
    void TakeReport(uint8_t report[8]);

    // Cancels a pending read and waits for it, releases the interface,
    // resets the device when our claim succeeded, closes it. Safe from any
    // thread and more than once.
    void Close();
    bool IsOpen() const;

    static constexpr size_t kReportSize = 8;

private:
    void OnButtonRead(int status, const uint8_t* data, size_t length);
    int SubmitButtonRead();

    std::shared_ptr<qmusb::UsbHost> m_host;
    // Transfers and button calls hold it shared; Close holds it alone, so the
    // handle never goes away under a caller.
    mutable std::shared_mutex m_lifeMutex;
    std::unique_ptr<qmusb::UsbDeviceHandle> m_handle;
    bool m_claimed = false;
    uint8_t m_bulkIn = 0;
    uint8_t m_bulkOut = 0;
    uint8_t m_interruptIn = 0;
    std::atomic<bool> m_armed{false};
    std::atomic<bool> m_closing{false};

    std::mutex m_reportMutex;
    uint8_t m_report[kReportSize] = {};
};
