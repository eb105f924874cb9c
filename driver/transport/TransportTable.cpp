#include "TransportTable.h"

#include "SCSIobject.h"
#include "USB_TZ2200.h"
#include "USB_TZ4400.h"
#include "USBobject.h"

namespace {

// The driver's transports, one per kind. The SCSI transport asks the
// platform again whenever its list is empty, and this system lists no SCSI
// device: its list is always a fresh one.
const TransportEntry kDriverTransports[kTransportCount] = {
    /* kTransportGenericUsb */ {&CUSBobject::GetDeviceList, &OpenWithTransport<CUSBobject>, &CUSBobject::Release,
                                &CUSBobject::GetDeviceListAfresh, &CUSBobject::KeepList},
    /* kTransportTagged */ {&CUSB_TZ4400::GetDeviceList, &OpenWithTransport<CUSB_TZ4400>, &CUSB_TZ4400::Release,
                            &CUSB_TZ4400::GetDeviceListAfresh, &CUSB_TZ4400::KeepList},
    /* kTransportTZ2200 */ {&CUSB_TZ2200::GetDeviceList, &OpenWithTransport<CUSB_TZ2200>, &CUSB_TZ2200::Release,
                            &CUSB_TZ2200::GetDeviceListAfresh, &CUSB_TZ2200::KeepList},
    /* kTransportScsi */ {&CSCSIobject::GetDeviceList, &OpenWithTransport<CSCSIobject>, &CSCSIobject::Release,
                          nullptr, nullptr},
};

TransportEntry gTransports[kTransportCount] = {
    kDriverTransports[kTransportGenericUsb],
    kDriverTransports[kTransportTagged],
    kDriverTransports[kTransportTZ2200],
    kDriverTransports[kTransportScsi],
};

}  // namespace

const TransportEntry& GetTransport(TransportKind kind)
{
    return gTransports[kind];
}

void SetTransportForTesting(TransportKind kind, const TransportEntry& entry)
{
    gTransports[kind] = entry;
}

void RestoreTransportsForTesting()
{
    for (int kind = 0; kind < kTransportCount; ++kind)
        gTransports[kind] = kDriverTransports[kind];
}
