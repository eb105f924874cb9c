/*
 * Picks one entry from a list of devices by a colon-separated name, or by default rules when the
 * name is empty. The name is split and parsed into a ParsedDeviceName, whose form decides which
 * parts count, and each entry is then compared with it. List order matters: the first match wins,
 * and -1 means none.
 */
#include "DeviceChoice.h"

#include "SupportedDevices.h"

#include <cctype>
#include <cstring>
#include <strings.h>
#include <vector>

namespace {

// Returns at least one part, even for empty text, and keeps empty parts: "usb::5" gives "usb", ""
// and "5". Callers rely on the first part existing and on positions not shifting.
std::vector<std::string> SplitAtColons(const std::string& text)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t colon = text.find(':', start);
        parts.push_back(text.substr(start, colon == std::string::npos ? std::string::npos : colon - start));
        if (colon == std::string::npos)
            return parts;
        start = colon + 1;
    }
}

// An id as "0x" (any two characters) followed by hexadecimal digits; a part
// too short to hold them, or with other characters, is no id.
bool ParseId(const std::string& part, uint32_t* id)
{
    constexpr size_t kPrefixLength = 2;
    // Eight hexadecimal digits fill the 32-bit value exactly; a ninth would shift the first one
    // out.
    constexpr size_t kMaxDigits = 8;
    if (part.size() <= kPrefixLength || part.size() - kPrefixLength > kMaxDigits)
        return false;
    uint32_t value = 0;
    for (size_t i = kPrefixLength; i < part.size(); ++i) {
        // The ctype functions need a non-negative value, which a plain char above 127 may not be.
        const unsigned char c = static_cast<unsigned char>(part[i]);
        if (!isxdigit(c))
            return false;
        // For "0x1A" the value goes from 0 to 1, then 1 * 16 + 10 = 26.
        value = value << 4 | static_cast<uint32_t>(isdigit(c) ? c - '0' : tolower(c) - 'a' + 10);
    }
    *id = value;
    return true;
}

std::string PartOrEmpty(const std::vector<std::string>& parts, size_t index)
{
    return index < parts.size() ? parts[index] : std::string();
}

// The whole word must match, in either case; anything else is None, which Matches accepts for no
// device.
ParsedDeviceName::Form FormOf(const std::string& word)
{
    static const struct {
        const char* word;
        ParsedDeviceName::Form form;
    } forms[] = {
        {"usb", ParsedDeviceName::Usb},         {"scsi", ParsedDeviceName::Scsi},
        {"usbscsi", ParsedDeviceName::UsbScsi}, {"tcpip", ParsedDeviceName::TcpIp},
        {"dualusb", ParsedDeviceName::DualUsb}, {"virtual", ParsedDeviceName::Virtual},
    };
    for (const auto& entry : forms)
        if (strcasecmp(word.c_str(), entry.word) == 0)
            return entry.form;
    return ParsedDeviceName::None;
}

// The field may fill its array without a terminator, hence the bounded length. Comparing lengths
// first keeps "AB" from matching "ABC".
bool SameText(const char* field, size_t fieldSize, const std::string& text)
{
    return strnlen(field, fieldSize) == text.size() && strncmp(field, text.c_str(), text.size()) == 0;
}

bool SameTextIgnoringCase(const char* field, size_t fieldSize, const std::string& text)
{
    return strnlen(field, fieldSize) == text.size() && strncasecmp(field, text.c_str(), text.size()) == 0;
}

// Ids are tried on USB entries and the model on SCSI entries; a UsbScsi name may match either way.
bool Matches(const ParsedDeviceName& selection, const DeviceInformation& device)
{
    const bool byIds = selection.form == ParsedDeviceName::Usb || selection.form == ParsedDeviceName::UsbScsi;
    const bool byModel = selection.form == ParsedDeviceName::Scsi || selection.form == ParsedDeviceName::UsbScsi;
    bool matched = false;
    if (byIds && selection.idsValid && device.LinkType == QM_LINK_USB)
        matched = device.wVendorID == selection.vendorId && device.wProductID == selection.productId;
    if (!matched && byModel && device.LinkType == QM_LINK_SCSI)
        matched = SameTextIgnoringCase(device.szModelName, sizeof device.szModelName, selection.model);
    // A serial can only narrow a match, never make one. Without it, the first device of that kind
    // is taken.
    if (matched && !selection.serial.empty())
        matched = SameText(device.szSerialNumber, sizeof device.szSerialNumber, selection.serial);
    return matched;
}

}  // namespace

ParsedDeviceName ParseDeviceSelection(const char* name)
{
    ParsedDeviceName selection;
    const std::vector<std::string> parts = SplitAtColons(name ? name : "");
    selection.form = FormOf(parts[0]);
    switch (selection.form) {
    case ParsedDeviceName::Usb:
        // If the second id fails, vendorId is already stored, so idsValid must be checked before
        // either id is used.
        selection.idsValid = ParseId(PartOrEmpty(parts, 1), &selection.vendorId) &&
                             ParseId(PartOrEmpty(parts, 2), &selection.productId);
        selection.serial = PartOrEmpty(parts, 3);
        break;
    case ParsedDeviceName::Scsi:
        selection.vendor = PartOrEmpty(parts, 1);
        selection.model = PartOrEmpty(parts, 2);
        selection.serial = PartOrEmpty(parts, 3);
        break;
    case ParsedDeviceName::UsbScsi:
        // The ids come first, which moves vendor, model and serial two places further than in the
        // Scsi form.
        selection.idsValid = ParseId(PartOrEmpty(parts, 1), &selection.vendorId) &&
                             ParseId(PartOrEmpty(parts, 2), &selection.productId);
        selection.vendor = PartOrEmpty(parts, 3);
        selection.model = PartOrEmpty(parts, 4);
        selection.serial = PartOrEmpty(parts, 5);
        break;
    default:
        break;  // the other forms carry nothing that chooses a device here
    }
    return selection;
}

int FindSelectedDevice(const char* name, const GetDeviceStruct* entries, uint32_t count)
{
    const ParsedDeviceName selection = ParseDeviceSelection(name);
    for (uint32_t i = 0; i < count; ++i)
        if (Matches(selection, entries[i].DevInfo))
            return static_cast<int>(i);
    return -1;
}

// An entry qualifies with the default ids, with both ids zero, or, on SCSI, with an empty model
// name. None of these outranks another: a zero-id entry ahead of the default device is returned.
int FindDefaultDevice(const GetDeviceStruct* entries, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i) {
        const DeviceInformation& device = entries[i].DevInfo;
        if (device.LinkType == QM_LINK_USB) {
            const bool isDefault =
                device.wVendorID == DefaultDeviceIds.wVendorID && device.wProductID == DefaultDeviceIds.wProductID;
            if (isDefault || (device.wVendorID == 0 && device.wProductID == 0))
                return static_cast<int>(i);
        } else if (device.LinkType == QM_LINK_SCSI && device.szModelName[0] == '\0') {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// The name must not be null, as its first character is read here. A name that matches nothing
// gives -1 and does not fall back to the default.
int FindChosenDevice(const char* name, const GetDeviceStruct* entries, uint32_t count)
{
    return name[0] != '\0' ? FindSelectedDevice(name, entries, count) : FindDefaultDevice(entries, count);
}
