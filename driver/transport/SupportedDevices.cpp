/*
 * Holds the fixed table of scanner models and answers questions from it. A USB id pair is looked
 * up by walking the rows to the terminating one, a row can be turned into a device-list entry for
 * a model that is not attached, and a listed device can be matched against a row. The link type of
 * the row decides which fields take part: USB ids, vendor and model texts, or both. Apart from the
 * constant table and the default ids there is no shared state, so the functions can be called in
 * any order.
 */
#include "SupportedDevices.h"

#include "DeviceRecordText.h"

#include <cstdio>
#include <cstring>

// Every row is invented: the vendor ids 0x3f2a to 0x3f2e are not assigned in
// the public USB id list, so no real scanner is taken for one of these models.
// The first three rows are the models of the simulated scanner.
const SUPPORTED_DEVICE AllDevices[kSupportedModelCount + 1] = {
    // vendor id 0x3f2a; the simulated scanner's models first: the default
    // model (feeder with duplex, flatbed, NVRAM, buttons), a flatbed alone, and
    // a model with unusual abilities sold under the partner brand
    {QM_LINK_USB, QM_ASIC_Q3, 0x3f2a, 0x0101, "PAGEMOOR", "PM-6100D", {}},
    {QM_LINK_USB, QM_ASIC_Q3, 0x3f2a, 0x0102, "PAGEMOOR", "PM-2400F", {}},
    {QM_LINK_USB, QM_ASIC_Q3, 0x3f2a, 0x0103, "Zentrabox", "ZX-9000 Q", {}},
    {QM_LINK_USB, QM_ASIC_Q3, 0x3f2a, 0x0104, "PAGEMOOR", "PM-6100S", {}},
    {QM_LINK_USB, QM_ASIC_Q3, 0x3f2a, 0x0105, "PAGEMOOR", "PM-6200D", {}},
    {QM_LINK_USB, QM_ASIC_Q3, 0x3f2a, 0x0106, "PAGEMOOR", "PM-6300D", {}},
    {QM_LINK_USB, QM_ASIC_RX61, 0x3f2a, 0x0107, "PAGEMOOR", "PM-2600F", {}},
    {QM_LINK_USB, QM_ASIC_RX61, 0x3f2a, 0x0108, "PAGEMOOR", "PM-2800F", {}},
    {QM_LINK_USB, QM_ASIC_RX61, 0x3f2a, 0x0109, "PAGEMOOR", "PM-3000F", {}},
    {QM_LINK_USB, QM_ASIC_Z8, 0x3f2a, 0x010a, "PAGEMOOR", "PM-8100D", {}},
    {QM_LINK_USB, QM_ASIC_Z8, 0x3f2a, 0x010b, "PAGEMOOR", "PM-8200D", {}},
    {QM_LINK_USB, QM_ASIC_Z8, 0x3f2a, 0x010c, "PAGEMOOR", "PM-8300D", {}},
    {QM_LINK_USBSCSI, QM_ASIC_Q3, 0x3f2a, 0x0110, "PAGEMOOR", "PM-9100X", {}},
    {QM_LINK_USBSCSI, QM_ASIC_Q3, 0x3f2a, 0x0111, "PAGEMOOR", "PM-9200X", {}},
    {QM_LINK_USBSCSI, QM_ASIC_Z8, 0x3f2a, 0x0112, "PAGEMOOR", "PM-9500X", {}},
    {QM_LINK_USB, QM_ASIC_TZ4400, 0x3f2a, 0x0120, "PAGEMOOR", "PM-M4400", {}},
    {QM_LINK_USB, QM_ASIC_TZ4400, 0x3f2a, 0x0121, "PAGEMOOR", "PM-M4420", {}},
    {QM_LINK_USB, QM_ASIC_TZ4400, 0x3f2a, 0x0122, "PAGEMOOR", "PM-M4450", {}},
    {QM_LINK_USB, QM_ASIC_TZ2200, 0x3f2a, 0x0130, "PAGEMOOR", "PM-M2200", {}},
    {QM_LINK_USB, QM_ASIC_TZ2200, 0x3f2a, 0x0131, "PAGEMOOR", "PM-M2220", {}},
    {QM_LINK_USB, QM_ASIC_Q3, 0x3f2a, 0x0140, "PAGEMOOR", "PM-5100D", {}},
    {QM_LINK_USB, QM_ASIC_Q3, 0x3f2a, 0x0141, "PAGEMOOR", "PM-5150D", {}},
    {QM_LINK_USB, QM_ASIC_RX61, 0x3f2a, 0x0142, "PAGEMOOR", "PM-1800F", {}},
    {QM_LINK_USB, QM_ASIC_RX61, 0x3f2a, 0x0143, "PAGEMOOR", "PM-1900F", {}},
    {QM_LINK_USB, QM_ASIC_Z8, 0x3f2a, 0x0144, "PAGEMOOR", "PM-7100D", {}},
    {QM_LINK_USB, QM_ASIC_Z8, 0x3f2a, 0x0145, "PAGEMOOR", "PM-7150D", {}},
    {QM_LINK_USB, QM_ASIC_Q3, 0x3f2a, 0x0146, "PAGEMOOR", "PM-4100D", {}},
    {QM_LINK_USB, QM_ASIC_Q3, 0x3f2a, 0x0147, "PAGEMOOR", "PM-4150D", {}},
    {QM_LINK_USB, QM_ASIC_Q3, 0x3f2a, 0x0148, "PAGEMOOR", "PM-4200D", {}},
    {QM_LINK_USB, QM_ASIC_Z8, 0x3f2a, 0x0149, "PAGEMOOR", "PM-7200D", {}},
    // vendor id 0x3f2b
    {QM_LINK_USB, QM_ASIC_Q3, 0x3f2b, 0x2001, "Zentrabox", "ZX-6100", {}},
    {QM_LINK_USB, QM_ASIC_Q3, 0x3f2b, 0x2002, "Zentrabox", "ZX-6200", {}},
    {QM_LINK_USB, QM_ASIC_Q3, 0x3f2b, 0x2003, "Zentrabox", "ZX-6300", {}},
    {QM_LINK_USB, QM_ASIC_RX61, 0x3f2b, 0x2004, "Zentrabox", "ZX-2400", {}},
    {QM_LINK_USB, QM_ASIC_RX61, 0x3f2b, 0x2005, "Zentrabox", "ZX-2600", {}},
    {QM_LINK_USB, QM_ASIC_Z8, 0x3f2b, 0x2006, "Zentrabox", "ZX-8100", {}},
    {QM_LINK_USB, QM_ASIC_Z8, 0x3f2b, 0x2007, "Zentrabox", "ZX-8200", {}},
    {QM_LINK_USBSCSI, QM_ASIC_Q3, 0x3f2b, 0x2008, "Zentrabox", "ZX-9100", {}},
    {QM_LINK_USBSCSI, QM_ASIC_Z8, 0x3f2b, 0x2009, "Zentrabox", "ZX-9500", {}},
    {QM_LINK_USB, QM_ASIC_TZ4400, 0x3f2b, 0x2010, "Zentrabox", "ZX-M440", {}},
    {QM_LINK_USB, QM_ASIC_TZ4400, 0x3f2b, 0x2011, "Zentrabox", "ZX-M450", {}},
    {QM_LINK_USB, QM_ASIC_TZ2200, 0x3f2b, 0x2020, "Zentrabox", "ZX-M220", {}},
    {QM_LINK_USB, QM_ASIC_Q3, 0x3f2b, 0x2021, "Zentrabox", "ZX-5100", {}},
    {QM_LINK_USB, QM_ASIC_Q3, 0x3f2b, 0x2022, "Zentrabox", "ZX-5200", {}},
    {QM_LINK_USB, QM_ASIC_RX61, 0x3f2b, 0x2023, "Zentrabox", "ZX-1800", {}},
    {QM_LINK_USB, QM_ASIC_Z8, 0x3f2b, 0x2024, "Zentrabox", "ZX-7100", {}},
    // vendor id 0x3f2c
    {QM_LINK_USB, QM_ASIC_Q3, 0x3f2c, 0x0a01, "KORVANE", "KV-S610", {}},
    {QM_LINK_USB, QM_ASIC_Q3, 0x3f2c, 0x0a02, "KORVANE", "KV-S620", {}},
    {QM_LINK_USB, QM_ASIC_Q3, 0x3f2c, 0x0a03, "KORVANE", "KV-S630", {}},
    {QM_LINK_USB, QM_ASIC_RX61, 0x3f2c, 0x0a04, "KORVANE", "KV-F240", {}},
    {QM_LINK_USB, QM_ASIC_RX61, 0x3f2c, 0x0a05, "KORVANE", "KV-F260", {}},
    {QM_LINK_USB, QM_ASIC_Z8, 0x3f2c, 0x0a06, "KORVANE", "KV-S810", {}},
    {QM_LINK_USB, QM_ASIC_Z8, 0x3f2c, 0x0a07, "KORVANE", "KV-S820", {}},
    {QM_LINK_USBSCSI, QM_ASIC_Q3, 0x3f2c, 0x0a08, "KORVANE", "KV-X910", {}},
    {QM_LINK_USB, QM_ASIC_TZ4400, 0x3f2c, 0x0a09, "KORVANE", "KV-M440", {}},
    {QM_LINK_USB, QM_ASIC_TZ2200, 0x3f2c, 0x0a0a, "KORVANE", "KV-M220", {}},
    {QM_LINK_USB, QM_ASIC_Q3, 0x3f2c, 0x0a0b, "KORVANE", "KV-S510", {}},
    {QM_LINK_USB, QM_ASIC_Z8, 0x3f2c, 0x0a0c, "KORVANE", "KV-S710", {}},
    // vendor id 0x3f2d
    {QM_LINK_USB, QM_ASIC_Q3, 0x3f2d, 0x5101, "TELMARA", "TD-610", {}},
    {QM_LINK_USB, QM_ASIC_Q3, 0x3f2d, 0x5102, "TELMARA", "TD-620", {}},
    {QM_LINK_USB, QM_ASIC_RX61, 0x3f2d, 0x5103, "TELMARA", "TD-240F", {}},
    {QM_LINK_USB, QM_ASIC_RX61, 0x3f2d, 0x5104, "TELMARA", "TD-260F", {}},
    {QM_LINK_USB, QM_ASIC_Z8, 0x3f2d, 0x5105, "TELMARA", "TD-810", {}},
    {QM_LINK_USB, QM_ASIC_Z8, 0x3f2d, 0x5106, "TELMARA", "TD-820", {}},
    {QM_LINK_USBSCSI, QM_ASIC_Q3, 0x3f2d, 0x5107, "TELMARA", "TD-910X", {}},
    {QM_LINK_USBSCSI, QM_ASIC_Z8, 0x3f2d, 0x5108, "TELMARA", "TD-950X", {}},
    {QM_LINK_USB, QM_ASIC_TZ4400, 0x3f2d, 0x5109, "TELMARA", "TD-M44", {}},
    {QM_LINK_USB, QM_ASIC_TZ2200, 0x3f2d, 0x510a, "TELMARA", "TD-M22", {}},
    // vendor id 0x3f2e
    {QM_LINK_USB, QM_ASIC_Q3, 0x3f2e, 0x0701, "OSTRELLE", "OS-3610", {}},
    {QM_LINK_USB, QM_ASIC_Q3, 0x3f2e, 0x0702, "OSTRELLE", "OS-3620", {}},
    {QM_LINK_USB, QM_ASIC_RX61, 0x3f2e, 0x0703, "OSTRELLE", "OS-3240", {}},
    {QM_LINK_USB, QM_ASIC_Z8, 0x3f2e, 0x0704, "OSTRELLE", "OS-3810", {}},
    {QM_LINK_USB, QM_ASIC_Z8, 0x3f2e, 0x0705, "OSTRELLE", "OS-3820", {}},
    {QM_LINK_USBSCSI, QM_ASIC_Q3, 0x3f2e, 0x0706, "OSTRELLE", "OS-3910", {}},
    {QM_LINK_USB, QM_ASIC_TZ4400, 0x3f2e, 0x0707, "OSTRELLE", "OS-3440", {}},
    {QM_LINK_USB, QM_ASIC_TZ2200, 0x3f2e, 0x0708, "OSTRELLE", "OS-3220", {}},
    {QM_LINK_USB, QM_ASIC_Q3, 0x3f2e, 0x0709, "OSTRELLE", "OS-3510", {}},
    {QM_LINK_USB, QM_ASIC_RX61, 0x3f2e, 0x070a, "OSTRELLE", "OS-3260", {}},
    {QM_LINK_NONE, 0, 0xFFFF, 0xFFFF, "", "", {}},
};

// The build chooses its default model (QM_DEFAULT_DEVICE); the simulated
// scanner's default model otherwise.
#ifndef QM_DEFAULT_VENDOR_ID
#define QM_DEFAULT_VENDOR_ID 0x3f2a
// Both ids depend on the check for the vendor id alone, so a build that sets its own default has
// to define the two macros together.
#define QM_DEFAULT_PRODUCT_ID 0x0101
#endif
const USB_IDS DefaultDeviceIds = {QM_DEFAULT_VENDOR_ID, QM_DEFAULT_PRODUCT_ID};

// Walks the table without counting rows, so the terminating row must stay last. The loop ends
// before that row's ids are compared, which is why the pair 0xFFFF:0xFFFF is not reported as
// supported. The link type is not looked at, so USB-and-SCSI rows count too.
bool IsSupportedUsbDevice(uint16_t vendorId, uint16_t productId)
{
    for (const SUPPORTED_DEVICE* row = AllDevices; !IsTerminatingRow(*row); ++row)
        if (row->wVendorID == vendorId && row->wProductID == productId)
            return true;
    return false;
}

namespace {

// Where placeholders keep the vendor text (an 8-byte field) and the model text.
constexpr size_t kScsiVendorOffset = 512;
// The model text starts right behind the 8-byte vendor field: 512 + 8 = 520 here, and 516 + 8 =
// 524 for USB-and-SCSI rows. Offset and field size have to change together.
constexpr size_t kScsiModelOffset = 520;
constexpr size_t kUsbScsiVendorOffset = 516;
constexpr size_t kUsbScsiModelOffset = 524;
constexpr size_t kPlacedVendorSize = 8;
// The placed model text has to end before LinkType. A model offset beyond this point would make
// the unsigned room calculation in PlaceTexts wrap to a huge size.
constexpr size_t kPlacedTextsEnd = offsetof(DeviceInformation, LinkType);

// Row texts may fill their fields without a terminating zero, so the search stops at the field
// size. The result is an int because the precision of "%.*s" takes one.
int TextLength(const char* text, size_t size)
{
    return static_cast<int>(strnlen(text, size));
}

// Writes by byte offset into a record that must already be zeroed, since a short vendor text is
// not padded here. "KORVANE" has 7 letters and leaves one zero byte, while "Zentrabox" is cut to
// "Zentrabo" and fills all 8, so the vendor field then runs into the model text without a zero
// between them. Readers have to limit themselves to 8 bytes.
void PlaceTexts(const SUPPORTED_DEVICE& row, DeviceInformation* device, size_t vendorOffset, size_t modelOffset)
{
    char* bytes = reinterpret_cast<char*>(device);
    memcpy(bytes + vendorOffset, row.szVendor, strnlen(row.szVendor, kPlacedVendorSize));
    CopyFieldText(bytes + modelOffset, kPlacedTextsEnd - modelOffset, row.szModel, sizeof row.szModel);
}

}  // namespace

void MakePlaceholderEntry(const SUPPORTED_DEVICE& row, GetDeviceStruct* entry)
{
    // Later steps rely on the zeroes: SCSI entries keep ids of 0, an unknown link type keeps an
    // empty name, and PlaceTexts gets its padding.
    memset(entry, 0, sizeof *entry);
    DeviceInformation& device = entry->DevInfo;
    entry->ASICtype = row.ASICtype;
    device.LinkType = row.LinkType;
    CopyFieldText(device.szVendorName, sizeof device.szVendorName, row.szVendor, sizeof row.szVendor);
    CopyFieldText(device.szModelName, sizeof device.szModelName, row.szModel, sizeof row.szModel);
    const int vendorLength = TextLength(row.szVendor, sizeof row.szVendor);
    const int modelLength = TextLength(row.szModel, sizeof row.szModel);
    char* name = device.szDeviceName;
    const size_t nameSize = sizeof device.szDeviceName;

    switch (row.LinkType) {
    case QM_LINK_USB:
        // The first table row gives "usb:0x3f2a:0x0101"; the ids are padded to four hex digits.
        snprintf(name, nameSize, "usb:0x%04x:0x%04x", row.wVendorID, row.wProductID);
        device.wVendorID = row.wVendorID;
        device.wProductID = row.wProductID;
        break;
    case QM_LINK_SCSI:
        // A SCSI device is named by its texts alone, and the entry's USB ids stay zero.
        snprintf(name, nameSize, "scsi:%.*s:%.*s", vendorLength, row.szVendor, modelLength, row.szModel);
        PlaceTexts(row, &device, kScsiVendorOffset, kScsiModelOffset);
        break;
    case QM_LINK_USBSCSI:
        // For the row of ZX-9100 this gives "usbscsi:0x3f2b:0x2008:Zentrabox:ZX-9100". The name
        // carries the full vendor text, unlike the 8-byte field filled below.
        snprintf(name, nameSize, "usbscsi:0x%04x:0x%04x:%.*s:%.*s", row.wVendorID, row.wProductID, vendorLength,
                 row.szVendor, modelLength, row.szModel);
        device.wVendorID = row.wVendorID;
        device.wProductID = row.wProductID;
        PlaceTexts(row, &device, kUsbScsiVendorOffset, kUsbScsiModelOffset);
        break;
    case QM_LINK_DUALUSB:
        // The row has just one id pair, so it stands for both halves of the name.
        snprintf(name, nameSize, "dualusb:0x%04x:0x%04x:0x%04x:0x%04x", row.wVendorID, row.wProductID,
                 row.wVendorID, row.wProductID);
        device.wVendorID = row.wVendorID;
        device.wProductID = row.wProductID;
        break;
    default:
        break;
    }
}

// The device's own link type selects the test: USB devices are compared by ids, SCSI devices by
// model and vendor text. The default restriction is applied only after the row has matched.
bool EntryBelongsToRow(const DeviceInformation& device, const SUPPORTED_DEVICE& row, bool defaultOnly)
{
    // A USB-and-SCSI row sets both flags, so the same model is recognised over either connection.
    const bool rowHasUsb = row.LinkType == QM_LINK_USB || row.LinkType == QM_LINK_USBSCSI;
    const bool rowHasScsi = row.LinkType == QM_LINK_SCSI || row.LinkType == QM_LINK_USBSCSI;
    if (device.LinkType == QM_LINK_USB) {
        if (!rowHasUsb || device.wVendorID != row.wVendorID || device.wProductID != row.wProductID)
            return false;
        const bool isDefault =
            row.wVendorID == DefaultDeviceIds.wVendorID && row.wProductID == DefaultDeviceIds.wProductID;
        // Without defaultOnly the matching ids are enough. With it, the row must carry the build's
        // default ids or have both ids zero; with the default ids 0x3f2a:0x0101, a PM-2400F
        // (0x3f2a:0x0102) matches its row but is still refused.
        return !defaultOnly || isDefault || (row.wVendorID == 0 && row.wProductID == 0);
    }
    if (device.LinkType == QM_LINK_SCSI) {
        if (!rowHasScsi)
            return false;
        // SCSI devices are told apart by text, as in the opening of a listed SCSI device, and
        // letter case does not matter in either.
        if (!SameTextIgnoringCase(device.szModelName, sizeof device.szModelName, row.szModel, sizeof row.szModel) ||
            !SameTextIgnoringCase(device.szVendorName, sizeof device.szVendorName, row.szVendor,
                                  sizeof row.szVendor))
            return false;
        // No default model is defined by text, so under defaultOnly a SCSI device passes only with
        // an empty model name.
        return !defaultOnly || device.szModelName[0] == '\0';
    }
    // Devices with another link type, QM_LINK_DUALUSB included, belong to no row.
    return false;
}
