// The driver functions the application binds by name, one typed pointer per
// function, in the order the driver search binds them: the two start calls
// and the stop call first, then the rest. An entry the library does not
// export stays null and is never called.
#pragma once

#include "qmusbdrv.h"

#include <QtGlobal>

#include <cstddef>
#include <functional>

// X(name) for each bound function, in table order (index 0 to 41).
#define QM_APP_DRIVER_ENTRIES(X)                                                          \
    X(InitializeDriver) X(InitializeScanner) X(TerminateDriver)                           \
    X(GetScannerStatus) X(GetScannerStatusEx) X(GetScannerAbility) X(GetScannerAbilityEx) \
    X(GetADFStatus) X(SetScanParameter) X(SetGammaTable) X(SwitchStrip)                   \
    X(TuneScanLength) X(SetSpeedMode) X(ReadScan) X(ReadScanEx) X(ReadScanEx2)            \
    X(StopScan) X(StartScan) X(EndScanJob) X(StartScanJob) X(DoCancel)                    \
    X(GetBackgroundRaster) X(InitialButton) X(ResetPushButton) X(ReadPushButton)          \
    X(ReadNVMData) X(WriteNVMData) X(InitializeNVM) X(TestNVM) X(SetNVRAMValue)           \
    X(GeneralOperation) X(ResetCalibrationData) X(DoCalibrationData)                      \
    X(IsCalibrationDataFileExist) X(GetLightStatus) X(LampOn) X(LampOff)                  \
    X(SetPowerSaveTime) X(ResetScanner) X(SetLEDNumber) X(ReadLEDNumber)                  \
    X(GetPrepareStatus)

struct DriverEntryTable {
#define QM_APP_ENTRY_MEMBER(name) PFN_##name name = nullptr;
    QM_APP_DRIVER_ENTRIES(QM_APP_ENTRY_MEMBER)
#undef QM_APP_ENTRY_MEMBER
};

// Number of entries and their names in table order.
extern const char* const kDriverEntryNames[];
extern const std::size_t kDriverEntryCount;

// The start and stop entries that make a library a driver, bound first.
inline constexpr std::size_t kFirstLaterEntry = 3;

// Finds an exported function by name; null when the library lacks it.
using DriverResolver = std::function<QFunctionPointer(const char* name)>;

// Binds the entries first..last-1 (table indexes) through `resolve`; an
// entry whose name the resolver does not find becomes null.
void bindDriverEntries(DriverEntryTable& entries, const DriverResolver& resolve, std::size_t first,
                       std::size_t last);
