/*
 * Finds SCSI scanners through the platform, opens the one that matches a device-list entry and
 * keeps a single transport object for it. GetDeviceList fills the static list, InitializeDevice
 * searches that list and then frees it, so a listing has to come before each opening. Release
 * closes the devices and deletes the object. List, current device and instance are static and
 * change under m_ListMutex.
 */
#include "SCSIobject.h"

#include "DebugUtil_Linux.h"
#include "DeviceRecordText.h"
#include "Platform.h"

#include <cstring>

uint32_t CSCSIobject::m_DeviceCount = 0;
SCSI_DEVICELIST* CSCSIobject::m_pSCSI_Devices = nullptr;
CSCSIobject* CSCSIobject::m_pSCSIInstance = nullptr;
SCSI_DEVICELIST CSCSIobject::m_CurrentDevice = {};
std::mutex CSCSIobject::m_ListMutex;

namespace {

bool IsDeviceOf(const SCSI_DEVICELIST& record, const GetDeviceStruct& entry)
{
    const DeviceInformation& a = record.DevInfo;
    const DeviceInformation& b = entry.DevInfo;
    return SameTextIgnoringCase(a.szModelName, sizeof a.szModelName, b.szModelName, sizeof b.szModelName) &&
           SameTextIgnoringCase(a.szVendorName, sizeof a.szVendorName, b.szVendorName, sizeof b.szVendorName);
}

}  // namespace

CSCSIobject::~CSCSIobject() = default;

void CSCSIobject::ReleaseList()
{
    // The mutex is not recursive, so the callers lock it and this does not. A null list is fine
    // for delete[], and the zero count makes the next GetDeviceList ask the platform again.
    delete[] m_pSCSI_Devices;
    m_pSCSI_Devices = nullptr;
    m_DeviceCount = 0;
}

void CSCSIobject::GetDeviceList(GetDeviceStruct** list, uint32_t* count)
{
    std::lock_guard<std::mutex> listLock(m_ListMutex);
    // A list left from an earlier call is reused, so a change in the attached devices shows only
    // after the list was released.
    if (m_DeviceCount == 0)
        CPlatform::GetPlatform()->GetSCSIDeviceList(&m_pSCSI_Devices, &m_DeviceCount);
    if (!m_pSCSI_Devices)
        m_DeviceCount = 0;
    *count = m_DeviceCount;
    // The caller gets an array of its own, which stays valid when ReleaseList frees the static
    // list.
    if (m_DeviceCount == 0) {
        *list = nullptr;
    } else {
        *list = new GetDeviceStruct[m_DeviceCount]();
        for (uint32_t i = 0; i < m_DeviceCount; ++i) {
            (*list)[i].DevInfo = m_pSCSI_Devices[i].DevInfo;
            LogDeviceInformation(12, static_cast<int>(i + 1), (*list)[i].DevInfo);
        }
    }
    QmDbg(12, "CSCSIobject::GetDeviceList out, pdwCount = %d", static_cast<int>(*count));
}

CSCSIobject* CSCSIobject::InitializeDevice(GetDeviceStruct* entry)
{
    QmDbg(12, "CSCSIobject::InitializeDevice in");
    std::lock_guard<std::mutex> listLock(m_ListMutex);
    CPlatform* platform = CPlatform::GetPlatform();
    for (uint32_t i = 0; i < m_DeviceCount && m_pSCSI_Devices; ++i) {
        SCSI_DEVICELIST& record = m_pSCSI_Devices[i];
        if (!IsDeviceOf(record, *entry)) {
            platform->TerminateDevice(&record);
            continue;
        }
        m_CurrentDevice = record;
        // GetPortAddress hands this field out as a C string, so its last byte has to be zero even
        // if the platform filled all 32.
        m_CurrentDevice.szPortAddress[sizeof m_CurrentDevice.szPortAddress - 1] = '\0';
        if (!platform->InitializeDevice(&m_CurrentDevice)) {
            platform->TerminateDevice(&m_CurrentDevice);
            continue;
        }
        platform->GetDeviceFriendlyName(&m_CurrentDevice, chCurrentIOString);
        // The state of the open device is static, so an existing object can serve the new device
        // as it is.
        if (!m_pSCSIInstance)
            m_pSCSIInstance = new CSCSIobject;
    }
    ReleaseList();
    QmDbg(12, "CSCSIobject::InitializeDevice out");
    return m_pSCSIInstance;
}

void CSCSIobject::DestroyIOobject()
{
    // Deletes the instance, normally this very object, so no member may be used after the call.
    Release();
}

void CSCSIobject::Release()
{
    std::lock_guard<std::mutex> listLock(m_ListMutex);
    CPlatform* platform = CPlatform::GetPlatform();
    platform->TerminateDevice(&m_CurrentDevice);
    for (uint32_t i = 0; i < m_DeviceCount && m_pSCSI_Devices; ++i)
        platform->TerminateDevice(&m_pSCSI_Devices[i]);
    ReleaseList();
    CSCSIobject* instance = m_pSCSIInstance;
    m_pSCSIInstance = nullptr;
    // The opened transport must not outlive its object.
    if (m_pIO == instance)
        m_pIO = nullptr;
    delete instance;
}

const char* CSCSIobject::GetPortName() const
{
    return "SCSI";
}

const char* CSCSIobject::GetPortAddress() const
{
    return m_CurrentDevice.szPortAddress;
}

int CSCSIobject::GetButtonState(unsigned char* buffer, uint32_t length)
{
    // A SCSI scanner reports no buttons.
    memset(buffer, 0, length);
    return 1;
}

int CSCSIobject::DoIo(unsigned char*, uint32_t, unsigned char*, uint32_t, uint32_t, uint32_t)
{
    // No SCSI access on this system: nothing is sent, the error code stays.
    return 0;
}
