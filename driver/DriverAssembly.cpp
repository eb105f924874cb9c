// The driver as it is put together: the USB host it talks through (libusb, or
// the simulated scanner that QM_SIMULATED_SCANNER names), the devices it
// serves (the supported-device table), and the family class of each chip
// type. The lower layers declare what they need; it is defined here, so that
// every include of the driver points down.
#include "DriverAssembly.h"

#include "DebugUtil_Linux.h"
#include "FamilyMaker.h"
#include "LibusbHost.h"
#include "ModelConfiguration.h"
#include "PlatformAssembly.h"
#include "SupportedDevices.h"

#include "480KPlusG.h"
#include "Q3.h"
#include "RX61.h"
#include "TZ2200.h"
#include "TZ4400.h"
#include "VNT.h"
#include "Z8.h"

#include "SimulatedScanner.h"

#include <cstdlib>
#include <new>
#include <string>
#include <vector>

// ---- The USB host ----

std::shared_ptr<qmusb::UsbHost> qmusb::MakeUsbHost(const char* simulatedModels)
{
    if (!simulatedModels || !*simulatedModels)
        return MakeLibusbHost();
    std::vector<std::string> unknown;
    std::shared_ptr<UsbHost> host = qmsim::MakeSimulatedHost(simulatedModels, &unknown);
    for (const std::string& name : unknown)
        QmDbg(1, "*** %s: no simulated scanner model \"%s\"", kSimulatedScannerVariable, name.c_str());
    QmDbg(1, "USB host: simulated scanner (%s)", simulatedModels);
    return host;
}

std::shared_ptr<qmusb::UsbHost> MakeDriverUsbHost()
{
    return qmusb::MakeUsbHost(getenv(qmusb::kSimulatedScannerVariable));
}

bool IsDriverUsbDevice(uint16_t vendorId, uint16_t productId)
{
    return IsSupportedUsbDevice(vendorId, productId);
}

// ---- The family of a chip type ----

namespace {

bool CarriesIds(const DeviceInformation& device, const USB_IDS& ids)
{
    return device.wVendorID == ids.wVendorID && device.wProductID == ids.wProductID;
}

}  // namespace

CScanner* MakeFamilyScanner(const GetDeviceStruct& entry)
{
    const ModelConfiguration& configuration = CurrentModelConfiguration();
    switch (entry.ASICtype) {
    case QM_ASIC_Q3:
        // Within the first chip type: the model series by name or ids, the
        // OEM model by its ids.
        if (IsModelSeriesDevice(configuration, entry.DevInfo))
            return new (std::nothrow) C480KPlusG();
        if (CarriesIds(entry.DevInfo, configuration.oemModelIds))
            return new (std::nothrow) CVNT();
        return new (std::nothrow) CQ3();
    case QM_ASIC_RX61:
        return new (std::nothrow) CRX61();
    case QM_ASIC_TZ4400:
        return new (std::nothrow) CTZ4400();
    case QM_ASIC_TZ2200:
        return new (std::nothrow) CTZ2200();
    case QM_ASIC_Z8:
        return new (std::nothrow) CZ8();
    default:
        return new (std::nothrow) CScanner();
    }
}
