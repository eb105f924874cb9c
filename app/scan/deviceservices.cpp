/*
 * Turns raw scanner button reports and tagged properties into values the application can act on or
 * log. The functions keep no state and call no device: a report is decoded by the model's button
 * count, while a property's tag finds its name by table position and its data type decides how the
 * first value is read.
 */
#include "deviceservices.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int kMaxRenderedText = 127;

// The index is the tag number minus 1, so tag 21 finds the last name; the ninth entry holds the
// place of tag 9 and must stay.
const char* const kOrdinaryTagNames[] = {
    "TAG_OVERSCAN_MAX_HEAD_ATTACH",
    "TAG_OVERSCAN_MAX_HEAD_TRUNCATE",
    "TAG_OVERSCAN_MAX_TAIL_ATTACH",
    "TAG_OVERSCAN_MAX_TAIL_TRUNCATE",
    "TAG_OVERSCAN_MAX_LEFT_ATTACH",
    "TAG_OVERSCAN_MAX_LEFT_TRUNCATE",
    "TAG_OVERSCAN_MAX_RIGHT_ATTACH",
    "TAG_OVERSCAN_MAX_RIGHT_TRUNCATE",
    "Not Defined",
    "TAG_DEVICE_INTERNEL_NAME",
    "TAG_ADF_HARD_MAXIMUM_LENGTH",
    "TAG_MICR_STATUS",
    "TAG_ADF_EOP_TO_GAP_LENGTH",
    "TAG_ORIGINAL_SIZE_OPTIMIZATIION_STYLE",
    "TAG_ENDORSER_STATUS",
    "TAG_ENDORSER_NAME",
    "TAG_ENDORSER_FIRMWARE_VERSION",
    "TAG_IMPRINTER_STATUS",
    "TAG_OVERSCAN_MAX_HEAD_ATTACH_1ST_PAGE",
    "TAG_AVAILABLE_ADF_TRAYS",
    "TAG_ADF_PAPER_ALIGNMENT",
};

const char* const kExtendedTagNames[] = {
    "TAG_JPEG_QT_Y",      "TAG_JPEG_QT_C",      "TAG_JPEG_HT_Y_AC_L", "TAG_JPEG_HT_Y_AC_V",
    "TAG_JPEG_HT_Y_DC_L", "TAG_JPEG_HT_Y_DC_V", "TAG_JPEG_HT_C_AC_L", "TAG_JPEG_HT_C_AC_V",
    "TAG_JPEG_HT_C_DC_L", "TAG_JPEG_HT_C_DC_V", "TAG_ENABLE_MICR",
};

constexpr uint16_t kExtendedTagBase = 0x4000;

template <typename T>
T firstValue(const void* data)
{
    // Copied rather than read through a cast pointer, because the data may not be aligned for T;
    // it must hold at least sizeof(T) bytes.
    T value;
    memcpy(&value, data, sizeof value);
    return value;
}

} // namespace

ButtonPress decodeButtonReport(const READBUTTONINDEX& report, int buttonCount)
{
    ButtonPress press;
    press.pressed = report.Report[0] & kButtonPressedBit;
    press.eventCode = report.Report[1];
    press.function = report.Report[6];
    if (!press.pressed)
        return press;
    const uint8_t e = press.eventCode;
    const uint8_t f = press.function;
    // Codes 2 and 3 pass the function number on, except that code 2 on nine buttons gives 0.
    if (e == 2 || e == 3)
        press.functionNumber = (buttonCount == 9 && e == 2) ? 0 : f;
    // With 18 buttons, code 3 and function 5 give function number 5 and event 2. With one button
    // the events come from codes 1 and 2 instead. Both layouts pass the function number on for any
    // code.
    if (buttonCount == 18) {
        press.functionNumber = f;
        press.buttonEvent = e == 2 ? 1 : e == 3 ? 2 : 0;
    } else if (buttonCount == 1) {
        press.functionNumber = f;
        press.buttonEvent = e == 1 ? 1 : e == 2 ? 2 : 0;
    }
    return press;
}

const char* tagName(uint16_t tag)
{
    constexpr size_t ordinary = sizeof kOrdinaryTagNames / sizeof kOrdinaryTagNames[0];
    constexpr size_t extended = sizeof kExtendedTagNames / sizeof kExtendedTagNames[0];
    if (tag >= 1 && tag <= ordinary)
        return kOrdinaryTagNames[tag - 1];
    // The first extended tag is 0x4001 (index 0), the last 0x400B (index 10).
    if (tag > kExtendedTagBase && tag <= kExtendedTagBase + extended)
        return kExtendedTagNames[tag - kExtendedTagBase - 1];
    return nullptr;
}

QString renderTagValue(uint32_t dataType, const void* data, uint16_t count)
{
    if (!data || count == 0)
        return QString();
    switch (dataType) {
    case kTagDataText: {
        const char* text = static_cast<const char*>(data);
        // The limit counts bytes, and strnlen stops there, so the text needs no terminating zero.
        const size_t limit = std::min<size_t>(count, kMaxRenderedText);
        return QString::fromUtf8(text, static_cast<qsizetype>(strnlen(text, limit)));
    }
    case kTagDataInt16:
        return QString::number(firstValue<int16_t>(data));
    case kTagDataInt32:
        return QString::number(firstValue<int32_t>(data));
    case kTagDataUInt8:
        return QString::number(firstValue<uint8_t>(data));
    case kTagDataUInt16:
        return QString::number(firstValue<uint16_t>(data));
    case kTagDataUInt32:
        return QString::number(firstValue<uint32_t>(data));
    case kTagDataFloat:
        return QString::asprintf("%f", static_cast<double>(firstValue<float>(data)));
    default:
        return QString();
    }
}
