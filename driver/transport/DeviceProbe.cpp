/*
 * Sends small SCSI-style commands to an opened USB device and turns what comes back into a device
 * record, next to the helpers that lock, refresh and copy the transports' device lists. The
 * commands with fixed texts go through Command, whose result tells a broken transfer from a device
 * that answered with a nonzero status. Finish builds on this: it expects the caller's INQUIRY
 * result, reads the NVRAM only after a good one, and closes the device on every path.
 */
#include "DeviceProbe.h"

#include "DebugUtil_Linux.h"
#include "DeviceRecordText.h"

#include <cstring>

namespace {

constexpr uint8_t kPreambleBlock[ScsiProbe::kBlockSize] = {0x00, 0, 0, 0, 0, 0x01, 0, 0, 0, 0};
constexpr uint8_t kRequestSense = 0x03;
constexpr uint32_t kLongestSense = 32;
constexpr size_t kNvramSerialOffset = 46;
constexpr size_t kNvramSerialLength = 24;

std::function<void()>& ListLockWait()
{
    static std::function<void()> waits;
    return waits;
}

}  // namespace

std::unique_lock<std::mutex> TakeListLock(std::mutex& lock)
{
    // Trying first tells a free lock from a taken one, so the test hook runs only when this thread
    // really has to wait.
    std::unique_lock<std::mutex> held(lock, std::try_to_lock);
    if (!held.owns_lock()) {
        if (ListLockWait())
            ListLockWait()();
        held.lock();
    }
    return held;
}

void SetListLockWaitForTesting(std::function<void()> waits)
{
    ListLockWait() = std::move(waits);
}

ProbeLock::ProbeLock(CPlatform* platform, USB_DEVICELIST* device, const char* who, ProbeAccess access)
{
    // Named fills m_access before the lock is built on its address. m_lock is declared after
    // m_access, so it is also destroyed first.
    if (access == ProbeAccess::Locked)
        m_lock.emplace(Named(platform, device), who);
}

CAccessCtrl* ProbeLock::Named(CPlatform* platform, USB_DEVICELIST* device)
{
    char name[256] = {};
    platform->GetDeviceFriendlyName(device, name);
    m_access.InitialAccessCtrl(name);
    return &m_access;
}

bool KeepAfresh(USB_DEVICELIST* record, const USB_DEVICELIST& current,
                const std::function<bool(USB_DEVICELIST*)>& probe)
{
    // The key must match as well as the handle being open. Only DevInfo is copied, so the record's
    // own handle field stays as it was.
    if (current.hOpenDevice != 0 && record->EnumerationKey == current.EnumerationKey) {
        record->DevInfo = current.DevInfo;
        return true;
    }
    return probe(record);
}

void HandOutRecords(const USB_DEVICELIST* records, uint32_t recordCount, GetDeviceStruct** list, uint32_t* count)
{
    *list = nullptr;
    *count = recordCount;
    if (recordCount == 0)
        return;
    *list = new GetDeviceStruct[recordCount]();
    for (uint32_t i = 0; i < recordCount; ++i) {
        (*list)[i].DevInfo = records[i].DevInfo;
        LogDeviceInformation(12, static_cast<int>(i + 1), (*list)[i].DevInfo);
    }
}

void ReplaceCachedList(const std::vector<USB_DEVICELIST>& records, USB_DEVICELIST** devices, uint32_t* count)
{
    // The old array goes first, so pointers into it are dead after this call. The pointer must be
    // null or come from new[].
    delete[] *devices;
    *devices = nullptr;
    *count = 0;
    if (records.empty())
        return;
    *devices = new USB_DEVICELIST[records.size()];
    memcpy(*devices, records.data(), records.size() * sizeof(USB_DEVICELIST));
    *count = static_cast<uint32_t>(records.size());
}

// The steps run in a fixed order, and the status byte is read even after data. A nonzero status
// counts as CheckCondition, while a failed step ends the exchange at once and leaves the later
// ones undone.
ProbeResult ScsiProbe::Command(const uint8_t* block, uint8_t* data, uint32_t length, const ProbeStepTexts& texts)
{
    uint8_t cdb[kBlockSize];
    memcpy(cdb, block, kBlockSize);
    if (!m_platform->USBbulkWrite(m_device, cdb, kBlockSize))
        return Failed(texts.command);
    if (length > 0 && !m_platform->USBbulkRead(m_device, data, length))
        return Failed(texts.data);
    uint8_t status = 0;
    if (!m_platform->USBbulkRead(m_device, &status, 1))
        return Failed(texts.status);
    return status == 0 ? ProbeResult::Good : ProbeResult::CheckCondition;
}

ProbeResult ScsiProbe::TestUnitReady()
{
    static const uint8_t kTestUnitReady[kBlockSize] = {};
    return Command(kTestUnitReady, nullptr, 0, {"Write TestUnitReady command", "", "Read TestUnitReady status"});
}

ProbeResult ScsiProbe::ReadNvram(uint8_t* nvram)
{
    // Byte 8 carries the length, 128, and must agree with the length handed to Command, or the
    // status read would be out of step with the data.
    static const uint8_t kReadNvramBlock[kBlockSize] = {0x28, 0x00, 0x69, 0x00, 0x0A, 0x0D, 0x00, 0x00, kNvramLength, 0x00};
    return Command(kReadNvramBlock, nvram, kNvramLength,
                   {"Write readNVRAM command", "Read readNVRAM data", "Read readNVRAM status"});
}

void ScsiProbe::TakeNvramSerialNumber(const uint8_t* nvram, DeviceInformation& device)
{
    TakeSerialNumber(reinterpret_cast<const char*>(nvram + kNvramSerialOffset), kNvramSerialLength, device);
}

void ScsiProbe::Preamble(void (*wait)())
{
    uint8_t cdb[kBlockSize];
    memcpy(cdb, kPreambleBlock, kBlockSize);
    m_platform->USBbulkWrite(m_device, cdb, kBlockSize);
    wait();
    // The status byte is fetched though nobody looks at it, so that it is not left to be read as
    // the answer to the next command.
    uint8_t status = 0;
    m_platform->USBbulkRead(m_device, &status, 1);
}

void ScsiProbe::LogSense()
{
    uint8_t cdb[kBlockSize] = {kRequestSense, 0, 0, 0, m_senseLength, 0, 0, 0, 0, 0};
    if (!m_platform->USBbulkWrite(m_device, cdb, kBlockSize)) {
        QmDbg(1, "Read sense fail");
        return;
    }
    // Zeros stay when the read fails, so nothing stale is logged.
    uint8_t sense[kLongestSense] = {};
    const uint32_t length = m_senseLength < kLongestSense ? m_senseLength : kLongestSense;
    m_platform->USBbulkRead(m_device, sense, length);
    uint8_t status = 0;
    m_platform->USBbulkRead(m_device, &status, 1);
    QmDbg(1, "USBobject::CheckPerDevice. sense ASC & ASCQ = 0x%02x %02x", sense[12], sense[13]);
}

bool ScsiProbe::Finish(ProbeResult result, const uint8_t* inquiry)
{
    DeviceInformation& info = m_device->DevInfo;
    uint8_t nvram[kNvramLength] = {};
    if (result == ProbeResult::Good) {
        TakeInquiryNames(inquiry, info);
        result = ReadNvram(nvram);
    }
    // The result may now be that of the NVRAM read: a check condition there still keeps the names
    // taken above, and only the serial number is missing.
    if (result == ProbeResult::Good)
        TakeNvramSerialNumber(nvram, info);
    else if (result == ProbeResult::CheckCondition)
        LogSense();
    m_platform->USBclose(m_device);
    return result != ProbeResult::TransferFailed;
}

ProbeResult ScsiProbe::Failed(const char* step)
{
    QmDbg(12, "**** CheckPerDevice.%s error ****", step);
    return ProbeResult::TransferFailed;
}
