#include "USBobject.h"

#include "DebugUtil_Linux.h"
#include "DeviceProbe.h"
#include "DeviceRecordText.h"
#include "DriverGlobals.h"
#include "SupportedDevices.h"

#include <cstring>
#include <unistd.h>
#include <vector>

uint32_t CUSBobject::m_DeviceCount = 0;
USB_DEVICELIST* CUSBobject::m_pUSB_Devices = nullptr;
CUSBobject* CUSBobject::m_pUSBInstance = nullptr;
USB_DEVICELIST CUSBobject::m_CurrentDevice = {};
std::mutex CUSBobject::m_ExchangeMutex;
std::mutex CUSBobject::m_ListMutex;
std::mutex CUSBobject::m_CurrentDeviceMutex;

namespace {

constexpr uint32_t kBlockSize = 10;
constexpr uint8_t kStatusCheckCondition = 2;
constexpr uint32_t kSenseLength = 32;
constexpr uint8_t kRequestSenseBlock[kBlockSize] = {0x03, 0, 0, 0, kSenseLength, 0, 0, 0, 0, 0};

// The probe's preamble: TEST UNIT READY with control byte 1, then a pause.
constexpr uint32_t kPreambleWaitMicroseconds = 1000000;
constexpr uint16_t kMakerVendorId = 0x3f2a;
constexpr uint16_t kProbePreambleDevices[] = {0x0104, 0x0105, 0x0106};

constexpr uint32_t kInquiryHeaderLength = 5;

std::function<void(uint32_t)>& PreambleWait()
{
    static std::function<void(uint32_t)> wait;
    return wait;
}

void WaitMicroseconds(uint32_t microseconds)
{
    if (PreambleWait())
        PreambleWait()(microseconds);
    else
        usleep(microseconds);
}

// The table row of a device that this transport serves (chip types 1, 2, 5).
const SUPPORTED_DEVICE* GenericUsbRowOf(uint16_t vendorId, uint16_t productId)
{
    for (const SUPPORTED_DEVICE* row = AllDevices; !IsTerminatingRow(*row); ++row) {
        if (row->wVendorID != vendorId || row->wProductID != productId)
            continue;
        if (row->ASICtype == QM_ASIC_Q3 || row->ASICtype == QM_ASIC_RX61 || row->ASICtype == QM_ASIC_Z8)
            return row;
    }
    return nullptr;
}

// ---- The probe ----

void WaitForPreamble()
{
    WaitMicroseconds(kPreambleWaitMicroseconds);
}

// Probes one listed record, a listing's probe under its own short-lived
// access lock; true when it is to be kept.
bool ProbeOne(CPlatform* platform, USB_DEVICELIST* record, ProbeAccess access)
{
    ProbeLock lock(platform, record, "CUSBobject::CheckPerDevice", access);
    if (!lock.Held())
        return false;
    bool keep = platform->InitializeDevice(record) && CUSBobject::CheckPerDevice(record);
    platform->TerminateDevice(record);
    return keep;
}

// Lists the attached devices this transport serves, each with its table
// row's names, and keeps those `keep` accepts, in the platform's order.
void ListAttachedDevices(const std::function<bool(CPlatform*, USB_DEVICELIST*)>& keep,
                         std::vector<USB_DEVICELIST>* kept)
{
    CPlatform* platform = CPlatform::GetPlatform();
    USB_DEVICELIST* all = nullptr;
    uint32_t allCount = 0;
    platform->GetUSBDeviceList(&all, &allCount);
    if (!all)
        allCount = 0;
    QmDbg(1, "CUSBobject.dwAllCount = %d", static_cast<int>(allCount));
    for (uint32_t i = 0; i < allCount; ++i) {
        USB_DEVICELIST record = all[i];
        DeviceInformation& info = record.DevInfo;
        const SUPPORTED_DEVICE* row = GenericUsbRowOf(info.wVendorID, info.wProductID);
        if (!row)
            continue;
        CopyFieldText(info.szVendorName, sizeof info.szVendorName, row->szVendor, sizeof row->szVendor);
        CopyFieldText(info.szModelName, sizeof info.szModelName, row->szModel, sizeof row->szModel);
        if (keep(platform, &record))
            kept->push_back(record);
    }
    delete[] all;
}

}  // namespace

// ---- Listing ----

void CUSBobject::GetDeviceList(GetDeviceStruct** list, uint32_t* count)
{
    QmDbg(12, "CUSBobject::GetDeviceList in");
    *list = nullptr;
    *count = 0;
    const std::unique_lock<std::mutex> listLock = TakeListLock(m_ListMutex);
    if (m_DeviceCount == 0) {
        std::vector<USB_DEVICELIST> kept;
        ListAttachedDevices([](CPlatform* platform, USB_DEVICELIST* record) {
            return ProbeOne(platform, record, ProbeAccess::Locked);
        }, &kept);
        ReplaceCachedList(kept, &m_pUSB_Devices, &m_DeviceCount);
    }
    HandOutRecords(m_pUSB_Devices, m_DeviceCount, list, count);
    QmDbg(12, "CUSBobject::GetDeviceList out, pdwCount = %d", static_cast<int>(*count));
}

void CUSBobject::GetDeviceListAfresh(GetDeviceStruct** list, uint32_t* count, std::vector<USB_DEVICELIST>* records)
{
    const std::unique_lock<std::mutex> listLock = TakeListLock(m_ListMutex);
    const USB_DEVICELIST current = CurrentDevice();
    std::vector<USB_DEVICELIST> kept;
    ListAttachedDevices([&current](CPlatform* platform, USB_DEVICELIST* record) {
        return KeepAfresh(record, current, [platform](USB_DEVICELIST* r) {
            return ProbeOne(platform, r, ProbeAccess::Unlocked);
        });
    }, &kept);
    HandOutRecords(kept.data(), static_cast<uint32_t>(kept.size()), list, count);
    if (records)
        *records = std::move(kept);
}

void CUSBobject::KeepList(const std::vector<USB_DEVICELIST>& records)
{
    const std::unique_lock<std::mutex> listLock = TakeListLock(m_ListMutex);
    ReplaceCachedList(records, &m_pUSB_Devices, &m_DeviceCount);
}

bool CUSBobject::NeedsProbePreamble(uint16_t vendorId, uint16_t productId)
{
    if (vendorId != kMakerVendorId)
        return false;
    for (uint16_t product : kProbePreambleDevices)
        if (product == productId)
            return true;
    return false;
}

void CUSBobject::SetPreambleWaitForTesting(std::function<void(uint32_t microseconds)> wait)
{
    PreambleWait() = std::move(wait);
}

bool CUSBobject::CheckPerDevice(USB_DEVICELIST* device)
{
    DeviceInformation& info = device->DevInfo;
    QmDbg(12, "CheckPerDevice (0x%04x - 0x%04x)", info.wVendorID, info.wProductID);
    CPlatform* platform = CPlatform::GetPlatform();
    if (!platform->USBopen(device))
        return false;

    ScsiProbe probe(platform, device, kSenseLength);
    if (NeedsProbePreamble(info.wVendorID, info.wProductID))
        probe.Preamble(&WaitForPreamble);

    uint8_t inquiryFirst[kBlockSize] = {0x12, 0, 0, 0, kInquiryHeaderLength, 0, 0, 0, 0, 0};
    uint8_t inquiry[kInquiryDataSize] = {};

    ProbeResult result = probe.TestUnitReady();
    if (result == ProbeResult::Good)
        result = probe.Command(inquiryFirst, inquiry, kInquiryHeaderLength,
                               {"Write Inquiry1 command", "Read Inquiry1 data", "Read Inquiry1 status"});
    if (result == ProbeResult::Good) {
        // The device states the length; the record is 160 bytes at most.
        uint32_t full = kInquiryHeaderLength + inquiry[4];
        if (full > kInquiryDataSize)
            full = kInquiryDataSize;
        uint8_t inquirySecond[kBlockSize] = {0x12, 0, 0, 0, static_cast<uint8_t>(full), 0, 0, 0, 0, 0};
        result = probe.Command(inquirySecond, inquiry, full,
                               {"Write Inquiry2 command", "Read Inquiry2 data", "Read Inquiry2 status"});
    }
    return probe.Finish(result, inquiry);
}

// ---- Opening ----

CUSBobject* CUSBobject::InitializeDevice(GetDeviceStruct* entry)
{
    std::lock_guard<std::mutex> exchange(m_ExchangeMutex);
    return OpenEntryLocked(entry);
}

CUSBobject* CUSBobject::OpenEntryLocked(GetDeviceStruct* entry)
{
    QmDbg(12, "CUSBobject::InitializeDevice in");
    // Held until the device is open, so that a probe afresh finds it either
    // closed or open and in use, never half-way.
    const std::unique_lock<std::mutex> listLock = TakeListLock(m_ListMutex);
    bool found = false;
    USB_DEVICELIST match{};
    for (uint32_t i = 0; i < m_DeviceCount && m_pUSB_Devices && !found; ++i) {
        if (IsWantedDevice(m_pUSB_Devices[i].DevInfo, entry->DevInfo)) {
            match = m_pUSB_Devices[i];
            found = true;
        }
    }
    if (!found) {
        QmDbg(12, "CUSBobject::InitializeDevice out");
        return nullptr;
    }

    CPlatform* platform = CPlatform::GetPlatform();
    // A device opened before gives its claim back before the record is replaced.
    USB_DEVICELIST previous = CurrentDevice();
    if (previous.hOpenDevice != 0)
        platform->TerminateDevice(&previous);
    bool opened = platform->InitializeDevice(&match);
    SetCurrentDevice(match);
    if (!opened)
        return nullptr;
    platform->GetDeviceFriendlyName(&match, chCurrentIOString);
    if (!m_pUSBInstance)
        m_pUSBInstance = new CUSBobject;
    QmDbg(12, "CUSBobject::InitializeDevice out");
    return m_pUSBInstance;
}

bool CUSBobject::Reset()
{
    std::lock_guard<std::mutex> exchange(m_ExchangeMutex);
    return ReopenLocked();
}

bool CUSBobject::ReopenLocked()
{
    CPlatform* platform = CPlatform::GetPlatform();
    USB_DEVICELIST current = CurrentDevice();
    platform->TerminateDevice(&current);
    SetCurrentDevice(current);
    GetDeviceStruct* list = nullptr;
    uint32_t count = 0;
    GetDeviceList(&list, &count);
    const GetDeviceStruct* listed = list ? FindRelistedDevice(list, count, current.DevInfo) : nullptr;
    const bool found = listed != nullptr;
    GetDeviceStruct chosen = found ? *listed : GetDeviceStruct{};
    delete[] list;
    const bool result = found && OpenEntryLocked(&chosen) != nullptr;
    QmDbg(13, "CWinUSB::Reset() = %d", result ? 1 : 0);
    return result;
}

USB_DEVICELIST CUSBobject::CurrentDevice()
{
    std::lock_guard<std::mutex> lock(m_CurrentDeviceMutex);
    return m_CurrentDevice;
}

void CUSBobject::SetCurrentDevice(const USB_DEVICELIST& device)
{
    std::lock_guard<std::mutex> lock(m_CurrentDeviceMutex);
    m_CurrentDevice = device;
}

// ---- One command ----

int CUSBobject::DoIo(unsigned char* cdb, uint32_t cdbLength, unsigned char* data, uint32_t readLength,
                     uint32_t writeLength, uint32_t)
{
    std::lock_guard<std::mutex> exchange(m_ExchangeMutex);
    CPlatform* platform = CPlatform::GetPlatform();
    // 6-byte blocks go out padded with zeros.
    unsigned char block[kBlockSize] = {};
    memcpy(block, cdb, cdbLength < kBlockSize ? cdbLength : kBlockSize);

    // The exchange runs on its own copy of the record, taken again after a re-open.
    USB_DEVICELIST device = CurrentDevice();
    auto reopen = [&device] {
        bool reopened = ReopenLocked();
        device = CurrentDevice();
        return reopened;
    };

    if (!platform->USBopen(&device) && !reopen()) {
        gErrorCode = QM_ERR_NOT_FOUND;
        platform->USBclose(&device);
        return 0;
    }

    const char* failedStep = nullptr;
    if (!platform->USBbulkWrite(&device, block, kBlockSize)) {
        // Re-open and send the block once more; a device that still does not
        // take it must not be asked for data or status it never prepared.
        if (!reopen() || !platform->USBbulkWrite(&device, block, kBlockSize))
            failedStep = "send command, pPlatform->USBbulkWrite";
    }
    if (!failedStep && readLength != 0) {
        if (!platform->USBbulkRead(&device, data, readLength))
            failedStep = "read data, pPlatform->USBbulkRead";
    } else if (!failedStep && writeLength != 0) {
        if (!platform->USBbulkWrite(&device, data, writeLength))
            failedStep = "write data, pPlatform->USBbulkWrite";
    }
    uint8_t status = 0;
    if (!failedStep && !platform->USBbulkRead(&device, &status, 1))
        failedStep = "read status, pPlatform->USBbulkRead";

    int result = 1;
    if (!failedStep && status == kStatusCheckCondition) {
        result = 0;
        unsigned char senseBlock[kBlockSize];
        memcpy(senseBlock, kRequestSenseBlock, kBlockSize);
        QM_SenseData sense;
        memset(&sense, 0, sizeof sense);
        uint8_t senseStatus = 0;
        if (!platform->USBbulkWrite(&device, senseBlock, kBlockSize))
            failedStep = "send command, pPlatform->USBbulkWrite";
        else if (!platform->USBbulkRead(&device, reinterpret_cast<unsigned char*>(&sense), kSenseLength))
            failedStep = "read data, pPlatform->USBbulkRead";
        else if (!platform->USBbulkRead(&device, &senseStatus, 1))
            failedStep = "read status, pPlatform->USBbulkRead";
        if (!failedStep) {
            uint32_t code = TranslateSenseData(sense);
            if (code != 0)
                gErrorCode = code;
            else if (gErrorCode == 0)
                gErrorCode = QM_ERR_SYSTEM;
        }
    }
    if (failedStep) {
        QmDbg(12, "%s", failedStep);
        // A device left half-way through a command (a halted pipe, data or a
        // status still waiting, a block half taken) would take the next
        // command for the rest of this one: the re-open resets it and gives
        // the claim back first.
        reopen();
        gErrorCode = QM_ERR_NOT_FOUND;
        result = 0;
    }
    platform->USBclose(&device);
    return result;
}

// ---- Buttons, names, end ----

// Button polling takes no part in command exchanges: it works on a copy of
// the record, whose open device the platform finds by its handle.
int CUSBobject::InitButtonStuff()
{
    USB_DEVICELIST device = CurrentDevice();
    return CPlatform::GetPlatform()->InitButton(&device) ? 1 : 0;
}

int CUSBobject::GetButtonState(unsigned char* buffer, uint32_t length)
{
    USB_DEVICELIST device = CurrentDevice();
    return CPlatform::GetPlatform()->GetButtonState(&device, buffer, length) ? 1 : 0;
}

const char* CUSBobject::GetPortName() const
{
    return "USB";
}

const char* CUSBobject::GetPortAddress() const
{
    return "USB";
}

CUSBobject::~CUSBobject() = default;

void CUSBobject::Release()
{
    std::lock_guard<std::mutex> exchange(m_ExchangeMutex);
    // The device closes under the list lock too, as it opened.
    const std::unique_lock<std::mutex> listLock = TakeListLock(m_ListMutex);
    delete[] m_pUSB_Devices;
    m_pUSB_Devices = nullptr;
    m_DeviceCount = 0;
    USB_DEVICELIST current = CurrentDevice();
    if (current.hOpenDevice != 0) {
        CPlatform::GetPlatform()->TerminateDevice(&current);
        SetCurrentDevice(current);
    }
    CUSBobject* instance = m_pUSBInstance;
    m_pUSBInstance = nullptr;
    // The opened transport must not outlive its object.
    if (m_pIO == instance)
        m_pIO = nullptr;
    delete instance;
}

void CUSBobject::DestroyIOobject()
{
    Release();
}
