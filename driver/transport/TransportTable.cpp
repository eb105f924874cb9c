#include "TransportTable.h"

#include "SCSIobject.h"

namespace {

// The driver's transports. A transport joins by filling its slots here:
//   generic USB: {&CUSBobject::GetDeviceList, &OpenWithTransport<CUSBobject>}
//   tagged:      {&CUSB_TZ4400::GetDeviceList, &OpenWithTransport<CUSB_TZ4400>}
//   TZ2200:      {&CUSB_TZ2200::GetDeviceList, &OpenWithTransport<CUSB_TZ2200>}
const TransportEntry kDriverTransports[kTransportCount] = {
    /* kTransportGenericUsb */ {nullptr, nullptr},
    /* kTransportTagged */ {nullptr, nullptr},
    /* kTransportTZ2200 */ {nullptr, nullptr},
    /* kTransportScsi */ {&CSCSIobject::GetDeviceList, &OpenWithTransport<CSCSIobject>},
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
