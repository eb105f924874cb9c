#include "MacPlatform.h"

#include "DebugUtil_Linux.h"
#include "DriverGlobals.h"
#include "qmusbdrv.h"

#include <cstring>
#include <unistd.h>

CMacPlatform* CMacPlatform::platform = nullptr;
std::atomic<uint64_t> CMacPlatform::s_totalMemoryOverride{0};

CMacPlatform* CMacPlatform::GetPlatformInstance()
{
    if (!platform)
        platform = new CMacPlatform();
    return platform;
}

CMacPlatform::~CMacPlatform()
{
    platform = nullptr;
}

// ---- USB: no device is reachable yet ----

void CMacPlatform::GetUSBDeviceList(USB_DEVICELIST** list, uint32_t* count)
{
    QmDbg(12, "CMacPlatform::GetUSBDeviceList in");
    *list = nullptr;
    *count = 0;
    QmDbg(12, "CMacPlatform::GetDeviceList out, pdwCount = %d", static_cast<int>(*count));
}

bool CMacPlatform::InitializeDevice(USB_DEVICELIST*)
{
    QmDbg(12, "CMacPlatform::InitializeDevice in");
    return false;
}

void CMacPlatform::GetDeviceFriendlyName(USB_DEVICELIST*, char* name)
{
    if (name)
        name[0] = '\0';
}

bool CMacPlatform::USBopen(USB_DEVICELIST*)
{
    return false;
}

bool CMacPlatform::USBbulkWrite(USB_DEVICELIST*, unsigned char*, uint32_t)
{
    return false;
}

bool CMacPlatform::USBbulkRead(USB_DEVICELIST*, unsigned char*, uint32_t)
{
    return false;
}

bool CMacPlatform::USBclose(USB_DEVICELIST*)
{
    return true;
}

void CMacPlatform::TerminateDevice(USB_DEVICELIST*) {}

bool CMacPlatform::InitButton(USB_DEVICELIST*)
{
    gErrorCode = QM_ERR_SYSTEM;
    return false;
}

bool CMacPlatform::GetButtonState(USB_DEVICELIST* device, unsigned char* buffer, uint32_t length)
{
    if (buffer)
        memset(buffer, 0, length);
    return InitButton(device);
}

// ---- Memory ----

void CMacPlatform::SetTotalMemoryOverride(uint64_t bytes)
{
    s_totalMemoryOverride = bytes;
}

uint64_t CMacPlatform::GetTotalMemory()
{
    uint64_t forced = s_totalMemoryOverride.load();
    if (forced != 0)
        return forced;
    long pages = sysconf(_SC_PHYS_PAGES);
    long pageSize = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0)
        return 0;
    return static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize) / 4;
}
