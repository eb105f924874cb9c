// Process-wide state of the application.
#pragma once

#include <cstdint>

#include "qmusbdrv.h"

// Settings read once at start-up from the group Data of "qmscan.ini",
// before the scanner gateway is created; never changed later.

// 0 switches the application log off; above 1 the debug page dumps are
// written, above 2 the output dump of every file.
extern int32_t gDebugLevel;

// Read by the searchable-PDF export for every file.
extern int32_t gSPDF_Export;

// The application's one copy of the bound scanner's ability record; read by
// the scan set-up, the page pipeline (halftone patterns, backing colour) and
// the settings controls.
extern SCANNERABILITYEX ScannerAbilityEx;

// A write past the file-size limit of the process (ulimit -f) fails with
// EFBIG, "File too large", and is reported like a full disk, instead of the
// signal SIGXFSZ ending the program with the job and the settings lost. The
// program's first line; the driver's spool writes rely on it too.
void ignoreFileSizeSignal();
