#include "UsbOpenDevice.h"

#include "DebugUtil_Linux.h"

#include <algorithm>
#include <cstring>

using namespace qmusb;

UsbOpenDevice::UsbOpenDevice(std::shared_ptr<UsbHost> host, std::unique_ptr<UsbDeviceHandle> handle)
    : m_host(std::move(host)), m_handle(std::move(handle))
{
}

UsbOpenDevice::~UsbOpenDevice()
{
    Close();
}

void UsbOpenDevice::SetPipes(uint8_t bulkIn, uint8_t bulkOut, uint8_t interruptIn)
{
    m_bulkIn = bulkIn;
    m_bulkOut = bulkOut;
    m_interruptIn = interruptIn;
}

int UsbOpenDevice::BulkWrite(const uint8_t* data, size_t length, size_t* done, unsigned timeoutMs)
{
    *done = 0;
    std::shared_lock<std::shared_mutex> life(m_lifeMutex);
    if (!m_handle || m_closing)
        return USB_ERROR_NO_DEVICE;
    return m_handle->bulkWrite(m_bulkOut, data, length, done, timeoutMs);
}

int UsbOpenDevice::BulkRead(uint8_t* buffer, size_t length, size_t* done, unsigned timeoutMs)
{
    *done = 0;
    std::shared_lock<std::shared_mutex> life(m_lifeMutex);
    if (!m_handle || m_closing)
        return USB_ERROR_NO_DEVICE;
    return m_handle->bulkRead(m_bulkIn, buffer, length, done, timeoutMs);
}

bool UsbOpenDevice::ArmButtons()
{
    std::shared_lock<std::shared_mutex> life(m_lifeMutex);
    if (!m_handle || m_closing)
        return false;
    m_armed = true;
    return true;
}

int UsbOpenDevice::StartButtonRead()
{
    std::shared_lock<std::shared_mutex> life(m_lifeMutex);
    if (!m_handle || m_closing)
        return USB_ERROR_NO_DEVICE;
    if (m_handle->interruptReadPending())
        return USB_OK;
    int status = SubmitButtonRead();
    // A completion on another thread may have re-armed in between: that
    // read serves as well.
    return status == USB_ERROR_BUSY ? USB_OK : status;
}

int UsbOpenDevice::SubmitButtonRead()
{
    if (m_interruptIn == 0)
        return USB_ERROR_NOT_FOUND;
    return m_handle->submitInterruptRead(m_interruptIn, kReportSize,
                                         [this](int status, const uint8_t* data, size_t length) {
                                             OnButtonRead(status, data, length);
                                         });
}

void UsbOpenDevice::PumpEvents()
{
    std::shared_lock<std::shared_mutex> life(m_lifeMutex);
    if (m_handle && !m_closing)
        m_host->handleEvents(0);
}

// Runs where the host delivers completions: inside PumpEvents, inside another
// thread's transfer (libusb), or inside Close's cancel. It takes no lock but
// the report's, and the handle stays valid until it has returned.
void UsbOpenDevice::OnButtonRead(int status, const uint8_t* data, size_t length)
{
    if (status == USB_ERROR_CANCELLED)
        return;
    QmDbg(1, "CMacPlatform::MacButtonAsyncCallBack.numBytesRead = %u", static_cast<unsigned>(length));
    if (status != USB_OK) {
        // The read is not started again until the next GetButtonState.
        QmDbg(1, "*** CMacPlatform::MacButtonAsyncCallBack result err=0x%08x, code=0x%x",
              static_cast<uint32_t>(status), UsbStatusCode(status));
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_reportMutex);
        memset(m_report, 0, sizeof m_report);
        if (data)
            memcpy(m_report, data, std::min(length, sizeof m_report));
    }
    if (!m_closing)
        SubmitButtonRead();
}

void UsbOpenDevice::TakeReport(uint8_t report[8])
{
    std::lock_guard<std::mutex> lock(m_reportMutex);
    memcpy(report, m_report, sizeof m_report);
    memset(m_report, 0, sizeof m_report);
}

void UsbOpenDevice::Close()
{
    std::unique_lock<std::shared_mutex> life(m_lifeMutex);
    if (!m_handle)
        return;
    m_closing = true;
    if (m_armed.exchange(false))
        QmDbg(12, "CFRunLoopRemoveSource");
    // The read must be over before the interface and the handle go.
    m_handle->cancelInterruptRead();
    if (m_claimed) {
        QmDbg(12, "Close InterfaceInterface");
        m_handle->releaseInterface(0);
    }
    QmDbg(12, "Close DeviceInterface");
    // A port reset only for a device we had claimed: opening alone is not
    // exclusive, and another program may be using it.
    if (m_claimed)
        m_handle->reset();
    m_claimed = false;
    m_handle.reset();
}

bool UsbOpenDevice::IsOpen() const
{
    std::shared_lock<std::shared_mutex> life(m_lifeMutex);
    return m_handle && !m_closing;
}
