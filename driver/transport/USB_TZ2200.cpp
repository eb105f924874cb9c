// The TZ2200 transport: the exchange, its own command layouts and window
// descriptor, and the class's device list, probe and opening.
#include "USB_TZ2200.h"

#include "DebugUtil_Linux.h"
#include "DeviceProbe.h"
#include "DeviceRecordText.h"
#include "DriverGlobals.h"
#include "SupportedDevices.h"
#include "WindowDescriptor.h"

#include <cstring>

// Drives these scanners with 10-byte SCSI-style command blocks over the USB bulk pipes. The
// command methods lay out a block and hand it to DoIo, which sends it, moves data in at most one
// direction, reads a status byte and, on a check condition, fetches the sense data and turns it
// into gErrorCode. InquiryCmd keeps its answer in m_InquiryData, and the window descriptor is
// built from that copy, so an inquiry has to come before SetWindowCmd. Listing, opening,
// re-opening and button calls go to the one UsbTransportSet from Set(), which is given the static
// list and current device defined here and whose exchange lock keeps commands whole.
uint32_t CUSB_TZ2200::m_2200DeviceCount = 0;
USB_DEVICELIST* CUSB_TZ2200::m_p2200USB_Devices = nullptr;
CUSB_TZ2200* CUSB_TZ2200::m_p2200USB_Instance = nullptr;
USB_DEVICELIST CUSB_TZ2200::m_2200CurrentDevice = {};

using namespace window;

namespace {

constexpr uint32_t kBlockSize = 10;
// The SCSI status that says sense data is waiting; DoIo answers it with REQUEST SENSE.
constexpr uint8_t kStatusCheckCondition = 2;
constexpr uint8_t kOpInquiry = 0x12;
constexpr uint8_t kOpRequestSense = 0x03;
constexpr uint8_t kOpScan = 0x1B;
constexpr uint8_t kOpSetWindow = 0x24;
constexpr uint8_t kOpRead10 = 0x28;
constexpr uint8_t kDataTypeImage = 0x00;
// Largest length a READ(10) of another data type can state (24 bits).
constexpr uint32_t kLongestDataRead = 0xFFFFFF;

// Larger than the 96 bytes an INQUIRY brings, so that each offset swapped below, up to 142 and
// 143, lies inside the record.
constexpr size_t kInquiryRecordSize = 160;
// 16-bit INQUIRY fields these devices send big-endian.
constexpr size_t kInquiryWordOffsets[] = {40, 42, 44, 46, 48, 75, 77, 79, 81, 83,
                                          85, 87, 89, 131, 134, 136, 138, 140, 142};
// The capability bit these devices report but do not have.
constexpr size_t kMaskedInquiryByte = 50;
constexpr uint8_t kMaskedInquiryBit = 0x10;

// Counts descriptor bytes 42 to 61; 42 + 20 = 62, which is where the part sent to the device ends.
constexpr uint8_t kVendorPartLength = 20;

// Keeps only the low 16 bits of the value; PutBE32 relies on that when it passes its whole value
// for the lower half.
void PutBE16(unsigned char* p, uint32_t value)
{
    p[0] = static_cast<unsigned char>(value >> 8);
    p[1] = static_cast<unsigned char>(value);
}

void PutBE32(unsigned char* p, uint32_t value)
{
    PutBE16(p, value >> 16);
    PutBE16(p + 2, value);
}

// Looks at the finished block, where SetReadCmd has put the low byte of the data type in byte 2.
bool IsImageRead(const unsigned char* block)
{
    return block[0] == kOpRead10 && block[2] == kDataTypeImage;
}

// Scan modes 4 and 6 get the fixed bit 0x20 in place of the colour filter bits. A feeder scan in
// mode 4 with ScanSpeed 1 gives 0x40 | 0x01 | 0x80 | 0x20 = 0xE1.
uint8_t AdfByte(const SCANPARAMETER& p, const unsigned char* inquiry)
{
    uint8_t adf = static_cast<uint8_t>(0x40 | p.ScanSpeed);
    if (IsFeederScan(p))
        adf |= 0x80;
    if (p.ScanMode == 4 || p.ScanMode == 6)
        return adf | 0x20;
    return adf | ColorFilterBits(p, inquiry);
}

// The background bit 0x40 is set even where the extended options do not apply. The multi-feed stop
// bit also needs bit 0x80 of its inquiry byte; when stopping and continuing are both asked for,
// the stop bit is left out, the conflict is logged and the scan is still described.
uint8_t SetCapEx2Byte(const SCANPARAMETER& p, const unsigned char* inquiry, bool isBackgroundScan)
{
    uint8_t value = isBackgroundScan ? 0x40 : 0;
    if (!ExtendedOptionsApply(p))
        return value;
    if (p.ExtScanParam & kExtCapEx2Bit5)
        value |= 0x20;
    if (p.ExtScanParam & kExtUltraSonic)
        value |= 0x10;
    if ((p.ExtScanParam & kMultiFeedStopContNextPage) && (inquiry[kInqMultiFeedStopByte] & 0x80)) {
        // Stopping on a multi-feed and going on after one exclude each other.
        if (p.ExtScanParam & kExtMultiFeedContinue)
            QmDbg(3, "ParamToWindowDescription.Multifeed setting error!!!");
        else
            value |= 0x08;
    }
    return value;
}

}  // namespace

UsbTransportSet& CUSB_TZ2200::Set()
{
    // Built on the first call, and only once even if several threads make that call together.
    static UsbTransportSet set("CUSB_TZ2200", QM_ASIC_TZ2200, &CUSB_TZ2200::CheckPerDevice,
                               {m_2200DeviceCount, m_p2200USB_Devices, m_2200CurrentDevice});
    return set;
}

// ---- One command ----

int CUSB_TZ2200::DoIo(unsigned char* cdb, uint32_t cdbLength, unsigned char* data, uint32_t readLength,
                      uint32_t writeLength, uint32_t)
{
    // Held through block, data, status and sense, so that no other thread's command can come
    // between a block and its answer.
    std::lock_guard<std::mutex> exchange(Set().Exchange());
    CPlatform* platform = CPlatform::GetPlatform();
    // 6-byte blocks go out padded with zeros.
    unsigned char block[kBlockSize] = {};
    memcpy(block, cdb, cdbLength < kBlockSize ? cdbLength : kBlockSize);

    USB_DEVICELIST device = Set().Current();
    // Uses ReopenLocked because this thread already holds the exchange lock. The local record is a
    // copy, so it is taken again from the set after the re-open before it is used.
    auto reopen = [&device, platform] {
        const bool reopened = Set().ReopenLocked();
        device = Set().Current();
        platform->USBopen(&device);
        return reopened;
    };
    if (!platform->USBopen(&device) && !reopen()) {
        gErrorCode = QM_ERR_NOT_FOUND;
        return 0;
    }

    // Both the failure flag and the log text: once a step sets it, the remaining steps of the
    // command are skipped.
    const char* failed = nullptr;
    if (!platform->USBbulkWrite(&device, block, kBlockSize)) {
        // Re-open and send the block once more; a device that still does not
        // take it must not be asked for data or status it never prepared.
        if (!reopen() || !platform->USBbulkWrite(&device, block, kBlockSize))
            failed = "send command, pPlatform->USBbulkWrite";
    }
    if (!failed && readLength != 0) {
        if (IsImageRead(block)) {
            // Splits image data into transfers of at most 61440 bytes: 150000 bytes are read as
            // 61440, 61440 and 27120. The first failing piece ends the loop.
            for (uint32_t offset = 0; offset < readLength && !failed; offset += kImageTransferSize) {
                const uint32_t piece = readLength - offset < kImageTransferSize ? readLength - offset : kImageTransferSize;
                if (!platform->USBbulkRead(&device, data + offset, piece))
                    failed = "Read data2";
            }
        } else if (!platform->USBbulkRead(&device, data, readLength)) {
            failed = "read data, pPlatform->USBbulkRead";
        }
    } else if (!failed && writeLength != 0) {
        if (!platform->USBbulkWrite(&device, data, writeLength))
            failed = "write data, pPlatform->USBbulkWrite";
    }
    uint8_t status = 0;
    if (!failed && !platform->USBbulkRead(&device, &status, 1))
        failed = "read status, pPlatform->USBbulkRead";

    int result = 1;
    if (!failed && status == kStatusCheckCondition) {
        result = 0;
        // Byte 4 asks for the 22 sense bytes. The request is sent here and not through a nested
        // DoIo, which would try to lock the mutex this thread already holds.
        unsigned char senseBlock[kBlockSize] = {kOpRequestSense, 0, 0, 0, kSenseLength, 0, 0, 0, 0, 0};
        QM_SenseData sense;
        memset(&sense, 0, sizeof sense);
        uint8_t senseStatus = 0;
        if (!platform->USBbulkWrite(&device, senseBlock, kBlockSize))
            failed = "send command, pPlatform->USBbulkWrite";
        else if (!platform->USBbulkRead(&device, reinterpret_cast<unsigned char*>(&sense), kSenseLength))
            failed = "read data, pPlatform->USBbulkRead";
        else if (!platform->USBbulkRead(&device, &senseStatus, 1))
            failed = "read status, pPlatform->USBbulkRead";
        if (!failed) {
            // A translation of 0 names no error, yet the command has failed: an error already in
            // gErrorCode is kept, otherwise the system error stands in, so the caller does not see
            // a failure with code 0.
            const uint32_t code = TranslateSenseData(sense);
            if (code != 0)
                gErrorCode = code;
            else if (gErrorCode == 0)
                gErrorCode = QM_ERR_SYSTEM;
        }
    }
    if (failed) {
        QmDbg(12, "%s", failed);
        // Back in step for the next command: the re-open resets a device left
        // half-way through this one.
        reopen();
        // Set after the re-open so that this is the code the caller finds, whatever happened
        // during recovery.
        gErrorCode = QM_ERR_NOT_FOUND;
        result = 0;
    }
    platform->USBclose(&device);
    return result;
}

// ---- Command layouts ----

int CUSB_TZ2200::InquiryCmd(unsigned char* buffer, unsigned char length, unsigned char byte1)
{
    // Cleared first, so a failed inquiry leaves zeros and a buffer longer than the record has a
    // zero tail.
    memset(buffer, 0, length);
    unsigned char cdb[6] = {kOpInquiry, byte1, 0, 0, kInquiryLength, 0};
    // The answer goes to a record of its own: the caller's buffer may be shorter.
    unsigned char record[kInquiryRecordSize] = {};
    if (!DoIo(cdb, sizeof cdb, record, kInquiryLength, 0, 1))
        return 0;
    // Swaps each field to little-endian: bytes 02 58 become 58 02, which reads as 600. The offsets
    // from 131 on lie beyond the 96 bytes received; both their bytes are still zero, so the swap
    // changes nothing there.
    for (size_t offset : kInquiryWordOffsets) {
        const unsigned char high = record[offset];
        record[offset] = record[offset + 1];
        record[offset + 1] = high;
    }
    record[kMaskedInquiryByte] &= static_cast<unsigned char>(~kMaskedInquiryBit);
    memcpy(buffer, record, length < kInquiryRecordSize ? length : kInquiryRecordSize);
    // Stored after the swap and the masking, so the window code sees corrected values. A failed
    // inquiry returns earlier and leaves the former copy in place.
    memcpy(m_InquiryData, record, kInquiryLength);
    return 1;
}

// Any non-zero flag becomes 0x40 in byte 5. No data phase follows the block.
int CUSB_TZ2200::ScanCmd(int flag)
{
    unsigned char cdb[6] = {kOpScan, 0, 0, 0, 1, static_cast<unsigned char>(flag ? 0x40 : 0)};
    return DoIo(cdb, sizeof cdb, nullptr, 0, 0, 1);
}

int CUSB_TZ2200::SetReadCmd(uint16_t dataType, unsigned char* pBuffer, uint32_t dataLen, unsigned char Reserved,
                            uint16_t dtq, unsigned char CtrlLink, unsigned char Lun, uint32_t ByteAlign)
{
    QmDbg(13, "SetReadCmd in, dataType=%d, pBuffer=%p, dataLen=%d,Reserved=%d,dtq=0x%x, CtrlLink=%d, Lun=%d, ByteAlign=%d",
          dataType, static_cast<void*>(pBuffer), static_cast<int>(dataLen), Reserved, dtq, CtrlLink, Lun,
          static_cast<int>(ByteAlign));
    unsigned char cdb[kBlockSize] = {kOpRead10,
                                     Lun,
                                     static_cast<unsigned char>(dataType),
                                     Reserved,
                                     static_cast<unsigned char>(dtq >> 8),
                                     static_cast<unsigned char>(dtq),
                                     0,
                                     0,
                                     0,
                                     0};
    // Tests the same low byte as IsImageRead, so the 32-bit length and the split transfer go
    // together. A length of 0x12345 is stored as 00 01 23 45 in bytes 6 to 9 for an image, and as
    // 01 23 45 in bytes 6 to 8 for other data.
    if ((dataType & 0xFF) == kDataTypeImage) {
        PutBE32(cdb + 6, dataLen);
    } else {
        // Other data states its length in 24 bits; a longer read would not
        // match what the device was told.
        if (dataLen > kLongestDataRead) {
            gErrorCode = QM_ERR_ILLEGAL_PARAMETER;
            return 0;
        }
        cdb[6] = static_cast<unsigned char>(dataLen >> 16);
        cdb[7] = static_cast<unsigned char>(dataLen >> 8);
        cdb[8] = static_cast<unsigned char>(dataLen);
    }
    return DoIo(cdb, sizeof cdb, pBuffer, dataLen, 0, ByteAlign);
}

int CUSB_TZ2200::SetWindowCmd(SCANPARAMETER* parameters, bool IsBackgroundScan)
{
    // Has room for the whole descriptor, because ParamToWindowDescription clears and fills all of
    // it, although only the header and the first 62 descriptor bytes are sent. The length in
    // header bytes 6 and 7 states those 62.
    unsigned char window[kWindowHeaderSize + kDescriptorSize] = {};
    PutBE16(window + 6, kSentDescriptorLength);
    if (!ParamToWindowDescription(parameters, window + kWindowHeaderSize, IsBackgroundScan))
        return 0;
    const uint32_t sent = kWindowHeaderSize + kSentDescriptorLength;
    unsigned char cdb[kBlockSize] = {kOpSetWindow, 0, 0, 0, 0, 0, 0, 0, static_cast<unsigned char>(sent), 0};
    return DoIo(cdb, sizeof cdb, window, 0, sent, 1);
}

int CUSB_TZ2200::ParamToWindowDescription(SCANPARAMETER* parameters, unsigned char* descriptor, bool IsBackgroundScan)
{
    QmDbg(6, " =>CWinTZ2200MFP::ParamToWindowDescription, IsBackgroundScan = %d", IsBackgroundScan ? 1 : 0);
    const SCANPARAMETER p = *parameters;
    const unsigned char* inquiry = m_InquiryData;
    // Modes above 11 are not looked up at all; they and a mode without a coding end in the same
    // error, before the descriptor is touched.
    const ScanModeCoding* coding = p.ScanMode <= 11 ? CodingOf(p.ScanMode) : nullptr;
    if (!coding) {
        gErrorCode = QM_ERR_ILLEGAL_IMAGE_MODE;
        return 0;
    }
    // The width is computed per X resolution: none, and there is no width.
    if (p.Xres == 0) {
        gErrorCode = QM_ERR_ILLEGAL_PARAMETER;
        return 0;
    }
    unsigned char* d = descriptor;
    memset(d, 0, kDescriptorSize);
    PutBE16(d + 2, p.Xres);
    PutBE16(d + 4, p.YRes);
    PutBE32(d + 6, uint32_t(p.Left) * 4);  // 1/1200 inch
    PutBE32(d + 10, uint32_t(p.Top) * 4);
    // Pixels become 1/300 inch first and then 1/1200: 5100 pixels at 600 dpi give 2550, then
    // 10200, which is 8.5 inches. The division drops fractions before the multiplication by 4.
    PutBE32(d + 14, (uint32_t(p.PixelNum) * 300 / p.Xres) * 4);
    // Six extra units of 1/300 inch are added to the length; lineCount below adds the same six, so
    // both describe the same area.
    PutBE32(d + 18, (uint32_t(p.Length) + 6) * 4);
    d[22] = CenteredByte(p.Brightness);
    d[23] = 128;
    d[24] = CenteredByte(p.Contrast);
    d[25] = coding->imageComp;
    d[26] = DescriptorBitsPerPixel(p);
    PutBE16(d + 27, HalftoneNumber(p, inquiry, coding->imageComp, 0xFFFF));
    d[29] = p.Invert ? 0x83 : 0x03;
    d[32] = coding->compressType;
    d[33] = coding->compressArg;
    PutBE16(d + 34, p.wPaperLength);
    d[40] = 0xFF;
    d[41] = kVendorPartLength;
    d[42] = AdfByte(p, inquiry);
    d[43] = p.Highlight;
    d[44] = p.Shadow;

    // Bytes per line: 5100 pixels of 24 bits give 15300. For the lines, a Length of 3300 at 600
    // dpi gives 3306 * 600 / 300 = 6612, or 13224 when the duplex case below doubles it.
    const uint32_t lineWidth = uint32_t(p.PixelNum) * p.BitsPerPixel / 8;
    uint32_t lineCount = (uint32_t(p.Length) + 6) * p.YRes / 300;
    if (p.ScanMethod == kMethodDuplex && !(inquiry[kInqDuplexByte] & 0x20))
        lineCount *= 2;  // both sides' lines
    // Only the low 16 bits fit here; bits 16 to 23 follow in bytes 59 and 60. A count of 70000
    // (0x11170) puts 0x1170 in bytes 47 and 48 and 1 in byte 60.
    PutBE16(d + 45, lineWidth & 0xFFFF);
    PutBE16(d + 47, lineCount & 0xFFFF);
    d[49] = UseTransByte(p);
    PutBE16(d + 51, ExposureValue(p, inquiry, p.RExp));
    PutBE16(d + 53, ExposureValue(p, inquiry, p.GExp));
    PutBE16(d + 55, ExposureValue(p, inquiry, p.BExp));
    d[57] = SetCapEx1Byte(p, inquiry);
    d[59] = static_cast<uint8_t>(lineWidth >> 16);
    d[60] = static_cast<uint8_t>(lineCount >> 16);
    d[61] = p.BGline;
    // Bytes 62 on stay inside the driver.
    d[62] = p.byTotalPages;
    d[63] = SetCapEx2Byte(p, inquiry, IsBackgroundScan);
    if (ExtendedOptionsApply(p) && (p.ExtScanParam & kExtUltraSonic))
        d[64] = p.UltraSonicIntension;

    LogDescriptor(d, 6, 6);
    QmDbg(6, " <=CIoObject::ParamToWindowDescription");
    return 1;
}

// ---- Listing and probing ----

void CUSB_TZ2200::GetDeviceList(GetDeviceStruct** list, uint32_t* count)
{
    Set().GetDeviceList(list, count);
}

void CUSB_TZ2200::GetDeviceListAfresh(GetDeviceStruct** list, uint32_t* count, std::vector<USB_DEVICELIST>* records)
{
    Set().GetDeviceListAfresh(list, count, records);
}

void CUSB_TZ2200::KeepList(const std::vector<USB_DEVICELIST>& records)
{
    Set().KeepList(records);
}

bool CUSB_TZ2200::CheckPerDevice(USB_DEVICELIST* device, ProbeAccess access)
{
    DeviceInformation& info = device->DevInfo;
    QmDbg(12, "CheckPerDevice (0x%04x - 0x%04x)", info.wVendorID, info.wProductID);
    CPlatform* platform = CPlatform::GetPlatform();
    // Taken before the device is opened; a device whose lock is not obtained, or that does not
    // open, counts as not found.
    ProbeLock lock(platform, device, "CUSB_TZ2200::CheckPerDevice", access);
    if (!lock.Held() || !platform->USBopen(device))
        return false;

    // The probe talks to the record it is given, whereas DoIo works on the set's current device.
    ScsiProbe probe(platform, device, kSenseLength);
    const uint8_t inquiryBlock[ScsiProbe::kBlockSize] = {kOpInquiry, 0, 0, 0, kInquiryLength, 0, 0, 0, 0, 0};
    uint8_t inquiry[kInquiryRecordSize] = {};
    ProbeResult result = probe.TestUnitReady();
    // INQUIRY is sent only to a device that reported ready. Otherwise Finish receives the earlier
    // result together with a zeroed record.
    if (result == ProbeResult::Good)
        result = probe.Command(inquiryBlock, inquiry, kInquiryLength,
                               {"Write Inquiry1 command", "Read Inquiry1 data", "Read Inquiry1 status"});
    return probe.Finish(result, inquiry);
}

// ---- Opening and closing ----

CUSB_TZ2200* CUSB_TZ2200::InitializeDevice(GetDeviceStruct* entry)
{
    return Set().OpenWith(entry, m_p2200USB_Instance);
}

bool CUSB_TZ2200::Reset()
{
    // Calls Reopen, where DoIo, already holding the exchange lock, calls ReopenLocked.
    return Set().Reopen();
}

void CUSB_TZ2200::Release()
{
    Set().ReleaseWith(m_p2200USB_Instance);
}

// Goes through the class-wide Release, so the device list and the open device are given up as
// well, not just this object.
void CUSB_TZ2200::DestroyIOobject()
{
    Release();
}

CUSB_TZ2200::~CUSB_TZ2200() = default;

// ---- Buttons ----

int CUSB_TZ2200::InitButtonStuff()
{
    return Set().InitButton();
}

int CUSB_TZ2200::GetButtonState(unsigned char* buffer, uint32_t length)
{
    return Set().GetButtonState(buffer, length);
}
