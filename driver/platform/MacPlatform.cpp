/*
 * Lists the attached USB devices that IsDriverUsbDevice accepts as caller-held USB_DEVICELIST
 * records, opens them, and carries bulk data and button reports for them. An open record holds an
 * id in hOpenDevice; the UsbOpenDevice that owns the handle sits in m_openDevices under that id,
 * and each transfer looks it up afresh. The order is GetUSBDeviceList, InitializeDevice, then
 * transfers or button polls, then TerminateDevice; a transfer on a record that is not open returns
 * false. m_usbMutex guards the map and the records' open fields, and is released before Close or a
 * transfer, so that a slow device does not block lookups.
 */
#include "MacPlatform.h"

#include "DebugUtil_Linux.h"
#include "DriverGlobals.h"
#include "PlatformAssembly.h"
#include "UsbOpenDevice.h"
#include "qmusbdrv.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

using namespace qmusb;

CMacPlatform* CMacPlatform::platform = nullptr;
// Zero means no override: GetTotalMemory then asks the system.
std::atomic<uint64_t> CMacPlatform::s_totalMemoryOverride{0};
std::atomic<unsigned> CMacPlatform::s_bulkTimeoutMs{CMacPlatform::kDefaultBulkTimeoutMs};
std::mutex CMacPlatform::s_testHostMutex;
std::shared_ptr<UsbHost> CMacPlatform::s_testHost;

namespace {

// Link type of an attached USB device.
constexpr int32_t kLinkTypeUsb = 1;

// A text field of a record, which need not end with a zero byte.
std::string FieldText(const char* field, size_t size)
{
    // strnlen stops at the field's size, so a 4-byte field holding "ABCD" without a zero byte
    // gives exactly those 4 characters.
    return std::string(field, strnlen(field, size));
}

}  // namespace

CMacPlatform* CMacPlatform::GetPlatformInstance()
{
    if (!platform)
        platform = new CMacPlatform();
    return platform;
}

// The map is emptied under the lock and the devices are closed after it is released, because Close
// waits for transfers in progress. A thread still inside a transfer holds its own shared_ptr, so
// the object outlives its map entry.
CMacPlatform::~CMacPlatform()
{
    std::map<uint32_t, std::shared_ptr<UsbOpenDevice>> open;
    {
        std::lock_guard<std::mutex> lock(m_usbMutex);
        open.swap(m_openDevices);
    }
    for (auto& entry : open)
        entry.second->Close();
    platform = nullptr;
}

// ---- The USB host ----

void CMacPlatform::SetUsbHostForTesting(std::shared_ptr<UsbHost> host)
{
    // Takes effect at the next Host() call; a device already open keeps the handle it has. A null
    // host brings the platform's own host back.
    std::lock_guard<std::mutex> lock(s_testHostMutex);
    s_testHost = std::move(host);
}

std::shared_ptr<UsbHost> CMacPlatform::Host()
{
    {
        std::lock_guard<std::mutex> lock(s_testHostMutex);
        if (s_testHost)
            return s_testHost;
    }
    // Callers must not hold m_usbMutex when they call Host(): std::mutex is not recursive and the
    // thread would deadlock on itself.
    std::lock_guard<std::mutex> lock(m_usbMutex);
    // The flag records the attempt, not its success. When MakeDriverUsbHost gives null, that null
    // is kept and later calls return it without trying again.
    if (!m_hostMade) {
        m_host = MakeDriverUsbHost();
        m_hostMade = true;
    }
    return m_host;
}

// The new value applies from the next transfer on. USBbulkRead passes it to each round of its
// loop, so it bounds one round and not the whole read.
void CMacPlatform::SetBulkTimeoutMs(unsigned milliseconds)
{
    s_bulkTimeoutMs = milliseconds;
}

unsigned CMacPlatform::BulkTimeoutMs()
{
    return s_bulkTimeoutMs;
}

// Returns a shared_ptr so that a TerminateDevice on another thread, which erases the map entry,
// cannot free the object while the caller is still using it.
std::shared_ptr<UsbOpenDevice> CMacPlatform::OpenDeviceOf(const USB_DEVICELIST* device)
{
    if (!device)
        return nullptr;
    // The record may be closed by another thread at this moment.
    std::lock_guard<std::mutex> lock(m_usbMutex);
    // InitializeDevice never hands out id 0, so a closed record, whose hOpenDevice is 0, finds
    // nothing here.
    auto found = m_openDevices.find(device->hOpenDevice);
    if (found == m_openDevices.end() || !found->second->IsOpen())
        return nullptr;
    return found->second;
}

// The caller must hold m_usbMutex, and must close the returned device only after releasing it. The
// record's open fields are cleared even when its id is not in the map, so a stale id does not
// survive; the result is then null.
std::shared_ptr<UsbOpenDevice> CMacPlatform::TakeOpenDeviceLocked(USB_DEVICELIST* device)
{
    std::shared_ptr<UsbOpenDevice> open;
    auto found = m_openDevices.find(device->hOpenDevice);
    if (found != m_openDevices.end()) {
        open = found->second;
        m_openDevices.erase(found);
    }
    device->hOpenDevice = 0;
    device->byBulkInPipe = 0;
    device->byBulkOutPipe = 0;
    device->byInterruptInPipe = 0;
    return open;
}

// ---- Listing ----

void CMacPlatform::GetUSBDeviceList(USB_DEVICELIST** list, uint32_t* count)
{
    // A missing host, a failed enumeration and no accepted device all leave a null list and a
    // count of 0. Otherwise the array comes from new[] and belongs to the caller.
    QmDbg(12, "CMacPlatform::GetUSBDeviceList in");
    *list = nullptr;
    *count = 0;
    std::vector<USB_DEVICELIST> found;
    found.reserve(8);

    std::shared_ptr<UsbHost> host = Host();
    if (!host) {
        QmDbg(12, "    IOServiceMatching return NULL !!");
        return;
    }
    std::vector<UsbDeviceInfo> devices;
    int status = host->enumerate(&devices);
    if (status != USB_OK) {
        QmDbg(12, "    IOServiceGetMatchingServices returned 0x%08x", static_cast<uint32_t>(status));
        return;
    }
    for (const UsbDeviceInfo& info : devices) {
        // The ids come from the descriptor, so a device whose descriptor could not be read cannot
        // be matched; it is skipped and the others are still listed.
        if (info.status != USB_OK) {
            QmDbg(12, "IOCreatePlugInInterfaceForService returned 0x%08x.", static_cast<uint32_t>(info.status));
            continue;
        }
        QmDbg(12, "    Location ID: 0x%lx, GetDeviceSpeed = %d, GetDeviceVendor = 0x%04x, GetDeviceProduct = 0x%04x",
              static_cast<unsigned long>(info.locationId), info.speed, info.vendorId, info.productId);
        if (!IsDriverUsbDevice(info.vendorId, info.productId))
            continue;
        USB_DEVICELIST record;
        // Zeroing also sets hOpenDevice to 0, which marks the record as closed, and leaves the
        // serial number empty.
        memset(&record, 0, sizeof record);
        record.DevInfo.LinkType = kLinkTypeUsb;
        record.DevInfo.wVendorID = info.vendorId;
        record.DevInfo.wProductID = info.productId;
        // Vendor 0x1234 with product 0x0a0b gives "usb:0x1234:0x0a0b". Two units of one model get
        // the same name; EnumerationKey tells them apart.
        snprintf(record.DevInfo.szDeviceName, sizeof record.DevInfo.szDeviceName, "usb:0x%04x:0x%04x",
                 info.vendorId, info.productId);
        record.EnumerationKey = info.key;
        found.push_back(record);
    }

    if (!found.empty()) {
        *list = new USB_DEVICELIST[found.size()];
        std::copy(found.begin(), found.end(), *list);
        *count = static_cast<uint32_t>(found.size());
    }
    QmDbg(12, "CMacPlatform::GetDeviceList out, pdwCount = %d", static_cast<int>(*count));
}

// ---- Opening ----

// The attached device with the record's key; when it is gone (unplugged,
// plugged in elsewhere), the first device with the record's ids.
bool CMacPlatform::FindDeviceToOpen(UsbHost& host, const USB_DEVICELIST* device, UsbDeviceInfo* chosen)
{
    std::vector<UsbDeviceInfo> devices;
    int status = host.enumerate(&devices);
    if (status != USB_OK) {
        QmDbg(12, "    IOServiceGetMatchingServices returned 0x%08x", static_cast<uint32_t>(status));
        return false;
    }
    // The ids are checked along with the key because a libusb key describes the port, and another
    // model may have been plugged in there since the listing.
    auto sameIds = [device](const UsbDeviceInfo& info) {
        return info.status == USB_OK && info.vendorId == device->DevInfo.wVendorID &&
               info.productId == device->DevInfo.wProductID;
    };
    for (const UsbDeviceInfo& info : devices) {
        if (sameIds(info) && info.key == device->EnumerationKey) {
            *chosen = info;
            return true;
        }
    }
    // A second pass, so that an exact match late in the list wins over a lookalike before it: with
    // keys 5 and 9 on two units of one model and 9 wanted, a single pass taking either match would
    // open 5.
    for (const UsbDeviceInfo& info : devices) {
        if (sameIds(info)) {
            *chosen = info;
            return true;
        }
    }
    return false;
}

bool CMacPlatform::InitializeDevice(USB_DEVICELIST* device)
{
    QmDbg(12, "CMacPlatform::InitializeDevice in");
    if (!device)
        return false;
    // A record opened before gives its device back first.
    USB_DEVICELIST wanted;
    // The old device is taken out and the record copied in one locked step; the search below then
    // works on the copy and needs no lock.
    std::shared_ptr<UsbOpenDevice> previous;
    {
        std::lock_guard<std::mutex> lock(m_usbMutex);
        previous = TakeOpenDeviceLocked(device);
        wanted = *device;
    }
    // Closed before the new open, since the search may well choose the same device, and its
    // interface has to be free to be claimed again.
    if (previous)
        previous->Close();

    std::shared_ptr<UsbHost> host = Host();
    if (!host) {
        QmDbg(12, "    IOServiceMatching return NULL !!");
        return false;
    }
    UsbDeviceInfo chosen;
    if (!FindDeviceToOpen(*host, &wanted, &chosen))
        return false;
    QmDbg(12, "    DeviceName = %s", chosen.name.c_str());
    QmDbg(12, "    DevicePath = %s", chosen.path.c_str());

    std::unique_ptr<UsbDeviceHandle> handle;
    int status = host->open(chosen.key, &handle);
    if (status != USB_OK || !handle) {
        if (status == USB_ERROR_ACCESS)
            QmDbg(1, "*** USB device %s: %s", chosen.path.c_str(), UsbStatusText(status));
        QmDbg(12, "CMacPlatform::ReadPerDevice. %s", "USBDeviceOpen");
        return false;
    }
    // From here the UsbOpenDevice owns the handle. It enters the map only once its pipes are
    // ready, so no other thread can find it half prepared.
    auto open = std::make_shared<UsbOpenDevice>(host, std::move(handle));
    const char* failedStep = nullptr;
    Pipes pipes;
    if (!PreparePipes(*open, &pipes, &failedStep)) {
        QmDbg(12, "CMacPlatform::ReadPerDevice. %s", failedStep);
        // The caller gets the device back closed: nothing stays claimed or open.
        open->Close();
        return false;
    }

    std::lock_guard<std::mutex> lock(m_usbMutex);
    // Id 0 means closed, so it is skipped: when the counter has come round to 0, the first line
    // yields 0 and the second takes 1.
    uint32_t id = m_nextOpenHandle++;
    if (id == 0)
        id = m_nextOpenHandle++;
    m_openDevices[id] = open;
    // The record is filled in only on success; after a failure it stays closed, as
    // TakeOpenDeviceLocked left it.
    device->hOpenDevice = id;
    device->byBulkInPipe = pipes.bulkIn;
    device->byBulkOutPipe = pipes.bulkOut;
    device->byInterruptInPipe = pipes.interruptIn;
    // The search may have fallen back to a unit in another port; storing its key makes the next
    // open look there first.
    device->EnumerationKey = chosen.key;
    return true;
}

// Selects the first configuration, claims interface 0 and picks the pipes, in that order, because
// a configuration cannot be changed while an interface is claimed. On failure it sets failedStep
// to a literal for the trace and leaves closing to the caller.
bool CMacPlatform::PreparePipes(UsbOpenDevice& open, Pipes* pipes, const char** failedStep)
{
    UsbDeviceHandle& handle = open.Handle();
    int configurations = 0;
    if (handle.configurationCount(&configurations) != USB_OK || configurations <= 0) {
        *failedStep = "GetNumberOfConfigurations fail";
        return false;
    }
    QmDbg(12, "    numConf = %d", configurations);
    UsbConfiguration configuration;
    if (handle.configuration(0, &configuration) != USB_OK) {
        *failedStep = "GetConfigurationDescriptorPtr fail";
        return false;
    }
    // Setting the active configuration again would reset the device.
    int active = -1;
    // If the active configuration cannot be read, it is set anyway.
    if (handle.activeConfiguration(&active) != USB_OK || active != configuration.value) {
        if (handle.setConfiguration(configuration.value) != USB_OK) {
            *failedStep = "SetConfiguration";
            return false;
        }
    }
    if (configuration.interfaceCount < 1) {
        *failedStep = "IOIteratorNext return NULL";
        return false;
    }
    int status = handle.claimInterface(0);
    if (status != USB_OK) {
        if (status == USB_ERROR_ACCESS || status == USB_ERROR_BUSY)
            QmDbg(1, "*** USB interface 0: %s", UsbStatusText(status));
        *failedStep = "USBInterfaceOpen";
        return false;
    }
    // Recorded right after the claim: the failure returns below leave the device to the caller's
    // Close, which must know by then that there is an interface to release.
    open.SetInterfaceClaimed();

    const std::vector<UsbEndpoint>& endpoints = configuration.firstInterfaceEndpoints;
    if (endpoints.empty()) {
        *failedStep = "numPipes = 0 !!";
        return false;
    }
    QmDbg(12, "    numPipes = %d", static_cast<int>(endpoints.size()));
    // 0 can stand for "not found" because endpoint 0 is the control endpoint and is not listed
    // among an interface's endpoints. With bulk-in endpoints 0x81 and 0x83 in the list, bulkIn
    // ends as 0x83.
    uint8_t bulkIn = 0, bulkOut = 0, interruptIn = 0;
    int pipe = 1;
    for (const UsbEndpoint& endpoint : endpoints) {
        QmDbg(13, "%d. direction=%d, number=%d, transferType=%d, maxPacketSize=%d, interval=%d", pipe++,
              endpoint.isIn() ? 1 : 0, endpoint.number(), endpoint.type, endpoint.maxPacketSize, endpoint.interval);
        // The last pipe of each kind is the one used.
        if (endpoint.type == USB_TRANSFER_BULK)
            (endpoint.isIn() ? bulkIn : bulkOut) = endpoint.address;
        else if (endpoint.type == USB_TRANSFER_INTERRUPT && endpoint.isIn())
            interruptIn = endpoint.address;
    }
    // Both bulk pipes are required, the interrupt pipe is not: a device without one still opens,
    // with interruptIn left at 0.
    if (bulkIn == 0 || bulkOut == 0) {
        *failedStep = "cannot find valid endpoint";
        return false;
    }
    open.SetPipes(bulkIn, bulkOut, interruptIn);
    *pipes = {bulkIn, bulkOut, interruptIn};
    return true;
}

void CMacPlatform::GetDeviceFriendlyName(USB_DEVICELIST* device, char* name)
{
    if (!device || !name)
        return;
    // Vendor 0x1234, product 0x00ab and serial "X1" give "Mac123400ab_X1". Records from
    // GetUSBDeviceList carry no serial, so unless the caller fills it in the name ends at the
    // underscore.
    std::string serial = FieldText(device->DevInfo.szSerialNumber, sizeof device->DevInfo.szSerialNumber);
    // Callers pass 256 bytes.
    snprintf(name, 256, "Mac%04x%04x_%s", device->DevInfo.wVendorID, device->DevInfo.wProductID, serial.c_str());
    QmDbg(1, "MacIO friendly name = %s", name);
}

bool CMacPlatform::USBopen(USB_DEVICELIST* device)
{
    // Opens nothing: it only tells whether InitializeDevice has opened the record and it is still
    // open.
    return OpenDeviceOf(device) != nullptr;
}

bool CMacPlatform::USBclose(USB_DEVICELIST*)
{
    // The device stays open until TerminateDevice.
    return true;
}

void CMacPlatform::TerminateDevice(USB_DEVICELIST* device)
{
    if (!device)
        return;
    QmDbg(12, "CMacPlatform::TerminateDevice in (%s)",
          FieldText(device->DevInfo.szDeviceName, sizeof device->DevInfo.szDeviceName).c_str());
    std::shared_ptr<UsbOpenDevice> open;
    {
        std::lock_guard<std::mutex> lock(m_usbMutex);
        // Once the record is cleared, new transfers on it fail at the lookup. A second call finds
        // no device and closes nothing.
        open = TakeOpenDeviceLocked(device);
    }
    // Waits for a transfer in progress and a pending button read, whatever
    // thread they run on.
    if (open)
        open->Close();
    QmDbg(12, "CMacPlatform::TerminateDevice out");
}

// ---- Bulk transfers ----

bool CMacPlatform::USBbulkWrite(USB_DEVICELIST* device, unsigned char* data, uint32_t length)
{
    std::shared_ptr<UsbOpenDevice> open = OpenDeviceOf(device);
    if (!open)
        return false;
    size_t done = 0;
    int status = open->BulkWrite(data, length, &done, BulkTimeoutMs());
    // A transfer that ends with fewer bytes than asked counts as a failure even when its status is
    // good; the rest is not sent.
    return status == USB_OK && done == length;
}

// Reads until the whole length has arrived, since a short packet ends a single BulkRead early:
// 1000 bytes answered with 600 and then 400 take two rounds. A length of 0 returns true without
// touching the device.
bool CMacPlatform::USBbulkRead(USB_DEVICELIST* device, unsigned char* buffer, uint32_t length)
{
    std::shared_ptr<UsbOpenDevice> open = OpenDeviceOf(device);
    if (!open)
        return false;
    uint32_t remain = length;
    unsigned char* next = buffer;
    int zeroLengthReads = 0;
    while (remain > 0) {
        size_t received = 0;
        int status = open->BulkRead(next, remain, &received, BulkTimeoutMs());
        if (status != USB_OK) {
            QmDbg(1, "*** CMacPlatform::USBbulkRead err=0x%08x, code=0x%x", static_cast<uint32_t>(status),
                  UsbStatusCode(status));
            // Bytes from earlier rounds are already in the buffer, but the caller is not told how
            // many.
            return false;
        }
        if (received > remain) {
            QmDbg(1, "*** CMacPlatform::USBbulkRead dwReceivedSize > dwRemainSize !!!");
            return true;
        }
        if (received == 0) {
            // A device that keeps answering nothing must not hold the caller for ever.
            if (++zeroLengthReads >= kMaxZeroLengthReads) {
                QmDbg(1, "*** CMacPlatform::USBbulkRead %d zero-length reads, %u bytes missing", zeroLengthReads,
                      remain);
                return false;
            }
            continue;
        }
        // Only zero-length reads in a row count towards the limit; any data starts the count
        // again.
        zeroLengthReads = 0;
        remain -= static_cast<uint32_t>(received);
        next += received;
    }
    return true;
}

// ---- Button reports ----

bool CMacPlatform::InitButton(USB_DEVICELIST* device)
{
    QmDbg(12, "CMacPlatform::InitButton in");
    std::shared_ptr<UsbOpenDevice> open = OpenDeviceOf(device);
    if (!open || !open->ArmButtons()) {
        // Failed bulk transfers only return false; a failure to arm the buttons also sets
        // gErrorCode, including when GetButtonState is what called for it.
        gErrorCode = QM_ERR_SYSTEM;
        return false;
    }
    QmDbg(12, "CMacPlatform::InitButton out");
    return true;
}

bool CMacPlatform::GetButtonState(USB_DEVICELIST* device, unsigned char* buffer, uint32_t length)
{
    QmDbg(13, "CMacPlatform::GetButtonState in");
    // Cleared first, so that a failed poll leaves zeros and not the report of an earlier one.
    if (buffer)
        memset(buffer, 0, length);
    std::shared_ptr<UsbOpenDevice> open = OpenDeviceOf(device);
    // The first poll arms the buttons itself, so a caller need not have called InitButton.
    if (!open || !open->ButtonsArmed()) {
        if (!InitButton(device))
            return false;
        // Looked up again because the first lookup may have given null, and another thread may
        // have closed the device in the meantime.
        open = OpenDeviceOf(device);
        if (!open)
            return false;
    }
    // One read at most stays pending; its report is picked up here.
    int started = open->StartButtonRead();
    // The result of StartButtonRead goes only to the trace below. The poll returns true whether or
    // not a new read was started.
    open->PumpEvents();
    // A buffer shorter than the report gets its first bytes; a longer one keeps the zeros written
    // above behind it.
    uint8_t report[UsbOpenDevice::kReportSize];
    open->TakeReport(report);
    if (buffer)
        memcpy(buffer, report, std::min<size_t>(length, sizeof report));
    QmDbg(13, "%02x %02x %02x %02x %02x %02x %02x %02x", report[0], report[1], report[2], report[3], report[4],
          report[5], report[6], report[7]);
    QmDbg(13, "CMacPlatform::GetButtonState out, kr = 0x%x", static_cast<uint32_t>(started));
    return true;
}

// ---- Memory ----

void CMacPlatform::SetTotalMemoryOverride(uint64_t bytes)
{
    s_totalMemoryOverride = bytes;
}

uint64_t CMacPlatform::GetTotalMemory()
{
    // Loaded once, so the test and the returned value agree even if another thread changes the
    // override. It is returned whole, not divided by 4 as the system's figure is.
    uint64_t forced = s_totalMemoryOverride.load();
    if (forced != 0)
        return forced;
    // sysconf gives -1 when it cannot tell; the result is then 0, which callers must take as
    // unknown.
    long pages = sysconf(_SC_PHYS_PAGES);
    long pageSize = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0)
        return 0;
    // A quarter of the physical memory: 4194304 pages of 4096 bytes are 16 GiB, and the result is
    // 4 GiB. Both factors are widened first, so the product does not overflow where long has 32
    // bits.
    return static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize) / 4;
}
