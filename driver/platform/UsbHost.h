// The driver's view of a USB host: just what the platform layer needs to list,
// open and talk to scanners. Two back ends implement it: libusb-1.0 for real
// devices and the simulated scanner for tests and demonstrations.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qmusb {

// Results use libusb's numbering so that log lines read the same with either
// back end: 0 is success, negative values are errors.
enum UsbStatus : int {
    USB_OK = 0,
    USB_ERROR_IO = -1,
    USB_ERROR_INVALID_PARAM = -2,
    USB_ERROR_ACCESS = -3,
    USB_ERROR_NO_DEVICE = -4,
    USB_ERROR_NOT_FOUND = -5,
    USB_ERROR_BUSY = -6,
    USB_ERROR_TIMEOUT = -7,
    USB_ERROR_OVERFLOW = -8,
    USB_ERROR_PIPE = -9,
    USB_ERROR_INTERRUPTED = -10,
    USB_ERROR_NO_MEM = -11,
    USB_ERROR_NOT_SUPPORTED = -12,
    USB_ERROR_CANCELLED = -13,  // an asynchronous read ended by cancel
    USB_ERROR_OTHER = -99,
};

// Endpoint transfer types, numbered as in the USB descriptors.
enum UsbTransferType : uint8_t {
    USB_TRANSFER_CONTROL = 0,
    USB_TRANSFER_ISOCHRONOUS = 1,
    USB_TRANSFER_BULK = 2,
    USB_TRANSFER_INTERRUPT = 3,
};

struct UsbEndpoint {
    uint8_t address = 0;     // bit 7 set: device to host (in); low 4 bits: number
    uint8_t type = USB_TRANSFER_BULK;
    uint16_t maxPacketSize = 0;
    uint8_t interval = 0;

    bool isIn() const { return (address & 0x80) != 0; }
    uint8_t number() const { return address & 0x0F; }
};

// One configuration as far as the driver uses it: its value, how many
// interfaces it has and the endpoints of interface 0, alternate setting 0.
struct UsbConfiguration {
    uint8_t value = 1;
    int interfaceCount = 1;
    std::vector<UsbEndpoint> firstInterfaceEndpoints;
};

// One attached device as enumeration sees it, before it is opened.
struct UsbDeviceInfo {
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    uint32_t locationId = 0;  // bus << 24, then one port number per 4 bits
    int speed = 0;            // 1 low, 2 full, 3 high, 4 super
    uint64_t key = 0;         // stable for as long as the device stays attached
    std::string name;         // for log lines only
    std::string path;         // for log lines only
    int status = USB_OK;      // not 0: the descriptor could not be read; skip it
};

// An opened device. Destroying it cancels a pending interrupt read, waits for
// it, and closes the device.
class UsbDeviceHandle {
public:
    virtual ~UsbDeviceHandle() = default;

    virtual int configurationCount(int* count) = 0;
    virtual int configuration(int index, UsbConfiguration* out) = 0;
    virtual int activeConfiguration(int* value) = 0;
    virtual int setConfiguration(int value) = 0;
    // Detaches a kernel driver where the back end has one, then claims.
    virtual int claimInterface(int number) = 0;
    virtual int releaseInterface(int number) = 0;

    // One bulk transfer; `done` receives the bytes moved, also on error.
    virtual int bulkWrite(uint8_t endpoint, const uint8_t* data, size_t length, size_t* done,
                          unsigned timeoutMs) = 0;
    virtual int bulkRead(uint8_t endpoint, uint8_t* buffer, size_t length, size_t* done,
                         unsigned timeoutMs) = 0;

    // Asynchronous interrupt-in read of a report (64 bytes at most). At most
    // one may be pending; a second submit while one is pending fails with
    // USB_ERROR_BUSY. The completion runs inside UsbHost::handleEvents (or
    // inside another thread's transfer with libusb) with the status and the
    // bytes received, which stay its own while the next read is started.
    using Completion = std::function<void(int status, const uint8_t* data, size_t length)>;
    virtual int submitInterruptRead(uint8_t endpoint, size_t length, Completion completion) = 0;
    virtual bool interruptReadPending() const = 0;
    // Returns after a pending read's completion has run (with
    // USB_ERROR_CANCELLED) or when none was pending. Safe from any thread.
    virtual void cancelInterruptRead() = 0;

    virtual int reset() = 0;
};

class UsbHost {
public:
    virtual ~UsbHost() = default;

    virtual int enumerate(std::vector<UsbDeviceInfo>* devices) = 0;
    // Opens the attached device whose key is `key`.
    virtual int open(uint64_t key, std::unique_ptr<UsbDeviceHandle>* handle) = 0;
    // Delivers finished asynchronous reads on the calling thread; waits at
    // most `timeoutMs` (0: does not wait).
    virtual void handleEvents(unsigned timeoutMs) = 0;
};

// Short text of a status for log lines.
const char* UsbStatusText(int status);
// The low 14 bits of a failure's magnitude, the "code" of log lines.
uint32_t UsbStatusCode(int status);

}  // namespace qmusb
