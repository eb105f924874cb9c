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
#include <mutex>
#include <vector>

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
    // The attached devices as a probe finds them now, the kept list left as
    // it is: the device in use keeps its own record (a job may be running on
    // it), the others are probed without the access lock (see ProbeAccess).
    // `records` (when not null) receives the records listed, for KeepList.
    static void GetDeviceListAfresh(GetDeviceStruct** list, uint32_t* count,
                                    std::vector<USB_DEVICELIST>* records = nullptr);
    // Keeps `records` of a list afresh as the list, in place of the one kept
    // (no device open: after Release).
    static void KeepList(const std::vector<USB_DEVICELIST>& records);
    static bool CheckPerDevice(USB_DEVICELIST* device);
    // Opens the listed device with the entry's ids (and serial number).
    static CUSBobject* InitializeDevice(GetDeviceStruct* entry);
    // Closes and re-opens the current device.
    static bool Reset();
    // A copy of the current device's record.
    static USB_DEVICELIST CurrentDevice();
    // Gives up the cached list, closes the current device and deletes the
    // instance (what DestroyIOobject does, without needing the instance).
    static void Release();

    // Products of the maker's vendor id that are woken with a TEST UNIT READY
    // and a pause before they are probed.
    static bool NeedsProbePreamble(uint16_t vendorId, uint16_t productId);
    // Waits of the probe preamble go to `wait` (microseconds) instead of
    // sleeping; null restores the real wait.
    static void SetPreambleWaitForTesting(std::function<void(uint32_t microseconds)> wait);

    static uint32_t m_DeviceCount;          // guarded by m_ListMutex
    static USB_DEVICELIST* m_pUSB_Devices;  // guarded by m_ListMutex
    static CUSBobject* m_pUSBInstance;      // changed only under m_ExchangeMutex
    // The opened device. The thread of a command replaces it when it re-opens
    // the device, while button polling reads it on another thread: guarded
    // by m_CurrentDeviceMutex, changed only under m_ExchangeMutex as well.
    static USB_DEVICELIST m_CurrentDevice;

private:
    // Held for one whole command exchange (command block, data phase, status
    // and the REQUEST SENSE that follows, re-opening included) and while the
    // device is opened or closed: a command of another thread waits for the
    // end of the exchange instead of landing inside it.
    static std::mutex m_ExchangeMutex;
    // Guards the list, and is held while the current device is opened or
    // released and while the devices are probed, so that no two probes meet
    // on a device and a probe afresh never finds the device in use half-open.
    static std::mutex m_ListMutex;
    static std::mutex m_CurrentDeviceMutex;

    static void SetCurrentDevice(const USB_DEVICELIST& device);
    // InitializeDevice and Reset with m_ExchangeMutex already held.
    static CUSBobject* OpenEntryLocked(GetDeviceStruct* entry);
    static bool ReopenLocked();
};
