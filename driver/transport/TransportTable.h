// The transports behind CIoObject::GetDeviceList and CIoObject::InitializeDevice:
// each one lists its own devices and opens a device of its list. A transport
// that is not part of the driver has empty slots; its devices are then never
// listed and never opened.
#pragma once

#include "UsbDeviceList.h"
#include "qmusbdrv.h"

#include <cstdint>
#include <vector>

class CIoObject;

enum TransportKind {
    kTransportGenericUsb,  // chip types 1, 2 and 5 over USB
    kTransportTagged,      // chip type 3 over USB
    kTransportTZ2200,      // chip type 4 over USB
    kTransportScsi,        // link type 2
    kTransportCount
};

struct TransportEntry {
    // Fills `*count` and, when it is not 0, `*list` with an array made by
    // new[] (the caller frees it); only the DeviceInformation parts count.
    void (*GetDeviceList)(GetDeviceStruct** list, uint32_t* count);
    // Opens the listed device that matches `entry`; the transport or null.
    CIoObject* (*InitializeDevice)(GetDeviceStruct* entry);
    // Gives up the cached list, the open device and the instance, so that
    // nothing of a platform that is going away is used again.
    void (*Release)();
    // Lists the attached devices as a probe finds them now, like
    // GetDeviceList, without using or changing the cached list; the device
    // in use is not probed. `records` (when not null) receives the records
    // listed, for KeepList. Null: GetDeviceList stands for it.
    void (*GetDeviceListAfresh)(GetDeviceStruct** list, uint32_t* count, std::vector<USB_DEVICELIST>* records);
    // Makes records of GetDeviceListAfresh the cached list in place of the
    // one kept, so that the next list and opening use them without probing
    // the devices again. Only while the transport has no device open (its
    // Release came first). Null where GetDeviceListAfresh is.
    void (*KeepList)(const std::vector<USB_DEVICELIST>& records);
};

// What a list afresh found, transport by transport, in the form the
// transports keep their lists (CIoObject::KeepListsAfresh).
struct ProbedDeviceLists {
    bool listed[kTransportCount] = {};
    std::vector<USB_DEVICELIST> records[kTransportCount];
};

// Adapts a transport's own InitializeDevice, which returns its own class.
template <typename Transport>
CIoObject* OpenWithTransport(GetDeviceStruct* entry)
{
    return Transport::InitializeDevice(entry);
}

// The transport of that kind as the driver uses it now.
const TransportEntry& GetTransport(TransportKind kind);

// Tests put fakes in the slots; the driver's own transports come back with
// RestoreTransportsForTesting. Not locked: only while no list is being made.
void SetTransportForTesting(TransportKind kind, const TransportEntry& entry);
void RestoreTransportsForTesting();
