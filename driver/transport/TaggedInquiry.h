// The 160-byte inquiry record of a tagged scanner, which answers no INQUIRY:
// built from its device-information tag stream and its capability bytes so
// that the rest of the driver reads its abilities like any other scanner's.
// Pure functions over buffers; the transport fetches the streams.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t kEmulatedInquirySize = 160;

// Puts the fixed contents into a zeroed record (qualifier, version, the
// additional length 155 and the ability bits every tagged scanner has).
void SetEmulatedInquiryFixedContents(uint8_t* record);

// Applies the device-information records of the `size`-byte stream in stream
// order (vendor, product and firmware texts, resolutions, sources, modes,
// pixel bounds, sizes, transfer size, colour sequence, optical resolution,
// duplex transfer). Records the walk cannot take whole are not used.
void ApplyDeviceInformation(uint8_t* record, uint8_t* stream, uint64_t size);

// Applies the capability flag bytes (the second byte only when there is one).
void ApplyDeviceCapability(uint8_t* record, const uint8_t* capability, uint64_t size);
