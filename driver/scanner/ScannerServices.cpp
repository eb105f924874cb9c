// The small device services: lamp and warm-up, power saving, accessories
// and feeder status, speed mode, ultrasonic concern areas, background strip,
// scan-length tuning, LED number, intelligent multi-feed data and buttons.
//
// Each service is one READ(10) or SEND(10) of its own data type under the
// device access lock named after it, or a value kept for the next page
// set-up. The job gate and the duplex rear side answer several of them
// without touching the device.
#include "ScannerObject.h"

#include "AccessCtrl.h"
#include "CommandLock.h"
#include "DebugUtil_Linux.h"
#include "DriverGlobals.h"
#include "InquiryFields.h"
#include "IoObject.h"

#include <algorithm>
#include <cstring>
#include <ctime>

namespace {

constexpr uint16_t kReadQualifier = 0x0A0D;

// One device command of a service: its data type, qualifier and length, and
// the name under which it takes the access lock.
struct ServiceCommand {
    const char* lockName;
    uint16_t dataType;
    uint16_t qualifier;
    uint32_t length;  // 0: the caller's size
};

constexpr ServiceCommand kLightStatusRead{"Get_Light_Status", 0xA0, kReadQualifier, 1};
constexpr ServiceCommand kLampSend{"Lamp_On", 0xA0, 0, 1};
constexpr ServiceCommand kPowerSaveSend{"Set_Power_Save_Time", 0xA2, 0, 2};
constexpr ServiceCommand kAccessoriesRead{"Detect_Other_Accessories", 0x64, kReadQualifier, 8};
constexpr ServiceCommand kFeederAccessoriesRead{"Get_ADF_Status", 0x64, kReadQualifier, 8};
constexpr ServiceCommand kLedRead{"Get_LED_Number", 0xA1, 0, 16};
constexpr ServiceCommand kLedSend{"Set_LED_Number", 0xA4, 0, 8};
constexpr ServiceCommand kMultiFeedData{"Manage_Intelligent_MultiFeed_Data", 0x8D, kReadQualifier, 0};
constexpr ServiceCommand kMultiFeedReset{"Manage_Intelligent_MultiFeed_Data", 0xA5, kReadQualifier, 8};

// Lamp states of the status byte.
constexpr uint8_t kLampOff = 0;
constexpr uint8_t kLampReady = 1;
constexpr uint8_t kLampWarming = 2;

// ScannerType bits of a device with a feeder.
constexpr uint8_t kFeederTypes = 0x74;
// Byte of the LED number in the LED block.
constexpr size_t kLedNumberByte = 6;
constexpr size_t kAccessoryBlockSize = 8;

std::function<int64_t()>& TestClock()
{
    static std::function<int64_t()> seconds;
    return seconds;
}

int64_t NowSeconds()
{
    if (TestClock())
        return TestClock()();
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec;
}

// One command of a service on the transport; the caller holds the lock.
int32_t Exchange(CIoObject* io, const ServiceCommand& command, uint8_t* data, uint32_t length, bool read)
{
    if (!io) {
        gErrorCode = QM_ERR_NOT_FOUND;
        return 0;
    }
    return read ? io->SetReadCmd(command.dataType, data, length, 0, command.qualifier, 0, 0, 1)
                : io->SetSendCmd(command.dataType, data, length, 0, command.qualifier, 0, 0, 1);
}

// The command under its own lock: refused, nothing is sent.
int32_t LockedExchange(CAccessCtrl* lock, CIoObject* io, const ServiceCommand& command, uint8_t* data,
                       uint32_t length, bool read)
{
    CommandLock held(lock, command.lockName);
    if (!held.Held())
        return 0;
    return Exchange(io, command, data, length, read);
}

}  // namespace

void CScanner::SetClockForTesting(std::function<int64_t()> seconds)
{
    TestClock() = std::move(seconds);
}

// ---- Shared rules ----

bool CScanner::JobGateHolds() const
{
    if (bInDriverJobState)
        return true;
    // Compared as signed numbers: -2 means no page yet.
    const int64_t apPage = dwAPPage;
    return bInAPJobState && apPage >= 0 && apPage < int64_t(dwIOPage);
}

bool CScanner::SetUpGateHolds() const
{
    return JobGateHolds() || m_workersOut;
}

bool CScanner::JobRuns() const
{
    // The reader may still hold the device for a job that has just ended.
    return bInAPJobState || bInDriverJobState || gCtrlState == CTRL_JOB;
}

bool CScanner::OnDuplexRearSide() const
{
    constexpr uint16_t kTransferBoth = 0x8000 | 0x0800;
    return apScanMethod == 4 && (dwAPPage & 1) != 0 && (apExtScanParam & kTransferBoth) != kTransferBoth;
}

bool CScanner::HasButtons() const
{
    return inq::Bit(InquiryCopy, inq::kAbilityEx1, 6) || InquiryCopy[inq::kButtonNumber] != 0;
}

// ---- Lamp ----

int32_t CScanner::Get_Light_Status(uint8_t* status)
{
    QmDbg(5, "CScanner::Get_Light_Status, pStatus=0x%p", static_cast<void*>(status));
    if (JobGateHolds()) {
        QmDbg(4, "Get_Light_Status --- bInDriverJobState=%d, bInAPJobState=%d, return TRUE", bInDriverJobState.load(),
              bInAPJobState.load());
        *status = kLampReady;
        return 1;
    }
    if (OnDuplexRearSide()) {
        QmDbg(4, "Get_Light_Status --- duplex, return TRUE");
        *status = kLampReady;
        return 1;
    }
    *status = kLampOff;
    const int64_t now = NowSeconds();
    // Two callers may ask at once: each works with one reading of the time.
    const int64_t lightTime = dwLightTime;
    QmDbg(6, "GetLightTime=%ld, Current=%ld", static_cast<long>(lightTime), static_cast<long>(now));

    int32_t result = 1;
    if (lightTime && now - lightTime < GET_LIGHT_STATUS_INTERVAL) {
        // A warming lamp is asked at most once per interval.
        *status = kLampWarming;
    } else {
        CommandLock lock(pAccCtrl, kLightStatusRead.lockName);
        if (!lock.Held())
            return 0;
        result = Exchange(pIoObject, kLightStatusRead, status, kLightStatusRead.length, true);
        lock.Leave();
        dwLightTime = *status == kLampWarming ? NowSeconds() : 0;
    }
    QmDbg(5, "CScanner::Get_Light_Status out, status=%d", *status);
    return result;
}

int32_t CScanner::Lamp_On(uint8_t on)
{
    QmDbg(5, "CScanner::Lamp_On(%d)", on);
    const int32_t result = LockedExchange(pAccCtrl, pIoObject, kLampSend, &on, kLampSend.length, false);
    QmDbg(5, "CScanner::Lamp_On out=%d", result);
    return result;
}

int32_t CScanner::Set_Power_Save_Time(uint16_t minutes)
{
    QmDbg(5, "CScanner::Set_Power_Save_Time(%d)", minutes);
    uint8_t value[2] = {static_cast<uint8_t>(minutes >> 8), static_cast<uint8_t>(minutes)};
    const int32_t result = LockedExchange(pAccCtrl, pIoObject, kPowerSaveSend, value, kPowerSaveSend.length, false);
    QmDbg(5, "CScanner::Set_Power_Save_Time out=%d", result);
    return result;
}

// ---- Accessories and feeder ----

int32_t CScanner::Detect_Other_Accessories(uint8_t* buffer, uint16_t size)
{
    QmDbg(5, "CScanner::Detect_Other_Accessories");
    int32_t result = 1;
    if (buffer)
        memset(buffer, 0, size);
    if (inq::Bit(InquiryCopy, inq::kAbilityEx4, 7)) {
        CommandLock lock(pAccCtrl, kAccessoriesRead.lockName);
        if (!lock.Held())
            return 0;
        uint8_t block[kAccessoryBlockSize] = {};
        const uint32_t length = std::min<uint32_t>(size, kAccessoryBlockSize);
        result = Exchange(pIoObject, kAccessoriesRead, block, length, true);
        // Only the feeder and transparency-unit bits are passed on, and only
        // within the caller's size.
        if (result && buffer) {
            if (size > 0)
                buffer[0] = block[0] & 1;
            if (size > 1)
                buffer[1] = block[1] & 1;
        }
    }
    QmDbg(5, "CScanner::Detect_Other_Accessories out=%d", result);
    return result;
}

int32_t CScanner::Get_ADF_Status(uint8_t* status)
{
    QmDbg(5, "CScanner::Get_ADF_Status");
    if (JobGateHolds()) {
        QmDbg(4, "Get_ADF_Status --- bInDriverJobState=%d, bInAPJobState=%d, return TRUE", bInDriverJobState.load(),
              bInAPJobState.load());
        *status = 1;
        return 1;
    }
    if (bInAPJobState && OnDuplexRearSide()) {
        QmDbg(4, "Get_ADF_Status --- duplex, return TRUE");
        *status = 1;
        return 1;
    }
    int32_t result = 1;
    *status = 0;
    uint8_t block[kAccessoryBlockSize] = {1};
    if (InquiryCopy[inq::kScannerType] & kFeederTypes) {
        CommandLock lock(pAccCtrl, kFeederAccessoriesRead.lockName);
        if (!lock.Held())
            return 0;
        if (inq::Bit(InquiryCopy, inq::kAbilityEx4, 7)) {
            if (!Exchange(pIoObject, kFeederAccessoriesRead, block, kFeederAccessoriesRead.length, true)) {
                QmDbg(5, "Get_ADF_Status.Read accessories error = %d", static_cast<int>(gErrorCode.load()));
                // The block read failed: its preset bits tell nothing.
                result = 0;
                block[0] = 0;
            } else if (!(block[0] & 1) && !HasQuirk(QUIRK_ADF_OPTIONAL)) {
                gErrorCode = QM_ERR_NO_ACCESSORY;
                result = 0;
            }
        }
        if (result && (block[0] & 1)) {
            // The device may answer two bytes; the caller's status is one.
            uint8_t media[2] = {};
            const uint8_t length = HasQuirk(QUIRK_MEDIACHECK_READ_2BYTES) ? 2 : 1;
            result = pIoObject ? pIoObject->MediaCheckCmd(media, 0, length) : 0;
            if (!pIoObject)
                gErrorCode = QM_ERR_NOT_FOUND;
            if (result)
                *status = media[0];
        }
    }
    QmDbg(5, "CScanner::Get_ADF_Status, pStatus=%d, out=%d", *status, result);
    return result;
}

// ---- Values kept for the next page set-up ----

int32_t CScanner::Set_Speed_Mode(uint8_t mode)
{
    bYCC = (mode == 0 && inq::Bit(InquiryCopy, inq::kAbilityEx7, 6)) ? 1 : 0;
    QmDbg(5, "CScanner::Set_Speed_Mode, bYCC = %d", bYCC);
    return 1;
}

int32_t CScanner::Send_UltraSonic_ConcernArea(UltraSonicConcernAreaParameter* area)
{
    constexpr size_t kAreaBytes = sizeof(UltraSonicConcernAreaParameter);
    if (area->index < InquiryCopy[inq::kUltrasonicSensorCount] && pConcernArea)
        memcpy(pConcernArea + size_t(area->index) * kAreaBytes, area, kAreaBytes);
    else
        QmDbg(1, "**** INVALID ultrasonic sensor index (%d) !!! *****, just return", area->index);
    return 1;
}

int32_t CScanner::Switch_Strip(uint16_t strip)
{
    QmDbg(5, "CScanner::Switch_Strip, wStripColor=%d", strip);
    if (SetUpGateHolds()) {
        QmDbg(4, "SwitchStrip --- InDriverJobState=%d, bInAPJobState=%d, return TRUE", bInDriverJobState.load(),
              bInAPJobState.load());
        return 1;
    }
    if (OnDuplexRearSide()) {
        QmDbg(4, "Switch_Strip --- duplex, return TRUE");
        return 1;
    }
    if (inq::Bit(InquiryCopy, inq::kAbilityEx5, 1))
        wStripColor = strip;
    QmDbg(5, "CScanner::Switch_Strip out=%d", 1);
    return 1;
}

int32_t CScanner::Tune_Scan_Length(uint16_t direction, uint16_t lines, uint8_t portion)
{
    QmDbg(5, "CScanner::Tune_Scan_Length, wDirection=%d, wLines=%d, Portion=%d", direction, lines, portion);
    if (lines == 0)
        return 1;
    if (SetUpGateHolds()) {
        QmDbg(4, "TuneScanLen --- bInDriverJobState=%d, bInAPJobState=%d, return TRUE", bInDriverJobState.load(),
              bInAPJobState.load());
        return 1;
    }
    if (OnDuplexRearSide()) {
        QmDbg(4, "TuneScanLen --- duplex, return TRUE");
        return 1;
    }
    const uint8_t method = apScanMethod;
    if (method == 0 || method == 2)
        return 1;

    // By portion: the ability that allows it, the record, and whether the
    // lines are the leading/trailing count or the horizontal one.
    static const struct {
        size_t abilityByte;
        int abilityBit;
        int record;
        bool horizontal;
    } kPortions[] = {
        {inq::kAbilityEx5, 2, 1, false},
        {inq::kAbilityEx5, 2, 0, false},
        {inq::kAbilityEx7, 4, 0, true},
        {inq::kAbilityEx7, 4, 1, true},
    };
    if (portion < sizeof kPortions / sizeof kPortions[0]) {
        const auto& rule = kPortions[portion];
        if (inq::Bit(InquiryCopy, rule.abilityByte, rule.abilityBit)) {
            SCANLENGTHTUNE& record = ScanLengthTune[rule.record];
            const uint16_t bigEndian = CIoObject::SwapWORD(lines);
            if (rule.horizontal)
                record.HLines = bigEndian;
            else
                record.Lines = bigEndian;
            record.DTQ = direction;
        }
    }
    QmDbg(5, "CScanner::Tune_Scan_Length out=%d", 1);
    return 1;
}

// ---- LED ----

int32_t CScanner::Get_LED_Number(uint8_t* number)
{
    QmDbg(5, "CScanner::Get_LED_Number");
    CommandLock lock(pAccCtrl, kLedRead.lockName);
    if (!lock.Held())
        return 0;
    uint8_t block[16] = {};
    const int32_t result = Exchange(pIoObject, kLedRead, block, kLedRead.length, true);
    if (result)
        *number = block[kLedNumberByte];
    lock.Leave();
    QmDbg(5, "CScanner::Get_LED_Number out=%d, *pbyLEDnumber=%d", result, *number);
    return result;
}

int32_t CScanner::Set_LED_Number(uint8_t number)
{
    QmDbg(5, "CScanner::Set_LED_Number(%d)", number);
    uint8_t block[8] = {number};
    const int32_t result = LockedExchange(pAccCtrl, pIoObject, kLedSend, block, kLedSend.length, false);
    QmDbg(5, "CScanner::Set_LED_Number out=%d", result);
    return result;
}

// ---- Intelligent multi-feed data ----

int32_t CScanner::Manage_Intelligent_MultiFeed_Data(uint8_t mode, uint32_t size, QM_IntelligentMultiFeedData* data)
{
    if (!inq::Bit(InquiryCopy, inq::kAbilityEx9, 7))
        return 1;
    // A READ(10) or SEND(10) states its length in 24 bits.
    if (size > kMaxTransferLength || (size && !data)) {
        gErrorCode = QM_ERR_NOT_SUPPORTED;
        return 0;
    }
    return LockedExchange(pAccCtrl, pIoObject, kMultiFeedData, reinterpret_cast<uint8_t*>(data), size, mode == 0);
}

int32_t CScanner::Reset_Intelligent_MultiFeed_Data()
{
    if (!inq::Bit(InquiryCopy, inq::kAbilityEx9, 7))
        return 1;
    uint8_t zeros[8] = {};
    return LockedExchange(pAccCtrl, pIoObject, kMultiFeedReset, zeros, kMultiFeedReset.length, false);
}

// ---- Buttons ----

int32_t CScanner::Read_Push_Button(READBUTTONINDEX* index)
{
    memset(index, 0, sizeof *index);
    if (!HasButtons() || bInDriverJobState)
        return 1;
    if (!pIoObject) {
        gErrorCode = QM_ERR_NOT_FOUND;
        return 0;
    }
    const int32_t result = pIoObject->GetButtonState(index->Report, sizeof index->Report);
    if (index->Report[0])
        QmDbg(6, "CScanner::Read_Push_Button has pushed button");
    return result;
}

int32_t CScanner::Initial_Button(BUTTONINFO* info)
{
    QmDbg(5, "CScanner::Initial_Button in");
    memset(info, 0, sizeof *info);
    int32_t result = 1;
    if (HasButtons()) {
        info->ButtonNum = InquiryCopy[inq::kButtonNumber];
        info->Ability1 |= 3;
        if (pIoObject) {
            result = pIoObject->InitButtonStuff();
        } else {
            gErrorCode = QM_ERR_NOT_FOUND;
            result = 0;
        }
    }
    QmDbg(5, "CScanner::Initial_Button out = %d", result);
    return result;
}
