/*
 * Picks the USB back end from a string of model names, read from the environment or passed in
 * directly.
 */
#include "UsbHostChoice.h"

#include "DebugUtil_Linux.h"
#include "LibusbHost.h"
#include "SimulatedScanner.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace qmusb {

std::shared_ptr<UsbHost> MakeUsbHost(const char* simulatedModels)
{
    // An unset variable arrives here as null from getenv.
    if (!simulatedModels || !*simulatedModels)
        return MakeLibusbHost();
    std::vector<std::string> unknown;
    std::shared_ptr<UsbHost> host = qmsim::MakeSimulatedHost(simulatedModels, &unknown);
    // Unknown names are only logged; the host made above is returned all the same.
    for (const std::string& name : unknown)
        QmDbg(1, "*** %s: no simulated scanner model \"%s\"", kSimulatedScannerVariable, name.c_str());
    QmDbg(1, "USB host: simulated scanner (%s)", simulatedModels);
    return host;
}

std::shared_ptr<UsbHost> MakeUsbHostFromEnvironment()
{
    return MakeUsbHost(getenv(kSimulatedScannerVariable));
}

}  // namespace qmusb
