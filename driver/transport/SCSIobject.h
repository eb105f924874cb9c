// Transport of SCSI-connected scanners. It rests on the platform's SCSI
// operations; this system offers none, so its list stays empty, it opens
// nothing and its commands fail. It lets SCSI entries of the device list be
// treated like any other.
#pragma once

#include "IoObject.h"

#include <cstdint>
#include <mutex>

// The platform's record of one SCSI device.
#pragma pack(push, 1)
struct SCSI_DEVICELIST {
    DeviceInformation DevInfo;
    char szPortAddress[32];
};
#pragma pack(pop)
static_assert(sizeof(SCSI_DEVICELIST) == 1056, "SCSI device record size");

class CSCSIobject : public CIoObject {
public:
    CSCSIobject() = default;
    ~CSCSIobject() override;

    void DestroyIOobject() override;
    const char* GetPortName() const override;
    const char* GetPortAddress() const override;
    int GetButtonState(unsigned char* buffer, uint32_t length) override;
    int DoIo(unsigned char* cdb, uint32_t cdbLength, unsigned char* data, uint32_t readLength, uint32_t writeLength,
             uint32_t byteAlign) override;

    // The platform's SCSI devices; `*list` is null when there are none.
    static void GetDeviceList(GetDeviceStruct** list, uint32_t* count);
    // Opens the listed device with the entry's vendor and model; the instance
    // or null. The list is given up afterwards.
    static CSCSIobject* InitializeDevice(GetDeviceStruct* entry);
    // Closes every device, gives up the list and deletes the instance (what
    // DestroyIOobject does, without needing the instance).
    static void Release();

    // Guarded by m_ListMutex, since two threads may list at once.
    static uint32_t m_DeviceCount;
    static SCSI_DEVICELIST* m_pSCSI_Devices;  // made by the platform with new[]
    static CSCSIobject* m_pSCSIInstance;
    static SCSI_DEVICELIST m_CurrentDevice;

private:
    static std::mutex m_ListMutex;

    // With m_ListMutex held.
    static void ReleaseList();
};
