// Transport of the SCSI-style scanners over USB (chip types 1, 2 and 5):
// every command is a 10-byte block on the bulk-out pipe, an optional data
// phase and one status byte on the bulk-in pipe; a check condition is
// followed by REQUEST SENSE and translated into a driver error code.
//
// The transport keeps the list of probed devices for the whole process (until
// DestroyIOobject or Release), one instance, and the record of the opened
// device through which every transfer goes.
#pragma once

#include "IoObject.h"
#include "Platform.h"
#include "UsbDeviceList.h"

#include <cstdint>
#include <functional>

class CUSBobject : public CIoObject {
public:
    ~CUSBobject() override;

    void DestroyIOobject() override;
    const char* GetPortName() const override;
    const char* GetPortAddress() const override;
    int InitButtonStuff() override;
    int GetButtonState(unsigned char* buffer, uint32_t length) override;
    int DoIo(unsigned char* cdb, uint32_t cdbLength, unsigned char* data, uint32_t readLength, uint32_t writeLength,
             uint32_t byteAlign) override;

    // The probed devices, probing them on the first call that finds any.
    static void GetDeviceList(GetDeviceStruct** list, uint32_t* count);
    static bool CheckPerDevice(USB_DEVICELIST* device);
    // Opens the listed device with the entry's ids (and serial number).
    static CUSBobject* InitializeDevice(GetDeviceStruct* entry);
    // Closes and re-opens the current device.
    static bool Reset();
    // Gives up the cached list, closes the current device and deletes the
    // instance (what DestroyIOobject does, without needing the instance).
    static void Release();

    // Products of the maker's vendor id that are woken with a TEST UNIT READY
    // and a pause before they are probed.
    static bool NeedsProbePreamble(uint16_t vendorId, uint16_t productId);
    // Waits of the probe preamble go to `wait` (microseconds) instead of
    // sleeping; null restores the real wait.
    static void SetPreambleWaitForTesting(std::function<void(uint32_t microseconds)> wait);

    static uint32_t m_DeviceCount;
    static USB_DEVICELIST* m_pUSB_Devices;
    static CUSBobject* m_pUSBInstance;
    static USB_DEVICELIST m_CurrentDevice;
};
