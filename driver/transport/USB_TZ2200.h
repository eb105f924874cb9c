// Transport of the multi-function scanners of chip type 4: the SCSI-style
// command set over the USB bulk pipes, as the generic USB transport speaks it,
// with the differences of these devices:
//   - its own device list, current device and instance; a probe under its own
//     access lock that reads a 96-byte INQUIRY in one step;
//   - image data (READ(10) of data type 0) read in transfers of at most
//     61 440 bytes, and 22 bytes of sense data after a check condition;
//   - INQUIRY always asks for 96 bytes and masks one capability bit;
//   - SCAN, READ(10) (a 32-bit length for image data) and SET WINDOW (a
//     62-byte descriptor of its own) have layouts of their own.
// TEST UNIT READY, MEDIA CHECK, gamma, RESERVE, RELEASE and SEND(10) are the
// command set's own forms. Every command exchange is whole across threads.
#pragma once

#include "USBobject.h"
#include "UsbTransportSet.h"

#include <cstdint>
#include <vector>

class CUSB_TZ2200 : public CUSBobject {
public:
    // Image data moves in transfers of at most this many bytes.
    static constexpr uint32_t kImageTransferSize = 61440;
    // Bytes of the INQUIRY answer and of the sense data of these devices.
    static constexpr uint32_t kInquiryLength = 96;
    static constexpr uint32_t kSenseLength = 22;
    // SET WINDOW sends the header and the first 62 descriptor bytes.
    static constexpr uint32_t kSentDescriptorLength = 62;

    ~CUSB_TZ2200() override;

    void DestroyIOobject() override;
    int InitButtonStuff() override;
    int GetButtonState(unsigned char* buffer, uint32_t length) override;
    // 96 bytes whatever `length` says; at most `length` (and 160) reach `buffer`.
    int InquiryCmd(unsigned char* buffer, unsigned char length, unsigned char byte1) override;
    int SetWindowCmd(SCANPARAMETER* parameters, bool IsBackgroundScan) override;
    int ScanCmd(int flag) override;
    int SetReadCmd(uint16_t dataType, unsigned char* pBuffer, uint32_t dataLen, unsigned char Reserved, uint16_t dtq,
                   unsigned char CtrlLink, unsigned char Lun, uint32_t ByteAlign) override;
    int DoIo(unsigned char* cdb, uint32_t cdbLength, unsigned char* data, uint32_t readLength, uint32_t writeLength,
             uint32_t byteAlign) override;
    // The 71-byte window descriptor of these devices (117 for an unknown
    // scan mode, 116 without an X resolution).
    int ParamToWindowDescription(SCANPARAMETER* parameters, unsigned char* descriptor, bool IsBackgroundScan) override;

    // ---- Class-level operations ----
    static void GetDeviceList(GetDeviceStruct** list, uint32_t* count);
    static void GetDeviceListAfresh(GetDeviceStruct** list, uint32_t* count,
                                    std::vector<USB_DEVICELIST>* records = nullptr);
    static void KeepList(const std::vector<USB_DEVICELIST>& records);
    static bool CheckPerDevice(USB_DEVICELIST* device, ProbeAccess access = ProbeAccess::Locked);
    // Opens the listed device of `entry` (its serial number when it has one,
    // else the first with its ids); the transport, or null when it was not
    // opened.
    static CUSB_TZ2200* InitializeDevice(GetDeviceStruct* entry);
    // Closes and re-opens the current device.
    static bool Reset();
    // Gives up the list, the open device and the instance.
    static void Release();

    static uint32_t m_2200DeviceCount;
    static USB_DEVICELIST* m_p2200USB_Devices;
    static CUSB_TZ2200* m_p2200USB_Instance;  // changed only under the exchange lock
    static USB_DEVICELIST m_2200CurrentDevice;

private:
    static UsbTransportSet& Set();
};
