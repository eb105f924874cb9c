// Which field of the extended ability record and of the NVRAM record the
// ability dialog shows in each value cell, and how each is written: rows of
// data beside the form's labels (abilityexform.cpp), read from a byte copy
// of the packed record so that odd offsets need no aligned access.
#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>

enum class FieldFormat {
    Empty,     // the empty text
    Text,      // Latin-1 up to the first zero byte, at most the field's width
    Unsigned,  // decimal, 8, 16 or 32 bits
    Signed,    // decimal with a minus sign, 16 bits
    Hex8,      // "0x" and eight upper-case hexadecimal digits, 32 bits
    Hex,       // "0x" and upper-case hexadecimal without leading zeros
    List,      // each byte in decimal, separated by ", "
};

struct RecordField {
    size_t offset;
    size_t width;   // bytes
    FieldFormat format;
};

// A row of a record table: the fields of value columns 1 and 4.
struct RecordRow {
    RecordField left;
    RecordField right;
};

// The 22 rows of tableAbilityEx over SCANNERABILITYEX and the 19 rows of
// tableNvram over NVMDATA, in table order.
extern const RecordRow kAbilityValueRows[22];
extern const RecordRow kNvramValueRows[19];

// "0x" and `value` as eight upper-case hexadecimal digits ("0x00000200").
QString hex8Text(uint32_t value);

// The text of `field` in the record of `size` bytes at `record` (host byte
// order). A field that does not lie inside the record shows as empty.
QString fieldText(const uint8_t* record, size_t size, const RecordField& field);
