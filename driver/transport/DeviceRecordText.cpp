/*
 * Moves text between raw device answers, fixed-size record fields and the log, and compares
 * records by ids and serial number. Record fields may lack a closing zero, so reads are bounded by
 * strnlen or a printf precision, and writes go through CopyFieldText or snprintf, which keep to
 * the field's size. INQUIRY text is trimmed, then its vendor is normalised, then it is stored. The
 * serial number comes separately and also extends the device name.
 */
#include "DeviceRecordText.h"

#include "DebugUtil_Linux.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

void CopyFieldText(char* field, size_t fieldSize, const char* text, size_t textSize)
{
    size_t length = strnlen(text, textSize);
    // A field of 8 bytes keeps at most 7 characters. fieldSize must be at least 1, and text must
    // not lie inside field, which is zeroed before the copy.
    if (length >= fieldSize)
        length = fieldSize - 1;
    memset(field, 0, fieldSize);
    memcpy(field, text, length);
}

bool SameTextIgnoringCase(const char* a, size_t aSize, const char* b, size_t bSize)
{
    size_t length = strnlen(a, aSize);
    // Equal lengths are required first, so "AB12" does not match "AB123" although the compared
    // letters agree.
    return length == strnlen(b, bSize) && strncasecmp(a, b, length) == 0;
}

namespace {

bool SameIds(const DeviceInformation& a, const DeviceInformation& b)
{
    return a.wVendorID == b.wVendorID && a.wProductID == b.wProductID;
}

bool SameSerial(const DeviceInformation& a, const DeviceInformation& b)
{
    return SameTextIgnoringCase(a.szSerialNumber, sizeof a.szSerialNumber, b.szSerialNumber, sizeof b.szSerialNumber);
}

}  // namespace

bool IsWantedDevice(const DeviceInformation& listed, const DeviceInformation& wanted)
{
    // The test is one-sided: a wanted record without a serial number accepts any device with its
    // ids, but a listed one without a serial number does not match a wanted one that has it.
    return SameIds(listed, wanted) && (wanted.szSerialNumber[0] == '\0' || SameSerial(listed, wanted));
}

const GetDeviceStruct* FindRelistedDevice(const GetDeviceStruct* list, uint32_t count,
                                          const DeviceInformation& device)
{
    // The exact match needs a pass of its own. With serial numbers 1 and 2 listed and 2 sought, a
    // single pass by ids would stop at 1. Two empty serial numbers count as the same.
    for (uint32_t i = 0; i < count; ++i)
        if (SameIds(list[i].DevInfo, device) && SameSerial(list[i].DevInfo, device))
            return &list[i];
    for (uint32_t i = 0; i < count; ++i)
        if (SameIds(list[i].DevInfo, device))
            return &list[i];
    return nullptr;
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

namespace {

// INQUIRY fields the device list takes.
constexpr size_t kInquiryVendorOffset = 8;
constexpr size_t kInquiryVendorLength = 8;
constexpr size_t kInquiryModelOffset = 16;
constexpr size_t kInquiryModelLength = 16;
constexpr size_t kInquiryScannerTypeOffset = 62;
// Longest serial number a device record takes.
constexpr size_t kSerialNumberLength = 24;

// Vendor names of OEM partners that are shown under one name, and how many
// leading letters identify them.
struct VendorNormalisation {
    const char* name;
    size_t letters;
};
constexpr VendorNormalisation kVendorNormalisations[] = {{"Zentrabox", 7}, {"Pagemoor", 8}};

}  // namespace

// Only the end is trimmed: eight bytes holding "ABC" and five blanks give "ABC", while blanks or
// zero bytes before the last letter stay. A field of nothing but blanks gives an empty text.
void TrimmedInquiryText(const uint8_t* inquiry, size_t offset, size_t length, char* out)
{
    memcpy(out, inquiry + offset, length);
    out[length] = '\0';
    size_t end = length;
    while (end > 0 && (out[end - 1] == ' ' || out[end - 1] == '\0'))
        --end;
    out[end] = '\0';
}

void NormaliseVendor(char* vendor, size_t size)
{
    for (const VendorNormalisation& oem : kVendorNormalisations) {
        // Only the leading letters are compared, 7 for the first entry, because its 9-letter name
        // does not fit the 8-byte INQUIRY field. The first match wins, and other vendors stay as
        // they are.
        if (strncasecmp(vendor, oem.name, oem.letters) == 0) {
            CopyFieldText(vendor, size, oem.name, strlen(oem.name));
            return;
        }
    }
}

// Reads up to byte 62, so inquiry must hold at least 63 bytes.
void TakeInquiryNames(const uint8_t* inquiry, DeviceInformation& device)
{
    char vendor[32];  // the 8 INQUIRY letters, or a longer OEM name
    TrimmedInquiryText(inquiry, kInquiryVendorOffset, kInquiryVendorLength, vendor);
    NormaliseVendor(vendor, sizeof vendor);
    CopyFieldText(device.szVendorName, sizeof device.szVendorName, vendor, sizeof vendor);
    char model[kInquiryModelLength + 1];
    TrimmedInquiryText(inquiry, kInquiryModelOffset, kInquiryModelLength, model);
    CopyFieldText(device.szModelName, sizeof device.szModelName, model, sizeof model);
    device.ScannerType = inquiry[kInquiryScannerTypeOffset];
}

void TakeSerialNumber(const char* text, size_t textSize, DeviceInformation& device)
{
    const size_t length = strnlen(text, textSize < kSerialNumberLength ? textSize : kSerialNumberLength);
    if (length == 0)
        return;
    CopyFieldText(device.szSerialNumber, sizeof device.szSerialNumber, text, length);
    // The name is extended where it ends now, so a second call on the same record would append a
    // second serial number. snprintf cuts what does not fit.
    const size_t nameLength = strnlen(device.szDeviceName, sizeof device.szDeviceName);
    snprintf(device.szDeviceName + nameLength, sizeof device.szDeviceName - nameLength, ":%.*s",
             static_cast<int>(length), device.szSerialNumber);
}
