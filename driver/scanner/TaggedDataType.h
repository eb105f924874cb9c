// Element sizes of the data types of the tagged properties (GeneralOperation).
#pragma once

#include <cstdint>

// Bytes of one element of `dataType`; unknown types are one byte.
constexpr uint32_t TaggedElementSize(uint32_t dataType)
{
    switch (dataType) {
    case 3:   // QM_SHORT
    case 7:   // QM_WORD
    case 11:  // QM_SSHORT
        return 2;
    case 4:   // QM_LONG
    case 8:   // QM_DWORD
    case 12:  // QM_SLONG
    case 14:  // QM_FLOAT
        return 4;
    case 5:   // QM_RATIONAL
    case 13:  // QM_SRATIONAL
    case 15:  // QM_DOUBLE
        return 8;
    default:
        return 1;
    }
}

// The longest answer of a tagged property: a JPEG quantisation table.
constexpr uint32_t kTaggedLongestAnswer = 64;
