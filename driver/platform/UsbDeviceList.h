// One attached supported USB device as the platform lists it and the
// transports keep it. The record is plain data and is copied by value; the
// state of an opened device lives in a platform object that the record names
// by a handle number, so that a stale copy can never reach freed state.
#pragma once

#include "qmusbdrv.h"

#include <cstdint>
#include <type_traits>

struct USB_DEVICELIST {
    // Name string, vendor and product id and link type come from the
    // platform; vendor, model and serial number from the transports.
    DeviceInformation DevInfo;
    // Handle of the platform's open-device object; 0 while the record is
    // closed. This, the pipes and EnumerationKey are the platform's: it reads
    // and writes them under its own lock, so one record may be used by two
    // threads at once.
    uint32_t hOpenDevice;
    // Endpoint addresses chosen when the device was opened.
    uint8_t byBulkInPipe;
    uint8_t byBulkOutPipe;
    uint8_t byInterruptInPipe;
    // Key of the attached device the record was listed from: opening takes
    // that exact device, so two scanners of one model stay apart.
    uint64_t EnumerationKey;
};

static_assert(std::is_trivially_copyable<USB_DEVICELIST>::value, "records are copied by value");
static_assert(offsetof(USB_DEVICELIST, DevInfo) == 0, "the device information comes first");
