/*
 * Reads, writes and rebuilds the device's 128-byte NVRAM record and sends edge offsets to fixed
 * addresses inside it. Callers hold the record in host order while the device holds it big-endian,
 * and one field table drives both the conversion and the log. A read converts after the transfer,
 * and a write converts a private copy before it. Initialising chains the two: it reads the current
 * record, carries a few values into a fresh one and writes that back. The functions return 0 on
 * failure, and they take the command lock themselves before they talk to the device.
 */
#include "VNT.h"

#include "CommandLock.h"
#include "DebugUtil_Linux.h"
#include "DriverGlobals.h"
#include "IoObject.h"
#include "NvmRecord.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint16_t kNvmRead = 0x69;
constexpr uint16_t kNvmWrite = 0x85;
constexpr uint16_t kNvmAddress = 0xD0;
constexpr uint16_t kReadQualifier = 0x0A0D;
constexpr uint16_t kInitializeQualifier = 0x14;
constexpr uint32_t kRecordSize = 128;
constexpr uint32_t kInitCopySize = 55;  // bytes of the caller's record this family reads

// The OEM record's fields in table order, as the log shows them. Texts are
// printed within their fields.
enum class Kind { U32, U16, U8, Text };
// One entry per field: the kind decides how many bytes are read, whether they are swapped and how
// the value is printed.
struct Field {
    size_t offset;
    Kind kind;
    const char* label;  // the log line up to its value
};

// SwapOemFields walks this table, so a 16- or 32-bit field missing here would cross to the device
// in the wrong byte order. The last entry ends at byte 92; bytes 92 to 127 pass through untouched
// and unlogged.
constexpr Field kFields[] = {
    {0, Kind::U32, "PadScanCount           = "},
    {4, Kind::U32, "ADFSingleModeScanCount = "},
    {8, Kind::U32, "ADFDuplexModeScanCount = "},
    {12, Kind::U32, "FlatbedScanCount       = "},
    {16, Kind::U16, "LeadingEdgeFlatbed     = "},
    {18, Kind::U16, "SideEdgeFlatbed        = "},
    {20, Kind::U16, "LeadingEdgeADFFrontPage= "},
    {22, Kind::U16, "SideEdgeADFFrontPage   = "},
    {24, Kind::U16, "LeadingEdgeADFRearPage = "},
    {26, Kind::U16, "SideEdgeADFRearPage    = "},
    {28, Kind::U16, "BornMonth              = "},
    {30, Kind::U16, "BornDay                = "},
    {32, Kind::U16, "BornYear               = "},
    {34, Kind::U16, "FirstScanMonth         = "},
    {36, Kind::U16, "FirstScanDay           = "},
    {38, Kind::U16, "FirstScanYear          = "},
    {40, Kind::U16, "VerticalMagnification  = "},
    {42, Kind::U16, "HorizontalMagnification= "},
    {44, Kind::U8, "CCDType                = "},
    {45, Kind::U8, "ScanSpeed              = "},
    {46, Kind::Text, "SN                     = "},
    {70, Kind::U16, "PowerSavingTime        = "},
    {72, Kind::U8, "PowerSupplyContol      = "},
    {73, Kind::U8, "RegionCode             = "},
    {74, Kind::U8, "CountryCode            = "},
    {75, Kind::U8, "VNTReserved2           = "},
    {76, Kind::U16, "LeadingEdgeFletbedShipment= "},
    {78, Kind::U16, "SideEdgeFletbedShipment= "},
    {80, Kind::U16, "LeadingEdgeADFFrontPageShipment= "},
    {82, Kind::U16, "SideEdgeADFFrontPageShipment= "},
    {84, Kind::U32, "PickRollerScanCount= "},
    {88, Kind::U8, "MultiPageDetec= "},
    {89, Kind::U8, "Reserved1= "},
    {90, Kind::U16, "ADFExtraLength= "},
};
// An index into kFields, not a byte offset. Adding an entry above PickRollerScanCount shifts it,
// and this number must move along.
constexpr size_t kPickRollerField = 30;  // the write's log ends with it

// Offsets of the record that Initialize_NVM copies from the current record.
constexpr size_t kKeptWords[] = {16, 18, 20, 22, 24, 26, 40, 42, 76, 78, 80, 82};
constexpr size_t kCCDType = 44;
constexpr size_t kScanSpeed = 45;
constexpr size_t kSerial = 46;
constexpr size_t kSerialSize = 24;

// Returns the value in whatever byte order the record has at that moment. The copies through
// memcpy avoid any demand on the alignment of the byte buffer.
uint32_t Get(const uint8_t* record, const Field& f)
{
    switch (f.kind) {
    case Kind::U32: {
        uint32_t v;
        memcpy(&v, record + f.offset, 4);
        return v;
    }
    case Kind::U16: {
        uint16_t v;
        memcpy(&v, record + f.offset, 2);
        return v;
    }
    // Text lands here too and would give just its first byte, so LogOemFields prints text itself
    // and the swap passes over it.
    default:
        return record[f.offset];
    }
}

void Put16(uint8_t* record, size_t offset, uint16_t value)
{
    memcpy(record + offset, &value, 2);
}

// Between the device's big-endian order and host order (either way).
void SwapOemFields(uint8_t* record)
{
    // Swapping twice restores the record, which is why one walk serves both directions. On a
    // little-endian host a 16-bit 15 is stored as 0F 00 and leaves as 00 0F. Single bytes and text
    // have no byte order and stay as they are.
    for (const Field& f : kFields) {
        if (f.kind == Kind::U32) {
            const uint32_t v = CIoObject::SwapDWORD(Get(record, f));
            memcpy(record + f.offset, &v, 4);
        } else if (f.kind == Kind::U16) {
            Put16(record, f.offset, CIoObject::SwapWORD(static_cast<uint16_t>(Get(record, f))));
        }
    }
}

// The record must be in host order here, so a read logs after the swap and a write before it.
// lastField is an inclusive index into kFields. The serial number may fill all its 24 bytes
// without a terminator, hence the bounded text format.
void LogOemFields(const uint8_t* record, size_t lastField, const char* header, const char* footer)
{
    if (!pDebug || !pDebug->IsLevelOn(6))
        return;
    QmDbg(6, "%s", header);
    for (size_t i = 0; i <= lastField; ++i) {
        const Field& f = kFields[i];
        if (f.kind == Kind::Text)
            QmDbg(6, "%s%.24s", f.label, reinterpret_cast<const char*>(record + f.offset));
        else
            QmDbg(6, "%s%u", f.label, Get(record, f));
    }
    QmDbg(6, "%s", footer);
}

}  // namespace

CVNT::CVNT() = default;

CVNT::~CVNT() = default;

// The buffer must have room for 128 bytes. It is cleared before the lock is asked for, so a caller
// that does not get the lock finds zeros and not its earlier contents.
int32_t CVNT::Read_NVM_Data(NVMDATA* nvm)
{
    if (!nvm) {
        gErrorCode = QM_ERR_ILLEGAL_SERVICE_PARAMETER;
        return 0;
    }
    uint8_t* record = reinterpret_cast<uint8_t*>(nvm);
    memset(record, 0, kRecordSize);
    QmDbg(5, "CVNT::Read_NVM_Data, pNvm=0x%p", static_cast<void*>(nvm));
    CommandLock lock(pAccCtrl, "Read_NVM_Data");
    if (!lock.Held())
        return 0;
    const int32_t result = pIoObject->SetReadCmd(kNvmRead, record, kRecordSize, 0, kReadQualifier, 0, 0, 1);
    // The bytes are turned to host order only after a successful read; a failed one returns 0 and
    // its buffer is not to be used.
    if (result) {
        SwapOemFields(record);
        LogOemFields(record, std::size(kFields) - 1, "============= Read NVM Data ============",
                     "========================================");
    }
    lock.Leave();
    QmDbg(5, "CVNT::Read_NVM_Data=%d", result);
    return result;
}

int32_t CVNT::Write_NVM_Data(NVMDATA* nvm, uint16_t qualifier)
{
    QmDbg(5, "CVNT::Write_NVM_Data, pNvmData=0x%08x, DTQ=0x%04X", QmPtr32(nvm), qualifier);
    if (!nvm) {
        gErrorCode = QM_ERR_ILLEGAL_SERVICE_PARAMETER;
        return 0;
    }
    uint8_t record[kRecordSize];
    memcpy(record, nvm, kRecordSize);  // the caller's record stays in host order
    CommandLock lock(pAccCtrl, "Write_NVM_Data");
    if (!lock.Held())
        return 0;
    // Logged while the copy is still in host order. The log stops at index 30, so the three fields
    // after it are sent without being shown.
    LogOemFields(record, kPickRollerField, "============= Write NVM Data ============",
                 "=========================================");
    SwapOemFields(record);
    const int32_t result = pIoObject->SetSendCmd(kNvmWrite, record, kRecordSize, 0, qualifier, 0, 0, 1);
    lock.Leave();
    QmDbg(5, "CVNT::Write_NVM_Data=%d", result);
    return result;
}

// Starts from an all-zero record, so the scan counters and the first-scan date restart at 0. Today
// becomes the born date, the serial number and the two codes come from the caller, and the edge
// offsets, magnifications, CCD type and scan speed are kept from the device.
int32_t CVNT::Initialize_NVM(InitNVMData* init)
{
    QmDbg(5, "CVNT::Initialize_NVM, pNvmData=0x%08x", QmPtr32(init));
    if (!init) {
        gErrorCode = QM_ERR_ILLEGAL_SERVICE_PARAMETER;
        return 0;
    }
    InitNVMData caller{};
    // A short caller record leaves the rest of the local copy zero, and a long one is cut:
    // DataSize 40 copies 40 bytes, 200 copies 55.
    memcpy(&caller, init, std::min<uint32_t>(init->DataSize, kInitCopySize));
    // Of the fields logged below, only SN, RegionCode and CountryCode reach the new record. The
    // CCD type is taken from the current record instead.
    QmDbg(6, "pNvmData->DataSize=%d", static_cast<int>(init->DataSize));
    QmDbg(6, "pNvmData->SN=%.24s", init->SN);
    QmDbg(6, "pNvmData->EN=%.16s", init->EN);
    QmDbg(6, "pNvmData->CSIC_Code=%d", init->CSIC_Code);
    QmDbg(6, "pNvmData->RegionCode=%d", init->RegionCode);
    QmDbg(6, "pNvmData->CountryCode=%d", init->CountryCode);
    QmDbg(6, "pNvmData->CCDType=%d", init->CCDType);
    QmDbg(6, "pNvmData->MacAddress=%02x-%02x-%02x-%02x-%02x-%02x", init->MacAddress[0], init->MacAddress[1],
          init->MacAddress[2], init->MacAddress[3], init->MacAddress[4], init->MacAddress[5]);
    const NvmDate today = TodayForNvm();
    NVMDATA current{};
    // Stopping here keeps the stored edge offsets and magnifications from being overwritten with
    // zeros when they could not be read.
    if (!Read_NVM_Data(&current))
        return 0;
    const uint8_t* old = reinterpret_cast<const uint8_t*>(&current);
    // Built by byte offset because the layout is the OEM's own. All values go in in host order;
    // Write_NVM_Data does the swapping.
    uint8_t fresh[kRecordSize] = {};
    Put16(fresh, 28, today.month);
    Put16(fresh, 30, today.day);
    Put16(fresh, 32, today.year);
    for (size_t offset : kKeptWords)
        memcpy(fresh + offset, old + offset, 2);
    fresh[kCCDType] = old[kCCDType];
    fresh[kScanSpeed] = old[kScanSpeed];
    memcpy(fresh + kSerial, caller.SN, kSerialSize);
    Put16(fresh, 70, 15);   // PowerSavingTime
    fresh[72] = 1;          // PowerSupplyContol
    fresh[73] = caller.RegionCode;
    fresh[74] = caller.CountryCode;
    fresh[88] = 1;          // MultiPageDetec
    Put16(fresh, 90, 6515);  // ADFExtraLength
    NVMDATA record;
    memcpy(&record, fresh, kRecordSize);
    const int32_t result = Write_NVM_Data(&record, kInitializeQualifier);
    QmDbg(5, "CVNT::Initialize_NVM=%d", result);
    return result;
}

// Writes one leading and side pair without touching the rest of the record. The addresses 16, 20
// and 24 are the offsets of the flatbed, feeder front and feeder rear pairs in kFields, where the
// two words lie side by side, so one 4-byte write covers both.
int32_t CVNT::Send_Edge_Data(LeadingSizeEdgeData* edge, uint8_t scanMethod)
{
    QmDbg(5, "CVNT::Send_Edge_Data in");
    if (!edge) {
        gErrorCode = QM_ERR_ILLEGAL_SERVICE_PARAMETER;
        return 0;
    }
    CommandLock lock(pAccCtrl, "Send_Edge_Data");
    if (!lock.Held())
        return 0;
    uint16_t address = 0;
    int16_t words[2] = {};
    switch (scanMethod) {
    case 0:
        address = 16;
        words[0] = edge->FBLeading;
        words[1] = edge->FBLeftSide;
        break;
    case 1:
        address = 20;
        words[0] = edge->ADF_Leading;
        words[1] = edge->ADF_Side;
        break;
    case 5:
        address = 24;
        words[0] = edge->ADF_ReverseLeading;
        words[1] = edge->ADF_ReverseSide;
        break;
    default:
        // An unknown scan method is refused before anything is sent.
        gErrorCode = QM_ERR_PARAMETER_CHECK;
        QmDbg(5, "CVNT::Send_Edge_Data=%d", 0);
        return 0;
    }
    uint8_t where[2];
    const uint16_t bigAddress = CIoObject::SwapWORD(address);
    memcpy(where, &bigAddress, 2);
    uint8_t data[4];
    for (int i = 0; i < 2; ++i) {
        // Negative offsets keep their two's complement bits: -3 becomes FFFD and is sent as FF FD.
        const uint16_t big = CIoObject::SwapWORD(static_cast<uint16_t>(words[i]));
        memcpy(data + 2 * i, &big, 2);
    }
    // The address must be accepted before the data goes out, so the second command is skipped when
    // the first fails. The result is 1 only if both went through.
    int32_t result = pIoObject->SetSendCmd(kNvmAddress, where, 2, 0, 0, 0, 0, 1) &&
                     pIoObject->SetSendCmd(kNvmWrite, data, 4, 0, 0, 0, 0, 1);
    if (!result)
        QmDbg(1, "CTZ2200::Send_Raw_Data_Control. ** %s fail **, gErrorCode = %d", "Send 0xD0",
              static_cast<int>(gErrorCode.load()));
    lock.Leave();
    QmDbg(5, "CVNT::Send_Edge_Data=%d", result);
    return result;
}
