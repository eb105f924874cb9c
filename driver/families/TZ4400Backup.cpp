// Backup data (a stored copy or print job), the front panel's state and the
// application list of the tagged multi-function devices: single tagged
// commands under the device access lock.
#include "TZ4400.h"

#include "CommandLock.h"
#include "DebugUtil_Linux.h"
#include "DriverGlobals.h"
#include "IoObject.h"
#include "Utilities.h"

#include <cstdio>
#include <cstring>

namespace {

// Codes with bit 0x1000 bring data from the device and the others send it, so 0x1044 and 0x0044
// are the two directions of the backup service, and 0x1040 and 0x0040 share a low part but do
// different jobs.
constexpr uint16_t kReadBackup = 0x1044;
constexpr uint16_t kBackupFinished = 0x0044;
constexpr uint16_t kReadPanel = 0x1040;
constexpr uint16_t kApplicationList = 0x0040;
constexpr uint16_t kBackupInfoParameter = 0;
constexpr uint16_t kBackupDataParameter = 1;
constexpr uint16_t kListParameter = 0;
constexpr uint16_t kKeyParameter = 1;
constexpr uint32_t kBackupInfoSize = 20;
// The panel answer is read as ten 32-bit words, 40 bytes; Read_Lcd_Information uses the first six.
constexpr uint32_t kPanelWords = 10;
// The application-list key word: four upper-case letters in reading order.
constexpr char kAppListKey[] = "QMAL";
constexpr uint32_t kAppListKeySize = 4;
static_assert(sizeof kAppListKey == kAppListKeySize + 1, "the key word is four letters");

}  // namespace

// Fetches the 20-byte description of the stored job straight into the caller's record; the
// contents of the job come separately through Read_Backup_Data, which uses the same code with
// parameter 1.
int32_t CTZ4400::Read_Backup_Info(QMMFP_BackupInfo* info)
{
    QmDbg(5, "CScanner::Read_Backup_Info in, pInfo=0x%08x", QmPtr32(info));
    if (!info) {
        gErrorCode = QM_ERR_ILLEGAL_SERVICE_PARAMETER;
        return 0;
    }
    // The device's bytes land in the record without any conversion, so its layout must stay
    // exactly 20 bytes; a padded or extended structure stops the build here.
    static_assert(sizeof(QMMFP_BackupInfo) == kBackupInfoSize, "backup information size");
    const int32_t result =
        LockedTaggedCommand("Read_Backup_Info", kReadBackup, kBackupInfoParameter, info, kBackupInfoSize);
    if (result) {
        QmDbg(6, "pBackupInfo->BDfileSize=%u", info->BDfileSize);
        // The type only chooses the log text. A value other than 0 or 1 is logged as undefined and
        // the call still succeeds.
        const uint32_t type = info->BDfileType;
        if (type == 0)
            QmDbg(6, "pBackupInfo->BDfileType=%u (COPY)", type);
        else if (type == 1)
            QmDbg(6, "pBackupInfo->BDfileType=%u (PRINT)", type);
        else
            QmDbg(6, "pBackupInfo->BDfileType=%u (**undefined**)", type);
    }
    QmDbg(5, "CTZ4400::Read_Backup_Info out = %d", result);
    return result;
}

// Reads `size` bytes of the stored job in one command, so the caller's buffer must hold that many.
// A null buffer is accepted only together with size 0.
int32_t CTZ4400::Read_Backup_Data(uint8_t* data, uint32_t size)
{
    QmDbg(5, "CScanner::Read_Backup_Data in, pData=0x%08x, dwSize = %d", QmPtr32(data), static_cast<int>(size));
    if (!data && size != 0) {
        gErrorCode = QM_ERR_ILLEGAL_SERVICE_PARAMETER;
        return 0;
    }
    const int32_t result = LockedTaggedCommand("Read_Backup_Data", kReadBackup, kBackupDataParameter, data, size);
    QmDbg(5, "CTZ4400::Read_Backup_Data out = %d", result);
    return result;
}

int32_t CTZ4400::Send_Backup_Data_FinishedEvent(uint32_t value)
{
    QmDbg(5, "CScanner::Send_Backup_Data_FinishedEvent in, dwData=%d", static_cast<int>(value));
    uint8_t event[4];
    // The value travels low byte first whatever the host's byte order: 0x00000102 is sent as 02 01
    // 00 00.
    PutLE32(event, value);
    const int32_t result =
        LockedTaggedCommand("Send_Backup_Data_FinishedEvent", kBackupFinished, 0, event, sizeof event);
    QmDbg(5, "CTZ4400::Send_Backup_Data_FinishedEvent out = %d", result);
    return result;
}

// Reads the panel words into a local block and copies them to the caller's record only when both
// steps succeeded, so a failure leaves `info` as it was.
int32_t CTZ4400::Read_Lcd_Information(pannel_info* info)
{
    QmDbg(5, "CScanner::Read_Lcd_Information in pPannelInfo=0x%08x", QmPtr32(info));
    if (!info) {
        gErrorCode = QM_ERR_ILLEGAL_SERVICE_PARAMETER;
        return 0;
    }
    CommandLock lock(pAccCtrl, "Read_Lcd_Information");
    if (!lock.Held())
        return 0;
    uint8_t panel[kPanelWords * 4] = {};
    const char* failed = nullptr;
    // The chain stops at the first step that fails, and `failed` then names that step for the log;
    // null after the chain means success.
    if (!pIoObject->TestUnitCmd(0))
        failed = "Test Unit Ready";
    else if (!TaggedCommand(kReadPanel, 0, panel, sizeof panel))
        failed = "Read LCD Info (0x1040)";
    if (!failed) {
        // Word i starts at byte 4 * i, so word 3 is taken from bytes 12 to 15, little-endian.
        auto word = [&panel](int i) { return GetLE32(panel + 4 * i); };
        // Each word is cut to the width of its field: a word of 0x00000105 leaves 0x05 in a byte
        // field.
        info->byValue0 = static_cast<uint8_t>(word(0));
        info->byValue1 = static_cast<uint8_t>(word(1));
        info->wValue2 = static_cast<uint16_t>(word(2));
        info->wValue3 = static_cast<uint16_t>(word(3));
        info->byValue4 = static_cast<uint8_t>(word(4));
        info->byValue5 = static_cast<uint8_t>(word(5));
    } else {
        QmDbg(1, "CTZ4400::Read_Lcd_Information. ** %s **, gErrorCode = %d", failed, static_cast<int>(gErrorCode.load()));
    }
    const int32_t result = failed ? 0 : 1;
    lock.Leave();
    QmDbg(5, "CTZ4400::Read_Lcd_Information out = %d", result);
    return result;
}

// Sends the list exactly as the caller built it; no checksum is computed or added here. `total` is
// the byte count and, being 16 bits wide, limits one call to 65535 bytes.
int32_t CTZ4400::Send_App_list_And_CheckSum(uint16_t total, void* list)
{
    QmDbg(5, "CScanner::Send_App_list_And_CheckSum in totalsizes=%u, pApplisRegisterInfoData=0x%08x", total,
          QmPtr32(list));
    if (!list && total != 0) {
        gErrorCode = QM_ERR_ILLEGAL_SERVICE_PARAMETER;
        return 0;
    }
    const int32_t result =
        LockedTaggedCommand("Send_App_list_And_CheckSum", kApplicationList, kListParameter, list, total);
    QmDbg(5, "CTZ4400::Send_App_list_And_CheckSum out = %d", result);
    return result;
}

// Sends the key word with the list's own command code; parameter 1 instead of 0 marks it as the
// key.
int32_t CTZ4400::Send_App_list_Key()
{
    QmDbg(5, "CScanner::Send_App_list_Key (write %s)", kAppListKey);
    CommandLock lock(pAccCtrl, "Send_App_list_Key");
    if (!lock.Held())
        return 0;
    uint8_t key[kAppListKeySize];
    // Copies the four letters without the closing null, so exactly four bytes go out. The local
    // copy is needed because TaggedCommand takes a pointer to writable data.
    memcpy(key, kAppListKey, kAppListKeySize);
    char sendFailed[32];
    // The text must live outside the chain below because `failed` may point at it until the error
    // has been logged.
    snprintf(sendFailed, sizeof sendFailed, "Send %s fail", kAppListKey);
    const char* failed = nullptr;
    if (!pIoObject->TestUnitCmd(0))
        failed = "Test Unit Ready";
    else if (!TaggedCommand(kApplicationList, kKeyParameter, key, sizeof key))
        failed = sendFailed;
    if (failed)
        QmDbg(1, "CTZ4400::Send_App_list_Key. ** %s **, gErrorCode = %d", failed, static_cast<int>(gErrorCode.load()));
    const int32_t result = failed ? 0 : 1;
    lock.Leave();
    QmDbg(5, "CTZ4400::Send_App_list_Key out = %d", result);
    return result;
}
