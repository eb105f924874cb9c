// The tagged transport's generic commands: each CIoObject operation as a
// tagged command, the scan window, and the emulated INQUIRY record.
#include "USB_TZ4400.h"

#include "DebugUtil_Linux.h"
#include "DriverGlobals.h"
#include "TaggedInquiry.h"
#include "TaggedProtocol.h"
#include "TaggedStream.h"
#include "Utilities.h"

#include <cstring>

using namespace tagged;

namespace {

// Data types of an ordinary READ that these devices answer without a command
// (the caller's buffer stays as it is).
constexpr uint16_t kReadsWithoutCommand[] = {0x60, 0x64, 0x66, 0x69, 0x6A, 0x6B, 0x70, 0x71, 0x90, 0x9B, 0x9C};
// Data types of an ordinary SEND these devices cannot take, and those they
// need no command for.
constexpr uint16_t kSendsRefused[] = {0x82, 0x83, 0x88, 0x93};
constexpr uint16_t kSendsWithoutCommand[] = {0x95, 0x96, 0x97, 0xA2};
constexpr uint16_t kDataTypeImage = 0x00;
constexpr uint16_t kDataTypeData = 0xA0;

// MEDIA CHECK answers 16 bytes; the first is the feeder's status.
constexpr uint32_t kMediaCheckLength = 16;

// Scan window fields (64 bytes, little-endian).
constexpr size_t kWinXRes = 0;
constexpr size_t kWinYRes = 2;
constexpr size_t kWinXStart = 4;
constexpr size_t kWinYStart = 8;
constexpr size_t kWinWidth = 12;
constexpr size_t kWinLength = 16;
constexpr size_t kWinMaxPaperLength = 20;
constexpr size_t kWinImageSource = 24;
constexpr size_t kWinImageMode = 26;
constexpr size_t kWinADFCapability = 28;
constexpr size_t kWinCompressType = 30;
constexpr size_t kWinPagesPerJob = 31;
constexpr uint16_t kImageModeColor = 5;

constexpr uint8_t kMethodDuplex = 4;
constexpr uint16_t kExtValid = 0x8000;
constexpr uint16_t kExtContinuous = 0x2000;
constexpr uint16_t kExtMultiFeedContinue = 0x0400;

template <size_t N>
bool Listed(const uint16_t (&list)[N], uint16_t value)
{
    for (uint16_t entry : list)
        if (entry == value)
            return true;
    return false;
}

// resolution x (value / unit), truncated to 32 bits and held inside them.
uint32_t ScaledPosition(uint16_t resolution, uint16_t value, double unit)
{
    const double scaled = resolution * (value / unit);
    if (scaled <= 0)
        return 0;
    if (scaled >= 4294967295.0)
        return 0xFFFFFFFFu;
    return static_cast<uint32_t>(scaled);
}

// Image source of a scan method: flatbed, feeder front, rear, duplex.
bool ImageSourceOf(uint8_t method, uint16_t* source)
{
    switch (method) {
    case 0:
        *source = 0;
        return true;
    case 1:
        *source = 1;
        return true;
    case 5:
        *source = 2;
        return true;
    case kMethodDuplex:
        *source = 3;
        return true;
    default:
        return false;
    }
}

// Image mode of a scan mode: lineart, a dropped-out colour or gray, colour.
bool ImageModeOf(const SCANPARAMETER& p, uint16_t* mode)
{
    switch (p.ScanMode) {
    case 0:
        *mode = 0;
        return true;
    case 2:
        *mode = (p.ColorFilter >= 1 && p.ColorFilter <= 3) ? p.ColorFilter : 4;
        return true;
    case 3:
    case 4:
        *mode = kImageModeColor;
        return true;
    default:
        return false;
    }
}

uint16_t ADFCapabilityOf(const SCANPARAMETER& p)
{
    uint16_t bits = 0;
    if (p.ScanMethod == 0)
        return bits;
    if (p.EnableBatchScan)
        bits |= 0x0001;
    if (p.ExtScanParam & kExtValid) {
        if (p.ExtScanParam & kExtContinuous)
            bits |= 0x0004;
        if (!(p.ExtScanParam & kExtMultiFeedContinue))
            bits |= 0x0002;
    }
    return bits;
}

void LogWindow(const unsigned char* w)
{
    QmDbg(4, "pMfpWin->XRes           = %d", GetLE16(w + kWinXRes));
    QmDbg(4, "pMfpWin->YRes           = %d", GetLE16(w + kWinYRes));
    QmDbg(4, "pMfpWin->XStart         = %d", static_cast<int>(GetLE32(w + kWinXStart)));
    QmDbg(4, "pMfpWin->YStart         = %d", static_cast<int>(GetLE32(w + kWinYStart)));
    QmDbg(4, "pMfpWin->Width          = %d", static_cast<int>(GetLE32(w + kWinWidth)));
    QmDbg(4, "pMfpWin->Length         = %d", static_cast<int>(GetLE32(w + kWinLength)));
    QmDbg(4, "pMfpWin->MaxPaperLength = %d", static_cast<int>(GetLE32(w + kWinMaxPaperLength)));
    QmDbg(4, "pMfpWin->ImageSource    = %d", GetLE16(w + kWinImageSource));
    QmDbg(4, "pMfpWin->ImageMode      = %d", GetLE16(w + kWinImageMode));
    QmDbg(4, "pMfpWin->ADFCapability  = 0x%04x", GetLE16(w + kWinADFCapability));
    QmDbg(4, "pMfpWin->CompressType   = %d", w[kWinCompressType]);
    QmDbg(4, "pMfpWin->PagesPerJob    = %d", w[kWinPagesPerJob]);
}

}  // namespace

// ---- Reads and sends ----

int CUSB_TZ4400::SetReadCmd(uint16_t dataType, unsigned char* pBuffer, uint32_t dataLen, unsigned char, uint16_t dtq,
                            unsigned char, unsigned char Lun, uint32_t ByteAlign)
{
    uint16_t code = 0;  // a data type without a command of its own
    if (Lun != kTaggedLun) {
        if (dataType == kDataTypeImage)
            code = kReadImage;
        else if (dataType == kDataTypeData)
            code = kReadData;
        else if (Listed(kReadsWithoutCommand, dataType))
            return 1;
    }
    return SendMapped(Lun == kTaggedLun, dataType, dtq, code, pBuffer, dataLen, true, ByteAlign);
}

int CUSB_TZ4400::SetSendCmd(uint16_t dataType, unsigned char* pBuffer, uint32_t dataLen, unsigned char, uint16_t dtq,
                            unsigned char, unsigned char Lun, uint32_t ByteAlign)
{
    uint16_t code = 0;
    if (Lun != kTaggedLun) {
        if (dataType == kDataTypeData) {
            code = kSendData;
        } else if (Listed(kSendsRefused, dataType)) {
            // Not offered by these devices; the caller learns why.
            gErrorCode = QM_ERR_NOT_SUPPORTED;
            return 0;
        } else if (Listed(kSendsWithoutCommand, dataType)) {
            return 1;
        }
    }
    return SendMapped(Lun == kTaggedLun, dataType, dtq, code, pBuffer, dataLen, false, ByteAlign);
}

// A tagged Lun sends the data type as the command code and dtq as its
// parameter; otherwise the mapped code goes with parameter 0. The length is
// passed as the read or the write length; the code decides the direction.
int CUSB_TZ4400::SendMapped(bool asItIs, uint16_t dataType, uint16_t dtq, uint16_t mapped, unsigned char* buffer,
                            uint32_t length, bool asRead, uint32_t ByteAlign)
{
    unsigned char block[kCommandBlockSize];
    BuildCommandBlock(block, asItIs ? dataType : mapped, asItIs ? dtq : 0, length);
    return DoIo(block, sizeof block, buffer, asRead ? length : 0, asRead ? 0 : length, ByteAlign);
}

// ---- Generic commands ----

int CUSB_TZ4400::TestUnitCmd(unsigned char)
{
    return SendCommand(kTestUnitReady, 0, nullptr, 0);
}

int CUSB_TZ4400::ReserveCmd(unsigned char mode)
{
    if (mode == 0)
        return SendCommand(kReserveUnit, 0, nullptr, 0);
    if (mode == 2)
        return SendCommand(kReserveUnitJob, 0, nullptr, 0);
    gErrorCode = QM_ERR_NOT_SUPPORTED;
    return 0;
}

int CUSB_TZ4400::ReleaseCmd(unsigned char mode)
{
    if (mode == 2)
        return SendCommand(kReleaseUnitJob, 0, nullptr, 0);
    if (!SendCommand(kReleaseUnit, 0, nullptr, 0))
        return 0;
    if (mode == 1)
        return SendCommand(kEndOfJob, 0, nullptr, 0);
    return 1;
}

int CUSB_TZ4400::ScanCmd(int flag)
{
    return SendCommand(kScan, flag ? 1 : 0, nullptr, 0);
}

int CUSB_TZ4400::MediaCheckCmd(unsigned char* status, unsigned char, unsigned char)
{
    *status = 0;
    unsigned char answer[kMediaCheckLength] = {};
    if (!SendCommand(kMediaCheck, 0, answer, sizeof answer))
        return 0;
    *status = answer[0];
    return 1;
}

int CUSB_TZ4400::SetWindowCmd(SCANPARAMETER* parameters, bool flag)
{
    memset(m_Window, 0, sizeof m_Window);
    if (!ParamToWindowDescription(parameters, m_Window, flag))
        return 0;
    return SendCommand(kSetWindow, 0, m_Window, sizeof m_Window);
}

int CUSB_TZ4400::SendGamma(unsigned char* tables, uint32_t length, uint16_t channel)
{
    // A colour window takes all three tables, whatever channel is named.
    if (GetLE16(m_Window + kWinImageMode) == kImageModeColor) {
        for (uint16_t table = 1; table <= 3; ++table)
            if (!SendCommand(kSendGamma, table, tables + size_t(length) * (table - 1), length))
                return 0;
        return 1;
    }
    // The caller keeps three tables: a channel beyond them names none.
    if (channel > 3) {
        gErrorCode = QM_ERR_ILLEGAL_PARAMETER;
        return 0;
    }
    const size_t offset = channel != 0 ? size_t(length) * (channel - 1) : 0;
    return SendCommand(kSendGamma, channel, tables + offset, length);
}

int CUSB_TZ4400::ParamToWindowDescription(SCANPARAMETER* parameters, unsigned char* window, bool)
{
    const SCANPARAMETER p = *parameters;
    memset(window, 0, kWindowSize);
    PutLE16(window + kWinXRes, p.Xres);
    PutLE16(window + kWinYRes, p.YRes);
    PutLE32(window + kWinXStart, ScaledPosition(p.Xres, p.Left, 300));
    PutLE32(window + kWinYStart, ScaledPosition(p.YRes, p.Top, 300));
    PutLE32(window + kWinWidth, p.PixelNum);
    PutLE32(window + kWinLength, uint32_t(p.HiWordLineNum) * 65536 + p.LineNum);
    PutLE32(window + kWinMaxPaperLength, ScaledPosition(p.YRes, p.wPaperLength, 600));
    window[kWinPagesPerJob] = p.byTotalPages;
    uint16_t source = 0;
    uint16_t mode = 0;
    if (!ImageSourceOf(p.ScanMethod, &source) || !ImageModeOf(p, &mode)) {
        gErrorCode = QM_ERR_ILLEGAL_PARAMETER;
        return 0;
    }
    if (p.ScanMethod == kMethodDuplex)
        window[kWinPagesPerJob] = p.byTotalPages >> 1;  // sheets, not sides
    PutLE16(window + kWinImageSource, source);
    PutLE16(window + kWinImageMode, mode);
    PutLE16(window + kWinADFCapability, ADFCapabilityOf(p));
    window[kWinCompressType] = 0;
    LogWindow(window);
    return 1;
}

// ---- The emulated INQUIRY ----

int CUSB_TZ4400::InquiryCmd(unsigned char* buffer, unsigned char length, unsigned char)
{
    std::lock_guard<std::mutex> exchange(Set().Exchange());
    CPlatform* platform = CPlatform::GetPlatform();
    USB_DEVICELIST device = Set().Current();
    platform->USBopen(&device);
    // The record is built whole; the caller gets at most its 160 bytes, and
    // keeps its own bytes where the emulation built nothing.
    const size_t wanted = length < kEmulatedInquirySize ? length : kEmulatedInquirySize;
    unsigned char record[kEmulatedInquirySize] = {};
    memcpy(record, buffer, wanted);
    const int result = InquiryCmd(&device, record, static_cast<unsigned char>(wanted));
    platform->USBclose(&device);
    if (result)
        memcpy(m_InquiryData, record, sizeof record);
    memcpy(buffer, record, wanted);
    return result;
}

int CUSB_TZ4400::InquiryCmd(USB_DEVICELIST* device, unsigned char* destination, unsigned char length)
{
    QmDbg(12, "CUSB_TZ4400::InquiryCmd in");
    auto exchange = [device](unsigned char* block, unsigned char* data, uint64_t size, uint64_t* transferred) {
        Outcome outcome = Exchange(device, block, data, size);
        *transferred = outcome.transferred;
        return outcome.result;
    };
    uint8_t record[kEmulatedInquirySize] = {};
    bool built = false;  // the record exists (it is copied out, as far as it got)
    const char* failed = nullptr;
    int result = 0;

    std::vector<uint8_t> stream;
    switch (ReadTaggedStream(exchange, kReadDeviceInformation, kMaxStreamSize, &stream)) {
    case StreamOutcome::SizeQueryFailed:
        if (gErrorCode >= kFirstDeviceError) {
            failed = "Get Scanner Error";
            break;
        }
        [[fallthrough]];
    case StreamOutcome::Empty:
        gErrorCode = QM_ERR_NOT_SUPPORTED;
        failed = "### DeviceInformation Length = 0 ###";
        break;
    case StreamOutcome::NoMemory:
        failed = "Allocate DeviceInformation buffer fail";
        break;
    case StreamOutcome::ReadFailed:
        failed = "Read DeviceInformation fail";
        break;
    case StreamOutcome::Read:
        built = true;
        result = 1;
        break;
    }

    // Five bytes or fewer: the record stays zero and the capability is not read.
    if (built && length > 5) {
        SetEmulatedInquiryFixedContents(record);
        ApplyDeviceInformation(record, stream.data(), stream.size());
        std::vector<uint8_t>().swap(stream);
        std::vector<uint8_t> capability;
        switch (ReadTaggedStream(exchange, kReadCapability, kMaxStreamSize, &capability)) {
        case StreamOutcome::SizeQueryFailed:
            if (gErrorCode >= kFirstDeviceError)
                failed = "read DeviceCapability size error";
            result = 0;
            break;
        case StreamOutcome::Empty:
            break;
        case StreamOutcome::NoMemory:
            failed = "Allocate DeviceCapability buffer fail";
            break;
        case StreamOutcome::ReadFailed:
            failed = "Read DeviceCapability fail";
            break;
        case StreamOutcome::Read:
            ApplyDeviceCapability(record, capability.data(), capability.size());
            break;
        }
    }

    if (failed) {
        QmDbg(12, "CUSB_TZ4400::InquiryCmd. %s error = %d", failed, static_cast<int>(gErrorCode.load()));
        result = 0;
    }
    if (built)
        memcpy(destination, record, length < kEmulatedInquirySize ? length : kEmulatedInquirySize);
    QmDbg(12, "CUSB_TZ4400::InquiryCmd out = %d", result);
    return result;
}
