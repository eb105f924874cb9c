// Transport of the multi-function scanners of chip type 3, which speak the
// tagged protocol (TaggedProtocol.h) instead of the SCSI-style command set.
// The operations of CIoObject are carried by tagged commands, so that the
// scanner object reaches these devices through the same interface; INQUIRY is
// answered with a record built from the device's own streams (TaggedInquiry.h).
//
// For the family class of these devices:
//   - any tagged command: SetReadCmd / SetSendCmd with Lun kTaggedLun, the
//     command code as data type and the command's parameter as dtq; codes of
//     0x1000 and above bring data from the device. The device decides how many
//     bytes it moves (at most dataLen; GetEffectiveByte on the same thread
//     tells how many came, also for the last block of a page); a device
//     condition comes back as the driver error code (187 multi-feed, 184 end
//     of page, 164 lamp, 2000 and above the device's own).
//   - a streamed read (device information 0x1001, capability 0x1002, NVRAM
//     0x1050, ...): ReadStream, which asks the byte count first and bounds it.
//   - the records of a stream: the tag-stream functions of Utilities.h.
// Every command exchange is whole across threads; the device access lock of
// the scanner object still decides who may use the device.
#pragma once

#include "USBobject.h"
#include "UsbTransportSet.h"

#include <cstdint>
#include <vector>

class CUSB_TZ4400 : public CUSBobject {
public:
    // The Lun with which SetReadCmd and SetSendCmd send a tagged command as it is.
    static constexpr unsigned char kTaggedLun = 0xFF;
    // Largest stream the driver takes from a device (device information,
    // capability, NVRAM): a larger byte count fails with 152.
    static constexpr uint64_t kMaxStreamSize = 16u << 20;

    ~CUSB_TZ4400() override;

    void DestroyIOobject() override;
    int InitButtonStuff() override;
    int GetButtonState(unsigned char* buffer, uint32_t length) override;
    int TestUnitCmd(unsigned char Lun) override;
    int InquiryCmd(unsigned char* buffer, unsigned char length, unsigned char byte1) override;
    int MediaCheckCmd(unsigned char* status, unsigned char byte3, unsigned char length) override;
    int SetWindowCmd(SCANPARAMETER* parameters, bool flag) override;
    int SendGamma(unsigned char* tables, uint32_t length, uint16_t channel) override;
    int ReserveCmd(unsigned char mode) override;
    int ScanCmd(int flag) override;
    int ReleaseCmd(unsigned char mode) override;
    int SetReadCmd(uint16_t dataType, unsigned char* pBuffer, uint32_t dataLen, unsigned char Reserved, uint16_t dtq,
                   unsigned char CtrlLink, unsigned char Lun, uint32_t ByteAlign) override;
    int SetSendCmd(uint16_t dataType, unsigned char* pBuffer, uint32_t dataLen, unsigned char Reserved, uint16_t dtq,
                   unsigned char CtrlLink, unsigned char Lun, uint32_t ByteAlign) override;
    // One exchange with the current device: `block` is a 64-byte command
    // block, the data phase moves at most writeLength (when not 0) or else
    // readLength bytes, in the direction of the block's command code.
    int DoIo(unsigned char* block, uint32_t blockLength, unsigned char* data, uint32_t readLength,
             uint32_t writeLength, uint32_t ByteAlign) override;
    // The 64-byte scan window of `parameters` (116 for a method or mode the
    // window cannot carry).
    int ParamToWindowDescription(SCANPARAMETER* parameters, unsigned char* window, bool flag) override;

    // A streamed read on the current device: the byte count (parameter 1),
    // then the stream (parameter 0). `*stream` gets the bytes the device sent
    // (zero when it reports none). 1, or 0 with gErrorCode (152 for a count
    // above kMaxStreamSize).
    int ReadStream(uint16_t command, std::vector<uint8_t>* stream);

    // The last scan window built (all zero before the first).
    const unsigned char* Window() const { return m_Window; }

    // ---- Class-level operations ----
    static void GetDeviceList(GetDeviceStruct** list, uint32_t* count);
    static void GetDeviceListAfresh(GetDeviceStruct** list, uint32_t* count,
                                    std::vector<USB_DEVICELIST>* records = nullptr);
    static void KeepList(const std::vector<USB_DEVICELIST>& records);
    static bool CheckPerDevice(USB_DEVICELIST* device, ProbeAccess access = ProbeAccess::Locked);
    // Opens the listed device of `entry` (its serial number when it has one,
    // else the first with its ids); the transport, or null when it was not
    // opened.
    static CUSB_TZ4400* InitializeDevice(GetDeviceStruct* entry);
    // Closes and re-opens the current device.
    static bool Reset();
    // Gives up the list, the open device and the instance.
    static void Release();
    // One exchange on an opened device: the 64-byte command block, a data
    // phase into or out of `data` of at most `length` bytes, the status
    // blocks. 1 or 0 with gErrorCode.
    static int DoIo(USB_DEVICELIST* device, unsigned char* block, unsigned char* data, uint64_t length);
    // Builds the emulated 160-byte INQUIRY record on an opened device and
    // copies its first `length` bytes (at most 160) to `destination`.
    static int InquiryCmd(USB_DEVICELIST* device, unsigned char* destination, unsigned char length);

    static uint32_t m_4400DeviceCount;
    static USB_DEVICELIST* m_p4400USB_Devices;
    static CUSB_TZ4400* m_p4400USB_Instance;  // changed only under the exchange lock
    static USB_DEVICELIST m_4400CurrentDevice;

private:
    static constexpr size_t kWindowSize = 64;

    // What one exchange came to.
    struct Outcome {
        int result = 0;
        bool transportFailure = false;  // a pipe or protocol failure, not a device condition
        bool blockTaken = false;        // the device took the whole command block
        uint64_t transferred = 0;       // bytes of the data phase
    };

    static UsbTransportSet& Set();
    static Outcome Exchange(USB_DEVICELIST* device, unsigned char* block, unsigned char* data, uint64_t length);
    // An exchange with the current device under the exchange lock: re-opens
    // a closed device, and re-opens after a transport failure, then retries
    // once unless the device may already have acted on a command that must
    // not run twice.
    Outcome ExchangeWithCurrent(const unsigned char* block, size_t blockLength, unsigned char* data, uint64_t length);
    // One tagged command; data of a read code comes in, of a write code goes out.
    int SendCommand(uint16_t code, uint16_t parameter, unsigned char* data, uint32_t length);
    // SetReadCmd and SetSendCmd once the data type is mapped.
    int SendMapped(bool asItIs, uint16_t dataType, uint16_t dtq, uint16_t mapped, unsigned char* buffer,
                   uint32_t length, bool asRead, uint32_t ByteAlign);

    unsigned char m_Window[kWindowSize] = {};
};
