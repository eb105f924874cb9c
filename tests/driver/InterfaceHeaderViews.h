// What the driver-side translation unit of the header test reports.
#pragma once

#include <string>
#include <vector>

// The text QMDRV_API expands to when the driver is built.
std::string DriverBuildApiSpelling();
// typeid names of every PFN_<export>, in export order, in the driver's view.
std::vector<std::string> DriverBuildExportTypes();
