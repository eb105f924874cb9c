#include "DeviceRecordText.h"

#include "DebugUtil_Linux.h"

#include <cstring>
#include <strings.h>

void CopyFieldText(char* field, size_t fieldSize, const char* text, size_t textSize)
{
    size_t length = strnlen(text, textSize);
    if (length >= fieldSize)
        length = fieldSize - 1;
    memset(field, 0, fieldSize);
    memcpy(field, text, length);
}

bool SameTextIgnoringCase(const char* a, size_t aSize, const char* b, size_t bSize)
{
    size_t length = strnlen(a, aSize);
    return length == strnlen(b, bSize) && strncasecmp(a, b, length) == 0;
}

void LogDeviceInformation(uint32_t level, int number, const DeviceInformation& d)
{
    QmDbg(level, "%2d. devinfo.szDeviceName   = %.*s", number, static_cast<int>(sizeof d.szDeviceName),
          d.szDeviceName);
    QmDbg(level, "    devinfo.szVendorName   = %.*s", static_cast<int>(sizeof d.szVendorName), d.szVendorName);
    QmDbg(level, "    devinfo.szModelName    = %.*s", static_cast<int>(sizeof d.szModelName), d.szModelName);
    QmDbg(level, "    devinfo.szSerialNumber = %.*s", static_cast<int>(sizeof d.szSerialNumber),
          d.szSerialNumber);
    QmDbg(level, "    devinfo.LinkType       = %d", d.LinkType);
    QmDbg(level, "    devinfo.ScannerType    = 0x%02x", d.ScannerType);
}
