// What the USB transports share when they probe a device for their lists: the
// short-lived access lock of a probe, and the raw exchanges of the SCSI-style
// probe (block, data, one status byte) with the logging of a failed step.
#pragma once

#include "AccessCtrl.h"
#include "CommandLock.h"
#include "Platform.h"
#include "UsbDeviceList.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

// Whether a probe takes the short-lived device access lock. A listing does,
// and a scan job turns it away. The check of a selection does not: it must
// find what a probe finds once the job has ended, whatever the job holds
// now; its transport's list lock keeps it apart from every other probe and
// opening of that transport's devices, and it never opens the device in use.
enum class ProbeAccess { Locked, Unlocked };

// The device access lock a probe holds, named by the device's friendly name.
// Refused while a scan job holds a device: the device is then left out. An
// unlocked probe holds nothing and is never refused.
class ProbeLock {
public:
    ProbeLock(CPlatform* platform, USB_DEVICELIST* device, const char* who,
              ProbeAccess access = ProbeAccess::Locked);
    ProbeLock(const ProbeLock&) = delete;
    ProbeLock& operator=(const ProbeLock&) = delete;
    bool Held() const { return !m_lock || m_lock->Held(); }

private:
    CAccessCtrl* Named(CPlatform* platform, USB_DEVICELIST* device);

    CAccessCtrl m_access;
    std::optional<CommandLock> m_lock;
};

// A listed record as a probe afresh keeps it: the device a transport has in
// use (`current`, when open) is not opened again, since a job may be running
// on it, and keeps the record it was opened with; any other is kept when
// `probe` accepts it.
bool KeepAfresh(USB_DEVICELIST* record, const USB_DEVICELIST& current,
                const std::function<bool(USB_DEVICELIST*)>& probe);

// Hands `records` out as a new[] array of entries in `*list` (null when there
// are none), logging each at level 12.
void HandOutRecords(const USB_DEVICELIST* records, uint32_t recordCount, GetDeviceStruct** list, uint32_t* count);

// Takes a USB transport's list lock, which guards its kept list and is held
// while its devices are probed, opened or released; waits while another
// thread holds it.
std::unique_lock<std::mutex> TakeListLock(std::mutex& lock);
// Test seam: `waits` is told on the thread that finds a transport's list
// lock taken, before it waits for it, so that a test can let the holder go
// on only then (null: none). Set it while no list is being made.
void SetListLockWaitForTesting(std::function<void()> waits);

// Replaces a transport's cached list (`*devices`, a new[] array of `*count`
// records) with `records`; an empty one leaves no list (count 0).
void ReplaceCachedList(const std::vector<USB_DEVICELIST>& records, USB_DEVICELIST** devices, uint32_t* count);

enum class ProbeResult { Good, CheckCondition, TransferFailed };

// Texts of a probe command's steps, named in the log when one fails.
struct ProbeStepTexts {
    const char* command;
    const char* data;
    const char* status;
};

// One SCSI-style probe command after another on an opened device.
class ScsiProbe {
public:
    static constexpr uint32_t kBlockSize = 10;

    // `senseLength`: bytes of sense data that REQUEST SENSE asks for.
    ScsiProbe(CPlatform* platform, USB_DEVICELIST* device, uint8_t senseLength)
        : m_platform(platform), m_device(device), m_senseLength(senseLength)
    {
    }

    // The NVRAM record a probe reads; its serial number is 24 bytes from byte
    // 46, and 0 there means none.
    static constexpr uint32_t kNvramLength = 128;

    // One command: block, `length` bytes into `data`, status byte.
    ProbeResult Command(const uint8_t* block, uint8_t* data, uint32_t length, const ProbeStepTexts& texts);
    // TEST UNIT READY.
    ProbeResult TestUnitReady();
    // READ(10) of the NVRAM record (data type 0x69, qualifier 0x0A0D).
    ProbeResult ReadNvram(uint8_t* nvram);
    // The device takes the serial number of its NVRAM record, when it has one.
    static void TakeNvramSerialNumber(const uint8_t* nvram, DeviceInformation& device);
    // Wakes a device that needs it: TEST UNIT READY with control byte 1,
    // `wait`, a status byte; none of the results counts.
    void Preamble(void (*wait)());
    // Logs the sense of a check condition; the device stays listed.
    void LogSense();
    // The end of a probe once its INQUIRY came to `result`: a good one gives
    // the device the names of `inquiry` and the serial number of its NVRAM
    // record, a check condition logs the sense. Closes the device; true
    // unless a transfer failed.
    bool Finish(ProbeResult result, const uint8_t* inquiry);

private:
    ProbeResult Failed(const char* step);

    CPlatform* m_platform;
    USB_DEVICELIST* m_device;
    uint8_t m_senseLength;
};
