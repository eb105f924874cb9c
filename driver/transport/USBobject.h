// Transport of the SCSI-style scanners over USB (chip types 1, 2 and 5):
// every command is a 10-byte block on the bulk-out pipe, an optional data
// phase and one status byte on the bulk-in pipe; a check condition is
// followed by REQUEST SENSE and translated into a driver error code.
//
// Declared here so that the device list and the opening have a fixed place
// to call; the definitions come with the USB transport (USBobject.cpp), which
// then fills the generic USB slots in TransportTable.cpp.
#pragma once

#include "IoObject.h"
#include "Platform.h"

#include <cstdint>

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

    static uint32_t m_DeviceCount;
    static USB_DEVICELIST* m_pUSB_Devices;
    static CUSBobject* m_pUSBInstance;
    static USB_DEVICELIST m_CurrentDevice;
};
