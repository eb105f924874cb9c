// The set-up calls as a test's other thread makes them, each in the form of
// an export without arguments.
#pragma once

#include "qmusbdrv.h"

namespace qmtest {

// Makes the scanner object anew on the device in use, as a caller that
// switches devices does.
inline int32_t SelectTheDeviceAgain()
{
    char name[256] = {};
    GetOperatingDeviceName(name, sizeof name);
    return SelectDevice(name);
}

// Lists every supported device found, and frees the list.
inline int32_t ListDevices()
{
    DeviceInformation* list = nullptr;
    uint32_t count = 0;
    const int32_t result = GetDeviceList(&list, &count, 2);
    DestroyDeviceList(list);
    return result;
}

}  // namespace qmtest
