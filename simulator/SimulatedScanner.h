// The one entry the driver uses: a USB host with simulated scanners, made
// from the model names of QM_SIMULATED_SCANNER.
#pragma once

#include "UsbHost.h"

#include <memory>
#include <string>
#include <vector>

namespace qmsim {

// A simulated host with one device per name in `modelList` (names separated
// by commas; blanks around a name are ignored), in that order. Names that
// name no model are left out and returned in `unknownNames`.
std::shared_ptr<qmusb::UsbHost> MakeSimulatedHost(const std::string& modelList,
                                                  std::vector<std::string>* unknownNames);

}  // namespace qmsim
