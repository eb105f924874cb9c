// qmprobe: loads the driver library the way the application does and reports
// what it finds: the device list, the opened scanner's abilities and its
// non-volatile memory. Useful with a real scanner and with the simulated one
// (QM_SIMULATED_SCANNER=default).
#include "qmusbdrv.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Loads a scanner driver at run time and prints what it reports. A table of function pointers is
// filled from the library, and the print functions and main call the driver only through it. main
// goes through a fixed order: load, list the devices, select the first, initialize, print
// abilities and NVRAM, terminate. The library stays loaded until the table is destroyed at the end
// of main, so no pointer may be called after that.
struct Driver {
    void* library = nullptr;
#define QM_PROBE_POINTER(name) PFN_##name name = nullptr;
    QM_DRIVER_EXPORTS(QM_PROBE_POINTER)
#undef QM_PROBE_POINTER

    bool load(const char* path)
    {
        // RTLD_NOW binds undefined functions at once, so an unresolved one fails here with a
        // message instead of at a later call.
        library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
        if (!library) {
            fprintf(stderr, "qmprobe: cannot load %s: %s\n", path, dlerror());
            return false;
        }
// An export the library lacks leaves its pointer null. Only the five tested below are required;
// callers must test any other before use.
#define QM_PROBE_RESOLVE(name) name = reinterpret_cast<PFN_##name>(dlsym(library, #name));
        QM_DRIVER_EXPORTS(QM_PROBE_RESOLVE)
#undef QM_PROBE_RESOLVE
        if (!GetDeviceList || !DestroyDeviceList || !InitializeDriver || !TerminateDriver || !GetScannerStatusEx) {
            fprintf(stderr, "qmprobe: %s is not a scanner driver\n", path);
            return false;
        }
        return true;
    }

    uint32_t errorCode() const
    {
        // Zero is what gets reported if the call writes no code.
        uint32_t code = 0;
        GetScannerStatusEx(nullptr, nullptr, nullptr, &code);
        return code;
    }

    ~Driver()
    {
        // The handle is null if dlopen failed, but set if load refused the library for a missing
        // export, so that case is unloaded here too.
        if (library)
            dlclose(library);
    }
};

// Fixed-width text fields of the records need not end with a zero.
std::string text(const char* field, size_t width)
{
    // Stops at the first zero or at the width: an 8-byte field holding 8 characters gives all 8.
    return std::string(field, strnlen(field, width));
}

// Lists the devices; returns the name of the first, which the probe opens.
std::string printDevices(const Driver& driver)
{
    DeviceInformation* list = nullptr;
    uint32_t count = 0;
    driver.GetDeviceList(&list, &count, 0xFFFFFFFFu);
    printf("Devices found: %u\n", count);
    for (uint32_t i = 0; i < count; ++i) {
        const DeviceInformation& device = list[i];
        printf("  %-40s %s %s  serial \"%s\"\n", text(device.szDeviceName, sizeof device.szDeviceName).c_str(),
               text(device.szVendorName, sizeof device.szVendorName).c_str(),
               text(device.szModelName, sizeof device.szModelName).c_str(),
               text(device.szSerialNumber, sizeof device.szSerialNumber).c_str());
    }
    // The name is copied out because the list is given back on the next line.
    std::string first = count ? text(list[0].szDeviceName, sizeof list[0].szDeviceName) : std::string();
    driver.DestroyDeviceList(list);
    return first;
}

void printAbilities(const Driver& driver)
{
    SCANNERABILITYEX ability{};
    // A missing export and a failed call end in the same message.
    if (!driver.GetScannerAbilityEx || !driver.GetScannerAbilityEx(&ability)) {
        printf("Abilities: not available (error %u)\n", driver.errorCode());
        return;
    }
    // Plain unsigned copies match %u whatever the width of the record's fields.
    const unsigned optical = ability.OpticalRes, grayX = ability.MaxGrayXRes, colorX = ability.MaxColorXRes;
    const unsigned flatbedW = ability.FlatbedMaxWidth, flatbedL = ability.FlatbedMaxLength;
    const unsigned feederW = ability.ADFMaxWidth, feederL = ability.ADFMaxLength;
    const unsigned methods = ability.ScanMethod, buttons = ability.ButtonNumber;
    printf("Scanner: %s %s, firmware %s\n", text(ability.VendorName, sizeof ability.VendorName).c_str(),
           text(ability.ModelName, sizeof ability.ModelName).c_str(),
           text(ability.FirmwareVersion, sizeof ability.FirmwareVersion).c_str());
    printf("  optical %u dpi, gray up to %u dpi, colour up to %u dpi\n", optical, grayX, colorX);
    // A width of 2550 means 2550 / 300 = 8.5 inches.
    printf("  flatbed %u x %u, feeder %u x %u (1/300 inch), scan methods 0x%04x, buttons %u\n", flatbedW, flatbedL,
           feederW, feederL, methods, buttons);
}

void printNvram(const Driver& driver)
{
    NVMDATA nvram{};
    if (!driver.ReadNVMData || !driver.ReadNVMData(&nvram)) {
        printf("NVRAM: not available (error %u)\n", driver.errorCode());
        return;
    }
    const unsigned feederSingle = nvram.ADFSingleModeScanCount, feederDuplex = nvram.ADFDuplexModeScanCount;
    const unsigned flatbed = nvram.FlatbedScanCount, roller = nvram.RollerCount;
    const unsigned multifeed = nvram.MultifeedCount, jam = nvram.JamCount;
    printf("NVRAM: serial \"%s\"\n", text(nvram.SN, sizeof nvram.SN).c_str());
    printf("  scans: feeder %u single, %u duplex, flatbed %u; roller %u, multi-feeds %u, jams %u\n", feederSingle,
           feederDuplex, flatbed, roller, multifeed, jam);
}

}  // namespace

int main(int argc, char** argv)
{
    // A leading dash counts as an option, so such a path needs "./" in front. Exit codes: 2 for
    // wrong usage, 1 if loading or opening fails, otherwise 0.
    if (argc != 2 || argv[1][0] == '-') {
        fprintf(stderr, "usage: qmprobe <path of qmusbdrv.dylib>\n");
        return 2;
    }
    Driver driver;
    if (!driver.load(argv[1]))
        return 1;

    std::string device = printDevices(driver);
    // Without a selection the driver opens only its default model.
    if (!device.empty() && driver.SelectDevice)
        driver.SelectDevice(device.data());
    // Stays 0 even when abilities or NVRAM are unavailable.
    int result = 0;
    // InitializeScanner runs only after InitializeDriver succeeds; a driver without that export
    // passes on the first call alone.
    if (driver.InitializeDriver() && (!driver.InitializeScanner || driver.InitializeScanner())) {
        printAbilities(driver);
        printNvram(driver);
    } else {
        printf("No scanner could be opened (driver error %u).\n", driver.errorCode());
        result = 1;
    }
    // Reached on both branches, after the error code has been read and before the destructor
    // unloads the library.
    driver.TerminateDriver();
    return result;
}
