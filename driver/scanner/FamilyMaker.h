// The scanner object of a device's chip family. The family classes sit above
// the scanner layer, so the object is made where the library is assembled
// (driver/DriverAssembly.cpp); the scanner layer only asks for it.
#pragma once

#include "qmusbdrv.h"

class CScanner;

// A new object of the family of `entry` (the plain CScanner for a chip type
// of no family); null when there is no memory for it.
CScanner* MakeFamilyScanner(const GetDeviceStruct& entry);
