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

// Whether a listed record is the device `wanted`: the same ids, and the same
// serial number when `wanted` has one.
bool IsWantedDevice(const DeviceInformation& listed, const DeviceInformation& wanted);

// The record of `device` in a new listing of `count` records: the one with its
// ids and serial number, else the first with its ids, so that of two scanners
// of a model the one in use comes back. Null when none has its ids.
const GetDeviceStruct* FindRelistedDevice(const GetDeviceStruct* list, uint32_t count,
                                          const DeviceInformation& device);

// Writes the record's names, link and scanner type at `level`, numbered `number`.
void LogDeviceInformation(uint32_t level, int number, const DeviceInformation& device);

// A blank-padded INQUIRY text field of `length` bytes at `offset`, without
// its trailing blanks and zero bytes, into `out` (at least length + 1 bytes).
void TrimmedInquiryText(const uint8_t* inquiry, size_t offset, size_t length, char* out);

// A vendor text that begins like the name of a partner brand becomes that
// brand's name ("ZENTRAB..." is "Zentrabox", "PAGEMOOR" is "Pagemoor").
void NormaliseVendor(char* vendor, size_t size);

// Vendor and model texts and the scanner type of a device, from its
// 160-byte INQUIRY record (16-bit fields in any order: only bytes are read).
void TakeInquiryNames(const uint8_t* inquiry, DeviceInformation& device);

// Gives the device the serial number `text` (at most `textSize` bytes, cut at
// a zero byte and at 24 characters) and appends ":" and it to its name. An
// empty text changes nothing.
void TakeSerialNumber(const char* text, size_t textSize, DeviceInformation& device);
