// What the transports of the multi-function chip types keep for their class:
// the devices they probed, the device they have open, and the locks that keep
// one command exchange whole while other threads use the transport.
//
// Each transport class owns its statics (its device count and list, its
// current device) and hands references to them to one UsbTransportSet, which
// lists, opens, re-opens and releases on them in the same way for every class.
//
// Locks, in the order they are taken:
//   Exchange(): held by a transport for one whole command exchange (block,
//     data, status, and any re-opening it does) and while the device is opened
//     or closed, so that a command of another thread never lands inside one.
//   the list lock: guards the count and the list; held while the current
//     device is opened or released and while devices are probed, so that no
//     two probes meet on a device and a probe afresh never finds the device
//     in use half-open.
//   the current-device lock: guards the current record, which button polling
//     reads on another thread; it is changed only under Exchange() as well.
#pragma once

#include "DeviceProbe.h"
#include "UsbDeviceList.h"
#include "qmusbdrv.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

class UsbTransportSet {
public:
    // Probes a platform-opened device; true when it is to be listed.
    using Probe = bool (*)(USB_DEVICELIST* device, ProbeAccess access);

    struct Statics {
        uint32_t& count;           // devices that passed the probe; 0 until the first listing
        USB_DEVICELIST*& devices;  // new[] array of `count` records
        USB_DEVICELIST& current;   // the opened device; every command goes to it
    };

    // `name` begins the log lines of the listing ("CUSB_TZ4400");
    // `chipType` picks the supported-device rows of this transport.
    UsbTransportSet(const char* name, int32_t chipType, Probe probe, Statics statics);
    UsbTransportSet(const UsbTransportSet&) = delete;
    UsbTransportSet& operator=(const UsbTransportSet&) = delete;

    // The probed devices, probing the attached ones of this chip type on the
    // first call that finds any. `*list` is new[] (freed by the caller) or
    // null with `*count` 0.
    void GetDeviceList(GetDeviceStruct** list, uint32_t* count);
    // The attached devices of this chip type as a probe finds them now, the
    // kept list left as it is: the device in use keeps its own record (a job
    // may be running on it), the others are probed without the access lock.
    // `records` (when not null) receives the records listed, for KeepList.
    void GetDeviceListAfresh(GetDeviceStruct** list, uint32_t* count, std::vector<USB_DEVICELIST>* records);
    // Keeps `records` of a list afresh as the list, in place of the one kept
    // (no device open: after the release).
    void KeepList(const std::vector<USB_DEVICELIST>& records);

    std::mutex& Exchange() { return m_exchange; }

    // With Exchange() held. Opens the listed device of `wanted`: the record
    // with its serial number when it has one, else the first with its ids. A
    // device opened before gives its claim back first. False when nothing
    // matched or the open failed.
    bool OpenLocked(const DeviceInformation& wanted);
    // With Exchange() held. Closes and re-opens the current device (the same
    // record, found again in the list). Logs "CWinUSB::Reset() = %d".
    bool ReopenLocked();
    // ReopenLocked, taking Exchange() itself.
    bool Reopen();
    // With Exchange() held. Gives up the list and closes the current device.
    void ReleaseLocked();

    // A copy of the current device's record.
    USB_DEVICELIST Current();

    // Button reports of the current device, read on a copy of its record:
    // polling takes no part in command exchanges.
    int InitButton();
    int GetButtonState(unsigned char* buffer, uint32_t length);

    // A transport class's InitializeDevice: opens the device of `entry` and
    // makes the class's one instance on the first success. Null when the
    // device did not open, even when an earlier opening left an instance.
    template <class Transport>
    Transport* OpenWith(GetDeviceStruct* entry, Transport*& instance)
    {
        std::lock_guard<std::mutex> exchange(m_exchange);
        const bool opened = entry && OpenLocked(entry->DevInfo);
        if (opened && !instance)
            instance = new Transport;
        LogOpened();
        return opened ? instance : nullptr;
    }

    // A transport class's Release: the list, the open device and the instance.
    template <class Transport>
    void ReleaseWith(Transport*& instance)
    {
        std::lock_guard<std::mutex> exchange(m_exchange);
        ReleaseLocked();
        Transport* released = instance;
        instance = nullptr;
        ForgetOpenedTransport(released);
        delete released;
    }

private:
    void SetCurrent(const USB_DEVICELIST& device);
    static void LogOpened();
    // The driver's opened transport is not kept once its object is gone.
    static void ForgetOpenedTransport(const void* transport);
    // With the list lock held: the attached devices of this chip type, each
    // with its table row's names, that `keep` accepts, in the platform's order.
    std::vector<USB_DEVICELIST> AttachedDevices(const std::function<bool(USB_DEVICELIST*)>& keep);
    // Opens `record` for a probe, probes it and closes it again.
    bool ProbeOne(USB_DEVICELIST* record, ProbeAccess access);

    const char* m_name;
    int32_t m_chipType;
    Probe m_probe;
    Statics m_statics;
    std::mutex m_exchange;
    std::mutex m_list;     // guards m_statics.count and m_statics.devices
    std::mutex m_current;  // guards m_statics.current
};
