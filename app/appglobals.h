// Process-wide settings read once at start-up from the group Data of
// "qmscan.ini", before the scanner gateway is created; never changed later.
#pragma once

#include <cstdint>

// 0 switches the application log off; above 1 the debug page dumps are
// written, above 2 the output dump of every file.
extern int32_t gDebugLevel;

// Read by the searchable-PDF export for every file.
extern int32_t gSPDF_Export;
