// The driver's list of attached supported scanners, as the device-list export
// and the scanner object's device choice read it.
#pragma once

#include "TransportTable.h"
#include "qmusbdrv.h"

#include <cstdint>
#include <functional>

// Fills `*count` and, when there are entries, `*entries` with an array made by
// new[] that the caller frees with delete[]. `*entries` is left alone when
// nothing is listed, so callers set it to null first. `flag` selects what is
// listed: 1 every supported device found plus a placeholder per model without
// one, 0 only the default model, any other value every supported device found.
void BuildDriverDeviceList(GetDeviceStruct** entries, uint32_t* count, uint32_t flag);
// The same list as a probe finds it now, whatever the transports keep from
// an earlier one; the device in use is not probed but keeps its own record.
// `probed` receives what the transports found, for KeepFreshDriverDeviceLists.
void BuildFreshDriverDeviceList(GetDeviceStruct** entries, uint32_t* count, uint32_t flag,
                                ProbedDeviceLists* probed);
// The transports keep what a fresh list found as their lists, so that the
// next list (and the device opened from it) does not probe the devices
// again. Only while no scanner object has a device open.
void KeepFreshDriverDeviceLists(const ProbedDeviceLists& probed);

// Drops what the transports keep between lists (their probed devices, an open
// device), before the platform that made them goes away.
void ReleaseDriverDeviceLists();

// Test seam: `source` answers in place of the transports, for both lists
// (null restores them); a fresh list it makes leaves nothing to keep.
using DeviceListSource = std::function<void(GetDeviceStruct** entries, uint32_t* count, uint32_t flag)>;
void SetDeviceListSourceForTesting(DeviceListSource source);
