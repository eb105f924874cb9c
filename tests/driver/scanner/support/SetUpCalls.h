// The set-up calls as a test's other thread makes them, each in the form of
// an export without arguments; and a call that fails with no code of its
// own.
#pragma once

#include "qmusbdrv.h"

#include <cstring>

namespace qmtest {

// Makes the scanner object anew on the device in use, as a caller that
// switches devices does.
inline int32_t SelectTheDeviceAgain()
{
    char name[256] = {};
    GetOperatingDeviceName(name, sizeof name);
    return SelectDevice(name);
}

// Selects the build's default device by the empty name.
inline int32_t SelectTheDefaultDevice()
{
    char empty[] = "";
    return SelectDevice(empty);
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

// The set-up calls refused for their arguments (151) or for a device that
// is not attached (129).
inline int32_t SelectNoDevice()
{
    return SelectDevice(nullptr);
}

inline int32_t SelectANameTooLong()
{
    char name[301];
    memset(name, 'n', 300);
    name[300] = '\0';
    return SelectDevice(name);
}

inline int32_t SelectADeviceNotAttached()
{
    char name[] = "usb:0x3f2a:0x0bad";
    return SelectDevice(name);
}

inline int32_t ListIntoNothing()
{
    uint32_t count = 0;
    return GetDeviceList(nullptr, &count, 2);
}

// Frees a list only if one was made, so that the refusal is the caller's
// last call.
inline int32_t ListWithoutACount()
{
    DeviceInformation* list = nullptr;
    const int32_t result = GetDeviceList(&list, nullptr, 2);
    if (list)
        DestroyDeviceList(list);
    return result;
}

// Sets a member of a structure, which the models without structures refuse
// without a code of their own: the call tells the code it found, or 123.
inline int32_t SetAStructureMember()
{
    uint8_t data[4] = {};
    uint32_t transferred = 0;
    return SetMemberOfStructure(static_cast<QMDS_TAG>(1), static_cast<QMDSM_TAG>(1), data, sizeof data, &transferred);
}

}  // namespace qmtest
