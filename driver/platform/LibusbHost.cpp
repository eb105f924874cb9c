#include "LibusbHost.h"

#include "DebugUtil_Linux.h"

#include <libusb.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <mutex>
#include <string>
#include <sys/time.h>

namespace qmusb {

namespace {

// Longest wait of a cancel for its completion. libusb completes a cancelled
// transfer at once; the bound only keeps a broken device from holding the caller.
constexpr auto kCancelWait = std::chrono::seconds(5);
// libusb takes an int length: larger transfers go in parts.
constexpr size_t kMaxTransferPart = size_t(1) << 30;

// The context, shared by the host and every handle it opened.
struct LibusbContext {
    libusb_context* context = nullptr;
    ~LibusbContext()
    {
        if (context)
            libusb_exit(context);
    }
};

struct DevicePlace {
    uint64_t key = 0;
    uint32_t locationId = 0;
    std::string name;
    std::string path;
};

// Where the device sits: bus and hub ports. The key keeps every port number
// (one byte each), the location id the IOKit layout (bus << 24, then one port
// per 4 bits), the path the sysfs form "bus-port.port".
DevicePlace PlaceOf(libusb_device* device)
{
    DevicePlace place;
    uint8_t ports[8] = {};
    int count = libusb_get_port_numbers(device, ports, sizeof ports);
    if (count < 0)
        count = 0;
    uint8_t bus = libusb_get_bus_number(device);
    uint8_t address = libusb_get_device_address(device);
    place.key = static_cast<uint64_t>(bus) << 56;
    place.locationId = static_cast<uint32_t>(bus) << 24;
    place.path = std::to_string(bus);
    for (int i = 0; i < count; ++i) {
        if (i < 7)
            place.key |= static_cast<uint64_t>(ports[i]) << (48 - 8 * i);
        if (i < 6)
            place.locationId |= static_cast<uint32_t>(ports[i] & 0x0F) << (20 - 4 * i);
        place.path += (i == 0 ? "-" : ".") + std::to_string(ports[i]);
    }
    if (count == 0)
        place.key |= address;  // root hubs sit on no port
    char name[32];
    snprintf(name, sizeof name, "usb-%03u-%03u", bus, address);
    place.name = name;
    return place;
}

}  // namespace

int BulkInParts(uint8_t* data, size_t length, size_t* done, size_t maxPart, const BulkPart& part)
{
    *done = 0;
    do {
        int asked = static_cast<int>(std::min(length - *done, maxPart));
        int moved = 0;
        int status = part(data + *done, asked, &moved);
        *done += static_cast<size_t>(std::max(moved, 0));
        if (status != USB_OK)
            return status;
        if (moved < asked)
            break;  // a short packet ends the transfer
    } while (*done < length);
    return USB_OK;
}

namespace {

// A stalled endpoint stays halted until the host clears it.
void ClearHalt(libusb_device_handle* handle, uint8_t endpoint)
{
    int status = libusb_clear_halt(handle, endpoint);
    if (status != LIBUSB_SUCCESS)
        QmDbg(1, "*** USB endpoint 0x%02x stays halted: %s", endpoint, UsbStatusText(status));
}

std::mutex gCompletionHookMutex;
std::function<void()> gCompletionHook;  // guarded by gCompletionHookMutex

void RunCompletionHook()
{
    std::function<void()> hook;
    {
        std::lock_guard<std::mutex> lock(gCompletionHookMutex);
        hook = gCompletionHook;
    }
    if (hook)
        hook();
}

int StatusOfTransfer(libusb_transfer_status status)
{
    switch (status) {
    case LIBUSB_TRANSFER_COMPLETED: return USB_OK;
    case LIBUSB_TRANSFER_TIMED_OUT: return USB_ERROR_TIMEOUT;
    case LIBUSB_TRANSFER_CANCELLED: return USB_ERROR_CANCELLED;
    case LIBUSB_TRANSFER_STALL: return USB_ERROR_PIPE;
    case LIBUSB_TRANSFER_NO_DEVICE: return USB_ERROR_NO_DEVICE;
    case LIBUSB_TRANSFER_OVERFLOW: return USB_ERROR_OVERFLOW;
    default: return USB_ERROR_IO;
    }
}

// The interrupt read of one handle. Kept apart from the handle so that a
// transfer that never completes (a cancel that timed out) can be left with
// memory that stays valid.
struct InterruptRead {
    // Longest report a completion hands on; button reports are 8 bytes.
    static constexpr size_t kMaxReport = 64;

    std::mutex mutex;
    libusb_transfer* transfer = nullptr;
    std::vector<uint8_t> buffer;
    UsbDeviceHandle::Completion completion;
    bool pending = false;
    bool inCallback = false;
    uint64_t submits = 0;  // to cancel a read that a completion re-armed

    ~InterruptRead()
    {
        if (transfer)
            libusb_free_transfer(transfer);
    }

    static void LIBUSB_CALL Finished(libusb_transfer* transfer)
    {
        auto* read = static_cast<InterruptRead*>(transfer->user_data);
        // The next read would stall as well (clearing is a plain request,
        // allowed inside a completion).
        if (transfer->status == LIBUSB_TRANSFER_STALL)
            ClearHalt(transfer->dev_handle, transfer->endpoint);
        // Once the read is marked over, a poll on another thread may start
        // the next one in the same transfer and buffer: the completion works
        // on its own copy of what this one received, taken before.
        std::unique_lock<std::mutex> lock(read->mutex);
        const int status = StatusOfTransfer(transfer->status);
        uint8_t report[kMaxReport];
        const size_t length = std::min(static_cast<size_t>(std::max(transfer->actual_length, 0)), sizeof report);
        if (length > 0)
            memcpy(report, transfer->buffer, length);
        UsbDeviceHandle::Completion completion = std::move(read->completion);
        read->completion = nullptr;
        read->MarkOver(lock);
        if (completion)
            completion(status, report, length);
        lock.lock();
        read->inCallback = false;
    }

    // The read is over and its completion under way; the lock goes, and
    // the test hook runs at once, before anything else of the completion.
    void MarkOver(std::unique_lock<std::mutex>& lock)
    {
        pending = false;
        inCallback = true;
        lock.unlock();
        RunCompletionHook();
    }
};

class LibusbHandle : public UsbDeviceHandle {
public:
    LibusbHandle(std::shared_ptr<LibusbContext> context, libusb_device* device, libusb_device_handle* handle)
        : m_context(std::move(context)), m_device(libusb_ref_device(device)), m_handle(handle),
          m_read(new InterruptRead)
    {
        // Scanners rarely have a kernel driver; where one is bound, claiming
        // detaches it and releasing gives it back.
        libusb_set_auto_detach_kernel_driver(m_handle, 1);
    }

    ~LibusbHandle() override
    {
        cancelInterruptRead();
        bool stuck;
        {
            std::lock_guard<std::mutex> lock(m_read->mutex);
            stuck = m_read->pending || m_read->inCallback;
            m_read->completion = nullptr;
        }
        if (stuck) {
            // The device would not give the transfer back: keep its memory
            // and the handle, so that a late completion touches nothing freed.
            QmDbg(1, "*** USB interrupt read not cancelled; device left open");
            m_read.release();
            return;
        }
        m_read.reset();
        libusb_close(m_handle);
        libusb_unref_device(m_device);
    }

    int configurationCount(int* count) override
    {
        libusb_device_descriptor descriptor;
        int status = libusb_get_device_descriptor(m_device, &descriptor);
        if (status == USB_OK)
            *count = descriptor.bNumConfigurations;
        return status;
    }

    int configuration(int index, UsbConfiguration* out) override
    {
        if (index < 0 || index > UINT8_MAX)
            return USB_ERROR_INVALID_PARAM;
        libusb_config_descriptor* descriptor = nullptr;
        int status = libusb_get_config_descriptor(m_device, static_cast<uint8_t>(index), &descriptor);
        if (status != USB_OK)
            return status;
        out->value = descriptor->bConfigurationValue;
        out->interfaceCount = descriptor->bNumInterfaces;
        out->firstInterfaceEndpoints.clear();
        if (descriptor->bNumInterfaces > 0 && descriptor->interface[0].num_altsetting > 0) {
            const libusb_interface_descriptor& setting = descriptor->interface[0].altsetting[0];
            for (int i = 0; i < setting.bNumEndpoints; ++i) {
                const libusb_endpoint_descriptor& endpoint = setting.endpoint[i];
                out->firstInterfaceEndpoints.push_back({endpoint.bEndpointAddress,
                                                        static_cast<uint8_t>(endpoint.bmAttributes & 0x03),
                                                        endpoint.wMaxPacketSize, endpoint.bInterval});
            }
        }
        libusb_free_config_descriptor(descriptor);
        return USB_OK;
    }

    int activeConfiguration(int* value) override { return libusb_get_configuration(m_handle, value); }

    int setConfiguration(int value) override { return libusb_set_configuration(m_handle, value); }

    int claimInterface(int number) override { return libusb_claim_interface(m_handle, number); }

    int releaseInterface(int number) override { return libusb_release_interface(m_handle, number); }

    int bulkWrite(uint8_t endpoint, const uint8_t* data, size_t length, size_t* done, unsigned timeoutMs) override
    {
        // libusb does not write through the pointer of an out transfer.
        return Bulk(endpoint, const_cast<uint8_t*>(data), length, done, timeoutMs);
    }

    int bulkRead(uint8_t endpoint, uint8_t* buffer, size_t length, size_t* done, unsigned timeoutMs) override
    {
        return Bulk(endpoint, buffer, length, done, timeoutMs);
    }

    int submitInterruptRead(uint8_t endpoint, size_t length, Completion completion) override
    {
        if (length == 0 || length > InterruptRead::kMaxReport)
            return USB_ERROR_INVALID_PARAM;
        std::lock_guard<std::mutex> lock(m_read->mutex);
        if (m_read->pending)
            return USB_ERROR_BUSY;
        if (!m_read->transfer && !(m_read->transfer = libusb_alloc_transfer(0)))
            return USB_ERROR_NO_MEM;
        m_read->buffer.assign(length, 0);
        libusb_fill_interrupt_transfer(m_read->transfer, m_handle, endpoint, m_read->buffer.data(),
                                       static_cast<int>(length), &InterruptRead::Finished, m_read.get(), 0);
        m_read->completion = std::move(completion);
        int status = libusb_submit_transfer(m_read->transfer);
        if (status != USB_OK) {
            m_read->completion = nullptr;
            return status;
        }
        m_read->pending = true;
        m_read->submits++;
        return USB_OK;
    }

    bool interruptReadPending() const override
    {
        std::lock_guard<std::mutex> lock(m_read->mutex);
        return m_read->pending;
    }

    void cancelInterruptRead() override
    {
        auto deadline = std::chrono::steady_clock::now() + kCancelWait;
        uint64_t cancelled = 0;
        std::unique_lock<std::mutex> lock(m_read->mutex);
        while (m_read->pending || m_read->inCallback) {
            // A completion may have armed the read again: cancel each submit.
            if (m_read->pending && cancelled != m_read->submits) {
                libusb_cancel_transfer(m_read->transfer);
                cancelled = m_read->submits;
            }
            if (std::chrono::steady_clock::now() >= deadline)
                return;
            lock.unlock();
            timeval tv{0, 100 * 1000};
            libusb_handle_events_timeout_completed(m_context->context, &tv, nullptr);
            lock.lock();
        }
    }

    int reset() override { return libusb_reset_device(m_handle); }

private:
    int Bulk(uint8_t endpoint, uint8_t* data, size_t length, size_t* done, unsigned timeoutMs)
    {
        int status = BulkInParts(data, length, done, kMaxTransferPart, [&](uint8_t* at, int part, int* moved) {
            return libusb_bulk_transfer(m_handle, endpoint, at, part, moved, timeoutMs);
        });
        // The next transfer would stall as well.
        if (status == USB_ERROR_PIPE)
            ClearHalt(m_handle, endpoint);
        return status;
    }

    std::shared_ptr<LibusbContext> m_context;
    libusb_device* m_device;
    libusb_device_handle* m_handle;
    std::unique_ptr<InterruptRead> m_read;
};

class LibusbHost : public UsbHost {
public:
    explicit LibusbHost(std::shared_ptr<LibusbContext> context) : m_context(std::move(context)) {}

    int enumerate(std::vector<UsbDeviceInfo>* devices) override
    {
        devices->clear();
        libusb_device** list = nullptr;
        ssize_t count = libusb_get_device_list(m_context->context, &list);
        if (count < 0)
            return static_cast<int>(count);
        for (ssize_t i = 0; i < count; ++i) {
            UsbDeviceInfo info;
            libusb_device_descriptor descriptor{};
            info.status = libusb_get_device_descriptor(list[i], &descriptor);
            info.vendorId = descriptor.idVendor;
            info.productId = descriptor.idProduct;
            info.speed = libusb_get_device_speed(list[i]);
            DevicePlace place = PlaceOf(list[i]);
            info.key = place.key;
            info.locationId = place.locationId;
            info.name = place.name;
            info.path = place.path;
            devices->push_back(info);
        }
        libusb_free_device_list(list, 1);
        return USB_OK;
    }

    int open(uint64_t key, std::unique_ptr<UsbDeviceHandle>* handle) override
    {
        handle->reset();
        libusb_device** list = nullptr;
        ssize_t count = libusb_get_device_list(m_context->context, &list);
        if (count < 0)
            return static_cast<int>(count);
        int status = USB_ERROR_NO_DEVICE;
        for (ssize_t i = 0; i < count; ++i) {
            if (PlaceOf(list[i]).key != key)
                continue;
            libusb_device_handle* opened = nullptr;
            status = libusb_open(list[i], &opened);
            if (status == USB_OK)
                *handle = std::make_unique<LibusbHandle>(m_context, list[i], opened);
            break;
        }
        libusb_free_device_list(list, 1);
        return status;
    }

    void handleEvents(unsigned timeoutMs) override
    {
        timeval tv{static_cast<time_t>(timeoutMs / 1000), static_cast<suseconds_t>(timeoutMs % 1000 * 1000)};
        libusb_handle_events_timeout_completed(m_context->context, &tv, nullptr);
    }

private:
    std::shared_ptr<LibusbContext> m_context;
};

}  // namespace

void SetInterruptCompletionHookForTesting(std::function<void()> hook)
{
    std::lock_guard<std::mutex> lock(gCompletionHookMutex);
    gCompletionHook = std::move(hook);
}

std::shared_ptr<UsbHost> MakeLibusbHost()
{
    auto context = std::make_shared<LibusbContext>();
    int status = libusb_init(&context->context);
    if (status != LIBUSB_SUCCESS) {
        context->context = nullptr;
        QmDbg(1, "*** libusb_init failed: %s", UsbStatusText(status));
        return nullptr;
    }
    return std::make_shared<LibusbHost>(context);
}

}  // namespace qmusb
