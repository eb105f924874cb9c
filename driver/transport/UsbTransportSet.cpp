/*
 * Lists, opens, re-opens and releases the USB scanners of one chip type, working on static
 * variables that belong to the transport class. A listing copies the platform's attached devices,
 * keeps those that have a supported-device row and pass the class's probe, and stores them.
 * Opening searches only that stored list, so a listing or KeepList has to come first, and a
 * release empties it. Methods that open or close a device take a copy of the current record, let
 * the platform change it and store it with SetCurrent, so the current-device lock is not held
 * during a platform call.
 */
#include "UsbTransportSet.h"

#include "DebugUtil_Linux.h"
#include "DeviceRecordText.h"
#include "IoObject.h"
#include "Platform.h"
#include "SupportedDevices.h"

#include <vector>

namespace {

// The table row of an attached device with this transport's chip type.
const SUPPORTED_DEVICE* RowOf(uint16_t vendorId, uint16_t productId, int32_t chipType)
{
    // All three values must match: a device whose ids stand in the table under another chip type
    // gets null and is not listed by this set.
    for (const SUPPORTED_DEVICE* row = AllDevices; !IsTerminatingRow(*row); ++row)
        if (row->wVendorID == vendorId && row->wProductID == productId && row->ASICtype == chipType)
            return row;
    return nullptr;
}

}  // namespace

UsbTransportSet::UsbTransportSet(const char* name, int32_t chipType, Probe probe, Statics statics)
    : m_name(name), m_chipType(chipType), m_probe(probe), m_statics(statics)
{
}

// ---- Listing ----

void UsbTransportSet::GetDeviceList(GetDeviceStruct** list, uint32_t* count)
{
    QmDbg(12, "%s::GetDeviceList in", m_name);
    *list = nullptr;
    *count = 0;
    const std::unique_lock<std::mutex> listLock = TakeListLock(m_list);
    // A probe that finds nothing leaves the count at 0, so the next call probes again; otherwise
    // the stored records are handed out without touching a device.
    if (m_statics.count == 0) {
        const std::vector<USB_DEVICELIST> kept =
            AttachedDevices([this](USB_DEVICELIST* record) { return ProbeOne(record, ProbeAccess::Locked); });
        ReplaceCachedList(kept, &m_statics.devices, &m_statics.count);
    }
    HandOutRecords(m_statics.devices, m_statics.count, list, count);
    QmDbg(12, "%s::GetDeviceList out, pdwCount = %d", m_name, static_cast<int>(*count));
}

void UsbTransportSet::GetDeviceListAfresh(GetDeviceStruct** list, uint32_t* count,
                                          std::vector<USB_DEVICELIST>* records)
{
    const std::unique_lock<std::mutex> listLock = TakeListLock(m_list);
    // Read once before the loop, so that each attached record is compared with the same state of
    // the device in use.
    const USB_DEVICELIST current = Current();
    std::vector<USB_DEVICELIST> kept = AttachedDevices([this, &current](USB_DEVICELIST* record) {
        return KeepAfresh(record, current, [this](USB_DEVICELIST* r) { return ProbeOne(r, ProbeAccess::Unlocked); });
    });
    HandOutRecords(kept.data(), static_cast<uint32_t>(kept.size()), list, count);
    // Moved only now, because HandOutRecords reads from the same vector.
    if (records)
        *records = std::move(kept);
}

void UsbTransportSet::KeepList(const std::vector<USB_DEVICELIST>& records)
{
    const std::unique_lock<std::mutex> listLock = TakeListLock(m_list);
    ReplaceCachedList(records, &m_statics.devices, &m_statics.count);
}

std::vector<USB_DEVICELIST> UsbTransportSet::AttachedDevices(const std::function<bool(USB_DEVICELIST*)>& keep)
{
    CPlatform* platform = CPlatform::GetPlatform();
    USB_DEVICELIST* all = nullptr;
    uint32_t allCount = 0;
    platform->GetUSBDeviceList(&all, &allCount);
    // Without an array the reported count must not drive the loop below.
    if (!all)
        allCount = 0;
    std::vector<USB_DEVICELIST> kept;
    for (uint32_t i = 0; i < allCount; ++i) {
        // The names and the probe change this copy, and it is stored as `keep` left it.
        USB_DEVICELIST record = all[i];
        DeviceInformation& info = record.DevInfo;
        const SUPPORTED_DEVICE* row = RowOf(info.wVendorID, info.wProductID, m_chipType);
        if (!row)
            continue;
        CopyFieldText(info.szVendorName, sizeof info.szVendorName, row->szVendor, sizeof row->szVendor);
        CopyFieldText(info.szModelName, sizeof info.szModelName, row->szModel, sizeof row->szModel);
        if (keep(&record))
            kept.push_back(record);
    }
    delete[] all;
    return kept;
}

bool UsbTransportSet::ProbeOne(USB_DEVICELIST* record, ProbeAccess access)
{
    CPlatform* platform = CPlatform::GetPlatform();
    // The probe runs only when the platform could open the record. TerminateDevice follows in
    // either case, before the caller stores the record.
    const bool keep = platform->InitializeDevice(record) && m_probe(record, access);
    platform->TerminateDevice(record);
    return keep;
}

// ---- Opening, re-opening, closing ----

bool UsbTransportSet::OpenLocked(const DeviceInformation& wanted)
{
    // Held until the device is open, so that a probe afresh finds it either
    // closed or open and in use, never half-way.
    const std::unique_lock<std::mutex> listLock = TakeListLock(m_list);
    bool found = false;
    USB_DEVICELIST match{};
    for (uint32_t i = 0; i < m_statics.count && m_statics.devices && !found; ++i) {
        if (IsWantedDevice(m_statics.devices[i].DevInfo, wanted)) {
            // A copy, so what InitializeDevice writes goes to the current record while the list
            // entry stays as it was listed.
            match = m_statics.devices[i];
            found = true;
        }
    }
    if (!found)
        return false;

    CPlatform* platform = CPlatform::GetPlatform();
    USB_DEVICELIST previous = Current();
    // Closing comes before opening because the wanted device may be the one still open. When no
    // entry matched, the return above has left the open device alone.
    if (previous.hOpenDevice != 0) {
        platform->TerminateDevice(&previous);
        SetCurrent(previous);
    }
    const bool opened = platform->InitializeDevice(&match);
    // Stored even after a failed open: the current record then names the wanted device, not the
    // previous one.
    SetCurrent(match);
    if (opened)
        platform->GetDeviceFriendlyName(&match, CIoObject::chCurrentIOString);
    return opened;
}

bool UsbTransportSet::ReopenLocked()
{
    CPlatform* platform = CPlatform::GetPlatform();
    USB_DEVICELIST current = Current();
    platform->TerminateDevice(&current);
    SetCurrent(current);
    GetDeviceStruct* list = nullptr;
    uint32_t count = 0;
    // This takes the list lock and gives it back before OpenLocked takes it again, so ReopenLocked
    // must not be called with that lock held.
    GetDeviceList(&list, &count);
    const GetDeviceStruct* listed = list ? FindRelistedDevice(list, count, current.DevInfo) : nullptr;
    const bool found = listed != nullptr;
    // Copied out because `listed` points into the array that is freed next.
    const DeviceInformation chosen = found ? listed->DevInfo : DeviceInformation{};
    delete[] list;
    const bool result = found && OpenLocked(chosen);
    QmDbg(13, "CWinUSB::Reset() = %d", result ? 1 : 0);
    return result;
}

bool UsbTransportSet::Reopen()
{
    std::lock_guard<std::mutex> exchange(m_exchange);
    return ReopenLocked();
}

void UsbTransportSet::ReleaseLocked()
{
    // The device closes under the list lock too, as it opened.
    const std::unique_lock<std::mutex> listLock = TakeListLock(m_list);
    // With the count at 0 the next GetDeviceList probes again; until a list is kept, OpenLocked
    // finds no match and fails.
    delete[] m_statics.devices;
    m_statics.devices = nullptr;
    m_statics.count = 0;
    USB_DEVICELIST current = Current();
    if (current.hOpenDevice != 0) {
        CPlatform::GetPlatform()->TerminateDevice(&current);
        SetCurrent(current);
    }
}

USB_DEVICELIST UsbTransportSet::Current()
{
    std::lock_guard<std::mutex> lock(m_current);
    return m_statics.current;
}

int UsbTransportSet::InitButton()
{
    // What the platform changes in this copy is not stored back.
    USB_DEVICELIST device = Current();
    return CPlatform::GetPlatform()->InitButton(&device) ? 1 : 0;
}

int UsbTransportSet::GetButtonState(unsigned char* buffer, uint32_t length)
{
    USB_DEVICELIST device = Current();
    return CPlatform::GetPlatform()->GetButtonState(&device, buffer, length) ? 1 : 0;
}

void UsbTransportSet::LogOpened()
{
    QmDbg(12, "CUSBobject::InitializeDevice out");
}

void UsbTransportSet::ForgetOpenedTransport(const void* transport)
{
    // Cleared only when it points to the object about to be deleted, so another transport opened
    // meanwhile stays in place.
    if (CIoObject::m_pIO == transport)
        CIoObject::m_pIO = nullptr;
}

void UsbTransportSet::SetCurrent(const USB_DEVICELIST& device)
{
    std::lock_guard<std::mutex> lock(m_current);
    m_statics.current = device;
}
