/*
 * Turns scan requests into SCSI-style command blocks with their data and passes each to DoIo,
 * which a derived transport supplies; the builders pass its result straight back. InquiryCmd keeps
 * the device's answer in m_InquiryData, and ParamToWindowDescription reads capability bits from
 * that copy, so an inquiry has to come before SetWindowCmd for those bits to count. In the other
 * direction, TranslateSenseData maps sense data to a driver error code. At an end of page it also
 * latches byte and line counts in thread-local statics, which GetEffectiveByte and GetJPEGinfo
 * must read on the same thread.
 */
#include "IoObject.h"

#include "DebugUtil_Linux.h"
#include "DriverGlobals.h"
#include "WindowDescriptor.h"

#include <cstring>

CIoObject* CIoObject::m_pIO = nullptr;
char CIoObject::chCurrentIOString[256] = {};
// These four start at 0 in every thread, so a thread that has not met an end of page itself reads
// zeros, whatever other threads received.
thread_local uint32_t CIoObject::dwEffectiveByte = 0;
thread_local uint32_t CIoObject::dwJPEGSize = 0;
thread_local uint32_t CIoObject::dwJPEGLine = 0;
thread_local uint32_t CIoObject::dwJPEGPixel = 0;

using namespace window;

namespace {

// Bits above the low 16 are dropped without notice: 0x12345 is stored as 23 45. Callers with wider
// values must place the rest themselves, as the window descriptor does for line width and line
// count.
void PutBE16(unsigned char* p, uint32_t value)
{
    p[0] = static_cast<unsigned char>(value >> 8);
    p[1] = static_cast<unsigned char>(value);
}

// Storing byte by byte makes this independent of host byte order and alignment; the descriptor's
// 32-bit fields start at offsets such as 6 and 10. 1200 becomes 00 00 04 B0.
void PutBE32(unsigned char* p, uint32_t value)
{
    p[0] = static_cast<unsigned char>(value >> 24);
    p[1] = static_cast<unsigned char>(value >> 16);
    p[2] = static_cast<unsigned char>(value >> 8);
    p[3] = static_cast<unsigned char>(value);
}

// The top byte of the result is always 0; 00 09 C4 gives 2500.
uint32_t GetBE24(const uint8_t* p)
{
    return (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
}

// The casts must come before the shifts: a plain uint8_t is promoted to signed int, and 0x80 or
// more shifted left by 24 would not fit there.
uint32_t GetBE32(const uint8_t* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

// Offsets of the 16-bit INQUIRY fields that arrive big-endian.
constexpr size_t kInquiryWordOffsets[] = {40,  42,  44,  46,  48,  75,  77,  79,  81,  83,  85,
                                          87,  89,  131, 134, 136, 138, 140, 142, 144, 151};
// Each offset also stands for the byte after it, so an added entry must be at most 158 to stay
// within the 160-byte copy that InquiryCmd swaps.
static_assert(sizeof(kInquiryWordOffsets) / sizeof(kInquiryWordOffsets[0]) == 21, "21 inquiry words");

// Descriptor byte 42. 0x40 is always present, a feeder scan adds 0x80, and the scan mode decides
// the rest: a feeder scan in mode 7 gives 0x40 + 0x80 + 0x20 = 0xE0.
uint8_t AdfByte(const SCANPARAMETER& p, const unsigned char* inquiry)
{
    uint8_t adf = 0x40;
    if (IsFeederScan(p))
        adf += 0x80;
    // Modes 4 and 6 to 10 take the fixed 0x20 and never consult the colour filter setting.
    if (p.ScanMode == 4 || p.ScanMode == 6 || (p.ScanMode >= 7 && p.ScanMode <= 10))
        return adf + 0x20;
    return adf + ColorFilterBits(p, inquiry);
}

// Descriptor byte 63, one bit per option. A background scan with only the ultrasonic option set
// gives 0x40 + 0x10 = 0x50.
uint8_t SetCapEx2Byte(const SCANPARAMETER& p, const unsigned char* inquiry, bool isBackgroundScan)
{
    // The background bit is decided before the ExtendedOptionsApply test, so it is sent even when
    // the extended options are ignored.
    uint8_t value = isBackgroundScan ? 0x40 : 0;
    if (!ExtendedOptionsApply(p))
        return value;
    const uint16_t ext = p.ExtScanParam;
    if (ext & kExtCapEx2Bit5)
        value |= 0x20;
    if (ext & kExtUltraSonic)
        value |= 0x10;
    // When both multi-feed options are set, bit 0x08 stays clear and a message is logged; the
    // window is still built. The capability test that follows only logs and does not change the
    // byte.
    if (ext & kMultiFeedStopContNextPage) {
        // Stopping on a multi-feed and going on after one exclude each other.
        if (ext & kExtMultiFeedContinue)
            QmDbg(3, "ParamToWindowDescription.Multifeed setting error!!!");
        else
            value |= 0x08;
        if (!(inquiry[kInqMultiFeedStopByte] & 0x80))
            QmDbg(1, "Inquiry not support QM_SCSI_MULTIFEED_STOP_AND_CONTINUE, but AP set kMultiFeedStopContNextPage bit");
    }
    if (ext & kExtCapEx2Bit2)
        value |= 0x04;
    if (ext & kExtCapEx2Bit1)
        value |= 0x02;
    return value;
}

// Both ends are inclusive. A single key has first equal to last and gives `code` itself; in the
// range 0x800D to 0x8014, key 0x800F gives the code of 0x800D plus 2.
struct SenseRule {
    uint16_t first;
    uint16_t last;
    uint32_t code;  // of `first`; the following keys count up from it
};

// ASC/ASCQ to driver error code. Keys not listed give 123.
constexpr SenseRule kSenseRules[] = {
    {0x0000, 0x0000, 0},
    {0x0006, 0x0006, QM_ERR_NOT_FOUND},
    {0x1501, 0x1501, QM_ERR_SENSOR_LOCKED},
    {0x1502, 0x1502, QM_ERR_FLATBED_HOME_SENSOR},
    {0x1503, 0x1503, QM_ERR_FEEDER_HOME_SENSOR},
    {0x1504, 0x1504, QM_ERR_SCANNER_LOCK},
    {0x1A00, 0x1A00, QM_ERR_ILLEGAL_PARAMETER},
    {0x2000, 0x2000, QM_ERR_ILLEGAL_PARAMETER},
    {0x2400, 0x2400, QM_ERR_ILLEGAL_PARAMETER},
    {0x2600, 0x2600, QM_ERR_ILLEGAL_PARAMETER},
    {0x2601, 0x2601, QM_ERR_ILLEGAL_PARAMETER},
    {0x2602, 0x2602, QM_ERR_ILLEGAL_PARAMETER},
    {0x2C02, 0x2C02, QM_ERR_ILLEGAL_PARAMETER},
    {0x2500, 0x2500, QM_ERR_SCANNER_INTERNAL},
    {0x2900, 0x2900, QM_ERR_SCANNER_INTERNAL},
    {0x2F00, 0x2F00, QM_ERR_SCANNER_INTERNAL},
    {0x3D00, 0x3D00, QM_ERR_SCANNER_INTERNAL},
    {0x4300, 0x4300, QM_ERR_SCANNER_INTERNAL},
    {0x4400, 0x4400, QM_ERR_SCANNER_INTERNAL},
    {0x4403, 0x4403, QM_ERR_SCANNER_INTERNAL},
    {0x4700, 0x4700, QM_ERR_SCANNER_INTERNAL},
    {0x4900, 0x4900, QM_ERR_SCANNER_INTERNAL},
    {0x8006, 0x8006, QM_ERR_SCANNER_INTERNAL},
    {0x8007, 0x8007, QM_ERR_SCANNER_INTERNAL},
    {0x8008, 0x8008, QM_ERR_SCANNER_INTERNAL},
    {0xA001, 0xA001, QM_ERR_SCANNER_INTERNAL},
    {0x4401, 0x4401, QM_ERR_FLATBED_MEMORY},
    {0x4402, 0x4402, QM_ERR_FEEDER_MEMORY},
    {0x6000, 0x6000, QM_ERR_LAMP_ON},
    {0x6001, 0x6001, QM_ERR_FLATBED_LAMP},
    {0x6002, 0x6002, QM_ERR_FEEDER_LAMP},
    {0x6200, 0x6200, QM_ERR_CARRIAGE_HOME},
    {0x8001, 0x8001, QM_ERR_PAPER_JAM},
    {0x8002, 0x8002, QM_ERR_COVER_OPEN},
    {0x8003, 0x8003, QM_ERR_NO_PAPER},
    {0x8004, 0x8004, QM_ERR_END_OF_PAGE},
    {0x8005, 0x8005, QM_ERR_MULTI_FEED},
    {0x8009, 0x8009, QM_ERR_DEVICE_CONDITION_2025},
    {0x800D, 0x8014, QM_ERR_DEVICE_CONDITION_EXT_FIRST},
    {0x8015, 0x8015, QM_ERR_END_OF_PAGE_MULTI_FEED},
    {0x8100, 0x8108, QM_ERR_DEVICE_CONDITION_FIRST},
    {0x9000, 0x9000, QM_ERR_SCANNER_BUSY},
};

// The only key for which TranslateSenseData latches the page counts.
constexpr uint16_t kEndOfPageKey = 0x8004;

// The first matching rule wins. No two ranges overlap at present, so the order of the table is
// free; an overlapping rule would make it matter.
uint32_t LookUpSense(uint16_t key)
{
    for (const SenseRule& rule : kSenseRules)
        if (key >= rule.first && key <= rule.last)
            return rule.code + (key - rule.first);
    return QM_ERR_NOT_SUPPORTED;
}

}  // namespace

CIoObject::CIoObject()
{
    // Until an inquiry succeeds, every capability bit therefore reads as not supported.
    memset(m_InquiryData, 0, sizeof m_InquiryData);
}

CIoObject::~CIoObject() = default;

// Deletes the transport in m_pIO, not necessarily the object it is called on. The static pointer
// is cleared first, so it never refers to an object under destruction. When both are the same
// object, the caller must not touch it after the call.
void CIoObject::DestroyIOobject()
{
    CIoObject* transport = m_pIO;
    m_pIO = nullptr;
    delete transport;
}

// Default for transports that need no preparation for buttons: reports success without sending a
// command.
int CIoObject::InitButtonStuff()
{
    return 1;
}

uint16_t CIoObject::SwapWORD(uint16_t value)
{
    return static_cast<uint16_t>((value >> 8) | (value << 8));
}

uint32_t CIoObject::SwapDWORD(uint32_t value)
{
    return (value >> 24) | ((value >> 8) & 0x0000FF00u) | ((value << 8) & 0x00FF0000u) | (value << 24);
}

// ---- Command builders ----

int CIoObject::SendSixByteCommand(unsigned char opcode, unsigned char byte1, unsigned char byte3,
                                  unsigned char byte4, unsigned char byte5, unsigned char* data,
                                  uint32_t readLength)
{
    // Byte 2 is always 0. byte4 is the length the device is told and readLength the length the
    // host reads; a caller with a data phase must keep the two equal.
    unsigned char cdb[6] = {opcode, byte1, 0, byte3, byte4, byte5};
    return DoIo(cdb, sizeof cdb, data, readLength, 0, 1);
}

// TEST UNIT READY has no data phase, so its whole answer is the status that DoIo collects.
int CIoObject::TestUnitCmd(unsigned char control)
{
    return SendSixByteCommand(0x00, 0, 0, 0, control, nullptr, 0);
}

int CIoObject::ReserveCmd(unsigned char control)
{
    return SendSixByteCommand(0x16, 0, 0, 0, control, nullptr, 0);
}

int CIoObject::ReleaseCmd(unsigned char control)
{
    return SendSixByteCommand(0x17, 0, 0, 0, control, nullptr, 0);
}

// The flag only selects the last byte of the block, 0x40 for nonzero and 0x80 for zero; no data
// follows.
int CIoObject::ScanCmd(int flag)
{
    return SendSixByteCommand(0x1B, 0, 0, 0, flag ? 0x40 : 0x80, nullptr, 0);
}

// The same length goes into the block and to DoIo, so `buffer` must hold that many bytes, at most
// 255.
int CIoObject::MediaCheckCmd(unsigned char* buffer, unsigned char byte3, unsigned char length)
{
    return SendSixByteCommand(0x08, 0, byte3, length, 0, buffer, length);
}

// Asks twice: five header bytes first, then the full answer once its size is known. If the header
// request fails, `buffer` is left zeroed and the kept inquiry data unchanged.
int CIoObject::InquiryCmd(unsigned char* buffer, unsigned char length, unsigned char byte1)
{
    constexpr unsigned char kHeaderLength = 5;
    memset(buffer, 0, length);

    // First the header alone, for the additional length of the answer.
    unsigned char header[kHeaderLength] = {};
    if (!SendSixByteCommand(0x12, byte1, 0, kHeaderLength, 0, header, kHeaderLength))
        return 0;
    // A buffer shorter than the header gets only the bytes that fit, and the second request is
    // skipped.
    uint32_t fullLength = length < kHeaderLength ? length : kHeaderLength;
    memcpy(buffer, header, fullLength);

    int result = 1;
    if (length > kHeaderLength) {
        // Byte 4 counts the bytes after the header: 155 means 160 in all. The sum can reach 260,
        // but the cap at `length` (at most 255) keeps the cast to one byte below lossless.
        fullLength = kHeaderLength + header[4];
        if (fullLength > length)
            fullLength = length;
        result = SendSixByteCommand(0x12, byte1, 0, static_cast<unsigned char>(fullLength), 0, buffer, fullLength);
    }

    // The 16-bit fields go to host order in a zero-filled 160-byte copy, so a
    // short answer or a short buffer never lets the swap reach past either.
    unsigned char answer[kInquiryDataSize] = {};
    const size_t inBuffer = length < kInquiryDataSize ? length : kInquiryDataSize;
    memcpy(answer, buffer, inBuffer);
    // The swap is unconditional, which gives host order on a little-endian machine: 02 58 at
    // offset 40 becomes 58 02 and reads as 600. Bytes are exchanged singly because offsets such as
    // 75 are odd.
    for (size_t offset : kInquiryWordOffsets) {
        unsigned char high = answer[offset];
        answer[offset] = answer[offset + 1];
        answer[offset + 1] = high;
    }
    memcpy(buffer, answer, inBuffer);
    // Only as many bytes as were requested are stored, so the zero padding of the local copy is
    // not taken for device data.
    const size_t kept = fullLength < kInquiryDataSize ? fullLength : kInquiryDataSize;
    memcpy(m_InquiryData, answer, kept);
    return result;
}

int CIoObject::SendTenByteDataCommand(unsigned char opcode, uint16_t dataType, unsigned char* pBuffer,
                                      uint32_t dataLen, unsigned char Reserved, uint16_t dtq,
                                      unsigned char CtrlLink, unsigned char Lun, uint32_t ByteAlign, bool isRead)
{
    // The block states the length in 24 bits; a longer data phase would not
    // match what the device was told.
    if (dataLen > kMaxTransferLength) {
        // Refused before DoIo is called, so nothing reaches the device.
        gErrorCode = QM_ERR_ILLEGAL_PARAMETER;
        return 0;
    }
    // dtq and the length go in high byte first: a dataLen of 0x012345 fills bytes 6 to 8 with 01
    // 23 45. Only the low byte of dataType fits in the block.
    unsigned char cdb[10] = {opcode,
                             Lun,
                             static_cast<unsigned char>(dataType),
                             Reserved,
                             static_cast<unsigned char>(dtq >> 8),
                             static_cast<unsigned char>(dtq),
                             static_cast<unsigned char>(dataLen >> 16),
                             static_cast<unsigned char>(dataLen >> 8),
                             static_cast<unsigned char>(dataLen),
                             CtrlLink};
    // DoIo allows one data direction per command, so the length goes to one side and 0 to the
    // other.
    return DoIo(cdb, sizeof cdb, pBuffer, isRead ? dataLen : 0, isRead ? 0 : dataLen, ByteAlign);
}

int CIoObject::SetReadCmd(uint16_t dataType, unsigned char* pBuffer, uint32_t dataLen, unsigned char Reserved,
                          uint16_t dtq, unsigned char CtrlLink, unsigned char Lun, uint32_t ByteAlign)
{
    QmDbg(13, "SetReadCmd in, dataType=%d, pBuffer=%p, dataLen=%d,Reserved=%d,dtq=0x%x, CtrlLink=%d, Lun=%d, ByteAlign=%d",
          dataType, static_cast<void*>(pBuffer), static_cast<int>(dataLen), Reserved, dtq, CtrlLink, Lun,
          static_cast<int>(ByteAlign));
    return SendTenByteDataCommand(0x28, dataType, pBuffer, dataLen, Reserved, dtq, CtrlLink, Lun, ByteAlign, true);
}

int CIoObject::SetSendCmd(uint16_t dataType, unsigned char* pBuffer, uint32_t dataLen, unsigned char Reserved,
                          uint16_t dtq, unsigned char CtrlLink, unsigned char Lun, uint32_t ByteAlign)
{
    QmDbg(13, "SetSendCmd in, dataType=%d, pBuffer=%p, dataLen=%d,Reserved=%d,dtq=0x%x, CtrlLink=%d, Lun=%d, ByteAlign=%d",
          dataType, static_cast<void*>(pBuffer), static_cast<int>(dataLen), Reserved, dtq, CtrlLink, Lun,
          static_cast<int>(ByteAlign));
    return SendTenByteDataCommand(0x2A, dataType, pBuffer, dataLen, Reserved, dtq, CtrlLink, Lun, ByteAlign, false);
}

// `length` is the size of one table, and `tables` must hold all three back to back even when a
// single channel is sent. Channel 2 with length 256 sends the 256 bytes at offset 256 with index 1
// as the dtq.
int CIoObject::SendGamma(unsigned char* tables, uint32_t length, uint16_t channel)
{
    // Channels are 0 (all three tables) and 1 to 3 (one table).
    if (channel > 3) {
        gErrorCode = QM_ERR_ILLEGAL_PARAMETER;
        return 0;
    }
    if (channel != 0) {
        const uint16_t index = static_cast<uint16_t>(channel - 1);
        return SetSendCmd(kGammaDataType, tables + size_t(length) * index, length, 0, index, 0, 0, 1);
    }
    int result = 0;
    // Stops at the first failure; tables before it have already been sent by then.
    for (uint16_t index = 0; index < 3; ++index) {
        result = SetSendCmd(kGammaDataType, tables + size_t(length) * index, length, 0, index, 0, 0, 1);
        if (!result)
            break;
    }
    return result;
}

// The data is an 8-byte header, with the descriptor length 71 in bytes 6 and 7, followed by the
// descriptor. If the parameters cannot be described, no command is sent.
int CIoObject::SetWindowCmd(SCANPARAMETER* parameters, bool IsBackgroundScan)
{
    unsigned char window[kWindowDataSize] = {};
    PutBE16(window + 6, kWindowDescriptorSize);
    if (!ParamToWindowDescription(parameters, window + kWindowHeaderSize, IsBackgroundScan))
        return 0;
    unsigned char cdb[10] = {0x24, 0, 0, 0, 0, 0, 0x00, 0x00, static_cast<unsigned char>(kWindowDataSize), 0};
    return DoIo(cdb, sizeof cdb, window, 0, kWindowDataSize, 1);
}

// `descriptor` must have room for 71 bytes. A scan mode without a coding fails before anything is
// written to it.
int CIoObject::ParamToWindowDescription(SCANPARAMETER* parameters, unsigned char* descriptor, bool IsBackgroundScan)
{
    QmDbg(6, " =>CIoObject::ParamToWindowDescription, IsBackgroundScan = %d", IsBackgroundScan ? 1 : 0);
    const SCANPARAMETER p = *parameters;
    const unsigned char* inquiry = m_InquiryData;
    const ScanModeCoding* found = CodingOf(p.ScanMode);
    if (!found) {
        gErrorCode = QM_ERR_ILLEGAL_IMAGE_MODE;
        return 0;
    }
    const ScanModeCoding& coding = *found;
    // Bytes not assigned below, such as 30, 31 and 36 to 39, are sent as 0 because of this fill.
    memset(descriptor, 0, kWindowDescriptorSize);
    unsigned char* d = descriptor;

    PutBE16(d + 2, p.Xres);
    PutBE16(d + 4, p.YRes);
    // Input is in 1/300 inch, hence the factor 4: a width of 2550 (8.5 inches) becomes 10200.
    // Widening before the multiplication keeps the product in 32 bits.
    PutBE32(d + 6, uint32_t(p.Left) * 4);  // 1/1200 inch
    PutBE32(d + 10, uint32_t(p.Top) * 4);
    PutBE32(d + 14, uint32_t(p.Width) * 4);
    PutBE32(d + 18, uint32_t(p.Length) * 4);
    d[22] = CenteredByte(p.Brightness);
    d[23] = 128;
    d[24] = CenteredByte(p.Contrast);
    d[25] = coding.imageComp;
    d[26] = DescriptorBitsPerPixel(p);

    PutBE16(d + 27, HalftoneNumber(p, inquiry, coding.imageComp, 0));
    d[29] = p.Invert ? 0x83 : 0x03;
    // Only compression type 2 has a plus variant, sent as 3; the option has no effect on other
    // types.
    d[32] = (coding.compressType == 2 && (p.ExtScanParam & kExtCompressionPlus)) ? 3 : coding.compressType;
    d[33] = coding.compressArg;
    PutBE16(d + 34, p.wPaperLength);
    d[40] = 0xFF;
    d[41] = kWindowDescriptorSize - 42;  // the vendor part, bytes 42-70
    d[42] = AdfByte(p, inquiry);
    d[43] = p.Highlight;
    d[44] = p.Shadow;

    // Bytes per line: 2550 pixels of 24 bits give 7650. Multiplying before dividing matters, since
    // 1 bit divided by 8 would already be 0.
    const uint32_t lineWidth = uint32_t(p.PixelNum) * p.BitsPerPixel / 8;
    // 64 bits leave room for the doubling below. High word 1 and low word 4464 make 70000 lines;
    // doubled for duplex, 140000 (0x222E0) goes out as 22 E0 in bytes 47 and 48 and 02 in byte 60.
    uint64_t lineCount = uint64_t(p.HiWordLineNum) * 65536 + p.LineNum;
    if (p.ScanMethod == kMethodDuplex && !(inquiry[kInqDuplexByte] & 0x20))
        lineCount *= 2;  // both sides' lines
    PutBE16(d + 45, lineWidth & 0xFFFF);
    PutBE16(d + 47, static_cast<uint32_t>(lineCount & 0xFFFF));

    d[49] = UseTransByte(p);
    PutBE16(d + 51, ExposureValue(p, inquiry, p.RExp));
    PutBE16(d + 53, ExposureValue(p, inquiry, p.GExp));
    PutBE16(d + 55, ExposureValue(p, inquiry, p.BExp));
    d[57] = SetCapEx1Byte(p, inquiry);
    d[59] = static_cast<uint8_t>(lineWidth >> 16);
    d[60] = static_cast<uint8_t>(lineCount >> 16);
    d[61] = p.BGline;
    // A duplex scan states half the page total, so 10 is sent as 5.
    d[62] = p.ScanMethod == kMethodDuplex ? p.byTotalPages / 2 : p.byTotalPages;
    d[63] = SetCapEx2Byte(p, inquiry, IsBackgroundScan);
    // Same condition as bit 0x10 of byte 63, so the intensity is filled in exactly when that bit
    // is set.
    if (ExtendedOptionsApply(p) && (p.ExtScanParam & kExtUltraSonic))
        d[64] = p.UltraSonicIntension;
    d[65] = IsJpegMode(p.ScanMode) ? p.CompressionArg : 0;
    if (ExtendedOptionsApply(p))
        d[70] = static_cast<uint8_t>(p.IntelligentMultiFeedStyle + ((p.Reserved[3] & 0x80) ? 0x04 : 0));

    LogDescriptor(d, 4, 6);
    QmDbg(6, " <=CIoObject::ParamToWindowDescription");
    return 1;
}

// ---- Sense data ----

uint32_t CIoObject::TranslateSenseData(const QM_SenseData& sense)
{
    QmDbg(13, "=>IoObject::TranslateSenseData() ");
    // Bit 7 is masked off, so 0xF0 is accepted like 0x70.
    const uint8_t responseCode = sense.ResponseCode & 0x7F;
    if (responseCode != 0x70 && responseCode != 0x7F)
        return 0;

    const uint16_t key = static_cast<uint16_t>(sense.ASC << 8 | sense.ASCQ);
    uint32_t code = LookUpSense(key);
    // Latched before the sense key is looked at, so the counts are kept even if the code is
    // replaced below. Other keys leave the earlier counts standing.
    if (key == kEndOfPageKey) {
        dwEffectiveByte = GetBE32(sense.Information);
        dwJPEGSize = GetBE32(sense.JPEGSize);
        dwJPEGLine = GetBE24(sense.JPEGLine);
        dwJPEGPixel = GetBE24(sense.JPEGPixel);
    }
    // From here the sense key overrides whatever the table gave for ASC and ASCQ.
    const uint8_t senseKey = sense.SenseKey & 0x0F;
    if (senseKey == 2)
        code = QM_ERR_POWER_OR_CABLE;  // not ready
    if (senseKey == 5 || senseKey == 11)
        code = QM_ERR_STOP_BUTTON;  // refused or aborted: scanning stopped
    // Must stay last: the low half of 0x45 is 5, so the test above has already set the stop code,
    // which this replaces.
    if (sense.SenseKey == 0x45)
        code = QM_ERR_END_IMAGE;
    QmDbg(12, "Sense data -- ASC&ASCQ=0x%x, SenseKey=%d, Errorcode=%d", key, senseKey, static_cast<int>(code));
    QmDbg(13, "<=IoObject::TranslateSenseData()");
    return code;
}

uint32_t CIoObject::GetEffectiveByte()
{
    return dwEffectiveByte;
}

// All three pointers must be valid. They share one type, so the compiler will not notice pixels
// and lines being swapped by a caller.
void CIoObject::GetJPEGinfo(uint32_t* size, uint32_t* pixels, uint32_t* lines)
{
    *size = dwJPEGSize;
    *pixels = dwJPEGPixel;
    *lines = dwJPEGLine;
}
