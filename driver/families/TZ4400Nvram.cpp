// The tagged devices keep their settings and counters as an NVRAM tag
// stream: it is read whole (0x1050), changed in place and written back whole
// (0x0050), so that records the driver does not know survive unchanged. Here
// the stream is mapped onto the driver's 128-byte NVRAM record and
// initialised for production.
#include "TZ4400.h"

#include "CommandLock.h"
#include "DebugUtil_Linux.h"
#include "DriverGlobals.h"
#include "NvmRecord.h"
#include "USB_TZ4400.h"
#include "Utilities.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Presents the device's tagged settings as a flat record and resets them at production. Reading
// and writing both go through the kMappedFields table, one copying records into the caller's
// structure and the other copying fields back, while initialising picks records by tag and also
// reaches some the table lacks, such as the MAC address. Every change starts from a fresh read of
// the stream, edits data bytes inside it and sends it back at the same length. The three public
// operations take the command lock first and keep it across their transfers, because the stream
// helpers take none. Failures return 0, with the reason in gErrorCode.
constexpr uint16_t kReadNvram = 0x1050;
constexpr uint16_t kWriteNvram = 0x0050;

// NVRAM tags the driver maps or sets.
namespace tag {
constexpr uint32_t kSerialNumber = 0x10001;
constexpr uint32_t kProductName = 0x10002;
constexpr uint32_t kIdentifyInfo = 0x10003;
constexpr uint32_t kJamCount = 0x1000A;
constexpr uint32_t kPowerSavingTime = 0x10011;
constexpr uint32_t kBornYear = 0x10012;
constexpr uint32_t kBornMonth = 0x10013;
constexpr uint32_t kBornDay = 0x10014;
constexpr uint32_t kFirstScanYear = 0x10015;
constexpr uint32_t kFirstScanDay = 0x10017;
constexpr uint32_t kVendorName = 0x10024;
constexpr uint32_t kMACaddress = 0x10025;
constexpr uint32_t kHostName = 0x10026;
constexpr uint32_t kFirst = 0x10001;
// The two bounds size the name table: 0x1005C - 0x10001 + 1 gives 92 entries, filled exactly by 23
// fixed, 9 panel and 60 calibration names.
constexpr uint32_t kLast = 0x1005C;
}  // namespace tag

// Names of tags 0x10001 to 0x10017 and 0x10024 to 0x1002C.
constexpr const char* kFixedNames[] = {
    "SerialNumber",  "ProductName",      "IdentifyInfo",       "FlatbedScanCount", "ADFSimplexScanCount",
    "ADFDuplexScanCount", "PadScanCount", "RollerCount",       "MultifeedCount",   "JamCount",
    "FBLeadingEdge", "FBSideEdge",       "ADFFrontLeadingEdge", "ADFFrontSideEdge", "ADFRearLeadingEdge",
    "ADFRearSideEdge", "PowerSavingTime", "BornYear",          "BornMonth",        "BornDay",
    "FirstScanYear", "FirstScanMonth",   "FirstScanDay",
};
constexpr const char* kPanelNames[] = {
    "VendorName", "MACaddress", "HostName", "VendorNameUnicodeTradChinese", "VendorNameUnicodeSimpChinese",
    "VendorNameUnicodeKorean", "VendorNameLCMTradChinese", "VendorNameLCMSimpChinese", "VendorNameLCMKorean",
};
// Continues at index 0x10024 - 0x10001 = 35, after the 23 fixed names and the 12 names of the
// Flatbed calibration group.
constexpr uint32_t kFirstPanelTag = 0x10024;

// Name endings of the calibration tags, in their order within a group.
constexpr const char* kCalibrationEndings[] = {
    "DensitiesR",          "DensitiesG",          "DensitiesB",          "DensitiesGray",
    "PregammaSampleR",     "PregammaSampleG",     "PregammaSampleB",     "PregammaSampleGray",
    "PregammaSampleR_STD", "PregammaSampleG_STD", "PregammaSampleB_STD", "PregammaSampleGray_STD",
};
static_assert(std::size(kCalibrationEndings) == nvramcalibration::kTagsPerGroup, "twelve tags per group");

// Every name, indexed from tag::kFirst; built once.
const std::array<std::string, tag::kLast - tag::kFirst + 1>& TagNames()
{
    // A function-local static is built on first use, once even when threads race to it, and then
    // stays in place. GetNvramTagString depends on that, because it hands out pointers into these
    // strings.
    static const auto names = [] {
        std::array<std::string, tag::kLast - tag::kFirst + 1> n;
        for (size_t i = 0; i < std::size(kFixedNames); ++i)
            n[i] = kFixedNames[i];
        for (size_t i = 0; i < std::size(kPanelNames); ++i)
            n[kFirstPanelTag - tag::kFirst + i] = kPanelNames[i];
        // The last group starts at 0x10051, index 80, so its twelfth ending lands on index 91, the
        // final entry. A group added or moved beyond tag::kLast would write past the array.
        for (const nvramcalibration::SourceGroup& g : nvramcalibration::kGroups)
            for (uint32_t e = 0; e < nvramcalibration::kTagsPerGroup; ++e)
                n[g.firstTag - tag::kFirst + e] = std::string(g.word) + kCalibrationEndings[e];
        return n;
    }();
    return names;
}

// How a tag maps onto a field of the NVRAM record.
enum class FieldKind { Text, Count32, Word16, Edge16, PowerSaving };
// The offset counts bytes from the start of NVMDATA, and values are moved with memcpy, so a field
// needs no particular alignment. For the number kinds textLimit is 0 and the kind sets the width:
// four bytes for Count32, two for the others.
struct MappedField {
    uint32_t tag;
    size_t offset;
    FieldKind kind;
    size_t textLimit;  // bytes of a text field
    bool written;      // Write_NVM_Data stores it (the edges are written by Send_Edge_Data)
};
// Each tag has one row, since FindMapped stops at the first match. A text limit must not exceed
// its field in NVMDATA, because Read_NVM_Data may copy that many bytes into it.
constexpr MappedField kMappedFields[] = {
    {0x10001, offsetof(NVMDATA, SN), FieldKind::Text, 24, true},
    {0x10002, offsetof(NVMDATA, FormalName), FieldKind::Text, 16, true},
    {0x10003, offsetof(NVMDATA, IdentifyInfo), FieldKind::Text, 16, true},
    {0x10004, offsetof(NVMDATA, FlatbedScanCount), FieldKind::Count32, 0, true},
    {0x10005, offsetof(NVMDATA, ADFSingleModeScanCount), FieldKind::Count32, 0, true},
    {0x10006, offsetof(NVMDATA, ADFDuplexModeScanCount), FieldKind::Count32, 0, true},
    {0x10007, offsetof(NVMDATA, PadScanCount), FieldKind::Count32, 0, true},
    {0x10008, offsetof(NVMDATA, RollerCount), FieldKind::Count32, 0, true},
    {0x10009, offsetof(NVMDATA, MultifeedCount), FieldKind::Count32, 0, true},
    {0x1000A, offsetof(NVMDATA, JamCount), FieldKind::Count32, 0, true},
    {0x1000B, offsetof(NVMDATA, LeadingEdgeFlatbed), FieldKind::Edge16, 0, false},
    {0x1000C, offsetof(NVMDATA, SideEdgeFlatbed), FieldKind::Edge16, 0, false},
    {0x1000D, offsetof(NVMDATA, LeadingEdgeADFFrontPage), FieldKind::Edge16, 0, false},
    {0x1000E, offsetof(NVMDATA, SideEdgeADFFrontPage), FieldKind::Edge16, 0, false},
    {0x1000F, offsetof(NVMDATA, LeadingEdgeADFRearPage), FieldKind::Edge16, 0, false},
    {0x10010, offsetof(NVMDATA, SideEdgeADFRearPage), FieldKind::Edge16, 0, false},
    {0x10011, offsetof(NVMDATA, PowerSavingTime), FieldKind::PowerSaving, 0, true},
    {0x10012, offsetof(NVMDATA, BornYear), FieldKind::Word16, 0, true},
    {0x10013, offsetof(NVMDATA, BornMonth), FieldKind::Word16, 0, true},
    {0x10014, offsetof(NVMDATA, BornDay), FieldKind::Word16, 0, true},
    {0x10015, offsetof(NVMDATA, FirstScanYear), FieldKind::Word16, 0, true},
    {0x10016, offsetof(NVMDATA, FirstScanMonth), FieldKind::Word16, 0, true},
    {0x10017, offsetof(NVMDATA, FirstScanDay), FieldKind::Word16, 0, true},
};
// The stream holds the power-saving time in seconds, the record in minutes.
constexpr uint32_t kSecondsPerMinute = 60;

// Returns null for a tag outside the table; callers then skip the record, which leaves it as the
// device sent it.
const MappedField* FindMapped(uint32_t tagIndex)
{
    for (const MappedField& f : kMappedFields)
        if (f.tag == tagIndex)
            return &f;
    return nullptr;
}

// Production names by product id of the maker's vendor id; any other device
// gets the default name.
constexpr uint16_t kMakerVendorId = 0x3f2a;
struct ModelName {
    uint16_t productId;
    const char* name;
};
constexpr ModelName kModelNames[] = {{0x0120, "PM-M4400"}, {0x0121, "PM-M4420"}, {0x0122, "PM-M4450"}};
constexpr const char* kDefaultModelName = "PM-MFP";
constexpr char kNvramVendorName[] = "Quenmar";
// Counts the letters without the closing zero, whereas sizeof the array would give 8.
constexpr uint32_t kVendorNameLength = 7;
// InitNVMData must be at least this large, because Initialize_NVM copies this many bytes into one.
constexpr uint32_t kInitCopySize = 55;  // bytes of the caller's record that are used
// Stored in seconds; Read_NVM_Data reports it as 900 / 60 = 15 minutes.
constexpr uint64_t kDefaultPowerSavingSeconds = 900;
constexpr size_t kMacBytes = 6;

// Both ids have to match, so a listed product id under another vendor id still gets the default.
// The result is a string literal that nobody frees.
const char* ModelNameOf(const DeviceInformation& device)
{
    if (device.wVendorID == kMakerVendorId)
        for (const ModelName& m : kModelNames)
            if (m.productId == device.wProductID)
                return m.name;
    return kDefaultModelName;
}

// `count` bytes of `source` over the start of the record's data, never
// beyond its data size.
void CopyIntoRecord(QMMFP_TAGHEADER* record, const void* source, size_t count)
{
    const uint32_t size = record->dwDataSize;
    // A longer source is cut: 24 bytes into a 16-byte record store 16. A shorter one leaves the
    // record's old tail, so callers replacing a whole text call ClearRecord first.
    memcpy(MFPTagData(record), source, std::min<size_t>(count, size));
}

// Only the data is zeroed. The header keeps its tag, type and size, so the records after it stay
// where the walker expects them.
void ClearRecord(QMMFP_TAGHEADER* record)
{
    const uint32_t size = record->dwDataSize;
    memset(MFPTagData(record), 0, size);
}

void LogRecord(const QMMFP_TAGHEADER* record)
{
    const uint32_t tagIndex = record->dwTagIndex;
    const uint32_t type = record->dwDataType;
    const uint32_t size = record->dwDataSize;
    QmDbg(6, "    pTagHeader->dwTagIndex=0x%05x (%s)", tagIndex, CTZ4400::GetNvramTagString(tagIndex));
    QmDbg(6, "    pTagHeader->dwDataType=%u", type);
    QmDbg(6, "    pTagHeader->dwDataSize=%u", size);
    // Record text may lack a closing zero, so the precision limits the print to the data size, at
    // most 256 characters. Arrays, ranges and types without a width are logged by their header
    // alone.
    if (type == MFP_TYPE_TEXT)
        QmDbg(6, "    %.*s", static_cast<int>(std::min<uint32_t>(size, 256)), MFPTagData(record));
    else if (MFPDataTypeWidth(type) != 0 && !IsMFPArrayType(type) && !IsMFPRangeType(type))
        QmDbg(6, "    %llu", static_cast<unsigned long long>(GetMFPTagValue(record)));
}

}  // namespace

const char* CTZ4400::GetNvramTagString(unsigned long tagIndex)
{
    // The range test must come before the subtraction: tag 0x10000 would otherwise wrap round to a
    // huge index.
    if (tagIndex < tag::kFirst || tagIndex > tag::kLast)
        return "Unknown NVRAM TAG";
    return TagNames()[tagIndex - tag::kFirst].c_str();
}

// The cast gives null both when there is no I/O object and when it is of another type, so one test
// by the caller covers both. The object still belongs to pIoObject.
CUSB_TZ4400* CTZ4400::TaggedTransport() const
{
    return dynamic_cast<CUSB_TZ4400*>(pIoObject);
}

// Takes no lock, so the caller must already hold the command lock. The buffer is filled or sent
// depending on the code.
int CTZ4400::TaggedCommand(uint16_t code, uint16_t parameter, void* data, uint32_t length)
{
    if (!pIoObject) {
        gErrorCode = QM_ERR_NOT_FOUND;
        return 0;
    }
    auto* bytes = static_cast<unsigned char*>(data);
    // The code itself gives the direction: 0x1050 is at or above 0x1000 and reads, 0x0050 is below
    // and sends.
    if (code >= 0x1000)
        return pIoObject->SetReadCmd(code, bytes, length, 0, parameter, 0, CUSB_TZ4400::kTaggedLun, 1);
    return pIoObject->SetSendCmd(code, bytes, length, 0, parameter, 0, CUSB_TZ4400::kTaggedLun, 1);
}

// For a single command from a caller that does not hold the lock. A read followed by a write needs
// one lock around both, which is why the NVRAM methods here use the unlocked helpers instead.
// Without the lock nothing is sent and the result is 0.
int32_t CTZ4400::LockedTaggedCommand(const char* who, uint16_t code, uint16_t parameter, void* data,
                                     uint32_t length)
{
    CommandLock lock(pAccCtrl, who);
    return lock.Held() ? TaggedCommand(code, parameter, data, length) : 0;
}

// The caller must hold the command lock. A result of 1 does not promise any records, so
// Write_NVM_Data tests for an empty stream separately.
int CTZ4400::GetNvramStreamData(std::vector<uint8_t>* stream)
{
    stream->clear();
    CUSB_TZ4400* transport = TaggedTransport();
    // Serves as both the failure flag and the log text; callers learn the reason from gErrorCode.
    const char* failed = nullptr;
    if (!transport) {
        gErrorCode = QM_ERR_NOT_FOUND;
        failed = " Read Length error";
    } else if (!transport->ReadStream(kReadNvram, stream)) {
        // The count is bounded before anything is allocated; a count above the bound is 152.
        failed = gErrorCode == QM_ERR_NO_MEMORY ? "Allocate pBuffer" : "Read Data Stream";
    }
    if (failed) {
        QmDbg(1, "CTZ4400::GetNvramStreamData %s error=%d", failed, static_cast<int>(gErrorCode.load()));
        return 0;
    }
    // The walk serves only the log, so it is skipped unless level 6 is on.
    if (pDebug && pDebug->IsLevelOn(6)) {
        QmDbg(6, "NVRAM from FW:");
        MFPTagWalker walker(stream->data(), stream->size());
        while (const QMMFP_TAGHEADER* record = walker.Next())
            LogRecord(record);
    }
    return 1;
}

// Expects the complete stream, as GetNvramStreamData delivered it and with its length unchanged,
// under the same lock as that read.
int CTZ4400::WriteNvramStream(std::vector<uint8_t>* stream)
{
    return TaggedCommand(kWriteNvram, 0, stream->data(), static_cast<uint32_t>(stream->size()));
}

int32_t CTZ4400::Read_NVM_Data(NVMDATA* nvm)
{
    QmDbg(5, "CTZ4400::Read_NVM_Data, pNvmDat = 0x%08x", QmPtr32(nvm));
    if (!nvm) {
        gErrorCode = QM_ERR_ILLEGAL_SERVICE_PARAMETER;
        return 0;
    }
    CommandLock lock(pAccCtrl, "Read_NVM_Data");
    if (!lock.Held())
        return 0;
    // Cleared only once the lock is held, so a refused lock leaves the caller's record untouched.
    // After that, a failed read returns an all-zero record, and a field whose tag the device did
    // not send stays zero.
    memset(nvm, 0, sizeof *nvm);
    auto* fields = reinterpret_cast<uint8_t*>(nvm);
    std::vector<uint8_t> stream;
    int32_t result = GetNvramStreamData(&stream);
    if (!result) {
        QmDbg(1, "CTZ4400::Read_NVM_Data %s error=%d", "GetNvramStreamData", static_cast<int>(gErrorCode.load()));
    } else {
        MFPTagWalker walker(stream.data(), stream.size());
        while (const QMMFP_TAGHEADER* record = walker.Next()) {
            const MappedField* f = FindMapped(record->dwTagIndex);
            if (!f)
                continue;
            uint8_t* field = fields + f->offset;
            const uint64_t value = GetMFPTagValue(record);
            switch (f->kind) {
            case FieldKind::Text:
                // No closing zero is added. A 10-byte serial number is followed by the 14 zeros
                // left from the memset, but one of 24 bytes fills its field completely, so readers
                // must limit the length themselves.
                memcpy(field, MFPTagData(record), std::min<size_t>(f->textLimit, record->dwDataSize));
                break;
            case FieldKind::Count32: {
                const auto v = static_cast<uint32_t>(value);
                memcpy(field, &v, sizeof v);
                break;
            }
            case FieldKind::Word16:
            case FieldKind::Edge16: {
                // Keeps the low 16 bits, so 0x12345 would arrive as 0x2345.
                const auto v = static_cast<uint16_t>(value);
                memcpy(field, &v, sizeof v);
                break;
            }
            case FieldKind::PowerSaving: {
                // Divides before narrowing: 90000 seconds do not fit 16 bits, but the 1500 minutes
                // do. Part minutes are dropped, so 90 seconds read as 1 and would be written back
                // as 60.
                const auto v = static_cast<uint16_t>(value / kSecondsPerMinute);
                memcpy(field, &v, sizeof v);
                break;
            }
            }
        }
    }
    // Failed reads also come through here, since they fall out of the branch above instead of
    // returning.
    lock.Leave();
    QmDbg(5, "CTZ4400::Read_NVM_Data =%d", result);
    return result;
}

// Every mapped field except the edges replaces its record, zeros included, so the caller should
// start from a record filled by Read_NVM_Data; a mostly empty one would wipe the counters. Fields
// whose tag is absent from the stream are dropped, as no record is ever added. The second
// parameter is ignored.
int32_t CTZ4400::Write_NVM_Data(NVMDATA* nvm, uint16_t)
{
    QmDbg(5, "CTZ4400::Write_NVM_Data, pNvmDat = 0x%08x", QmPtr32(nvm));
    if (!nvm) {
        gErrorCode = QM_ERR_ILLEGAL_SERVICE_PARAMETER;
        return 0;
    }
    CommandLock lock(pAccCtrl, "Write_NVM_Data");
    if (!lock.Held())
        return 0;
    const auto* fields = reinterpret_cast<const uint8_t*>(nvm);
    std::vector<uint8_t> stream;
    int32_t result = GetNvramStreamData(&stream);
    const char* failed = nullptr;
    if (!result) {
        failed = "Read NVRAM length";
    } else if (!stream.empty()) {
        // An empty stream never gets here: there is nothing to change, so no write is sent and the
        // result stays 1.
        MFPTagWalker walker(stream.data(), stream.size());
        while (QMMFP_TAGHEADER* record = walker.Next()) {
            const MappedField* f = FindMapped(record->dwTagIndex);
            if (!f || !f->written)
                continue;
            const uint8_t* field = fields + f->offset;
            uint32_t v32 = 0;
            uint16_t v16 = 0;
            switch (f->kind) {
            case FieldKind::Text:
                // All textLimit bytes are copied, including the zeros after a short text, which
                // erase the old one. Record bytes beyond the limit keep their value: a 32-byte
                // serial number record would keep its last 8.
                CopyIntoRecord(record, field, f->textLimit);
                break;
            case FieldKind::Count32:
                memcpy(&v32, field, sizeof v32);
                PutMFPTagValue(record, v32);
                break;
            case FieldKind::Word16:
            case FieldKind::Edge16:
                memcpy(&v16, field, sizeof v16);
                PutMFPTagValue(record, v16);
                break;
            case FieldKind::PowerSaving:
                memcpy(&v16, field, sizeof v16);
                // Widened before multiplying, since 1500 minutes make 90000 seconds, more than 16
                // bits hold.
                PutMFPTagValue(record, uint64_t(v16) * kSecondsPerMinute);
                break;
            }
        }
        result = WriteNvramStream(&stream);
        if (!result)
            failed = "Write NVRAM";
    }
    if (failed)
        QmDbg(1, "CTZ4400::Write_NVM_Data %s error=%d", failed, static_cast<int>(gErrorCode.load()));
    lock.Leave();
    QmDbg(5, "CTZ4400::Write_NVM_Data =%d", result);
    return result;
}

// Wipes the device's counters and first-scan date for good. The edge and calibration records match
// no branch below and go back as they were read.
int32_t CTZ4400::Initialize_NVM(InitNVMData* init)
{
    QmDbg(5, "CTZ4400::Initialize_NVM, pNvmDat = 0x%08x", QmPtr32(init));
    if (!init) {
        gErrorCode = QM_ERR_ILLEGAL_SERVICE_PARAMETER;
        return 0;
    }
    CommandLock lock(pAccCtrl, "Initialize_NVM");
    if (!lock.Held())
        return 0;
    // Only the bytes the caller says are valid, and at most the 55 used.
    uint8_t copyBytes[kInitCopySize] = {};
    // A DataSize of 20 takes 20 bytes and leaves the other 35 zero, while 200 is cut to 55.
    // DataSize is read from the caller's record itself, so that field must be valid in every case.
    memcpy(copyBytes, init, std::min<uint32_t>(init->DataSize, kInitCopySize));
    InitNVMData copy{};
    memcpy(&copy, copyBytes, sizeof copyBytes);
    const uint8_t* mac = copy.MacAddress;
    // The caller's texts need not end within their fields.
    QmDbg(2, "pNvmData->DataSize=%d", init->DataSize);
    QmDbg(2, "pNvmData->SN=%.*s", static_cast<int>(sizeof copy.SN), copy.SN);
    QmDbg(2, "pNvmData->EN=%.*s", static_cast<int>(sizeof copy.EN), copy.EN);
    QmDbg(2, "%d-%d-%d-%d-%d-%d", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
    // Taken once, so that year, month and day belong to the same date even if midnight passes
    // during the transfer.
    const NvmDate today = TodayForNvm();
    const char* modelName = ModelNameOf(m_CurDevInfo.DevInfo);
    char hostName[64];
    // Appends the last three MAC bytes as six hex digits with leading zeros and no separator: 0a,
    // 0b and 0c become 0a0b0c.
    snprintf(hostName, sizeof hostName, "%s%02x%02x%02x", modelName, mac[3], mac[4], mac[5]);

    std::vector<uint8_t> stream;
    int32_t result = GetNvramStreamData(&stream);
    const char* failed = nullptr;
    if (!result) {
        failed = gErrorCode == QM_ERR_NO_MEMORY ? "Cannot allocate pbyNVRAMData" : "Read NVRAM error";
    } else {
        MFPTagWalker walker(stream.data(), stream.size());
        while (QMMFP_TAGHEADER* record = walker.Next()) {
            const uint32_t t = record->dwTagIndex;
            if (t == tag::kSerialNumber) {
                // Without clearing first, a shorter text would keep the tail of the old one: XYZ
                // over ABCDEFGH would read XYZDEFGH.
                ClearRecord(record);
                // strnlen stops at the end of the field when the caller's text fills it without a
                // closing zero.
                CopyIntoRecord(record, copy.SN, strnlen(copy.SN, sizeof copy.SN));
            } else if (t == tag::kProductName) {
                ClearRecord(record);
                CopyIntoRecord(record, modelName, strlen(modelName));
            } else if ((t >= tag::kIdentifyInfo && t <= tag::kJamCount) ||
                       (t >= tag::kFirstScanYear && t <= tag::kFirstScanDay)) {
                // The ranges rely on the tag order: 0x10003 to 0x1000A covers the identify text
                // and all counters, 0x10015 to 0x10017 the first-scan date. A new tag numbered
                // inside them would be zeroed too.
                ClearRecord(record);
            } else if (t == tag::kVendorName) {
                ClearRecord(record);
                CopyIntoRecord(record, kNvramVendorName, kVendorNameLength);
            } else if (t == tag::kMACaddress) {
                ClearRecord(record);
                // Stored as six raw bytes, not as text; they are zeros if the caller's DataSize
                // ended before the address.
                CopyIntoRecord(record, mac, kMacBytes);
            } else if (t == tag::kHostName) {
                ClearRecord(record);
                CopyIntoRecord(record, hostName, strlen(hostName));
            } else if (t == tag::kPowerSavingTime) {
                // Goes in as seconds without conversion, unlike the minutes Write_NVM_Data
                // receives.
                PutMFPTagValue(record, kDefaultPowerSavingSeconds);
            } else if (t == tag::kBornYear) {
                PutMFPTagValue(record, today.year);
            } else if (t == tag::kBornMonth) {
                PutMFPTagValue(record, today.month);
            } else if (t == tag::kBornDay) {
                PutMFPTagValue(record, today.day);
            }
        }
        result = WriteNvramStream(&stream);
        if (!result)
            failed = "Write NVRAM";
    }
    if (failed)
        QmDbg(1, "CTZ4400::Initialize_NVM %s error=%d", failed, static_cast<int>(gErrorCode.load()));
    lock.Leave();
    QmDbg(5, "CTZ4400::Initialize_NVM =%d", result);
    return result;
}
