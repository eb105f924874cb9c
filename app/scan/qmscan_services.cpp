// Device services: the scanner's buttons, the feeder's paper status, tagged
// device properties, the NVRAM record and the power-saving time.
#include "qmscan.h"

#include "appglobals.h"
#include "deviceservices.h"
#include "qmscan_private.h"
#include "settingsfile.h"

#include <cstring>

namespace {

// Bounds the loop in resetButtonPressState, so a button that keeps reading as pressed cannot hold
// the caller for ever.
constexpr int kMaxDrainReads = 501;
constexpr uint16_t kNvramPowerSavingTag = 10;

} // namespace

// Each driver entry is optional and tested before its call. The return value is that of the last
// entry that ran, and false when neither exists.
bool CQmScan::initializeScannerButton()
{
    logIn(QStringLiteral("initializeScannerButton"));
    int result = 0;
    if (DriverEntries.InitialButton) {
        result = driverOk(DriverEntries.InitialButton(&buttonInfo));
        if (result) {
            logValue(QStringLiteral("Ability1"), static_cast<int32_t>(buttonInfo.Ability1));
            logValue(QStringLiteral("ButtonNum"), buttonInfo.ButtonNum);
            logValue(QStringLiteral("MapIndex"), buttonInfo.MapIndex);
        }
    }
    if (DriverEntries.ResetPushButton)
        result = driverOk(DriverEntries.ResetPushButton());
    logOut(QStringLiteral("initializeScannerButton"), 1);
    return result != 0;
}

void CQmScan::resetButtonPressState()
{
    logIn(QStringLiteral("resetButtonPressState"));
    READBUTTONINDEX report{};
    if (DriverEntries.ReadPushButton) {
        for (int read = 0; read < kMaxDrainReads; ++read) {
            // The pause comes before each read, the first included, so the longest drain takes 501
            // of these steps plus the reads.
            commonFun.doSleep(buttonDrainStepMs);
            DriverEntries.ReadPushButton(&report);
            logValue(QStringLiteral("Button Press State"), report.Report[0]);
            if (!(report.Report[0] & kButtonPressedBit))
                break;
        }
    }
    logOut(QStringLiteral("resetButtonPressState"), 1);
}

// The return value tells whether the read succeeded, not whether a button is down. The function
// number is cleared before the first return, so the caller cannot mistake an old number for a new
// press.
bool CQmScan::getButtonState(unsigned char* functionNumber, int buttonCount)
{
    READBUTTONINDEX report{};
    *functionNumber = 0;
    if (!DriverEntries.ReadPushButton)
        return false;
    const int result = driverOk(DriverEntries.ReadPushButton(&report));
    const ButtonPress press = decodeButtonReport(report, buttonCount);
    if (!press.pressed)
        return result != 0;

    // Reached only for a decoded press: an idle poll leaves the last buttonEvent in place.
    buttonEvent = 0;
    logValue(QStringLiteral("Button Pressed"), press.eventCode);
    logValue(QStringLiteral("Function Number"), press.function);
    *functionNumber = press.functionNumber;
    buttonEvent = press.buttonEvent;
    if (press.functionNumber != 0)
        logValue(QStringLiteral("Button Event"), press.functionNumber);
    if (DriverEntries.ResetPushButton)
        DriverEntries.ResetPushButton();
    return result != 0;
}

// `status` must point to a valid byte even if the call fails, because the log line reads it
// whatever the result.
bool CQmScan::getADFStatus(unsigned char* status)
{
    if (!DriverEntries.GetADFStatus)
        return false;
    logIn(QStringLiteral("GetADFStatus"));
    const int result = driverOk(DriverEntries.GetADFStatus(status));
    logOut(QStringLiteral("GetADFStatus"), result, *status);
    return result != 0;
}

bool CQmScan::doGeneralOperation(unsigned char operation, unsigned short tag,
                                 unsigned long dataType, unsigned short count, void* data)
{
    if (!DriverEntries.GeneralOperation)
        return false;
    logIn(QStringLiteral("GeneralOperation"));
    const int result = driverOk(DriverEntries.GeneralOperation(
        operation, tag, static_cast<uint32_t>(dataType), count, data));
    logOut(QStringLiteral("GeneralOperation"), result);
    // Rendering the value serves only the log, so it is skipped without debugging. It follows the
    // driver call, so that a read shows what the driver filled in.
    if (gDebugLevel <= 0)
        return result != 0;

    if (const char* name = tagName(tag))
        logText(QStringLiteral("Tag Name"), QString::fromLatin1(name));
    logText(operation == 1 ? QStringLiteral("Read Tag") : QStringLiteral("Write Tag"),
            renderTagValue(static_cast<uint32_t>(dataType), data, count));
    return result != 0;
}

bool CQmScan::readNVMData(NVMDATA* record)
{
    if (!DriverEntries.ReadNVMData)
        return false;
    return loggedCall(QStringLiteral("ReadNVMData"), [&] { return DriverEntries.ReadNVMData(record); });
}

bool CQmScan::setPowerSaving(int minutes, bool store)
{
    // The field size bounds the comparison, so a name that fills the array without a terminator is
    // not read past its end.
    if (strncmp(ScannerAbilityEx.ModelName, kTestSampleModel, sizeof ScannerAbilityEx.ModelName) == 0)
        return false;
    // Starts as success: without a SetPowerSaveTime entry the time can still be stored below.
    int result = 1;
    if (DriverEntries.SetPowerSaveTime) {
        commonFun.saveDebugLog(kLogFile, QStringLiteral("SetPowerSaveTime"), logmarks::kIn,
                               1, minutes);
        result = driverOk(DriverEntries.SetPowerSaveTime(static_cast<uint16_t>(minutes)));
        logOut(QStringLiteral("SetPowerSaveTime"), result);
    }
    if (!result) {
        getScannerError();
        return false;
    }
    if (!store)
        return true;

    // Stays 0 when the single-value entry is absent or fails, and both cases fall through to the
    // whole record.
    int stored = 0;
    if (DriverEntries.SetNVRAMValue) {
        commonFun.saveDebugLog(kLogFile, QStringLiteral("DrvSetNVRAMValue"), logmarks::kIn,
                               1, kNvramPowerSavingTag);
        uint16_t value = static_cast<uint16_t>(minutes);
        stored = driverOk(DriverEntries.SetNVRAMValue(&value, sizeof value, kNvramPowerSavingTag));
        logOut(QStringLiteral("DrvSetNVRAMValue"), stored);
    }
    if (stored)
        return true;

    // Without the single-value call the whole record is read and written back.
    if (!readNVMData(&nvmData))
        return false;
    // A record that already holds the time is not written again.
    if (nvmData.PowerSavingTime == minutes)
        return true;
    // Only this field changes. The write sends the whole record, so it must follow a successful
    // read or the other fields would be overwritten with old contents.
    nvmData.PowerSavingTime = static_cast<uint16_t>(minutes);
    return loggedCall(QStringLiteral("WriteNVMData"), [this] {
        return DriverEntries.WriteNVMData ? DriverEntries.WriteNVMData(&nvmData) : 0;
    });
}
