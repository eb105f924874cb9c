#include "appglobals.h"

int32_t gDebugLevel = 0;
int32_t gSPDF_Export = 0;
SCANNERABILITYEX ScannerAbilityEx = {};
