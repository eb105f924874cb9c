// Which entry of the device list the driver opens: the one a selected device
// name points at, or, without a name, the build's default model.
#pragma once

#include "qmusbdrv.h"

#include <cstdint>
#include <string>

// A selected device name split into its parts ("usb:0x3f2a:0x0101:SERIAL",
// "scsi:VENDOR:MODEL:SERIAL", "usbscsi:0xVID:0xPID:VENDOR:MODEL:SERIAL").
struct ParsedDeviceName {
    enum Form { None, Usb, Scsi, UsbScsi, TcpIp, DualUsb, Virtual };
    Form form = None;
    bool idsValid = false;  // both ids were given as hexadecimal numbers
    uint32_t vendorId = 0;
    uint32_t productId = 0;
    std::string vendor;
    std::string model;
    std::string serial;  // empty: any serial number
};

ParsedDeviceName ParseDeviceSelection(const char* name);

// Index of the first entry that `name` selects, or -1.
int FindSelectedDevice(const char* name, const GetDeviceStruct* entries, uint32_t count);
// Index of the first entry of the default model, or -1.
int FindDefaultDevice(const GetDeviceStruct* entries, uint32_t count);
// Index of the entry the driver opens for `name`: the first it selects, or
// for the empty name the first of the default model; -1 when there is none.
int FindChosenDevice(const char* name, const GetDeviceStruct* entries, uint32_t count);
