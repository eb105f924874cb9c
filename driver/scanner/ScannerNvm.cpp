// The device's non-volatile memory record: reading, writing, factory
// initialisation, the self-test and changing one value.
#include "ScannerObject.h"

#include "CommandLock.h"
#include "DebugUtil_Linux.h"
#include "DriverGlobals.h"
#include "InquiryFields.h"
#include "IoObject.h"
#include "NvmRecord.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <ctime>

namespace {

constexpr uint16_t kNvmReadDataType = 0x69;
constexpr uint16_t kNvmWriteDataType = 0x85;
constexpr uint16_t kReadQualifier = 0x0A0D;
// Reading and writing both transfer this many bytes, whichever qualifier goes with them, so the
// layout of NVMDATA has to match the device's record byte for byte.
constexpr uint32_t kNvmSize = sizeof(NVMDATA);
// Bytes of the caller's initialisation record that the base driver reads.
constexpr uint32_t kInitRecordSize = sizeof(InitNVMData);
constexpr uint16_t kDefaultPowerSavingTime = 15;

// Write qualifiers by the fields a write changes.
constexpr uint16_t kQualifierPowerSaving = 17;
constexpr uint16_t kQualifierCounters = 18;
constexpr uint16_t kQualifierNames = 19;
constexpr uint16_t kQualifierWhole = 20;

// Byte offsets of the 32-bit values in NVMDATA, followed by those of the 16-bit values. They are
// written by hand: when a field moves or is added, its offset must be changed here too, or its
// bytes reach the device in the wrong order. Offsets such as 73 are odd, so a value may be
// unaligned.
constexpr size_t kSwapped32[] = {0, 4, 8, 12, 73, 77, 81};
constexpr size_t kSwapped16[] = {16, 18, 20, 22, 24, 26, 28, 30, 32, 34, 36, 38, 40, 42, 70};

// Holds the replacement date source, empty until a test sets one. As a static inside the function
// it is built on first use, whatever the order in which globals are constructed.
std::function<NvmDate()>& TestDate()
{
    static std::function<NvmDate()> today;
    return today;
}

// How one tag of Set_NVRAM_Value changes the record.
struct NvramTagRule {
    uint16_t qualifier;  // of the write; 0: the tag changes nothing
    uint32_t fieldSize;  // bytes of the value it reads
    bool takesLength;    // reads at most the value's length, up to fieldSize
};

// Tag 0 needs no value. Tags 1 and 2 share one size limit, and tags 3 to 6 take any leading part
// of a whole record, differing in the qualifier sent. The other listed tags need a fixed size, for
// example 3 * 2 = 6 bytes for tag 7. An unlisted tag gets qualifier 0, with which Set_NVRAM_Value
// reads the record but writes nothing.
NvramTagRule RuleOfTag(uint16_t tag)
{
    switch (tag) {
    case 0:
        return {kQualifierWhole, 0, false};
    case 1:
    case 2:
        return {kQualifierNames, sizeof(NVMDATA::FormalName), true};
    case 3:
        return {kQualifierPowerSaving, kNvmSize, true};
    case 4:
        return {kQualifierCounters, kNvmSize, true};
    case 5:
        return {kQualifierNames, kNvmSize, true};
    case 6:
        return {kQualifierWhole, kNvmSize, true};
    case 7:
        return {kQualifierCounters, 3 * sizeof(uint16_t), false};
    case 8:
    case 9:
        return {kQualifierCounters, sizeof(uint32_t), false};
    case 10:
        return {kQualifierPowerSaving, sizeof(uint16_t), false};
    case 14:
    case 15:
        return {kQualifierNames, 1, false};
    default:
        return {0, 0, false};
    }
}

// The leading `length` bytes of a value; an empty value may come without a
// buffer, and memcpy must not be given a null pointer even for no bytes.
void CopyValue(void* field, const uint8_t* value, size_t length)
{
    if (length > 0)
        memcpy(field, value, length);
}

// Copies the value out because a direct read through a pointer needs alignment that the record
// does not give. T has to have the width of the field at that offset.
template <typename T>
T FieldAt(const NVMDATA& record, size_t offset)
{
    T value;
    memcpy(&value, reinterpret_cast<const uint8_t*>(&record) + offset, sizeof value);
    return value;
}

// The 23 columns are the length of the longest names logged, such as LeadingEdgeADFFrontPage, so
// the values line up.
void LogNumber(const char* name, long value)
{
    QmDbg(6, "%-23s= %ld", name, value);
}

// The text fields need not end in a zero byte; the precision stops the output at `size`
// characters.
void LogText(const char* name, const char* text, size_t size)
{
    QmDbg(6, "%-23s= %.*s", name, static_cast<int>(size), text);
}

}  // namespace

// Reverses the bytes of each listed value in place: 12 34 56 78 becomes 78 56 34 12, and 07 E8
// becomes E8 07. Text and single bytes stay as they are. A second call undoes the first, so the
// same function serves reading and writing, and nothing in the record shows which order it is in;
// callers must keep track.
void SwapNvmFields(NVMDATA* record)
{
    uint8_t* bytes = reinterpret_cast<uint8_t*>(record);
    for (size_t offset : kSwapped32) {
        std::swap(bytes[offset], bytes[offset + 3]);
        std::swap(bytes[offset + 1], bytes[offset + 2]);
    }
    for (size_t offset : kSwapped16)
        std::swap(bytes[offset], bytes[offset + 1]);
}

// Expects the record in host byte order, so Read_NVM_Data calls it after the swap and
// Write_NVM_Data before it.
void LogNvmRecord(const NVMDATA& r, const char* header, const char* footer)
{
    if (!pDebug || !pDebug->IsLevelOn(6))
        return;
    static const struct {
        const char* name;
        size_t offset;
        bool wide;  // 32-bit counter, else signed or unsigned 16-bit
        bool isSigned;
    } numbers[] = {
        {"PadScanCount", offsetof(NVMDATA, PadScanCount), true, false},
        {"ADFSingleModeScanCount", offsetof(NVMDATA, ADFSingleModeScanCount), true, false},
        {"ADFDuplexModeScanCount", offsetof(NVMDATA, ADFDuplexModeScanCount), true, false},
        {"FlatbedScanCount", offsetof(NVMDATA, FlatbedScanCount), true, false},
        {"LeadingEdgeFlatbed", offsetof(NVMDATA, LeadingEdgeFlatbed), false, true},
        {"SideEdgeFlatbed", offsetof(NVMDATA, SideEdgeFlatbed), false, true},
        {"LeadingEdgeADFFrontPage", offsetof(NVMDATA, LeadingEdgeADFFrontPage), false, true},
        {"SideEdgeADFFrontPage", offsetof(NVMDATA, SideEdgeADFFrontPage), false, true},
        {"LeadingEdgeADFRearPage", offsetof(NVMDATA, LeadingEdgeADFRearPage), false, true},
        {"SideEdgeADFRearPage", offsetof(NVMDATA, SideEdgeADFRearPage), false, true},
        {"BornMonth", offsetof(NVMDATA, BornMonth), false, false},
        {"BornDay", offsetof(NVMDATA, BornDay), false, false},
        {"BornYear", offsetof(NVMDATA, BornYear), false, false},
        {"FirstScanMonth", offsetof(NVMDATA, FirstScanMonth), false, false},
        {"FirstScanDay", offsetof(NVMDATA, FirstScanDay), false, false},
        {"FirstScanYear", offsetof(NVMDATA, FirstScanYear), false, false},
        {"VerticalMagnification", offsetof(NVMDATA, VerticalMagnification), false, false},
        {"HorizontalMagnification", offsetof(NVMDATA, HorizontalMagnification), false, false},
    };
    QmDbg(6, "%s", header);
    for (const auto& field : numbers) {
        // Counters go through int32_t, so one of 0xFFFFFFFF is logged as -1. The 16-bit bytes FE
        // FF on a little-endian host give -2 for a signed field and 65534 for an unsigned one.
        long value = field.wide       ? static_cast<int32_t>(FieldAt<uint32_t>(r, field.offset))
                     : field.isSigned ? FieldAt<int16_t>(r, field.offset)
                                      : FieldAt<uint16_t>(r, field.offset);
        LogNumber(field.name, value);
    }
    LogNumber("CCDType", r.CCDType);
    LogNumber("ScanSpeed", r.ScanSpeed);
    LogText("SN", r.SN, sizeof r.SN);
    LogNumber("PowerSavingTime", FieldAt<uint16_t>(r, offsetof(NVMDATA, PowerSavingTime)));
    LogNumber("AutoFeed", r.AutoFeed);
    LogNumber("RollerCount", static_cast<int32_t>(FieldAt<uint32_t>(r, offsetof(NVMDATA, RollerCount))));
    LogNumber("MultifeedCount", static_cast<int32_t>(FieldAt<uint32_t>(r, offsetof(NVMDATA, MultifeedCount))));
    LogNumber("JamCount", static_cast<int32_t>(FieldAt<uint32_t>(r, offsetof(NVMDATA, JamCount))));
    LogNumber("Reserved1", r.Reserved1);
    LogText("IdentifyInfo", r.IdentifyInfo, sizeof r.IdentifyInfo);
    LogText("FormalName", r.FormalName, sizeof r.FormalName);
    LogNumber("Function Code", r.FunctionCode);
    QmDbg(6, "%s", footer);
}

// Unset means that every byte is 0xFF; a name of zero bytes, as tag 0 of Set_NVRAM_Value leaves
// it, counts as set. The cast matters where char is signed, since 0xFF would then compare as -1.
bool FormalNameIsUnset(const NVMDATA& record)
{
    for (char c : record.FormalName)
        if (static_cast<uint8_t>(c) != 0xFF)
            return false;
    return true;
}

NvmDate TodayForNvm()
{
    if (TestDate())
        return TestDate()();
    time_t now = time(nullptr);
    struct tm local {};
    localtime_r(&now, &local);
    // struct tm counts months from 0 and years from 1900: tm_mon 0 and tm_year 125 become month 1
    // and year 2025.
    return {static_cast<uint16_t>(local.tm_mon + 1), static_cast<uint16_t>(local.tm_mday),
            static_cast<uint16_t>(local.tm_year + 1900)};
}

void SetNvmDateForTesting(std::function<NvmDate()> today)
{
    TestDate() = std::move(today);
}

// ---- The operations ----

bool CScanner::HasNvram() const
{
    // Either ability bit is enough for reading, writing and setting a value. HasFactoryNvram
    // accepts just the first, so a device with only the second gets no factory initialisation or
    // self-test.
    return inq::Bit(InquiryCopy, inq::kAbilityEx3, 0) || inq::Bit(InquiryCopy, inq::kAbilityEx6, 1);
}

bool CScanner::HasFactoryNvram() const
{
    return inq::Bit(InquiryCopy, inq::kAbilityEx3, 0);
}

// Returns the record in host byte order. A device without the memory counts as success with a
// zeroed record, so a nonzero result does not prove that anything was read. `data` must not be
// null, as it is cleared before any check.
int32_t CScanner::Read_NVM_Data(NVMDATA* data)
{
    QmDbg(5, "CScanner::Read_NVM_Data, pNvmData=0x%p", static_cast<void*>(data));
    memset(data, 0, kNvmSize);
    if (!HasNvram()) {
        QmDbg(5, "NVM not supported");
        return 1;
    }
    CommandLock lock(pAccCtrl, "Read_NVM_Data");
    if (!lock.Held())
        return 0;
    if (!pIoObject) {
        gErrorCode = QM_ERR_NOT_FOUND;
        return 0;
    }
    const int32_t result = pIoObject->SetReadCmd(kNvmReadDataType, reinterpret_cast<uint8_t*>(data), kNvmSize, 0,
                                                 kReadQualifier, 0, 0, 1);
    // After a failed command the buffer is neither swapped nor logged, so its contents must not be
    // used.
    if (result) {
        SwapNvmFields(data);
        LogNvmRecord(*data, "============= Read NVM Data ============", "========================================");
    }
    lock.Leave();
    QmDbg(5, "CScanner::Read_NVM_Data=%d", result);
    return result;
}

// Answers from the kept copy during a job and otherwise reads the device and refreshes that copy.
// A job with no kept record still goes to the device. Read_NVM_Data itself leaves the copy alone.
int32_t CScanner::ReadNvmForCaller(NVMDATA* data)
{
    {
        // The mutex covers just the look at the kept record. It is released before the device is
        // read, so a slow command does not hold up ForgetKeptNvm or another caller.
        std::lock_guard<std::mutex> lock(m_keptNvmMutex);
        if (JobRuns() && m_nvmKept) {
            // The job has the device: the record last read answers.
            QmDbg(4, "Read_NVM_Data --- bInDriverJobState=%d, bInAPJobState=%d, the record kept",
                  bInDriverJobState.load(), bInAPJobState.load());
            *data = m_keptNvm;
            return 1;
        }
    }
    const int32_t result = Read_NVM_Data(data);
    if (result) {
        std::lock_guard<std::mutex> lock(m_keptNvmMutex);
        m_keptNvm = *data;
        m_nvmKept = true;
    }
    return result;
}

void CScanner::ForgetKeptNvm()
{
    std::lock_guard<std::mutex> lock(m_keptNvmMutex);
    m_nvmKept = false;
}

// Takes the record in host byte order and swaps a copy, so the caller's record stays usable;
// Test_NVM compares against its own record after writing it. The copy is made before the support
// check, so `data` must be valid even for a device without the memory.
int32_t CScanner::Write_NVM_Data(NVMDATA* data, uint16_t qualifier)
{
    QmDbg(5, "CScanner::Write_NVM_Data, pNvmData=0x%08x, DTQ=0x%04X", QmPtr32(data), qualifier);
    NVMDATA copy = *data;
    if (!HasNvram()) {
        QmDbg(5, "NVM not supported");
        return 1;
    }
    CommandLock lock(pAccCtrl, "Write_NVM_Data");
    if (!lock.Held())
        return 0;
    if (!pIoObject) {
        gErrorCode = QM_ERR_NOT_FOUND;
        return 0;
    }
    LogNvmRecord(copy, "============= Write NVM Data ============", "=========================================");
    SwapNvmFields(&copy);
    const int32_t result = pIoObject->SetSendCmd(kNvmWriteDataType, reinterpret_cast<uint8_t*>(&copy), kNvmSize, 0,
                                                 qualifier, 0, 0, 1);
    lock.Leave();
    QmDbg(5, "CScanner::Write_NVM_Data=%d", result);
    return result;
}

// Builds a new record from zero and writes it whole. The six edge adjustments are carried over
// from the device, while the counters, first scan date and names go back to zero.
int32_t CScanner::Initialize_NVM(InitNVMData* init)
{
    QmDbg(5, "CScanner::Initialize_NVM, pNvmData=0x%08x", QmPtr32(init));
    if (!HasFactoryNvram()) {
        QmDbg(5, "NVM not supported, return TRUE");
        return 1;
    }
    QmDbg(6, "pNvmData->DataSize=%d", static_cast<int>(init->DataSize));
    QmDbg(6, "pNvmData->SN=%.*s", static_cast<int>(sizeof init->SN), init->SN);
    QmDbg(6, "pNvmData->EN=%.*s", static_cast<int>(sizeof init->EN), init->EN);
    // Bytes beyond the valid size count as zero.
    InitNVMData given{};
    // DataSize comes from the caller and is capped at the size of the structure, so a larger value
    // cannot overrun `given`.
    memcpy(&given, init, std::min(init->DataSize, kInitRecordSize));

    int32_t result = 0;
    NVMDATA current;
    // Without the current record the edge adjustments would be lost, so a failed read ends the
    // initialisation with 0 and nothing written.
    if (Read_NVM_Data(&current)) {
        NVMDATA fresh{};
        const NvmDate today = TodayForNvm();
        fresh.BornMonth = today.month;
        fresh.BornDay = today.day;
        fresh.BornYear = today.year;
        fresh.LeadingEdgeFlatbed = current.LeadingEdgeFlatbed;
        fresh.SideEdgeFlatbed = current.SideEdgeFlatbed;
        fresh.LeadingEdgeADFFrontPage = current.LeadingEdgeADFFrontPage;
        fresh.SideEdgeADFFrontPage = current.SideEdgeADFFrontPage;
        fresh.LeadingEdgeADFRearPage = current.LeadingEdgeADFRearPage;
        fresh.SideEdgeADFRearPage = current.SideEdgeADFRearPage;
        memcpy(fresh.SN, given.SN, sizeof fresh.SN);
        fresh.CCDType = given.CCDType;
        fresh.PowerSavingTime = kDefaultPowerSavingTime;
        fresh.FunctionCode = given.FunctionCode;
        result = Write_NVM_Data(&fresh, kQualifierWhole);
    }
    QmDbg(5, "CScanner::Initialize_NVM=%d", result);
    return result;
}

// Writes known dates, reads them back, compares them and restores the saved record. It passes only
// if the restoring write succeeds too.
int32_t CScanner::Test_NVM()
{
    QmDbg(5, "CScanner::Test_NVM");
    if (!HasFactoryNvram()) {
        QmDbg(5, "NVM not supported, return TRUE");
        return 1;
    }
    NVMDATA saved;
    if (!Read_NVM_Data(&saved))
        return 0;
    NVMDATA test = saved;
    // The six values all differ, so fields exchanged with one another would fail the comparison as
    // well.
    test.BornMonth = 2;
    test.BornDay = 1;
    test.BornYear = 3;
    test.FirstScanMonth = 5;
    test.FirstScanDay = 4;
    test.FirstScanYear = 6;
    if (!Write_NVM_Data(&test, kQualifierWhole))
        return 0;

    // From here on the device holds the test dates: the saved record goes
    // back whatever the read-back gives.
    NVMDATA back;
    int32_t result = Read_NVM_Data(&back);
    if (result)
        result = back.BornMonth == test.BornMonth && back.BornDay == test.BornDay && back.BornYear == test.BornYear &&
                 back.FirstScanMonth == test.FirstScanMonth && back.FirstScanDay == test.FirstScanDay &&
                 back.FirstScanYear == test.FirstScanYear;
    if (!Write_NVM_Data(&saved, kQualifierWhole))
        result = 0;
    QmDbg(5, "CScanner::Test_NVM =%d", result);
    return result;
}

// Changes one part of the record by reading it whole, altering it in memory and writing it whole
// with the qualifier of the tag. Values are taken in host byte order, since Write_NVM_Data does
// the swapping.
int32_t CScanner::Set_NVRAM_Value(void* value, uint32_t length, uint16_t tag)
{
    QmDbg(5, "CScanner::Set_NVRAM_Value");
    if (!HasNvram()) {
        QmDbg(5, "NVM not supported, return TRUE");
        return 1;
    }
    // A value shorter than the field its tag sets is refused before anything
    // is read or written.
    const NvramTagRule rule = RuleOfTag(tag);
    // Tags that take a length are cut to the field size and cannot be too short; length 0 gives 0
    // needed bytes and allows a null value. A fixed tag needs its full size: tag 7 with length 4
    // is refused because 4 < 6.
    const uint32_t needed = rule.takesLength ? std::min(length, rule.fieldSize) : rule.fieldSize;
    if (rule.qualifier && (length < needed || (needed && !value))) {
        gErrorCode = QM_ERR_PARAMETER_CHECK;
        QmDbg(5, "CScanner::Set_NVRAM_Value =%d", 0);
        return 0;
    }
    const uint16_t qualifier = rule.qualifier;

    NVMDATA record{};
    int32_t result = Read_NVM_Data(&record);
    if (result && qualifier) {
        const uint8_t* bytes = static_cast<const uint8_t*>(value);
        switch (tag) {
        case 0:
            memset(&record, 0, sizeof record);
            break;
        case 1:
            // Clearing the field first keeps the tail of a longer old name from staying behind a
            // shorter new one.
            memset(record.FormalName, 0, sizeof record.FormalName);
            CopyValue(record.FormalName, bytes, needed);
            break;
        case 2:
            memset(record.IdentifyInfo, 0, sizeof record.IdentifyInfo);
            CopyValue(record.IdentifyInfo, bytes, needed);
            break;
        case 3:
        case 4:
        case 5:
        case 6:
            // Overlays the leading bytes of the record; what lies beyond `needed` keeps the values
            // just read from the device.
            CopyValue(&record, bytes, needed);
            break;
        case 7: {
            // The value is three 16-bit numbers in the order month, day, year. They are copied out
            // because the caller's buffer may be unaligned.
            uint16_t date[3];
            memcpy(date, bytes, sizeof date);
            record.FirstScanMonth = date[0];
            record.FirstScanDay = date[1];
            record.FirstScanYear = date[2];
            break;
        }
        case 8:
        case 9: {
            uint32_t count;
            memcpy(&count, bytes, sizeof count);
            if (tag == 8)
                record.PadScanCount = count;
            else
                record.RollerCount = count;
            break;
        }
        case 10: {
            uint16_t minutes;
            memcpy(&minutes, bytes, sizeof minutes);
            record.PowerSavingTime = minutes;
            break;
        }
        case 14:
            record.PreFeed = bytes[0];
            break;
        case 15:
            record.PreFeedTime = bytes[0];
            break;
        }
        result = Write_NVM_Data(&record, qualifier);
    }
    QmDbg(5, "CScanner::Set_NVRAM_Value =%d", result);
    return result;
}

int32_t CScanner::Read_Endorser_NVM_Data(EndorserNVMDATA*)
{
    return NotSupported();  // no endorser memory in these devices
}
