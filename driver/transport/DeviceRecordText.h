// The text fields of device records and table rows: fixed-size, and ended by
// a zero byte only when shorter than their field.
#pragma once

#include "qmusbdrv.h"

#include <cstddef>
#include <cstdint>

// Copies a text of at most `textSize` bytes into a field of `fieldSize`
// bytes, cut to leave room for its zero; the rest of the field is zeroed.
void CopyFieldText(char* field, size_t fieldSize, const char* text, size_t textSize);

// Whether two texts of at most `aSize` and `bSize` bytes are the same, case aside.
bool SameTextIgnoringCase(const char* a, size_t aSize, const char* b, size_t bSize);

// Writes the record's names, link and scanner type at `level`, numbered `number`.
void LogDeviceInformation(uint32_t level, int number, const DeviceInformation& device);
