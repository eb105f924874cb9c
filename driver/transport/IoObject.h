// The transport through which the driver talks to a scanner: the SCSI-style
// command set (command blocks, their data, the scan window), the translation
// of sense data into driver error codes, and the device list joined from the
// transports' own lists.
//
// A transport derives from CIoObject and supplies DoIo (one command: block,
// optional data phase, status); the builders here rely on its contract. The
// virtual operations keep their fixed slot order.
#pragma once

#include "qmusbdrv.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

struct ProbedDeviceLists;

// Sense data as a transport fetches it with REQUEST SENSE. Multi-byte values
// are big-endian, as the device sends them.
#pragma pack(push, 1)
struct QM_SenseData {
    uint8_t ResponseCode;  // bit 7 aside: 0x70 or 0x7F
    uint8_t Segment;
    uint8_t SenseKey;  // low 4 bits the key; the whole byte 0x45 ends an image
    uint8_t Information[4];  // valid bytes of a short read
    uint8_t AdditionalLength;
    uint8_t CommandSpecific[4];
    uint8_t ASC;
    uint8_t ASCQ;
    uint8_t FieldReplaceableUnit;
    uint8_t SenseKeySpecific[3];
    uint8_t Vendor[4];
    uint8_t JPEGPixel[3];  // pixels per line of a JPEG page
    uint8_t JPEGLine[3];   // lines of a JPEG page
    uint8_t JPEGSize[4];   // bytes of a JPEG page
};
#pragma pack(pop)
static_assert(sizeof(QM_SenseData) == 32, "sense data size");
static_assert(offsetof(QM_SenseData, Information) == 3, "sense data layout");
static_assert(offsetof(QM_SenseData, ASC) == 12, "sense data layout");
static_assert(offsetof(QM_SenseData, JPEGPixel) == 22, "sense data layout");
static_assert(offsetof(QM_SenseData, JPEGLine) == 25, "sense data layout");
static_assert(offsetof(QM_SenseData, JPEGSize) == 28, "sense data layout");

// Size of the INQUIRY answer the driver keeps.
constexpr size_t kInquiryDataSize = 160;
// SET WINDOW data: an 8-byte header and the window descriptor.
constexpr size_t kWindowHeaderSize = 8;
constexpr size_t kWindowDescriptorSize = 71;
constexpr size_t kWindowDataSize = kWindowHeaderSize + kWindowDescriptorSize;
// Largest length a READ(10) or SEND(10) block can state (24 bits).
constexpr uint32_t kMaxTransferLength = 0xFFFFFF;
// Data type of the gamma tables.
constexpr uint16_t kGammaDataType = 0x81;

class CIoObject {
public:
    CIoObject();
    CIoObject(const CIoObject&) = delete;
    CIoObject& operator=(const CIoObject&) = delete;

    /* 0 */ virtual void DestroyIOobject();
    /* 1 */ virtual const char* GetPortName() const = 0;
    /* 2 */ virtual const char* GetPortAddress() const = 0;
    /* 3 */ virtual int InitButtonStuff();
    /* 4 */ virtual int GetButtonState(unsigned char* buffer, uint32_t length) = 0;
    /* 5 */ virtual int TestUnitCmd(unsigned char control);
    /* 6 */ virtual int InquiryCmd(unsigned char* buffer, unsigned char length, unsigned char byte1);
    /* 7 */ virtual int MediaCheckCmd(unsigned char* buffer, unsigned char byte3, unsigned char length);
    /* 8 */ virtual int SetWindowCmd(SCANPARAMETER* parameters, bool IsBackgroundScan);
    /* 9 */ virtual int SendGamma(unsigned char* tables, uint32_t length, uint16_t channel);
    /* 10 */ virtual int ReserveCmd(unsigned char control);
    /* 11 */ virtual int ScanCmd(int flag);
    /* 12 */ virtual int ReleaseCmd(unsigned char control);
    /* 13 */ virtual int SetReadCmd(uint16_t dataType, unsigned char* pBuffer, uint32_t dataLen, unsigned char Reserved,
                                    uint16_t dtq, unsigned char CtrlLink, unsigned char Lun, uint32_t ByteAlign);
    /* 14 */ virtual int SetSendCmd(uint16_t dataType, unsigned char* pBuffer, uint32_t dataLen, unsigned char Reserved,
                                    uint16_t dtq, unsigned char CtrlLink, unsigned char Lun, uint32_t ByteAlign);
    /* 15, 16 */ virtual ~CIoObject();
    // One command: send `cdbLength` bytes of `cdb`; read `readLength` bytes
    // into `data` or write `writeLength` bytes from it (at most one is not 0);
    // collect the status. 1 on success, else 0 with gErrorCode set.
    /* 17 */ virtual int DoIo(unsigned char* cdb, uint32_t cdbLength, unsigned char* data, uint32_t readLength,
                              uint32_t writeLength, uint32_t byteAlign) = 0;
    /* 18 */ virtual int ParamToWindowDescription(SCANPARAMETER* parameters, unsigned char* descriptor,
                                                  bool IsBackgroundScan);

    // The driver error code for `sense` (0 when it is not fixed-format sense
    // data). An end of page latches its byte counts for the device reader.
    static uint32_t TranslateSenseData(const QM_SenseData& sense);
    static uint32_t GetEffectiveByte();
    static void GetJPEGinfo(uint32_t* size, uint32_t* pixels, uint32_t* lines);

    static uint16_t SwapWORD(uint16_t value);
    static uint32_t SwapDWORD(uint32_t value);

    // The supported devices found by every transport, in table order. `flag`
    // 1 adds a placeholder for every model without a device, 0 keeps only the
    // default model, any other value lists every device found. `*list` (new[],
    // freed by the caller with delete[]) is written only when the joined list,
    // or with flag 1 the table, is not empty.
    static void GetDeviceList(GetDeviceStruct** list, uint32_t* count, uint32_t flag);
    // The same list as a probe finds it now: the transports' cached lists
    // are neither used nor changed, and the device in use is not probed
    // (it keeps the record it was opened with). `probed` (when not null)
    // receives what each transport found, for KeepListsAfresh.
    static void GetDeviceListAfresh(GetDeviceStruct** list, uint32_t* count, uint32_t flag,
                                    ProbedDeviceLists* probed = nullptr);
    // Each transport keeps what it found in `probed` as its cached list, in
    // place of the one it had, so that the next list and opening use the
    // devices found then without probing them again. Only while no device
    // is open (after the scanner object that had one is gone).
    static void KeepListsAfresh(const ProbedDeviceLists& probed);
    // Opens the device of a list entry with the transport that fits its link
    // and chip type; the transport (or null) is also kept in m_pIO.
    static CIoObject* InitializeDevice(GetDeviceStruct* entry);
    // Every transport gives up its cached device list, its open device and
    // its instance; the next list probes the devices again.
    static void ReleaseTransports();

    // The last INQUIRY answer, 16-bit fields in host order.
    const unsigned char* GetInquiryData() const { return m_InquiryData; }

    // The transport opened last.
    static CIoObject* m_pIO;
    // Friendly name of the opened device, written by its transport.
    static char chCurrentIOString[256];

protected:
    unsigned char m_InquiryData[kInquiryDataSize];

    // Written by TranslateSenseData (and by a transport's own status blocks),
    // read by the device reader right after the command that ended a page.
    // Each thread has its own: a command of another thread (a status query
    // beside a scan) cannot change the counts of the reader's command.
    static thread_local uint32_t dwEffectiveByte;
    static thread_local uint32_t dwJPEGSize;
    static thread_local uint32_t dwJPEGLine;
    static thread_local uint32_t dwJPEGPixel;

private:
    int SendSixByteCommand(unsigned char opcode, unsigned char byte1, unsigned char byte3, unsigned char byte4,
                           unsigned char byte5, unsigned char* data, uint32_t readLength);
    int SendTenByteDataCommand(unsigned char opcode, uint16_t dataType, unsigned char* pBuffer, uint32_t dataLen,
                               unsigned char Reserved, uint16_t dtq, unsigned char CtrlLink, unsigned char Lun,
                               uint32_t ByteAlign, bool isRead);
};
