// The exported functions of the driver. Almost every one writes its entry
// line, hands its arguments to one operation of the scanner object and writes
// its exit line; the start and stop calls, the device list and selection, the
// status calls and the fixed answers are done here.
//
// Every export holds an entry of the call gate (DriverCallGate.h) for its
// whole run, from its entry line on; the set-up calls, which make, free or
// replace the scanner object, the transports' device lists, the log and the
// platform (InitializeDriver, InitializeScanner, SelectDevice,
// TerminateDriver), first end the job in progress and wait until no other
// call is inside. GetDeviceList only reads the lists, with a plain entry:
// it leaves a job alone.
//
// The definitions take C linkage and default visibility from their
// declarations in qmusbdrv.h; everything else in the library stays hidden.
#include "MainAPI.h"

#include "DeviceRecordText.h"
#include "DriverCallGate.h"
#include "DriverDeviceList.h"
#include "DriverGlobals.h"
#include "Platform.h"
#include "ScanParameterLog.h"
#include "ScannerObject.h"
#include "TaggedDataType.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <memory>
#include <new>
#include <optional>
#include <string>

DriverErrorCode gErrorCode;
CPlatform* pPlatform = nullptr;
CScanner* ScannerInst = nullptr;
char gSelectedDevice[kSelectedDeviceSize] = {};

namespace {

// Whether the last Initialize_Driver of ScannerInst opened its device. An
// object left by a failed start has no transport, access lock or parameter
// records, so the forwarding calls must not reach it.
bool gScannerOpened = false;

std::optional<CDebugOptions>& TestLogOptions()
{
    static std::optional<CDebugOptions> options;
    return options;
}

// The log is optional: a log that cannot be made leaves the driver without one.
void CreateLogWhenMissing()
{
    if (pDebug)
        return;
    try {
        pDebug = TestLogOptions() ? new CDebug(*TestLogOptions()) : new CDebug();
    } catch (...) {
        pDebug = nullptr;
    }
}

// The code as the status calls report it: during an application job the
// current page's, else `word`.
uint32_t CodeFrom(uint32_t word)
{
    uint32_t code = word;
    if (ScannerInst)
        ScannerInst->PageErrorCode(&code);
    return code;
}

// The end of a call of the calling thread, through which every export
// answers: a failed call's code is what the thread reads next, whatever
// other threads set meanwhile (DriverGlobals.h). It is the page's code that
// the call named as why it fails; else the current page's code during an
// application job where the page has one; else the code the call set, or
// the one it found; and a failed call never tells 0, which says nothing of
// why: it tells that the reason is not known (123).
int32_t Told(int32_t result)
{
    if (result != 0) {
        DriverErrorCode::CallEnded(false, 0);
        return result;
    }
    uint32_t told = 0;
    const bool named = DriverErrorCode::NamedReason(&told);
    if (!named && (!ScannerInst || !ScannerInst->PageErrorCode(&told) || told == 0))
        told = DriverErrorCode::OfThisCall();
    if (told == 0)
        told = gErrorCode.ReasonWhereNone(QM_ERR_NOT_SUPPORTED);
    DriverErrorCode::CallEnded(true, told);
    return result;
}

// A call refused because there is no scanner object: the code stays as the
// call found it, and a call that found none says that no device can be
// reached (129).
int32_t NoScannerObject()
{
    if (DriverErrorCode::OfThisCall() == 0)
        gErrorCode.ReasonWhereNone(QM_ERR_NOT_FOUND);
    return Told(0);
}

// What the calling thread's status call reads.
uint32_t CodeForThisThread()
{
    uint32_t code = 0;
    if (DriverErrorCode::FailedCallCode(&code))
        return code;
    return CodeFrom(gErrorCode);
}

// Runs `call` on the scanner object when its device is open; otherwise the
// device cannot be reached (129).
template <typename Call>
int32_t CallOpenScanner(Call call)
{
    if (!ScannerInst || !gScannerOpened) {
        gErrorCode = QM_ERR_NOT_FOUND;
        return Told(0);
    }
    return Told(call(*ScannerInst));
}

// A pointer argument as a call needs it: a record always, a buffer only when
// the call names bytes in it.
struct Needed {
    Needed(const void* pointer) : missing(pointer == nullptr) {}
    Needed(const void* pointer, size_t bytes) : missing(pointer == nullptr && bytes != 0) {}
    bool missing;
};

// The same, after refusing a call whose needed argument is missing (151).
template <typename Call>
int32_t CallOpenScanner(std::initializer_list<Needed> arguments, Call call)
{
    for (const Needed& argument : arguments) {
        if (argument.missing) {
            gErrorCode = QM_ERR_PARAMETER_CHECK;
            return Told(0);
        }
    }
    return CallOpenScanner(call);
}

// A call that sets up, starts, reads or ends the caller's job: such calls run
// one at a time, whichever threads they come from (the scanner object's job
// lock), so that a set-up call's job gate and what it writes come wholly
// before or after a page start.
template <typename Call>
int32_t CallJob(std::initializer_list<Needed> arguments, Call call)
{
    return CallOpenScanner(arguments, [&](CScanner& s) {
        const auto held = s.HoldJob();
        return call(s);
    });
}

template <typename Call>
int32_t CallJob(Call call)
{
    return CallJob({}, call);
}

// A call that may change the device's NVRAM: the record kept for status
// reads during a job is read anew next time.
template <typename Call>
auto ForgettingNvm(Call call)
{
    return [call](CScanner& s) {
        const int32_t result = call(s);
        s.ForgetKeptNvm();
        return result;
    };
}

// What a log line shows of a caller's value: 0 when the caller gave none.
// (Fields of the packed records are read in place, `record ? record->field : 0`:
// a member pointer would read them as if aligned.)
template <typename T>
T ValueOf(const T* value)
{
    return value ? *value : T();
}

// Runs `call` on a scratch copy of the caller's `callerBytes` bytes that is at
// least `scratchBytes` long, zero beyond the caller's part, and copies back
// the caller's bytes only: an operation that answers a fixed number of bytes
// cannot write past a smaller buffer, nor read past it.
template <typename Call>
int32_t WithCallerBuffer(void* buffer, size_t callerBytes, size_t scratchBytes, Call call)
{
    size_t size = std::max(callerBytes, scratchBytes);
    std::unique_ptr<uint8_t[]> scratch(new (std::nothrow) uint8_t[size]());
    if (!scratch) {
        gErrorCode = QM_ERR_NO_MEMORY;
        return 0;
    }
    if (buffer && callerBytes)
        memcpy(scratch.get(), buffer, callerBytes);
    int32_t result = call(scratch.get());
    if (buffer && callerBytes)
        memcpy(buffer, scratch.get(), callerBytes);
    return result;
}

// Makes the scanner object for gSelectedDevice and opens its device.
int32_t StartScannerObject()
{
    ScannerInst = CScanner::GetScannerObject();
    int32_t result = ScannerInst ? ScannerInst->Initialize_Driver() : 0;
    gScannerOpened = ScannerInst && result != 0;
    return result;
}

void DestroyScannerInst()
{
    CScanner::DestroyScannerObject();
    ScannerInst = nullptr;
    gScannerOpened = false;
}

// The caller's job that TerminateDriver ended: while there is no scanner
// object its reads and StopScan fail with 159, and so does the next page
// start when a page was cut; a new object takes the cut page over.
CScanner::ClosedJob gJobEndedByTerminate;

// What a set-up call does with the job in progress. Before the gate's wait
// it cancels the job, so that the calls inside leave soon, and notes the
// driver's code; once no call is inside, End ends the job (its workers are
// joined) before anything of the scanner object goes. After the rebuild the
// code is the one found, whatever the ending and the rebuild set, or 159
// when the cancel cut a call of the job, whose caller reads the code next.
class EndingRunningJob {
public:
    std::function<void()> BeforeWaiting()
    {
        return [this] {
            m_found = gErrorCode;
            if (ScannerInst && gScannerOpened)
                ScannerInst->CancelBeforeClose();
        };
    }
    const CScanner::ClosedJob& End()
    {
        if (ScannerInst && gScannerOpened)
            m_closed = ScannerInst->EndJobBeforeClose();
        return m_closed;
    }
    void SettleCode() const
    {
        if (m_closed.jobOpen)
            gErrorCode = m_closed.callCut ? QM_ERR_STOP_BUTTON : m_found;
    }

private:
    uint32_t m_found = 0;
    CScanner::ClosedJob m_closed;
};

// A read or StopScan without a scanner object: it fails, with 159 when its
// job was the one TerminateDriver ended.
int32_t NoScannerForJob()
{
    if (gJobEndedByTerminate.jobOpen)
        gErrorCode = QM_ERR_STOP_BUTTON;
    return NoScannerObject();
}

// A page start without a scanner object: it fails, with 159 when the page
// before it was the one TerminateDriver cut, which the refusal uses up.
int32_t NoScannerForPageStart()
{
    if (gJobEndedByTerminate.pageCut)
        gErrorCode = QM_ERR_STOP_BUTTON;
    gJobEndedByTerminate.pageCut = false;
    return NoScannerObject();
}

// A new scanner object takes over the job TerminateDriver ended.
void TakeOverJobEndedByTerminate()
{
    if (!ScannerInst)
        return;
    if (gJobEndedByTerminate.pageCut && gScannerOpened)
        ScannerInst->TakeOverEndedJob(gJobEndedByTerminate);
    gJobEndedByTerminate = {};
}

const char* TextOrEmpty(const char* text)
{
    return text ? text : "";
}

// The first 256 bytes of a gamma table, 16 per line; a shorter table shows
// only its own bytes.
void LogGammaTable(const uint8_t* table, uint16_t size)
{
    constexpr size_t kDumped = 256;
    constexpr size_t kPerLine = 16;
    if (!table || !pDebug || !pDebug->IsLevelOn(2))
        return;
    size_t count = std::min<size_t>(size, kDumped);
    for (size_t start = 0; start < count; start += kPerLine) {
        std::string line = "   ";
        for (size_t i = start; i < std::min(count, start + kPerLine); ++i) {
            char value[8];
            snprintf(value, sizeof value, " %3d", table[i]);
            line += value;
        }
        QmDbg(2, "%s", line.c_str());
    }
}

// The position words of a concern area, in pairs. The record holds one word
// after its index and item count; a word beyond the record shows as 0.
void LogConcernArea(const UltraSonicConcernAreaParameter& area)
{
    constexpr uint32_t kWordsInRecord = sizeof area.AreaData / sizeof(uint32_t);
    auto word = [&](uint32_t item) -> uint32_t {
        uint32_t value = 0;
        if (item < kWordsInRecord)
            memcpy(&value, area.AreaData + item * sizeof(uint32_t), sizeof value);
        return value;
    };
    for (uint32_t item = 0; item < area.itemCount && item < kWordsInRecord; item += 2)
        QmDbg(2, "Pos: [%ul, %ul]", word(item), word(item + 1));
}

// The first 32-bit word of a multi-feed data block: its size.
void LogMultiFeedDataSize(const QM_IntelligentMultiFeedData* data, uint32_t size)
{
    if (!data || size < sizeof(uint32_t))
        return;
    uint32_t dataSize = 0;
    memcpy(&dataSize, data, sizeof dataSize);
    QmDbg(2, "DataSize=%d", dataSize);
}

}  // namespace

void SetDriverLogOptionsForTesting(const CDebugOptions* options)
{
    if (options)
        TestLogOptions() = *options;
    else
        TestLogOptions().reset();
}

// ---------------------------------------------------------------------------
// Device list and selection

namespace {

// The device list of GetDeviceList, once the log and the platform exist.
int32_t ListDevicesFor(DeviceInformation** ppDevInfo, uint32_t* count, uint32_t dwFlag)
{
    QmDbg(1, "==> GetDeviceList, dwFlag = %d, ppDevInfo = 0x%08x, *pDev=0x%08x", dwFlag, QmPtr32(ppDevInfo),
          QmPtr32(ValueOf(ppDevInfo)));
    if (!ppDevInfo || !count) {
        gErrorCode = QM_ERR_PARAMETER_CHECK;
        QmDbg(1, "<== GetDeviceList, pdwCount=%d, *pDev=0x%08x", 0, 0u);
        return Told(0);
    }
    GetDeviceStruct* entries = nullptr;
    uint32_t found = 0;
    BuildDriverDeviceList(&entries, &found, dwFlag);

    int32_t result = 1;
    *count = found;
    *ppDevInfo = nullptr;
    if (found > 0) {
        DeviceInformation* list = new (std::nothrow) DeviceInformation[found];
        if (!list) {
            gErrorCode = QM_ERR_NO_MEMORY;
            *count = 0;
            result = 0;
        } else {
            for (uint32_t i = 0; i < found; ++i) {
                memcpy(&list[i], &entries[i].DevInfo, sizeof list[i]);
                LogDeviceInformation(1, static_cast<int>(i), list[i]);
            }
            *ppDevInfo = list;
        }
    }
    delete[] entries;

    QmDbg(1, "<== GetDeviceList, pdwCount=%d, *pDev=0x%08x", *count, QmPtr32(*ppDevInfo));
    return Told(result);
}

}  // namespace

int32_t GetDeviceList(DeviceInformation** ppDevInfo, uint32_t* count, uint32_t dwFlag)
{
    // The lists it reads are kept under the transports' own locks, and only
    // TerminateDriver frees them: a plain entry keeps the list apart from
    // the set-up calls, and a job in progress goes on.
    {
        const DriverCallGate::Entry entry;
        if (pPlatform)
            return ListDevicesFor(ppDevInfo, count, dwFlag);
    }
    // The first call makes the log and the platform, which every other call
    // reads without a lock: alone in the driver. It ends no job (there is
    // none before them): it only waits for the calls inside. The log is made
    // with the platform or never: a driver whose log could not be made lists
    // under a plain entry like any other.
    const DriverCallGate::Replacement alone(nullptr);
    CreateLogWhenMissing();
    pPlatform = CPlatform::GetPlatform();
    return ListDevicesFor(ppDevInfo, count, dwFlag);
}

int32_t DestroyDeviceList(void* list)
{
    const DriverCallGate::Entry entry;
    QmDbg(1, "==> DestroyDeviceList, pDeviceInformation = 0x%08x", QmPtr32(list));
    delete[] static_cast<DeviceInformation*>(list);
    QmDbg(1, "<== DestroyDeviceList");
    return Told(1);
}

namespace {

// Why SelectDevice refuses `name` before it touches anything, or 0: a name
// that does not fit is not cut into another name (151), and a device that
// a probe does not find now does not replace the one started (129), whose
// job would end for nothing. What that probe found goes to `probed`.
uint32_t SelectionRefusal(const char* name, ProbedDeviceLists* probed)
{
    if (!name || strnlen(name, kSelectedDeviceSize) >= kSelectedDeviceSize)
        return QM_ERR_PARAMETER_CHECK;
    if (ScannerInst && !CScanner::SelectsAnAttachedDevice(name, probed))
        return QM_ERR_NOT_FOUND;
    return 0;
}

}  // namespace

int32_t SelectDevice(char* name)
{
    ProbedDeviceLists probed;
    {
        const DriverCallGate::Entry entry;
        QmDbg(1, "==> SelectDevice = %s", TextOrEmpty(name));
        if (const uint32_t refusal = SelectionRefusal(name, &probed)) {
            // As when a start finds no device, an earlier reason stands: the
            // one the call found, not one that another thread set meanwhile.
            if (refusal != QM_ERR_NOT_FOUND)
                gErrorCode = refusal;
            else if (DriverErrorCode::OfThisCall() == QM_ERR_NONE)
                gErrorCode.ReasonWhereNone(QM_ERR_NOT_FOUND);
            QmDbg(1, "<== SelectDevice = %d", 0);
            return Told(0);
        }
    }
    // The scanner object is replaced once the calls of other threads are out
    // of it; a job in progress ends first.
    EndingRunningJob ending;
    const DriverCallGate::Replacement replacing(ending.BeforeWaiting());
    char kept[kSelectedDeviceSize];
    memcpy(kept, gSelectedDevice, sizeof kept);
    memset(gSelectedDevice, 0, sizeof gSelectedDevice);
    memcpy(gSelectedDevice, name, strlen(name));
    int32_t result = 1;
    if (ScannerInst) {
        const CScanner::ClosedJob closed = ending.End();
        DestroyScannerInst();
        // The devices the check found are the ones listed now: both starts
        // open from them instead of probing every device again.
        KeepFreshDriverDeviceLists(probed);
        result = StartScannerObject();
        if (result == 0) {
            // Back to the device that ran before; this start's outcome does
            // not change the answer.
            DestroyScannerInst();
            memcpy(gSelectedDevice, kept, sizeof gSelectedDevice);
            KeepFreshDriverDeviceLists(probed);
            StartScannerObject();
        }
        // A caller still in the ended job learns of its end from the new
        // object: the reads and StopScan of the page the change cut fail.
        if (closed.jobOpen && ScannerInst && gScannerOpened)
            ScannerInst->TakeOverEndedJob(closed);
        if (result)
            ending.SettleCode();
    }
    QmDbg(1, "<== SelectDevice = %d", result);
    return Told(result);
}

int32_t GetOperatingDeviceName(char* dst, uint32_t len)
{
    const DriverCallGate::Entry entry;
    if (len == 0)
        return Told(1);
    if (!dst) {
        gErrorCode = QM_ERR_PARAMETER_CHECK;
        return Told(0);
    }
    memset(dst, 0, len);
    memcpy(dst, gSelectedDevice, std::min<size_t>(len, kSelectedDeviceSize));
    return Told(1);
}

// ---------------------------------------------------------------------------
// Start and stop

int32_t InitializeDriver()
{
    // A second start opens the device again under the object's job: the
    // job in progress ends first, once the calls of other threads are out.
    EndingRunningJob ending;
    const DriverCallGate::Replacement replacing(ending.BeforeWaiting());
    CreateLogWhenMissing();
    QmDbg(1, "==> InitializeDriver()");
    ending.End();
    pPlatform = CPlatform::GetPlatform();
    const bool newObject = !ScannerInst;
    int32_t result = StartScannerObject();
    if (newObject)
        TakeOverJobEndedByTerminate();
    if (result)
        ending.SettleCode();
    QmDbg(1, "<== InitializeDriver() = %d", result);
    return Told(result);
}

namespace {

int32_t InitializeOpenScanner()
{
    QmDbg(1, "==> InitializeScanner()");
    int32_t result = 0;
    if (ScannerInst || InitializeDriver())
        result = CallOpenScanner([](CScanner& s) { return s.Initialize_Scanner(); });
    QmDbg(1, "<== InitializeScanner() = %d", result);
    return Told(result);
}

}  // namespace

int32_t InitializeScanner()
{
    {
        const DriverCallGate::Entry entry;
        if (ScannerInst)
            return InitializeOpenScanner();
    }
    // Without a scanner object the driver starts first, through the gate as
    // InitializeDriver goes (no job runs without an object).
    const DriverCallGate::Replacement replacing(nullptr);
    return InitializeOpenScanner();
}

int32_t TerminateDriver()
{
    // Nothing goes while a call of another thread is inside the driver; a
    // job in progress is cancelled first, so that its calls leave soon.
    EndingRunningJob ending;
    const DriverCallGate::Replacement replacing(ending.BeforeWaiting());
    QmDbg(1, "==> TerminateDriver()");
    const CScanner::ClosedJob closed = ending.End();
    if (closed.jobOpen)
        gJobEndedByTerminate = closed;
    if (ScannerInst)
        DestroyScannerInst();
    memset(gSelectedDevice, 0, sizeof gSelectedDevice);
    // Listed devices name opened devices of this platform: probe anew next time.
    ReleaseDriverDeviceLists();
    CPlatform::DestroyPlatform();
    pPlatform = nullptr;
    QmDbg(1, "<== TerminateDriver()");
    delete pDebug;
    pDebug = nullptr;
    ending.SettleCode();
    return Told(1);
}

// ---------------------------------------------------------------------------
// Status

// The status calls do not end the caller's call: a thread reads the code
// of its failed call as often as it asks.
int32_t GetScannerStatus(uint8_t*, uint8_t*, uint8_t*, uint8_t* status)
{
    const DriverCallGate::Entry entry;
    if (!status) {
        gErrorCode = QM_ERR_PARAMETER_CHECK;
        return Told(0);
    }
    uint32_t code = CodeForThisThread();
    *status = code > 255 ? QM_ERR_NOT_SUPPORTED : static_cast<uint8_t>(code);
    QmDbg(1, "GetScannerStatus = %d", *status);
    return 1;
}

int32_t GetScannerStatusEx(uint8_t*, uint8_t*, uint8_t*, uint32_t* status)
{
    const DriverCallGate::Entry entry;
    if (!status) {
        gErrorCode = QM_ERR_PARAMETER_CHECK;
        return Told(0);
    }
    *status = CodeForThisThread();
    QmDbg(1, "GetScannerStatusEx = %d", *status);
    return 1;
}

// ---------------------------------------------------------------------------
// Abilities

int32_t GetLogicalScannerAbility(SCANNERABILITY* ability, uint8_t index)
{
    const DriverCallGate::Entry entry;
    QmDbg(1, "==> GetLogicalScannerAbility(), index = %d", index);
    if (!ScannerInst)
        return NoScannerObject();
    int32_t result = CallOpenScanner({ability}, [&](CScanner& s) { return s.Get_Scanner_Ability(ability, index); });
    QmDbg(1, "<== GetLogicalScannerAbility() = %d", result);
    return result;
}

int32_t GetLogicalScannerAbilityEx(SCANNERABILITYEX* ability, uint8_t index)
{
    const DriverCallGate::Entry entry;
    QmDbg(1, "==> GetLogicalScannerAbilityEx, index = %d", index);
    if (!ScannerInst)
        return NoScannerObject();
    int32_t result = CallOpenScanner({ability}, [&](CScanner& s) { return s.Get_Scanner_AbilityEx(ability, index); });
    QmDbg(1, "<== GetLogicalScannerAbilityEx() = %d", result);
    return result;
}

int32_t GetScannerAbility(SCANNERABILITY* ability)
{
    const DriverCallGate::Entry entry;
    return GetLogicalScannerAbility(ability, 0);
}

int32_t GetScannerAbilityEx(SCANNERABILITYEX* ability)
{
    const DriverCallGate::Entry entry;
    return GetLogicalScannerAbilityEx(ability, 0);
}

// ---------------------------------------------------------------------------
// Lamp, feeder and device settings

int32_t GetLightStatus(uint8_t* status)
{
    const DriverCallGate::Entry entry;
    QmDbg(1, "==> GetLightStatus()");
    if (!ScannerInst)
        return NoScannerObject();
    int32_t result = CallOpenScanner({status}, [&](CScanner& s) { return s.Get_Light_Status(status); });
    QmDbg(1, "<== GetLightStatus() = %d, status=%d", result, ValueOf(status));
    return result;
}

int32_t LampOn()
{
    const DriverCallGate::Entry entry;
    QmDbg(1, "==> LampOn()");
    if (!ScannerInst)
        return NoScannerObject();
    int32_t result = CallOpenScanner([](CScanner& s) { return s.Lamp_On(1); });
    QmDbg(1, "<== LampOn()=%d", result);
    return result;
}

int32_t LampOff()
{
    const DriverCallGate::Entry entry;
    QmDbg(1, "==> LampOff()");
    if (!ScannerInst)
        return NoScannerObject();
    int32_t result = CallOpenScanner([](CScanner& s) { return s.Lamp_On(0); });
    QmDbg(1, "<== LampOff()=%d", result);
    return result;
}

int32_t DetectOtherAccessories(uint8_t* buffer, uint16_t length)
{
    const DriverCallGate::Entry entry;
    // The accessory block of the device is 8 bytes.
    constexpr size_t kAccessoryBlock = 8;
    QmDbg(1, "==> DetectOtherAccessories()");
    if (!ScannerInst)
        return NoScannerObject();
    int32_t result = CallOpenScanner({Needed(buffer, length)}, [&](CScanner& s) {
        return WithCallerBuffer(buffer, length, kAccessoryBlock, [&](void* scratch) {
            return s.Detect_Other_Accessories(static_cast<uint8_t*>(scratch), length);
        });
    });
    QmDbg(1, "<== DetectOtherAccessories()=%d", result);
    return result;
}

int32_t GetADFStatus(uint8_t* status)
{
    const DriverCallGate::Entry entry;
    QmDbg(1, "==> GetADFStatus()");
    if (!ScannerInst)
        return NoScannerObject();
    int32_t result = CallOpenScanner({status}, [&](CScanner& s) { return s.Get_ADF_Status(status); });
    QmDbg(1, "<== GetADFStatus()=%d, pStatus=%d", result, ValueOf(status));
    return result;
}

int32_t SetPowerSaveTime(uint16_t minutes)
{
    const DriverCallGate::Entry entry;
    QmDbg(1, "==> SetPowerSaveTime(%d)", minutes);
    if (!ScannerInst)
        return NoScannerObject();
    int32_t result = CallOpenScanner(ForgettingNvm([&](CScanner& s) { return s.Set_Power_Save_Time(minutes); }));
    QmDbg(1, "<== SetPowerSaveTime()=%d", result);
    return result;
}

int32_t SetSpeedMode(uint8_t mode)
{
    const DriverCallGate::Entry entry;
    QmDbg(1, "==> SetSpeedMode, Mode = %d", mode);
    if (!ScannerInst)
        return NoScannerObject();
    int32_t result = CallOpenScanner([&](CScanner& s) { return s.Set_Speed_Mode(mode); });
    QmDbg(1, "<== SetSpeedMode=%d", result);
    return result;
}

int32_t SwitchStrip(uint16_t strip)
{
    const DriverCallGate::Entry entry;
    QmDbg(1, "==> SwitchStrip(%d)", strip);
    if (!ScannerInst)
        return NoScannerObject();
    int32_t result = CallJob([&](CScanner& s) { return s.Switch_Strip(strip); });
    QmDbg(1, "<== SwitchStrip()=%d", result);
    return result;
}

int32_t TuneScanLength(uint16_t direction, uint16_t lines, uint8_t portion)
{
    const DriverCallGate::Entry entry;
    QmDbg(1, "==> TuneScanLength(), Direction=%d, line=%d, portion=%d", direction, lines, portion);
    if (!ScannerInst)
        return NoScannerObject();
    int32_t result = CallJob([&](CScanner& s) { return s.Tune_Scan_Length(direction, lines, portion); });
    QmDbg(1, "<== TuneScanLength()=%d", result);
    return result;
}

// ---------------------------------------------------------------------------
// Multi-feed and ultrasonic sensors

int32_t ManageIntelligentMultiFeedData(uint8_t mode, uint32_t size, QM_IntelligentMultiFeedData* data)
{
    const DriverCallGate::Entry entry;
    QmDbg(1, "==> ManageIntelligentMultiFeedData(), Mode=%d, Size=%d", mode, size);
    const bool reading = mode == 0;
    if (!reading)
        LogMultiFeedDataSize(data, size);
    if (!ScannerInst)
        return NoScannerObject();
    int32_t result = CallOpenScanner({Needed(data, size)}, [&](CScanner& s) {
        return s.Manage_Intelligent_MultiFeed_Data(mode, size, data);
    });
    QmDbg(1, "<== ManageIntelligentMultiFeedData()=%d", result);
    if (reading)
        LogMultiFeedDataSize(data, size);
    return result;
}

int32_t ResetIntelligentMultiFeedData()
{
    const DriverCallGate::Entry entry;
    QmDbg(1, "==> ResetIntelligentMultiFeedData()");
    if (!ScannerInst)
        return NoScannerObject();
    int32_t result = CallOpenScanner([](CScanner& s) { return s.Reset_Intelligent_MultiFeed_Data(); });
    QmDbg(1, "<== ResetIntelligentMultiFeedData()=%d", result);
    return result;
}

int32_t SendUltraSonicConcernArea(UltraSonicConcernAreaParameter* area)
{
    const DriverCallGate::Entry entry;
    QmDbg(1, "==> SendUltraSonicConcernArea, index=%d, itemCount=%d", area ? area->index : 0,
          area ? area->itemCount : 0);
    if (area)
        LogConcernArea(*area);
    if (!ScannerInst)
        return NoScannerObject();
    int32_t result = CallOpenScanner({area}, [&](CScanner& s) { return s.Send_UltraSonic_ConcernArea(area); });
    QmDbg(1, "<== SendUltraSonicConcernArea()=%d", result);
    return result;
}

int32_t ReadUltraSonicRawData(void* buffer, uint32_t size)
{
    const DriverCallGate::Entry entry;
    QmDbg(1, "==> ReadUltraSonicRawData, dwBufferSize=%d, pBuffer=0x%08X", size, QmPtr32(buffer));
    if (!ScannerInst)
        return NoScannerObject();
    int32_t result =
        CallOpenScanner({Needed(buffer, size)}, [&](CScanner& s) { return s.Read_UltraSonic_Raw_Data(buffer, size); });
    QmDbg(1, "<== ReadUltraSonicRawData()=%d", result);
    return result;
}

// ---------------------------------------------------------------------------
// Scan parameters, gamma and image filters

int32_t SetScanParameter(SCANPARAMETER* param)
{
    const DriverCallGate::Entry entry;
    QmDbg(1, "==> SetScanParameter()");
    if (param)
        LogScanParameterFields(2, *param, ParameterCopy::Application);
    if (!ScannerInst)
        return NoScannerObject();
    int32_t result = CallJob({param}, [&](CScanner& s) { return s.Set_Scan_Parameter(param); });
    QmDbg(2, "AP.ScanParam.out byTotalPages   =%d", param ? param->byTotalPages : 0);
    QmDbg(1, "<== SetScanParameter()=%d", result);
    return result;
}

int32_t SetGammaTable(uint8_t* table, uint8_t color, uint16_t size)
{
    const DriverCallGate::Entry entry;
    QmDbg(1, "==> SetGammaTable(), Color=%d, Size=%d", color, size);
    LogGammaTable(table, size);
    if (!ScannerInst)
        return NoScannerObject();
    int32_t result = CallJob({table}, [&](CScanner& s) { return s.Set_Gamma_Table(table, color, size); });
    QmDbg(1, "<== SetGammaTable()=%d", result);
    return result;
}

int32_t SetGamma16BitTable(uint16_t* table, uint8_t color, uint16_t size)
{
    const DriverCallGate::Entry entry;
    QmDbg(1, "==> SetGamma16BitTable(), Color=%d, Size=%d", color, size);
    if (!ScannerInst)
        return NoScannerObject();
    int32_t result = CallJob({table}, [&](CScanner& s) { return s.Set_Gamma_16Bit_Table(table, color, size); });
    QmDbg(1, "<== SetGamma16BitTable()=%d", result);
    return result;
}

int32_t SetBatchScanParameter()
{
    const DriverCallGate::Entry entry;
    QmDbg(1, "<==> SetBatchScanParameter()");
    return Told(1);
}

int32_t Send2DConvolutionFilter(uint8_t enable, char* filter)
{
    const DriverCallGate::Entry entry;
    QmDbg(1, "==> Send2DConvolutionFilter(), Enable=%d, pFilterArray=0x%08x", enable, QmPtr32(filter));
    if (!ScannerInst)
        return NoScannerObject();
    // The filter's coefficients are read only when it is switched on.
    constexpr size_t kConvolutionCoefficients = 24;
    const Needed coefficients(filter, enable == 1 ? kConvolutionCoefficients : 0);
    int32_t result =
        CallOpenScanner({coefficients}, [&](CScanner& s) { return s.Send_2DConvolution_Filter(enable, filter); });
    QmDbg(1, "<== Send2DConvolutionFilter()=%d", result);
    return result;
}

int32_t SetColorMatrix(COLORMATRIX* matrix)
{
    const DriverCallGate::Entry entry;
    QmDbg(1, "==> SetColorMatrix");
    if (!ScannerInst)
        return NoScannerObject();
    int32_t result = CallOpenScanner({matrix}, [&](CScanner& s) { return s.Set_Color_Matrix(matrix); });
    QmDbg(1, "<== SetColorMatrix=%d", result);
    return result;
}

int32_t SetConvolution(uint8_t a, uint8_t b, uint8_t c, uint8_t d, uint8_t e, uint8_t scale)
{
    const DriverCallGate::Entry entry;
    QmDbg(2, "==> SetConvolution, a=%u, b=%u, c=%u, d=%u, e=%u, Scale=%u", a, b, c, d, e, scale);
    if (!ScannerInst)
        return NoScannerObject();
    int32_t result = CallOpenScanner([&](CScanner& s) { return s.Set_Convolution(a, b, c, d, e, scale); });
    QmDbg(2, "<== SetConvolution=%d", result);
    return result;
}

// ---------------------------------------------------------------------------
// Scan job and image reading

int32_t StartScanJob()
{
    const DriverCallGate::Entry entry;
    QmDbg(1, "==> StartScanJob()");
    if (!ScannerInst)
        return NoScannerObject();
    int32_t result = CallOpenScanner([](CScanner& s) { return s.StartJobForCaller(); });
    QmDbg(1, "<== StartScanJob()=%d", result);
    return result;
}

int32_t EndScanJob()
{
    const DriverCallGate::Entry entry;
    QmDbg(1, "==> EndScanJob()");
    if (!ScannerInst)
        return NoScannerObject();
    int32_t result = CallOpenScanner([](CScanner& s) { return s.EndJobForCaller(); });
    QmDbg(1, "<== EndScanJob()=%d", result);
    return result;
}

int32_t StartScan()
{
    const DriverCallGate::Entry entry;
    QmDbg(1, "==> StartScan()");
    if (!ScannerInst)
        return NoScannerForPageStart();
    int32_t result = CallJob([](CScanner& s) { return s.StartPageForCaller(); });
    QmDbg(1, "<== StartScan()=%d", result);
    return result;
}

int32_t StopScan()
{
    const DriverCallGate::Entry entry;
    QmDbg(1, "==> StopScan()");
    if (!ScannerInst)
        return NoScannerForJob();
    int32_t result = CallJob([](CScanner& s) { return s.Stop_Scan(); });
    QmDbg(1, "<== StopScan()=%d", result);
    return result;
}

int32_t DoCancel()
{
    const DriverCallGate::Entry entry;
    if (!ScannerInst)
        return NoScannerObject();
    return CallOpenScanner([](CScanner& s) { return s.Do_Cancel(); });
}

int32_t ReadScanEx(IO_STATUS* io)
{
    const DriverCallGate::Entry entry;
    uint8_t* const buffer = io ? io->pBuffer : nullptr;
    const uint32_t request = io ? io->dwRequest : 0;
    QmDbg(1, "==> ReadScanEx() req = %d, buf = %08X", request, QmPtr32(buffer));
    if (!ScannerInst)
        return NoScannerForJob();
    // The data goes into the record's buffer.
    int32_t result = CallJob({io, Needed(buffer, request)}, [&](CScanner& s) {
        io->dwLines = 0;
        io->dwEffective = 0;
        return s.Read_Scan_Ex(io);
    });
    QmDbg(1, "<== ReadScanEx()=%d, eff=%d (%d line)", result, io ? io->dwEffective : 0, io ? io->dwLines : 0);
    return result;
}

int32_t ReadScanEx2(IO_STATUS2* io)
{
    const DriverCallGate::Entry entry;
    QmDbg(1, "==> ReadScanEx2(), buf = %d, flag = 0x%08X", io ? io->dwBufferSize : 0, io ? io->dwFlag : 0);
    if (!ScannerInst)
        return NoScannerForJob();
    int32_t result = CallJob({io}, [&](CScanner& s) {
        io->dwReturnSize = 0;
        io->dwEffective = 0;
        return s.Read_Scan_Ex2(io);
    });
    QmDbg(1, "<== ReadScanEx2()=%d, eff = %d, status=0x%08X, ret size=%d, dwJPEGResultLength = %d", result,
          io ? io->dwEffective : 0, io ? io->byStatus[0] : 0, io ? io->dwReturnSize : 0,
          io ? io->dwJPEGResultLength : 0);
    return result;
}

int32_t ReadScan(uint8_t*, uint8_t* buffer, uint32_t request)
{
    const DriverCallGate::Entry entry;
    QmDbg(1, "==> ReadScan() req = %d, pBuffer=0x%08X", request, QmPtr32(buffer));
    IO_STATUS io = {};
    io.pBuffer = buffer;
    io.dwRequest = request;
    return ReadScanEx(&io);
}

int32_t GetBackgroundRaster(uint8_t* buffer, uint32_t dwLength)
{
    const DriverCallGate::Entry entry;
    QmDbg(1, "==> GetBackgroundRaster(), dwLength=%d", dwLength);
    if (!ScannerInst)
        return NoScannerObject();
    int32_t result = CallJob({Needed(buffer, dwLength)}, [&](CScanner& s) {
        return s.Get_Background_Raster(buffer, dwLength);
    });
    QmDbg(1, "<== GetBackgroundRaster()=%d", result);
    return result;
}

// ---------------------------------------------------------------------------
// Calibration and raw data

int32_t DoCalibration(uint8_t type, uint8_t mode, uint8_t bits)
{
    const DriverCallGate::Entry entry;
    // Calibration runs inside the scan job.
    QmDbg(1, "==> DoCalibration(), Type=%d, Mode=%d, Bits=%d", type, mode, bits);
    QmDbg(1, "<== DoCalibration()=%d", 1);
    return Told(1);
}

int32_t ShadingCalibration(uint8_t mode)
{
    const DriverCallGate::Entry entry;
    QmDbg(1, "==> ShadingCalibration()");
    if (!ScannerInst)
        return NoScannerObject();
    int32_t result = CallOpenScanner([&](CScanner& s) { return s.Shading_Calibration(mode); });
    QmDbg(1, "<== ShadingCalibration()=%d", result);
    return result;
}

int32_t GetRawDataInfo(RAWDATAINFO* info)
{
    const DriverCallGate::Entry entry;
    QmDbg(1, "==> GetRawDataInfo()");
    if (!ScannerInst)
        return NoScannerObject();
    int32_t result = CallOpenScanner({info}, [&](CScanner& s) { return s.Get_Raw_Data_Info(info); });
    QmDbg(1, "<== GetRawDataInfo()=%d", result);
    return result;
}

int32_t SendRawDataControl(SetRawDataControl* control)
{
    const DriverCallGate::Entry entry;
    QmDbg(1, "==> SendRawDataControl()");
    if (!ScannerInst)
        return NoScannerObject();
    int32_t result = CallOpenScanner({control}, [&](CScanner& s) { return s.Send_Raw_Data_Control(control); });
    QmDbg(1, "<== SendRawDataControl()=%d", result);
    return result;
}

int32_t SendControlRawData(ControlRawData* data, QM_RawDataFormat* format)
{
    const DriverCallGate::Entry entry;
    QmDbg(1, "==> SendControlRawData()");
    if (!ScannerInst)
        return NoScannerObject();
    // No operation reads the two records: they are not needed.
    int32_t result = CallOpenScanner([&](CScanner& s) { return s.Send_Control_Raw_Data(data, format); });
    QmDbg(1, "<== SendControlRawData()=%d", result);
    return result;
}

int32_t ReadRawData(uint8_t* buffer, uint32_t dwLength)
{
    const DriverCallGate::Entry entry;
    QmDbg(1, "==> ReadRawData(), dwLength=%d, pBuffer=0x%p", dwLength, static_cast<const void*>(buffer));
    if (!ScannerInst)
        return NoScannerObject();
    int32_t result =
        CallOpenScanner({Needed(buffer, dwLength)}, [&](CScanner& s) { return s.Read_Raw_Data(buffer, dwLength); });
    QmDbg(1, "<== ReadRawData()=%d", result);
    return result;
}

// ---------------------------------------------------------------------------
// Non-volatile memory

int32_t ReadNVMData(NVMDATA* data)
{
    const DriverCallGate::Entry entry;
    QmDbg(1, "==> ReadNVMData()");
    if (!ScannerInst)
        return NoScannerObject();
    int32_t result = CallOpenScanner({data}, [&](CScanner& s) { return s.ReadNvmForCaller(data); });
    QmDbg(1, "<== ReadNVMData()=%d", result);
    return result;
}

int32_t WriteNVMData(NVMDATA* data)
{
    const DriverCallGate::Entry entry;
    QmDbg(1, "==> WriteNVMData()");
    if (!ScannerInst)
        return NoScannerObject();
    int32_t result = CallOpenScanner({data}, ForgettingNvm([&](CScanner& s) { return s.Write_NVM_Data(data, 0); }));
    QmDbg(1, "<== WriteNVMData()=%d", result);
    return result;
}

int32_t InitializeNVM(InitNVMData* data)
{
    const DriverCallGate::Entry entry;
    QmDbg(1, "==> InitializeNVM()");
    if (!ScannerInst)
        return NoScannerObject();
    int32_t result = CallOpenScanner({data}, ForgettingNvm([&](CScanner& s) { return s.Initialize_NVM(data); }));
    QmDbg(1, "<== InitializeNVM()=%d", result);
    return result;
}

int32_t TestNVM()
{
    const DriverCallGate::Entry entry;
    QmDbg(1, "==> TestNVM()");
    if (!ScannerInst)
        return NoScannerObject();
    int32_t result = CallOpenScanner(ForgettingNvm([](CScanner& s) { return s.Test_NVM(); }));
    QmDbg(1, "<== TestNVM()=%d", result);
    return result;
}

int32_t SetNVRAMValue(void* value, uint32_t bufSize, uint16_t wTag)
{
    const DriverCallGate::Entry entry;
    QmDbg(1, "==> SetNVRAMValue(), wTag = 0x%04X, bufSize = %d", wTag, bufSize);
    if (!ScannerInst)
        return NoScannerObject();
    int32_t result = CallOpenScanner({Needed(value, bufSize)},
                                     ForgettingNvm([&](CScanner& s) { return s.Set_NVRAM_Value(value, bufSize, wTag); }));
    QmDbg(1, "<== SetNVRAMValue()=%d", result);
    return result;
}

int32_t ReadEndorserNVMData(EndorserNVMDATA* data)
{
    const DriverCallGate::Entry entry;
    QmDbg(1, "==> ReadEndorserNVMData()");
    if (!ScannerInst)
        return NoScannerObject();
    int32_t result = CallOpenScanner({data}, [&](CScanner& s) { return s.Read_Endorser_NVM_Data(data); });
    QmDbg(1, "<== ReadEndorserNVMData() =%d", result);
    return result;
}

// ---------------------------------------------------------------------------
// Tagged operations

int32_t GeneralOperation(uint8_t op, uint16_t tag, uint32_t dataType, uint16_t count, void* buffer)
{
    const DriverCallGate::Entry entry;
    QmDbg(1, "==> GeneralOperation, Op=0x%04X, Tag=%d, DataType=0x%08x, wDataCount=%d, pBuffer=0x%08X", op, tag,
          dataType, count, QmPtr32(buffer));
    if (!ScannerInst)
        return NoScannerObject();
    // The caller's buffer holds count elements of the data type; a property
    // answers up to a 64-byte table whatever that size is.
    size_t callerBytes = static_cast<size_t>(count) * TaggedElementSize(dataType);
    int32_t result = CallOpenScanner({Needed(buffer, callerBytes)}, [&](CScanner& s) {
        return WithCallerBuffer(buffer, callerBytes, kTaggedLongestAnswer, [&](void* scratch) {
            return s.General_Operation(op, tag, dataType, count, scratch);
        });
    });
    QmDbg(1, "<== GeneralOperation()=%d", result);
    return result;
}

int32_t SetMemberOfStructure(QMDS_TAG structure, QMDSM_TAG member, void* data, uint32_t length,
                             uint32_t* transferred)
{
    const DriverCallGate::Entry entry;
    QmDbg(2, "==> SetMemberOfStructure, enuStructureTag=%d, enuMemberTag=%d, dwDataLength=%d", structure, member,
          length);
    if (!ScannerInst)
        return NoScannerObject();
    int32_t result = CallOpenScanner({Needed(data, length), transferred}, [&](CScanner& s) {
        return s.Set_Member_Of_Structure(structure, member, data, length, transferred);
    });
    QmDbg(2, "<== SetMemberOfStructure=%d, dwDataTransferred=%d", result, ValueOf(transferred));
    return result;
}

// ---------------------------------------------------------------------------
// Buttons, LEDs, panel and LCD

int32_t InitialButton(BUTTONINFO* info)
{
    const DriverCallGate::Entry entry;
    QmDbg(1, "==> InitialButton");
    if (!ScannerInst)
        return NoScannerObject();
    int32_t result = CallOpenScanner({info}, [&](CScanner& s) { return s.Initial_Button(info); });
    QmDbg(1, "<== InitialButton=%d, button num=%d", result, info ? info->ButtonNum : 0);
    return result;
}

int32_t ReadPushButton(READBUTTONINDEX* index)
{
    const DriverCallGate::Entry entry;
    if (!ScannerInst)
        return NoScannerObject();
    return CallOpenScanner({index}, [&](CScanner& s) { return s.Read_Push_Button(index); });
}

int32_t ResetPushButton()
{
    const DriverCallGate::Entry entry;
    QmDbg(1, "<==> ResetPushButton");
    return Told(1);
}

int32_t CheckPushButton(uint16_t* value)
{
    const DriverCallGate::Entry entry;
    QmDbg(1, "<==> CheckPushButton");
    if (!value) {
        gErrorCode = QM_ERR_PARAMETER_CHECK;
        return Told(0);
    }
    *value = 131;
    return Told(1);
}

int32_t ReadLEDNumber(uint8_t* number)
{
    const DriverCallGate::Entry entry;
    QmDbg(2, "==> ReadLEDNumber");
    if (!ScannerInst)
        return NoScannerObject();
    int32_t result = CallOpenScanner({number}, [&](CScanner& s) { return s.Get_LED_Number(number); });
    QmDbg(2, "<== ReadLEDNumber=%d, *pLEDNumber=%d", result, ValueOf(number));
    return result;
}

int32_t SetLEDNumber(uint8_t number)
{
    const DriverCallGate::Entry entry;
    QmDbg(2, "==> SetLEDNumber(%d)", number);
    if (!ScannerInst)
        return NoScannerObject();
    int32_t result = CallOpenScanner([&](CScanner& s) { return s.Set_LED_Number(number); });
    QmDbg(2, "<== SetLEDNumber=%d", result);
    return result;
}

int32_t ReadLcdInformation(pannel_info* info)
{
    const DriverCallGate::Entry entry;
    QmDbg(1, "==> ReadLcdInformation");
    if (!ScannerInst)
        return NoScannerObject();
    int32_t result = CallOpenScanner({info}, [&](CScanner& s) { return s.Read_Lcd_Information(info); });
    QmDbg(2, "<== ReadLcdInformation=%d", result);
    return result;
}

int32_t SetLCD_String(char* text, uint8_t length)
{
    const DriverCallGate::Entry entry;
    // The text has a length and need not end with a zero.
    QmDbg(2, "==> SetLCD_String, Length=%d, String=%.*s", length, static_cast<int>(length), TextOrEmpty(text));
    if (!ScannerInst)
        return NoScannerObject();
    int32_t result = CallOpenScanner({Needed(text, length)}, [&](CScanner& s) {
        return s.Set_LCD_String(reinterpret_cast<uint8_t*>(text), length);
    });
    QmDbg(2, "<== SetLCD_String=%d", result);
    return result;
}

int32_t GetLCD_String(char* text, uint8_t* length)
{
    const DriverCallGate::Entry entry;
    QmDbg(2, "==> GetLCD_String");
    if (!ScannerInst)
        return NoScannerObject();
    // In: the size of the caller's buffer; out: the length of the text, which
    // has no terminating zero.
    const uint8_t capacity = ValueOf(length);
    int32_t result = CallOpenScanner({length, Needed(text, capacity)}, [&](CScanner& s) {
        return s.Get_LCD_String(reinterpret_cast<uint8_t*>(text), length);
    });
    QmDbg(2, "<== GetLCD_String=%d, Length=%d, String=%.*s", result, ValueOf(length),
          static_cast<int>(std::min(ValueOf(length), capacity)), TextOrEmpty(text));
    return result;
}

int32_t SetControlPanelParm(uint8_t index, uint8_t value)
{
    const DriverCallGate::Entry entry;
    QmDbg(2, "==> SetControlPanelParm, Index=%d, Value=%d", index, value);
    if (!ScannerInst)
        return NoScannerObject();
    int32_t result = CallOpenScanner([&](CScanner& s) { return s.Set_ControlPanel_Parm(index, value); });
    QmDbg(2, "<== SetControlPanelParm=%d", result);
    return result;
}

int32_t GetControlPanelParm(uint8_t index, uint8_t* value)
{
    const DriverCallGate::Entry entry;
    QmDbg(2, "==> GetControlPanelParm, Index=%d", index);
    if (!ScannerInst)
        return NoScannerObject();
    int32_t result = CallOpenScanner({value}, [&](CScanner& s) { return s.Get_ControlPanel_Parm(index, value); });
    QmDbg(2, "<== GetControlPanelParm=%d, value=%d", result, ValueOf(value));
    return result;
}

// ---------------------------------------------------------------------------
// Flash memory, registers and firmware

int32_t ReadFlashRAMInfo(FLASHRAMINFO* info)
{
    const DriverCallGate::Entry entry;
    QmDbg(1, "==> ReadFlashRAMInfo()");
    if (!ScannerInst)
        return NoScannerObject();
    int32_t result = CallOpenScanner({info}, [&](CScanner& s) { return s.Read_FlashRAM_Info(info); });
    QmDbg(1, "<== ReadFlashRAMInfo()=%d", result);
    return result;
}

int32_t ReadFlashRAMData(uint8_t* buffer, uint32_t dwSize, uint8_t bFRType)
{
    const DriverCallGate::Entry entry;
    QmDbg(1, "==> ReadFlashRAMData(), dwSize=%d, bFRType=%d", dwSize, bFRType);
    if (!ScannerInst)
        return NoScannerObject();
    int32_t result = CallOpenScanner({Needed(buffer, dwSize)}, [&](CScanner& s) {
        return s.Read_FlashRAM_Data(buffer, dwSize, bFRType);
    });
    QmDbg(1, "<== ReadFlashRAMData()=%d", result);
    return result;
}

int32_t WriteFlashRAMData(uint8_t* buffer, uint32_t dwSize, uint8_t bFRType)
{
    const DriverCallGate::Entry entry;
    QmDbg(1, "==> WriteFlashRAMData(), dwSize=%d, bFRType=%d", dwSize, bFRType);
    if (!ScannerInst)
        return NoScannerObject();
    int32_t result = CallOpenScanner({Needed(buffer, dwSize)}, [&](CScanner& s) {
        return s.Write_FlashRAM_Data(buffer, dwSize, bFRType);
    });
    QmDbg(1, "<== WriteFlashRAMData()=%d", result);
    return result;
}

int32_t MFPReadFlashRAMInfo(QMMFP_FlashRAMInformation* info)
{
    const DriverCallGate::Entry entry;
    QmDbg(1, "==> MFPReadFlashRAMInfo");
    if (!ScannerInst)
        return NoScannerObject();
    int32_t result = CallOpenScanner({info}, [&](CScanner& s) { return s.MFP_Read_FlashRAMInfo(info); });
    QmDbg(1, "<== MFPReadFlashRAMInfo=%d", result);
    return result;
}

int32_t MFPReadFlashRAMData(uint32_t dwAddress, uint8_t* buffer, uint32_t dwSize)
{
    const DriverCallGate::Entry entry;
    QmDbg(1, "==> MFPReadFlashRAMData, dwSize=%d, dwAddress=%d, pBuffer=0x%08x", dwSize, dwAddress,
          QmPtr32(buffer));
    if (!ScannerInst)
        return NoScannerObject();
    int32_t result = CallOpenScanner({Needed(buffer, dwSize)}, [&](CScanner& s) {
        return s.MFP_Read_FlashRAMData(dwAddress, buffer, dwSize);
    });
    QmDbg(1, "<== MFPReadFlashRAMData=%d", result);
    return result;
}

int32_t MFPWriteFlashRAMData(uint32_t dwAddress, uint8_t* buffer, uint32_t dwSize)
{
    const DriverCallGate::Entry entry;
    QmDbg(1, "==> MFPWriteFlashRAMData, dwSize=%d, dwAddress=%d, pBuffer=0x%08x", dwSize, dwAddress,
          QmPtr32(buffer));
    if (!ScannerInst)
        return NoScannerObject();
    int32_t result = CallOpenScanner({Needed(buffer, dwSize)}, [&](CScanner& s) {
        return s.MFP_Write_FlashRAMData(dwAddress, buffer, dwSize);
    });
    QmDbg(1, "<== MFPWriteFlashRAMData = %d", result);
    return result;
}

int32_t SendAsicRegister(uint16_t address, uint8_t value)
{
    const DriverCallGate::Entry entry;
    QmDbg(2, "==> SendAsicRegister, Address=%d", address);
    if (!ScannerInst)
        return NoScannerObject();
    int32_t result = CallOpenScanner([&](CScanner& s) { return s.Send_Asic_Register(address, value); });
    QmDbg(2, "<== SendAsicRegister=%d", result);
    return result;
}

int32_t WriteAsicRegister(uint16_t address, uint8_t value)
{
    const DriverCallGate::Entry entry;
    QmDbg(2, "==> WriteAsicRegister, Address=%d", address);
    return SendAsicRegister(address, value);
}

int32_t ReadAsicRegister(uint16_t address, uint8_t* value)
{
    const DriverCallGate::Entry entry;
    QmDbg(2, "==> ReadAsicRegister, Address=%d", address);
    if (!ScannerInst)
        return NoScannerObject();
    int32_t result = CallOpenScanner({value}, [&](CScanner& s) { return s.Read_Asic_Register(address, value); });
    QmDbg(2, "<== ReadAsicRegister=%d", result);
    return result;
}

int32_t DetectFirmwareStatus(QM_FirmwareStatus* status)
{
    const DriverCallGate::Entry entry;
    if (!ScannerInst)
        return NoScannerObject();
    return CallOpenScanner({status}, [&](CScanner& s) { return s.Detect_Firmware_Status(status); });
}

int32_t GetFirmwareVersion(FIRMWARE_INFO* info)
{
    const DriverCallGate::Entry entry;
    QmDbg(2, "==> GetFirmwareVersion");
    if (!ScannerInst)
        return NoScannerObject();
    int32_t result = CallOpenScanner({info}, [&](CScanner& s) { return s.Get_Firmware_Version(info); });
    QmDbg(2, "<== GetFirmwareVersion=%d", result);
    return result;
}

int32_t DownLoadFirmware(char* filename)
{
    const DriverCallGate::Entry entry;
    QmDbg(2, "==> DownLoadFirmware filename=%s", TextOrEmpty(filename));
    if (!ScannerInst)
        return NoScannerObject();
    int32_t result = CallOpenScanner(
        {filename}, [&](CScanner& s) { return s.DownLoad_Firmware(reinterpret_cast<uint8_t*>(filename)); });
    QmDbg(2, "<== DownLoadFirmware=%d", result);
    return result;
}

// ---------------------------------------------------------------------------
// Multi-function services

int32_t ReadAppList(uint32_t* checksum)
{
    const DriverCallGate::Entry entry;
    QmDbg(1, "==> ReadAppList");
    if (!ScannerInst)
        return NoScannerObject();
    int32_t result = CallOpenScanner({checksum}, [&](CScanner& s) { return s.Read_App_List(checksum); });
    QmDbg(2, "<== ReadAppList=%d, checksum=%d", result, ValueOf(checksum));
    return result;
}

int32_t SendAppList(uint32_t checksum)
{
    const DriverCallGate::Entry entry;
    QmDbg(1, "==> SendAppList, checksum=%d", checksum);
    if (!ScannerInst)
        return NoScannerObject();
    int32_t result = CallOpenScanner([&](CScanner& s) { return s.Send_App_List(checksum); });
    QmDbg(2, "<== SendAppList=%d", result);
    return result;
}

int32_t SendApplistAndCheckSum(uint16_t totalsizes, void* list)
{
    const DriverCallGate::Entry entry;
    QmDbg(1, "==> SendApplistAndCheckSum, totalsizes=%d", totalsizes);
    if (!ScannerInst)
        return NoScannerObject();
    int32_t result = CallOpenScanner({Needed(list, totalsizes)}, [&](CScanner& s) {
        return s.Send_App_list_And_CheckSum(totalsizes, list);
    });
    QmDbg(2, "<== SendApplistAndCheckSum=%d", result);
    return result;
}

int32_t SendApplistKey()
{
    const DriverCallGate::Entry entry;
    QmDbg(1, "==> SendApplistKey");
    if (!ScannerInst)
        return NoScannerObject();
    int32_t result = CallOpenScanner([](CScanner& s) { return s.Send_App_list_Key(); });
    QmDbg(2, "<== SendApplistKey=%d", result);
    return result;
}

int32_t ReadBackupInfo(QMMFP_BackupInfo* info)
{
    const DriverCallGate::Entry entry;
    QmDbg(2, "==> ReadBackupInfo");
    if (!ScannerInst)
        return NoScannerObject();
    int32_t result = CallOpenScanner({info}, [&](CScanner& s) { return s.Read_Backup_Info(info); });
    QmDbg(2, "<== ReadBackupInfo=%d", result);
    return result;
}

int32_t ReadBackupData(uint8_t* pData, uint32_t dwSize)
{
    const DriverCallGate::Entry entry;
    QmDbg(2, "==> ReadBackupData, pData = 0x%08x, dwSize=%d", QmPtr32(pData), dwSize);
    if (!ScannerInst)
        return NoScannerObject();
    int32_t result =
        CallOpenScanner({Needed(pData, dwSize)}, [&](CScanner& s) { return s.Read_Backup_Data(pData, dwSize); });
    QmDbg(2, "<== ReadBackupData=%d", result);
    return result;
}

int32_t SendBackupDataFinishedEvent(uint32_t dwData)
{
    const DriverCallGate::Entry entry;
    QmDbg(2, "==> SendBackupDataFinishedEvent, dwData=%d", dwData);
    if (!ScannerInst)
        return NoScannerObject();
    int32_t result = CallOpenScanner([&](CScanner& s) { return s.Send_Backup_Data_FinishedEvent(dwData); });
    QmDbg(2, "<== SendBackupDataFinishedEvent=%d", result);
    return result;
}

int32_t SendEdgeData(LeadingSizeEdgeData* data, uint8_t ScanMethod)
{
    const DriverCallGate::Entry entry;
    QmDbg(2, "==> SendEdgeData, ScanMethod=%d", ScanMethod);
    if (!ScannerInst)
        return NoScannerObject();
    int32_t result = CallOpenScanner({data}, ForgettingNvm([&](CScanner& s) { return s.Send_Edge_Data(data, ScanMethod); }));
    QmDbg(2, "<== SendEdgeData=%d", result);
    return result;
}

int32_t ReadEdgeData(LeadingSizeEdgeData* data, uint8_t ScanMethod)
{
    const DriverCallGate::Entry entry;
    QmDbg(2, "==> ReadEdgeData, ScanMethod=%d", ScanMethod);
    if (!ScannerInst)
        return NoScannerObject();
    int32_t result = CallOpenScanner({data}, [&](CScanner& s) { return s.Read_Edge_Data(data, ScanMethod); });
    QmDbg(2, "<== ReadEdgeData=%d", result);
    return result;
}

int32_t SendFinishCmd()
{
    const DriverCallGate::Entry entry;
    if (!ScannerInst)
        return NoScannerObject();
    return CallOpenScanner([](CScanner& s) { return s.Send_Finish_Cmd(); });
}

int32_t ReadFaxImage(char* filenamepath, char* faxName)
{
    const DriverCallGate::Entry entry;
    // The fax name comes from a 40-byte information block of the device.
    constexpr int kFaxNameMax = 40;
    QmDbg(2, "==> ReadFaxImage, filenamepath=%s", TextOrEmpty(filenamepath));
    if (!ScannerInst)
        return NoScannerObject();
    int32_t result =
        CallOpenScanner({filenamepath, faxName}, [&](CScanner& s) { return s.Read_Fax_Image(filenamepath, faxName); });
    QmDbg(2, "<== ReadFaxImage=%d, FaxName=%.*s", result, kFaxNameMax, TextOrEmpty(faxName));
    return result;
}

int32_t SendFaxBoardData(uint16_t type, uint32_t length, void* data)
{
    const DriverCallGate::Entry entry;
    QmDbg(2, "==> SendFaxBoardData, Type=%d, Length=%d", type, length);
    if (!ScannerInst)
        return NoScannerObject();
    int32_t result =
        CallOpenScanner({Needed(data, length)}, [&](CScanner& s) { return s.Send_Fax_Board_Data(type, length, data); });
    QmDbg(2, "<== SendFaxBoardData=%d", result);
    return result;
}

// ---------------------------------------------------------------------------
// No-operations

int32_t ResetScanner()
{
    const DriverCallGate::Entry entry;
    QmDbg(1, "<==> ResetScanner");
    return Told(1);
}

int32_t SetPrintPortMode()
{
    const DriverCallGate::Entry entry;
    QmDbg(1, "<==> SetPrintPortMode");
    return Told(1);
}
