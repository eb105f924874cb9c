// Start, abilities, scan parameters, gamma tables, read-block size and the
// NVRAM image of the TZ2200 family.
#include "TZ2200.h"

#include "AbilityBits.h"
#include "CommandLock.h"
#include "DebugUtil_Linux.h"
#include "DriverGlobals.h"
#include "InquiryFields.h"
#include "IoObject.h"
#include "ModelConfiguration.h"
#include "NvmRecord.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

namespace {

// Codes of an NVRAM access: a two-byte address is sent under 0xD0 first, then the bytes move under
// 0x85 (write) or 0x69 (read).
constexpr uint16_t kNvramAddress = 0xD0;
constexpr uint16_t kNvramWrite = 0x85;
constexpr uint16_t kNvramRead = 0x69;
constexpr uint16_t kWriteQualifier = 2;
constexpr uint16_t kReadQualifier = 0x0A0D;

constexpr uint32_t kNvramSize = 2048;
// Must divide kNvramSize: the image loop sends whole pieces only, here 2048 / 128 = 16 of them.
constexpr uint32_t kNvramPiece = 128;
constexpr uint16_t kBornDateAddress = 28;  // month, day, year, big-endian words
constexpr uint16_t kSerialAddress = 46;
constexpr uint32_t kSerialSize = 24;
constexpr uint16_t kFeederWidth = 2550;
constexpr uint32_t kLinesPerBlock = 50;

constexpr char kTZ2420Prefix[] = "TZ2420";

// One round of the NVRAM self-test: where, and what is written there.
struct NvramTestRound {
    uint16_t address;
    uint8_t bytes[2];
};
// Address 28 is the month word of the born date, so a round overwrites live data until its restore
// step has run.
constexpr NvramTestRound kTestRounds[] = {{16, {0x0A, 0x00}}, {28, {0x14, 0x00}}, {36, {0x1E, 0x00}}};

bool ListHasProduct(const std::vector<uint16_t>& list, uint16_t productId)
{
    return std::find(list.begin(), list.end(), productId) != list.end();
}

}  // namespace

CTZ2200::CTZ2200()
{
    GET_LIGHT_STATUS_INTERVAL = 1;
    MIN_RES = 50;
}

CTZ2200::~CTZ2200() = default;

int32_t CTZ2200::Initialize_Driver()
{
    // The base runs first, so nothing it stores in these ability bytes can undo the two bits set
    // below. They are changed whatever it returns.
    const int32_t result = CScanner::Initialize_Driver();
    // NVRAM for the ability records; accessories are never asked for.
    InquiryCopy[inq::kAbilityEx3] |= 0x01;
    InquiryCopy[inq::kAbilityEx4] &= static_cast<uint8_t>(~0x80);
    return result;
}

int32_t CTZ2200::Get_Scanner_Ability(SCANNERABILITY* ability, uint8_t)
{
    const int32_t result = CScanner::Get_Scanner_Ability(ability, 0);
    if (result) {
        // Filled in only after the base succeeded. Both widths become 2550, and the last byte of
        // each text is forced to zero so that it ends inside its array.
        ability->FlatbedMaxWidth = kFeederWidth;
        ability->ADFMaxWidth = kFeederWidth;
        ability->Model[7] = 0;
        ability->FWversion[3] = 0;
    }
    return result;
}

int32_t CTZ2200::Get_Scanner_AbilityEx(SCANNERABILITYEX* ability, uint8_t)
{
    const int32_t result = CScanner::Get_Scanner_AbilityEx(ability, 0);
    if (result) {
        ability->ModelName[sizeof ability->ModelName - 1] = 0;
        ability->DriverFunctionSupport = (ability->DriverFunctionSupport | dfs::SearchPushButton) &
                                         ~dfs::SetSpeedMode;
        ability->ScannerCapability2 &= ~(cap2::SWDoLineColorPack | cap2::ADFNeedMirror);
        uint32_t support2 = ability->DriverFunctionSupport2;
        // Bits are cleared before others are set, so a bit named in both lists would end up set.
        support2 &= ~(dfs2::GeneralOperation | dfs2::ReadFlashRamInfo);
        support2 |= dfs2::TuneScanLength | dfs2::ReadWriteFlashRAMData | dfs2::GetRawDataInfo |
                    dfs2::DetectOtherAccessories;
        ability->DriverFunctionSupport2 = support2;
    }
    return result;
}

int32_t CTZ2200::Set_Scan_Parameter(SCANPARAMETER* param)
{
    if (!param) {
        gErrorCode = QM_ERR_PARAMETER_CHECK;
        return 0;
    }
    // The filter is changed in a copy, which leaves the caller's structure as it was.
    SCANPARAMETER copy = *param;
    if (bNoColorFilter == 1)
        copy.ColorFilter = 0;
    bColorMatrixSent = 0;
    return CScanner::Set_Scan_Parameter(&copy);
}

int32_t CTZ2200::Set_Gamma_Table(uint8_t* table, uint8_t channel, uint16_t size)
{
    int32_t result = CScanner::Set_Gamma_Table(table, channel, size);
    // Any channel other than 3 is followed by a second load of the same table as channel 3; a call
    // for channel 3 itself loads once.
    if (channel != 3)
        result = CScanner::Set_Gamma_Table(table, 3, size);
    return result;
}

uint32_t CTZ2200::GetOneBlockSize(uint32_t bytesPerLine)
{
    // A block is a whole number of lines, so no line is split between two reads: 2550 bytes per
    // line give 127500.
    return bytesPerLine * kLinesPerBlock;
}

// ---- NVRAM ----

bool CTZ2200::SetNvramAddress(uint16_t address)
{
    // High byte first, whatever the host's byte order: 1920 (0x0780) goes out as 07 80.
    uint8_t big[2] = {static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address)};
    return pIoObject->SetSendCmd(kNvramAddress, big, sizeof big, 0, 0, 0, 0, 1) != 0;
}

bool CTZ2200::WriteNvram(const uint8_t* bytes, uint32_t length)
{
    // The bytes go to the address sent last, so SetNvramAddress has to come before. The cast only
    // fits the command's non-const parameter.
    return pIoObject->SetSendCmd(kNvramWrite, const_cast<uint8_t*>(bytes), length, 0, kWriteQualifier, 0, 0, 1) != 0;
}

bool CTZ2200::ReadNvram(uint8_t* bytes, uint32_t length)
{
    return pIoObject->SetReadCmd(kNvramRead, bytes, length, 0, kReadQualifier, 0, 0, 1) != 0;
}

// Returns null on success, otherwise the name of the step that failed; after a refused address
// nothing is written.
const char* CTZ2200::WriteNvramAt(uint16_t address, const uint8_t* bytes, uint32_t length)
{
    if (!SetNvramAddress(address))
        return "Send 0xD0";
    if (!WriteNvram(bytes, length))
        return "Send 0x85";
    return nullptr;
}

bool CTZ2200::InEdgeFlagSeries() const
{
    return ListHasProduct(CurrentModelConfiguration().edgeFlagSeries, m_CurDevInfo.DevInfo.wProductID);
}

bool CTZ2200::InNvramPresetSeries() const
{
    return ListHasProduct(CurrentModelConfiguration().nvramPresetSeries, m_CurDevInfo.DevInfo.wProductID);
}

bool CTZ2200::IsTZ2420() const
{
    // Compares just the first six characters, ignoring case, so "tz2420" with any suffix matches.
    // The cast to unsigned char is needed because toupper is undefined for negative values.
    const char* product = reinterpret_cast<const char*>(InquiryCopy + inq::kProductIdent);
    for (size_t i = 0; i < sizeof kTZ2420Prefix - 1; ++i)
        if (toupper(static_cast<unsigned char>(product[i])) != kTZ2420Prefix[i])
            return false;
    return true;
}

std::vector<uint8_t> CTZ2200::InitialNvramImage() const
{
    // Every byte not set below stays zero, including the places of the date (28 to 33) and the
    // serial number (46 to 69), which Initialize_NVM writes afterwards.
    std::vector<uint8_t> image(kNvramSize, 0);
    image[71] = 0x0F;  // PowerSavingTime 15
    image[575] = 0x01;
    // Fills 252 bytes, 1792 to 2043; the marker then takes the last four, 2044 to 2047, exactly to
    // the end of the image.
    std::fill(image.begin() + 1792, image.begin() + 2044, 0xFF);
    const uint8_t endMarker[] = {0xDE, 0xAD, 0xBE, 0xEF};
    std::copy(std::begin(endMarker), std::end(endMarker), image.begin() + 2044);
    if (IsTZ2420()) {
        const uint8_t extras[] = {0x0A, 0x01, 0, 0, 0, 0, 0, 0, 0x0A, 0x01, 0x14, 0xCA, 0xFF, 0xFF, 0xFF, 0x00};
        std::copy(std::begin(extras), std::end(extras), image.begin() + 1036);
    }
    if (InNvramPresetSeries()) {
        // The order matters: 1193 to 1257 become 0xFF first, then 1195 to 1200 are overwritten
        // with 00 00 A0 00 00 00, leaving 0xFF on both sides.
        std::fill(image.begin() + 1193, image.begin() + 1258, 0xFF);
        for (size_t at = 1195; at <= 1200; ++at)
            image[at] = at == 1197 ? 0xA0 : 0x00;
    }
    return image;
}

// Takes the access lock like every other command sequence: an NVRAM write
// between a scan job's image reads would break both.
int32_t CTZ2200::Initialize_NVM(InitNVMData* data)
{
    QmDbg(5, "CTZ2200::Initialize_NVM");
    if (!data) {
        gErrorCode = QM_ERR_PARAMETER_CHECK;
        return 0;
    }
    // The precision stops the print after 24 characters, so SN needs no terminating zero.
    QmDbg(6, "pNvmData->SN=%.24s", data->SN);
    CommandLock lock(pAccCtrl, "Initialize_NVM");
    if (!lock.Held())
        return 0;
    const std::vector<uint8_t> image = InitialNvramImage();
    const char* failed = nullptr;
    // Addresses run 0, 128, up to 1920. The image has to go before the date and the serial number,
    // because its zeros would erase them. The first failure ends the loop, with the earlier pieces
    // already written.
    for (uint32_t address = 0; address < kNvramSize && !failed; address += kNvramPiece) {
        if (!SetNvramAddress(static_cast<uint16_t>(address)))
            failed = "send address 1";
        else if (!WriteNvram(image.data() + address, kNvramPiece))
            failed = "write 0x85";
    }
    if (!failed) {
        const NvmDate today = TodayForNvm();
        const uint16_t words[] = {today.month, today.day, today.year};
        uint8_t date[6];
        for (size_t i = 0; i < 3; ++i) {
            // Each word is split high byte first, so month 12 becomes 00 0C; the six bytes fill
            // addresses 28 to 33.
            date[2 * i] = static_cast<uint8_t>(words[i] >> 8);
            date[2 * i + 1] = static_cast<uint8_t>(words[i]);
        }
        if (!SetNvramAddress(kBornDateAddress))
            failed = "send time address error";
        else if (!WriteNvram(date, sizeof date))
            failed = "send local time";
    }
    if (!failed) {
        uint8_t serial[kSerialSize];
        // Copies exactly 24 bytes, terminated or not, so SN must be at least that long.
        memcpy(serial, data->SN, kSerialSize);
        if (!SetNvramAddress(kSerialAddress))
            failed = "send SN address error";
        else if (!WriteNvram(serial, kSerialSize))
            failed = "send SN";
    }
    lock.Leave();
    if (failed) {
        QmDbg(1, "CTZ2200::InitializeNVM.%s gErrorCode=%d", failed, static_cast<int>(gErrorCode.load()));
        return 0;
    }
    return 1;
}

// Three rounds of save, write, read back and restore. Once the test bytes
// may have reached the device the saved bytes are always written back, so
// that a failed test leaves the calibration and dates as they were.
int32_t CTZ2200::Test_NVM()
{
    QmDbg(5, "CTZ2200::Test_NVM");
    CommandLock lock(pAccCtrl, "Test_NVM");
    if (!lock.Held())
        return 0;
    // The text is also the flag: an empty first character means that no step has failed, and it is
    // what the loop and the final result test.
    char failed[32] = {};
    for (size_t round = 0; round < std::size(kTestRounds) && !failed[0]; ++round) {
        const NvramTestRound& r = kTestRounds[round];
        const int n = static_cast<int>(round + 1);
        uint8_t saved[2] = {};
        uint8_t back[2] = {};
        // Up to the write below, a failure can leave at once, since the device still holds its own
        // bytes and there is nothing to restore.
        if (!SetNvramAddress(r.address)) {
            snprintf(failed, sizeof failed, "send Address %da", n);
            break;
        }
        if (!ReadNvram(saved, 2)) {
            snprintf(failed, sizeof failed, "read NVRAM %da", n);
            break;
        }
        // Each transfer gets its own address, so none depends on where the previous read or write
        // left the device.
        if (!SetNvramAddress(r.address)) {
            snprintf(failed, sizeof failed, "send Address %db", n);
            break;
        }
        // From here a failure is only noted, without a break, because even a write reported as
        // failed may have changed the bytes and the restore below must still run.
        if (!WriteNvram(r.bytes, 2))
            snprintf(failed, sizeof failed, "send NVRAM %db", n);
        else if (!SetNvramAddress(r.address))
            snprintf(failed, sizeof failed, "send Address %dc", n);
        else if (!ReadNvram(back, 2))
            snprintf(failed, sizeof failed, "read NVRAM %dc", n);
        // Restore whatever happened since the test bytes were sent; the
        // first error code stands.
        const uint32_t firstCode = gErrorCode;
        const bool restoreAddress = SetNvramAddress(r.address);
        // Without an accepted address the saved bytes are held back, as they could land somewhere
        // else.
        const bool restored = restoreAddress && WriteNvram(saved, 2);
        // An earlier failure outranks a failed restore: its text stays, and its code replaces
        // whatever the restore commands left.
        if (failed[0]) {
            gErrorCode = firstCode;
            break;
        }
        if (!restoreAddress) {
            snprintf(failed, sizeof failed, "send Address %dd", n);
            break;
        }
        if (!restored) {
            snprintf(failed, sizeof failed, "send NVRAM %dd", n);
            break;
        }
        // Reached only when the read back and the restore both succeeded, so `back` holds device
        // data. A mismatch sets the text, and the loop condition then skips the remaining rounds.
        if (memcmp(back, r.bytes, 2) != 0) {
            snprintf(failed, sizeof failed, "check %d fail", n);
        }
    }
    lock.Leave();
    if (failed[0]) {
        QmDbg(1, "CTZ2200::TestNVM.%s gErrorCode=%d", failed, static_cast<int>(gErrorCode.load()));
        return 0;
    }
    return 1;
}
