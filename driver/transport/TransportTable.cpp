#include "TransportTable.h"

#include "SCSIobject.h"
#include "USB_TZ2200.h"
#include "USB_TZ4400.h"
#include "USBobject.h"

namespace {

// The driver's transports, one per kind.
const TransportEntry kDriverTransports[kTransportCount] = {
    /* kTransportGenericUsb */ {&CUSBobject::GetDeviceList, &OpenWithTransport<CUSBobject>, &CUSBobject::Release},
    /* kTransportTagged */ {&CUSB_TZ4400::GetDeviceList, &OpenWithTransport<CUSB_TZ4400>, &CUSB_TZ4400::Release},
    /* kTransportTZ2200 */ {&CUSB_TZ2200::GetDeviceList, &OpenWithTransport<CUSB_TZ2200>, &CUSB_TZ2200::Release},
    /* kTransportScsi */ {&CSCSIobject::GetDeviceList, &OpenWithTransport<CSCSIobject>, &CSCSIobject::Release},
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
