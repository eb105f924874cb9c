// The tagged properties of General_Operation: overscan and feeder limits and
// the internal name answered from the stored inquiry data, and the two JPEG
// quantisation tables the scanner object keeps. No device command is sent.
#include "ScannerObject.h"

#include <cstring>

namespace {

// The luminance table of ITU-T T.81 Annex K (K.1), stored column by column.
const uint8_t LumaDefault[kQuantTableSize] = {
    16, 12, 14, 14, 18,  24,  49,  72,  //
    11, 12, 13, 17, 22,  35,  64,  92,  //
    10, 14, 16, 22, 37,  55,  78,  95,  //
    16, 19, 24, 29, 56,  64,  87,  98,  //
    24, 26, 40, 51, 68,  81,  103, 112, //
    40, 58, 57, 87, 109, 104, 121, 100, //
    51, 60, 69, 80, 103, 113, 120, 103, //
    61, 55, 56, 62, 77,  92,  101, 99,
};

// The chrominance table of ITU-T T.81 Annex K (K.2), row by row.
const uint8_t ChromaDefault[kQuantTableSize] = {
    17, 18, 24, 47, 99, 99, 99, 99, //
    18, 21, 26, 66, 99, 99, 99, 99, //
    24, 26, 56, 99, 99, 99, 99, 99, //
    47, 66, 99, 99, 99, 99, 99, 99, //
    99, 99, 99, 99, 99, 99, 99, 99, //
    99, 99, 99, 99, 99, 99, 99, 99, //
    99, 99, 99, 99, 99, 99, 99, 99, //
    99, 99, 99, 99, 99, 99, 99, 99,
};

}  // namespace

void CScanner::LoadDefaultQuantTables()
{
    memcpy(JPEGTables.Luma, LumaDefault, sizeof JPEGTables.Luma);
    memcpy(JPEGTables.Chroma, ChromaDefault, sizeof JPEGTables.Chroma);
}
