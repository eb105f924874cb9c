// The device list joined from the transports' lists, and opening a listed
// device with its transport.
#include "IoObject.h"

#include "DebugUtil_Linux.h"
#include "SupportedDevices.h"
#include "TransportTable.h"

#include <cstring>
#include <vector>

namespace {

// `entries` is a new[] array that passes to the joining code, which frees it with delete[].
struct TransportList {
    GetDeviceStruct* entries = nullptr;
    uint32_t count = 0;
};

// Asks one transport for its devices, afresh when `probed` is given (its
// records go there) or from its cached list; a transport that is not part
// of the driver lists none.
TransportList ListOf(TransportKind kind, ProbedDeviceLists* probed)
{
    TransportList list;
    const TransportEntry& transport = GetTransport(kind);
    // A transport without a fresh probe falls back to its cached list even when `probed` is given;
    // its `listed` mark is then not set here, so KeepListsAfresh does not take the result for a
    // probe.
    if (probed && transport.GetDeviceListAfresh) {
        transport.GetDeviceListAfresh(&list.entries, &list.count, &probed->records[kind]);
        probed->listed[kind] = true;
    } else if (transport.GetDeviceList) {
        transport.GetDeviceList(&list.entries, &list.count);
    }
    // Keeps the joining loop from indexing a null array.
    if (!list.entries)
        list.count = 0;
    return list;
}

bool TableIsEmpty()
{
    return IsTerminatingRow(AllDevices[0]);
}

// The transports' lists joined in table order (CIoObject::GetDeviceList),
// listed afresh when `probed` is given.
void JoinTransportLists(GetDeviceStruct** list, uint32_t* count, uint32_t flag, ProbedDeviceLists* probed)
{
    QmDbg(12, "CIoObject::GetDeviceList in");
    // Asked in this order, joined in the order generic USB, SCSI, tagged, TZ2200.
    TransportList usb = ListOf(kTransportGenericUsb, probed);
    TransportList tagged = ListOf(kTransportTagged, probed);
    TransportList tz2200 = ListOf(kTransportTZ2200, probed);
    TransportList scsi = ListOf(kTransportScsi, probed);
    const TransportList* joinOrder[] = {&usb, &scsi, &tagged, &tz2200};

    // Holds pointers into the transports' arrays, so those may be freed only after the output has
    // been copied.
    std::vector<const GetDeviceStruct*> joined;
    for (const TransportList* transport : joinOrder)
        for (uint32_t i = 0; i < transport->count; ++i)
            joined.push_back(&transport->entries[i]);

    const bool withPlaceholders = flag == 1;
    const bool defaultOnly = flag == 0;
    std::vector<GetDeviceStruct> output;
    // The table drives the outer loop, so entries follow its rows and, within a row, the join
    // order. With one row unmatched and another matched by two devices, flag 1 yields three
    // entries and flag 2 yields two.
    for (const SUPPORTED_DEVICE* row = AllDevices; !IsTerminatingRow(*row); ++row) {
        bool found = false;
        for (const GetDeviceStruct* entry : joined) {
            if (!EntryBelongsToRow(entry->DevInfo, *row, defaultOnly))
                continue;
            GetDeviceStruct copy {};
            copy.DevInfo = entry->DevInfo;
            // The chip type is taken from the table row, not from the transport's record;
            // InitializeDevice later chooses the transport by it.
            copy.ASICtype = row->ASICtype;
            output.push_back(copy);
            found = true;
        }
        if (!found && withPlaceholders) {
            GetDeviceStruct placeholder;
            MakePlaceholderEntry(*row, &placeholder);
            output.push_back(placeholder);
        }
    }

    *count = static_cast<uint32_t>(output.size());
    // Devices that match no row still lead to an allocation, of zero elements, which the caller
    // must free too. Otherwise `*list` keeps the caller's value while `*count` is 0, so it should
    // be set to null beforehand.
    if (!joined.empty() || (withPlaceholders && !TableIsEmpty())) {
        *list = new GetDeviceStruct[output.size()];
        if (!output.empty())
            memcpy(*list, output.data(), output.size() * sizeof(GetDeviceStruct));
    }

    for (TransportList* transport : {&usb, &tagged, &tz2200, &scsi})
        delete[] transport->entries;
    QmDbg(12, "CIoObject::GetDeviceList out = %d", static_cast<int>(*count));
}

}  // namespace

void CIoObject::GetDeviceList(GetDeviceStruct** list, uint32_t* count, uint32_t flag)
{
    JoinTransportLists(list, count, flag, nullptr);
}

void CIoObject::GetDeviceListAfresh(GetDeviceStruct** list, uint32_t* count, uint32_t flag,
                                    ProbedDeviceLists* probed)
{
    // A non-null record is what makes ListOf probe afresh, so a local one stands in when the
    // caller wants none.
    ProbedDeviceLists own;
    JoinTransportLists(list, count, flag, probed ? probed : &own);
}

void CIoObject::KeepListsAfresh(const ProbedDeviceLists& probed)
{
    for (int kind = 0; kind < kTransportCount; ++kind) {
        const TransportEntry& transport = GetTransport(static_cast<TransportKind>(kind));
        // Without the `listed` test, a transport that was not probed would have its cached list
        // replaced by records no probe filled.
        if (probed.listed[kind] && transport.KeepList)
            transport.KeepList(probed.records[kind]);
    }
}

CIoObject* CIoObject::InitializeDevice(GetDeviceStruct* entry)
{
    // kTransportCount means that no transport fits; it is not a valid kind and must not reach
    // GetTransport. A null entry ends up here too.
    TransportKind kind = kTransportCount;
    if (entry && entry->DevInfo.LinkType == QM_LINK_USB) {
        // The chip type matters only on USB, where every type but these two goes to the generic
        // transport.
        if (entry->ASICtype == QM_ASIC_TZ4400)
            kind = kTransportTagged;
        else if (entry->ASICtype == QM_ASIC_TZ2200)
            kind = kTransportTZ2200;
        else
            kind = kTransportGenericUsb;
    } else if (entry && entry->DevInfo.LinkType == QM_LINK_SCSI) {
        kind = kTransportScsi;
    }
    // Placeholders of models with both connections or two USB ports open nothing.
    CIoObject* transport = nullptr;
    if (kind != kTransportCount && GetTransport(kind).InitializeDevice)
        transport = GetTransport(kind).InitializeDevice(entry);
    // Assigned on failure as well, so m_pIO becomes null instead of still naming an earlier
    // transport.
    m_pIO = transport;
    return transport;
}

void CIoObject::ReleaseTransports()
{
    for (int kind = 0; kind < kTransportCount; ++kind) {
        const TransportEntry& transport = GetTransport(static_cast<TransportKind>(kind));
        // Transports that supply no release function are passed over.
        if (transport.Release)
            transport.Release();
    }
}
