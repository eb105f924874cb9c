/*
 * Defines the zero-initialised process-wide state and makes the process ignore SIGXFSZ.
 */
#include "appglobals.h"

#include <csignal>

int32_t gDebugLevel = 0;
int32_t gSPDF_Export = 0;
SCANNERABILITYEX ScannerAbilityEx = {};

void ignoreFileSizeSignal()
{
    std::signal(SIGXFSZ, SIG_IGN);
}
