// The tagged family's start, device information and abilities; its scan
// parameters and reading are in TZ4400Scan.cpp.
#include "TZ4400.h"

#include "CommandLock.h"
#include "DebugUtil_Linux.h"
#include "DriverGlobals.h"
#include "IoObject.h"
#include "USB_TZ4400.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

namespace {

// ReadKeptStream sends either command twice, first to learn the byte count and then to fetch the
// bytes; the two query values below tell the requests apart.
constexpr uint16_t kReadDeviceInformation = 0x1001;
constexpr uint16_t kReadCapability = 0x1002;
constexpr uint16_t kQueryStreamSize = 1;
constexpr uint16_t kQueryStreamData = 0;
constexpr uint8_t kBlackBackgroundBit = 0x08;  // capability byte 0

// Device-information tags the ability record reads.
constexpr uint32_t kTagVendorName = 1;
constexpr uint32_t kTagProductName = 2;
constexpr uint32_t kTagFirmwareVersion = 5;

// A read of the device is at most this long, in whole line pairs.
constexpr uint32_t kReadBlockLimit = 0x100000;

constexpr size_t kLevels = 256;
// The front device tables are indexes 0 to 2, which Set_Gamma_Table reaches from colours 1 to 3.
constexpr size_t kFrontTables = 3;

struct TagName {
    uint32_t tag;
    const char* name;
};

// The numbers are not contiguous (25 is followed by 32), so the table is searched by tag and must
// not be indexed by it.
constexpr TagName kTagNames[] = {
    {1, "VendorName"},       {2, "ProductName"},      {3, "FamilyName"},
    {4, "ProjectName"},      {5, "FirmwareVersion"},  {6, "ASICType"},
    {7, "XResolution"},      {8, "YResolution"},      {9, "ScanSource"},
    {10, "ScanMode"},        {11, "ColorPixelBound"}, {12, "GrayPixelBound"},
    {13, "LineartPixelBound"}, {14, "LineBoundary"},  {15, "CompressionType"},
    {16, "FBWidth"},         {17, "FBLength"},        {18, "ADFWidth"},
    {19, "ADFLength"},       {20, "MaxTransferSize"}, {21, "ColorSeq"},
    {22, "OpticalXRes"},     {23, "OpticalYRes"},     {24, "FlatbedXRes"},
    {25, "FlatbedYRes"},     {32, "ADFXRes"},         {33, "ADFYRes"},
    {34, "DeviceInfo_DuplexTransferMode"},
};

// Builds a little-endian number one byte at a time, so `at` needs no alignment: bytes 2C 01 with
// width 2 give 0x012C, which is 300. Width may be at most 8, since a ninth byte would shift by 64
// bits. The result is not sign-extended.
uint64_t ReadWidth(const uint8_t* at, uint32_t width)
{
    uint64_t value = 0;
    for (uint32_t i = 0; i < width; ++i)
        value |= uint64_t(at[i]) << (8 * i);
    return value;
}

// The ability text field `field` of `size` bytes from a text record: cleared,
// then as many of the record's bytes as fit (no terminator when they fill it).
void CopyTagText(char* field, size_t size, const QMMFP_TAGHEADER* record)
{
    // A missing tag leaves the field as it was, so the ability record keeps what the base class
    // put there.
    if (!record)
        return;
    memset(field, 0, size);
    memcpy(field, MFPTagData(record), std::min<size_t>(record->dwDataSize, size));
}

// How an array's elements are written.
enum class ElementForm { Hex2, Hex4, Hex8, Hex16, Rational, Real };

// Writes one element followed by a space, so that LogArrayLines can join elements without a
// separator of its own. The caller must guarantee that `width` bytes are readable at `at`, and 8
// for a Real whose width is not 4.
void FormatElement(char* text, size_t size, ElementForm form, const uint8_t* at, uint32_t width)
{
    const uint64_t value = ReadWidth(at, width);
    switch (form) {
    case ElementForm::Hex2:
        snprintf(text, size, "%02X ", static_cast<unsigned>(value));
        return;
    case ElementForm::Hex4:
        snprintf(text, size, "%04X ", static_cast<unsigned>(value));
        return;
    case ElementForm::Hex8:
        snprintf(text, size, "%08lx ", static_cast<unsigned long>(value));
        return;
    case ElementForm::Hex16:
        snprintf(text, size, "%016llx ", static_cast<unsigned long long>(value));
        return;
    case ElementForm::Rational:
        // The first four bytes are the numerator and the next four the denominator: 2C 01 00 00 01
        // 00 00 00 prints as 300/1. The int32_t casts bring back the sign that ReadWidth does not
        // carry.
        snprintf(text, size, "%ld/%ld ", static_cast<long>(static_cast<int32_t>(value)),
                 static_cast<long>(static_cast<int32_t>(value >> 32)));
        return;
    case ElementForm::Real: {
        double d = 0;
        // The bits are copied rather than read through a cast pointer, because the record's data
        // may not be aligned for a float or double.
        if (width == 4) {
            float f;
            memcpy(&f, at, sizeof f);
            d = f;
        } else {
            memcpy(&d, at, sizeof d);
        }
        snprintf(text, size, "%f ", d);
        return;
    }
    }
}

// Lines of up to 10 elements of an array record, each in `form`; only
// whole elements inside the record's data are read.
void LogArrayLines(const QMMFP_TAGHEADER* record, const char* header, const char* indent, ElementForm form,
                   uint32_t width)
{
    QmDbg(6, "%s", header);
    const uint8_t* data = MFPTagData(record);
    // The division drops a partial element at the end: 10 bytes of width 4 give 2 elements. A
    // width of 0 gives no elements instead of a division by zero.
    const uint64_t count = width ? record->dwDataSize / width : 0;
    std::string line;
    for (uint64_t i = 0; i < count; ++i) {
        if (i % 10 == 0)
            line = indent;
        char text[64];
        FormatElement(text, sizeof text, form, data + i * width, width);
        line += text;
        // A line goes out when it is full or when the elements end, so 23 elements make lines of
        // 10, 10 and 3.
        if (i % 10 == 9 || i + 1 == count)
            QmDbg(6, "%s", line.c_str());
    }
}

}  // namespace

CTZ4400::CTZ4400()
{
    GET_LIGHT_STATUS_INTERVAL = 1;
    MIN_RES = 75;
}

CTZ4400::~CTZ4400()
{
    ReleaseStreams();
}

// Pointers and sizes are reset together, so lookups after this see an empty stream instead of
// freed memory. It can be called repeatedly; both the destructor and every start rely on that.
void CTZ4400::ReleaseStreams()
{
    delete[] pDeviceInformationStream;
    pDeviceInformationStream = nullptr;
    qwDeviceInformation = 0;
    delete[] pDeviceCapability;
    pDeviceCapability = nullptr;
    qwDeviceCapability = 0;
}

const char* CTZ4400::GetMFPDevInfoTagString(uint32_t tag)
{
    for (const TagName& entry : kTagNames)
        if (entry.tag == tag)
            return entry.name;
    return "Unknown DeviceInformation TAG!";
}

// ---- Start ----

const char* CTZ4400::ReadKeptStream(uint16_t command, uint8_t** stream, uint64_t* size, const char* sizeStep,
                                    const char* allocateStep, const char* readStep)
{
    // The result is null on success, otherwise the text of the step that failed, which
    // Initialize_Driver logs. The caller must have released the old stream first, as `*stream` is
    // overwritten without being freed.
    uint8_t count[8] = {};
    if (!pIoObject->SetReadCmd(command, count, sizeof count, 0, kQueryStreamSize, 0, CUSB_TZ4400::kTaggedLun, 0))
        return sizeStep;
    *size = GetLE64(count);
    // An empty stream is no failure here and leaves `*stream` untouched. The caller decides what
    // it means: device information must not be empty, the capability may be.
    if (*size == 0)
        return nullptr;
    // The count comes from the device: bounded before anything is allocated.
    if (*size > CUSB_TZ4400::kMaxStreamSize) {
        *size = 0;
        gErrorCode = QM_ERR_NO_MEMORY;
        return allocateStep;
    }
    *stream = new (std::nothrow) uint8_t[*size]();
    // The nothrow form of new reports exhaustion as null. The size goes back to 0 so that it never
    // describes a buffer that does not exist.
    if (!*stream) {
        *size = 0;
        gErrorCode = QM_ERR_NO_MEMORY;
        return allocateStep;
    }
    // If this read fails, the buffer and its size stay set; the next ReleaseStreams frees them.
    if (!pIoObject->SetReadCmd(command, *stream, static_cast<uint32_t>(*size), 0, kQueryStreamData, 0,
                               CUSB_TZ4400::kTaggedLun, 0))
        return readStep;
    return nullptr;
}

int32_t CTZ4400::Initialize_Driver()
{
    QmDbg(5, "CTZ4400::Initialize_Driver()");
    if (!CScanner::Initialize_Driver())
        return 0;
    // The lock is taken only after the base start has succeeded, and it covers both stream reads,
    // so each size query stays paired with its data query.
    CommandLock lock(pAccCtrl, "CTZ4400::Initialize_Driver");
    if (!lock.Held())
        return 0;
    // A second start reads the streams again.
    ReleaseStreams();
    // The default device tables of the base are in the device's order too.
    for (size_t table = 0; table < kFrontTables; ++table)
        SwapDeviceTable(table);

    // From here `failed` is null while all goes well and otherwise names the failed step. Each
    // later stage tests it first, so one failure skips the rest and reaches the single exit below.
    const char* failed = ReadKeptStream(kReadDeviceInformation, &pDeviceInformationStream, &qwDeviceInformation,
                                        "Read DeviceInformation size", "Cannot allocate pDeviceInformationStream",
                                        "Read DeviceInformation");
    if (!failed && qwDeviceInformation == 0) {
        gErrorCode = QM_ERR_NOT_SUPPORTED;
        failed = "### qwDeviceInformation = 0! ###";
    }
    if (!failed) {
        QmDbg(6, "DeviceInformation from FW:");
        MFPTagWalker walker(pDeviceInformationStream, qwDeviceInformation);
        while (const QMMFP_TAGHEADER* record = walker.Next()) {
            const uint32_t tag = record->dwTagIndex;
            QmDbg(6, "    pTagHeader->dwTagIndex=0x%05x (%s)", tag, GetMFPDevInfoTagString(tag));
            QmDbg(6, "    pTagHeader->dwDataType=%u", record->dwDataType);
            QmDbg(6, "    pTagHeader->dwDataSize=%u", record->dwDataSize);
            WriteTagHeaderToDebug(record);
        }
        failed = ReadKeptStream(kReadCapability, &pDeviceCapability, &qwDeviceCapability,
                                "Read DeviceCapability size", "Cannot allocate pDeviceCapability",
                                "Read DeviceCapability");
    }
    // An empty capability is accepted, but then byte 0 must not be read.
    if (!failed && qwDeviceCapability > 0) {
        std::string line = "DeviceCapability: ";
        // The log line stays below 256 characters: the prefix takes 18 and each byte adds 3, so at
        // most 79 bytes are shown and the line ends at 255.
        for (uint64_t i = 0; i < qwDeviceCapability && line.size() + 3 < 256; ++i) {
            char text[4];
            snprintf(text, sizeof text, "%02x ", pDeviceCapability[i]);
            line += text;
        }
        QmDbg(6, "%s", line.c_str());
        // A clear bit leaves the quirk entry as it was.
        if (pDeviceCapability[0] & kBlackBackgroundBit)
            QuirkBlock[QUIRK_BLACK_BACKGROUND] = 1;
    }
    int32_t result = 1;
    if (failed) {
        QmDbg(1, "CTZ4400::InitializeDriver %s error=%d", failed, static_cast<int>(gErrorCode.load()));
        result = 0;
    }
    lock.Leave();
    QmDbg(5, "CTZ4400::Initialize_Driver() = %d", result);
    return result;
}

// ---- Device information ----

const QMMFP_TAGHEADER* CTZ4400::DeviceInfoTag(uint32_t tag) const
{
    return GetMFPTagHeader(pDeviceInformationStream, qwDeviceInformation, tag);
}

uint64_t CTZ4400::DeviceInfoValue(uint32_t tag) const
{
    return GetMFPTagValue(DeviceInfoTag(tag));
}

bool CTZ4400::CapabilityBit(uint32_t byte, int bit) const
{
    // Bit 0 is the lowest, so byte 0 with bit 3 tests the same flag as kBlackBackgroundBit. A byte
    // beyond the stream, or a stream not yet read, answers false.
    return pDeviceCapability && byte < qwDeviceCapability && (pDeviceCapability[byte] >> bit & 1) != 0;
}

int CTZ4400::IsMatchedDeviceInfo(uint32_t tag, uint64_t value, uint64_t* lower, uint64_t* upper) const
{
    // Results: 0 when the tag or its type is unsupported, 1 when the value is a member, 2 when it
    // is not. For arrays and ranges, `lower` and `upper` receive the nearest members around the
    // value.
    const QMMFP_TAGHEADER* record = DeviceInfoTag(tag);
    if (!record) {
        QmDbg(1, " ####### TZ4400 DeviceInfo unsupported Tag(0x%04X) ##########", tag);
        gErrorCode = QM_ERR_NOT_SUPPORTED;
        return 0;
    }
    const uint32_t type = record->dwDataType;
    const uint32_t width = MFPDataTypeWidth(type);
    const uint8_t* data = MFPTagData(record);
    // A single value has no neighbours to offer: `lower` and `upper` are not written, so the
    // caller must have set them beforehand.
    if (type <= MFP_TYPE_DOUBLE)
        return 2;
    if (IsMFPArrayType(type)) {
        *lower = 0;
        *upper = ~uint64_t(0);
        uint64_t element = 0;
        // The elements may be in any order, as every one is compared. For 100, 200, 300, 600 and a
        // value of 250, lower ends at 200, upper at 300, and the result is 2.
        for (int index = 0; GetMFPArrayValueToQWORD(data, type, index, record->dwDataSize, &element); ++index) {
            // On a match the neighbours reflect just the elements seen before it, so they are
            // meaningful only with a result of 2.
            if (element == value)
                return 1;
            if (element < value && element > *lower)
                *lower = element;
            if (element > value && element < *upper)
                *upper = element;
            element = 0;
        }
        // With no smaller element lower is still 0, and with no larger one upper is still all
        // ones.
        return 2;
    }
    // A range narrower than its minimum, maximum and step is unusable.
    if (IsMFPRangeType(type) && record->dwDataSize >= 3ull * width) {
        const uint64_t minimum = ReadWidth(data, width);
        const uint64_t maximum = ReadWidth(data + width, width);
        const uint64_t step = ReadWidth(data + 2 * width, width);
        *lower = minimum;
        *upper = maximum;
        // Leaving here also keeps the unsigned `maximum - minimum` below from wrapping.
        if (minimum > maximum)
            return 2;
        // The members are minimum + k x step up to the maximum (the minimum
        // alone for a step of 0): the neighbours are worked out, not walked.
        const uint64_t last = step == 0 ? minimum : minimum + (maximum - minimum) / step * step;
        // With minimum 75, maximum 1200 and step 100, `last` is 75 + 11 x 100 = 1175. A value of
        // 250 gives k = 1 and at = 175, so the neighbours are 175 and 275 and the result is 2.
        bool member = false;
        uint64_t below = 0, above = 0;
        bool hasBelow = false, hasAbove = false;
        if (value < minimum) {
            above = minimum;
            hasAbove = true;
        } else if (value > last) {
            below = last;
            hasBelow = true;
        } else {
            // The value lies between minimum and last here, so the subtraction cannot wrap. For a
            // step of 0 the minimum is the one value that gets this far.
            const uint64_t k = step == 0 ? 0 : (value - minimum) / step;
            const uint64_t at = minimum + k * step;
            member = at == value;
            if (at < value) {
                below = at;
                // For a member the neighbours are the members on either side: in the example, 275
                // yields 175 and 375.
                hasBelow = true;
            } else if (k > 0) {
                below = at - step;
                hasBelow = true;
            }
            if (at > value) {
                above = at;
                hasAbove = true;
            } else if (at < last) {
                above = at + step;
                hasAbove = true;
            }
        }
        // The bounds already hold minimum and maximum and are only tightened. In the example 1190
        // gives 1175 and 1200, while 50 gives 75 for both.
        if (hasBelow && below > *lower)
            *lower = below;
        if (hasAbove && above < *upper)
            *upper = above;
        return member ? 1 : 2;
    }
    QmDbg(1, " ####### TZ4400 DeviceInfo unsupported DataType (%d) for Tag(0x%04X) ##########", static_cast<int>(type),
          tag);
    gErrorCode = QM_ERR_NOT_SUPPORTED;
    return 0;
}

void CTZ4400::WriteTagHeaderToDebug(const QMMFP_TAGHEADER* record)
{
    // Checked first so that no text is formatted when level 6 is off.
    if (!record || !pDebug || !pDebug->IsLevelOn(6))
        return;
    const uint32_t type = record->dwDataType;
    const uint32_t size = record->dwDataSize;
    const uint8_t* data = MFPTagData(record);
    const uint32_t width = MFPDataTypeWidth(type);
    // A value narrower than its type is not read.
    const bool whole = width != 0 && size >= width;
    switch (type) {
    case MFP_TYPE_TEXT:
        // The text need not end in a zero byte, so the precision limits the read to the record's
        // data. Precision is an int, hence the cap at 0x7FFFFFFF.
        QmDbg(6, "    Data: %.*s", static_cast<int>(std::min<uint32_t>(size, 0x7FFFFFFF)),
              reinterpret_cast<const char*>(data));
        return;
    case MFP_TYPE_UINT8:
    case MFP_TYPE_INT8:
    case MFP_TYPE_UINT16:
    case MFP_TYPE_INT16:
    case MFP_TYPE_UINT32:
    case MFP_TYPE_INT32:
        if (whole)
            QmDbg(6, "    Data: %d", static_cast<int>(ReadWidth(data, width)));
        return;
    case MFP_TYPE_UINT64:
    case MFP_TYPE_INT64:
        if (whole)
            QmDbg(6, "    Data: %llu", static_cast<unsigned long long>(ReadWidth(data, width)));
        return;
    case MFP_TYPE_RATIONAL:
        if (whole)
            QmDbg(6, "    Data: %d/%d", static_cast<int>(ReadWidth(data, 4)), static_cast<int>(ReadWidth(data + 4, 4)));
        return;
    case MFP_TYPE_FLOAT:
    case MFP_TYPE_DOUBLE:
        if (whole) {
            double d = 0;
            if (width == 4) {
                float f;
                memcpy(&f, data, sizeof f);
                d = f;
            } else {
                memcpy(&d, data, sizeof d);
            }
            QmDbg(6, "    Data: %f", d);
        }
        return;
    default:
        break;
    }
    if (IsMFPArrayType(type)) {
        const uint32_t element = type - MFP_TYPE_ARRAY;
        // Rational and real elements are tested before the widths, because they share widths 4 and
        // 8 with the integers and would otherwise print as hex.
        if (element == MFP_TYPE_RATIONAL)
            LogArrayLines(record, "    Data:", "          ", ElementForm::Rational, 8);
        else if (element == MFP_TYPE_FLOAT || element == MFP_TYPE_DOUBLE)
            LogArrayLines(record, "    Data:", "          ", ElementForm::Real, width);
        else if (width == 1)
            LogArrayLines(record, "    Data (hex):", "           ", ElementForm::Hex2, 1);
        else if (width == 2)
            LogArrayLines(record, "    Data (hex):", "           ", ElementForm::Hex4, 2);
        else if (width == 4)
            LogArrayLines(record, "    Data (hex):", "           ", ElementForm::Hex8, 4);
        else
            LogArrayLines(record, "    Data (hex):", "          ", ElementForm::Hex16, 8);
        return;
    }
    if (IsMFPRangeType(type)) {
        // The 64-bit factor keeps the product from overflowing; a record too short for all three
        // numbers logs nothing.
        if (size < 3ull * width)
            return;
        const unsigned long long minimum = ReadWidth(data, width);
        const unsigned long long maximum = ReadWidth(data + width, width);
        const unsigned long long step = ReadWidth(data + 2 * width, width);
        if (type == MFP_TYPE_RANGE + MFP_TYPE_UINT8)
            QmDbg(6, "    Data: min = %d, max = %d, step= %d", static_cast<int>(minimum), static_cast<int>(maximum),
                  static_cast<int>(step));
        else
            QmDbg(6, "    Data: min = %llu, max = %llu, step= %llu", minimum, maximum, step);
        return;
    }
    QmDbg(6, "Unknown data type");
}

// ---- Abilities and device services ----

int32_t CTZ4400::Get_Scanner_AbilityEx(SCANNERABILITYEX* ability, uint8_t index)
{
    // The base fills the whole record first; the device's own texts and halftone data then replace
    // parts of it.
    const int32_t result = CScanner::Get_Scanner_AbilityEx(ability, index);
    if (!result)
        return 0;
    CopyTagText(ability->VendorName, sizeof ability->VendorName, DeviceInfoTag(kTagVendorName));
    CopyTagText(ability->ModelName, sizeof ability->ModelName, DeviceInfoTag(kTagProductName));
    CopyTagText(ability->FirmwareVersion, sizeof ability->FirmwareVersion, DeviceInfoTag(kTagFirmwareVersion));
    ability->HalftoneNum = 4;
    ability->ErrorDiffusionNum = 1;
    for (uint8_t i = 0; i < 4; ++i)
        ability->HalftoneIndex[i] = static_cast<uint8_t>(i + 1);
    // What later checks consult is what the caller was told.
    StoreAbilityEx(*ability);
    return result;
}

void CTZ4400::SwapDeviceTable(size_t index)
{
    // Only two-byte entries have a byte order to change. Swapping twice restores the old order, so
    // a table must be swapped exactly once each time it is filled.
    if (!pDefaultGamma || GammaEntryBytes != 2 || index >= kFrontTables)
        return;
    uint8_t* table = pDefaultGamma + index * GammaTableSize;
    // The bytes 34 12 become 12 34. The bound keeps the pair inside the table, leaving an odd last
    // byte alone.
    for (size_t entry = 0; entry + 1 < GammaTableSize; entry += 2)
        std::swap(table[entry], table[entry + 1]);
}

int32_t CTZ4400::Set_Gamma_Table(uint8_t* table, uint8_t color, uint16_t size)
{
    // The table is stored and put in the device's byte order as one step,
    // which the reader's copy of the device store never splits; and it is
    // decided once whether a job of the reader keeps it from being stored.
    const auto tables = HoldDeviceGamma();
    // Asked while the tables are held, so the answer stays valid for the store below. An ignored
    // table still counts as success.
    if (GammaTableIgnoredInJob())
        return 1;
    const int32_t result = StoreGammaTable(table, color, size);
    // After a failed store the swap must not run, as it would reverse a table that is already in
    // the device's order.
    if (!result)
        return result;
    // All front (0) and all rear (16) tables come through this operation one
    // by one; rear tables (17 to 19) have no device table; any other type
    // is kept as front red, as the base keeps it.
    if (color == 0 || color >= 16)
        return result;
    SwapDeviceTable(color >= 1 && color <= 3 ? color - 1 : 0);
    return result;
}

uint32_t CTZ4400::GetOneBlockSize(uint32_t bytesPerLine)
{
    // A line pair that exceeds the limit gives 0, so callers must handle a block size of 0. The
    // test also keeps the doubling below from overflowing and its divisor from being 0.
    if (bytesPerLine == 0 || bytesPerLine > kReadBlockLimit / 2)
        return 0;
    // Rounds the limit down to whole line pairs: 7650 bytes per line make pairs of 15300, 68 of
    // which fit, giving 1040400 bytes.
    return bytesPerLine * 2 * (kReadBlockLimit / (2 * bytesPerLine));
}

int32_t CTZ4400::Detect_Other_Accessories(uint8_t* buffer, uint16_t size)
{
    // Reports success with an all-zero answer without asking the device; a null buffer is
    // accepted.
    if (buffer)
        memset(buffer, 0, size);
    return 1;
}

int32_t CTZ4400::Set_Power_Save_Time(uint16_t)
{
    // Nothing is sent to the device and the requested time is ignored, yet callers see success.
    return 1;
}

int32_t CTZ4400::Do_Calibration(uint8_t, uint8_t, uint8_t)
{
    return 1;
}
