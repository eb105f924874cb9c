// The USB host over libusb-1.0, for real scanners.
#pragma once

#include "UsbHost.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace qmusb {

// A host over a libusb context of its own; null when libusb cannot start.
std::shared_ptr<UsbHost> MakeLibusbHost();

// One libusb bulk transfer of at most `length` bytes at `data`: its status,
// and the bytes it moved in `moved`.
using BulkPart = std::function<int(uint8_t* data, int length, int* moved)>;

// A bulk transfer of `length` bytes in parts of at most `maxPart` bytes (libusb
// takes an int length). A part that moves fewer bytes than it asked for (a
// short packet) ends the transfer: the device has said all it will say.
// `done` receives the bytes moved, also on error. The libusb host's
// transfers run through it; tests give it a `part` of their own.
int BulkInParts(uint8_t* data, size_t length, size_t* done, size_t maxPart, const BulkPart& part);

// Tests: `hook` runs inside every interrupt read's completion, on the thread
// that delivers it, as soon as the read is marked over (before anything else
// of the completion, its report not yet handed on), so that a test can hold
// a completion there while another thread starts the next read in the same
// transfer. An empty hook removes it.
void SetInterruptCompletionHookForTesting(std::function<void()> hook);

}  // namespace qmusb
