// The tagged transport: the exchange and its status blocks, streamed reads,
// the class's device list, probe and opening. The generic commands, the scan
// window and the emulated inquiry are in USB_TZ4400Commands.cpp.
#include "USB_TZ4400.h"

#include "DebugUtil_Linux.h"
#include "DeviceProbe.h"
#include "DeviceRecordText.h"
#include "DriverGlobals.h"
#include "SupportedDevices.h"
#include "TaggedInquiry.h"
#include "TaggedProtocol.h"
#include "TaggedStream.h"
#include "Utilities.h"

#include <cstring>

uint32_t CUSB_TZ4400::m_4400DeviceCount = 0;
USB_DEVICELIST* CUSB_TZ4400::m_p4400USB_Devices = nullptr;
CUSB_TZ4400* CUSB_TZ4400::m_p4400USB_Instance = nullptr;
USB_DEVICELIST CUSB_TZ4400::m_4400CurrentDevice = {};

using namespace tagged;

namespace {

// NVRAM tag of the serial number.
constexpr uint32_t kSerialNumberTag = 0x10001;
// A data phase moves in transfers of at most this many bytes.
constexpr uint64_t kLongestTransfer = 1u << 30;

bool MoveData(CPlatform* platform, USB_DEVICELIST* device, bool in, unsigned char* data, uint64_t length)
{
    while (length > 0) {
        const uint32_t piece = static_cast<uint32_t>(length < kLongestTransfer ? length : kLongestTransfer);
        const bool moved = in ? platform->USBbulkRead(device, data, piece) : platform->USBbulkWrite(device, data, piece);
        if (!moved)
            return false;
        data += piece;
        length -= piece;
    }
    return true;
}

// Whether a command the device may have carried out can be sent again. A
// SCAN feeds another sheet, and an image read takes the page's next bytes:
// what the broken one moved is gone, so its page fails instead.
bool Repeatable(uint16_t code)
{
    return code != kScan && code != kReadImage;
}

// The driver error code of a device's status code; 0 for "good".
uint32_t ErrorOfDeviceStatus(uint32_t status)
{
    switch (status) {
    case kStatusGoodToo:
        return QM_ERR_NONE;
    case kStatusMultiFeed:
        return QM_ERR_MULTI_FEED;
    case kStatusEndOfPage:
        return QM_ERR_END_OF_PAGE;
    case kStatusLampNotReady:
        return QM_ERR_WARMING_UP;
    default:
        return status;
    }
}

}  // namespace

UsbTransportSet& CUSB_TZ4400::Set()
{
    static UsbTransportSet set("CUSB_TZ4400", QM_ASIC_TZ4400, &CUSB_TZ4400::CheckPerDevice,
                               {m_4400DeviceCount, m_p4400USB_Devices, m_4400CurrentDevice});
    return set;
}

// ---- One exchange ----

CUSB_TZ4400::Outcome CUSB_TZ4400::Exchange(USB_DEVICELIST* device, unsigned char* block, unsigned char* data,
                                          uint64_t length)
{
    CPlatform* platform = CPlatform::GetPlatform();
    const uint16_t code = GetLE16(block + kCmdCode);
    const uint32_t checkCode = GetLE32(block + kCmdCheckCode);
    const char* failed = nullptr;
    Outcome outcome;
    uint32_t deviceStatus = kStatusGood;  // the condition the device reported

    uint8_t status[kStatusBlockSize] = {};
    outcome.blockTaken = platform->USBbulkWrite(device, block, kCommandBlockSize);
    if (!outcome.blockTaken)
        failed = "Write command";
    else if (!platform->USBbulkRead(device, status, kStatusBlockSize))
        failed = "Read command status";
    StatusBlock command = ParseStatusBlock(status);
    if (!failed && !command.idValid)
        failed = "Command status.ID is not VEXO";
    else if (!failed && command.checkCode != checkCode)
        failed = "Command status.CheckCode != Command Checkcode";

    if (!failed && command.code >= kFirstDeviceError) {
        QmDbg(13, "Device returns command status error = %d", static_cast<int>(command.code));
        deviceStatus = command.code;  // no data phase, whatever was announced
    } else if (!failed) {
        // The bytes this exchange moves: the size of a page's last block, and
        // of a block the device answered with fewer bytes than asked.
        dwEffectiveByte = static_cast<uint32_t>(command.dataSize);
        deviceStatus = command.code;
        // The device decides how much it moves; the host only bounds it.
        if (command.dataSize > length)
            failed = "Command status.DataSize > Requested Length";
        else if (command.dataSize != 0) {
            const bool in = IsReadCode(code);
            if (!MoveData(platform, device, in, data, command.dataSize))
                failed = in ? "Read Data fail" : "Write Data fail";
            else
                outcome.transferred = command.dataSize;
            StatusBlock dataStatus;
            if (!failed) {
                memset(status, 0, sizeof status);
                if (!platform->USBbulkRead(device, status, kStatusBlockSize))
                    failed = "Read data status fail";
                dataStatus = ParseStatusBlock(status);
            }
            if (!failed && !dataStatus.idValid)
                failed = "Data status.ID is not VEXO";
            else if (!failed && dataStatus.checkCode != checkCode)
                failed = "Data status.CheckCode != Command Checkcode";
            else if (!failed && dataStatus.code != kStatusGood)
                deviceStatus = dataStatus.code;
        }
    }

    if (failed) {
        QmDbg(12, "%s at command 0x%04X", failed, code);
        gErrorCode = QM_ERR_NOT_FOUND;
        outcome.transportFailure = true;
        return outcome;
    }
    if (deviceStatus != kStatusGood) {
        gErrorCode = ErrorOfDeviceStatus(deviceStatus);
        outcome.result = gErrorCode == QM_ERR_NONE ? 1 : 0;
        return outcome;
    }
    outcome.result = 1;
    return outcome;
}

int CUSB_TZ4400::DoIo(USB_DEVICELIST* device, unsigned char* block, unsigned char* data, uint64_t length)
{
    return Exchange(device, block, data, length).result;
}

CUSB_TZ4400::Outcome CUSB_TZ4400::ExchangeWithCurrent(const unsigned char* block, size_t blockLength,
                                                      unsigned char* data, uint64_t length)
{
    std::lock_guard<std::mutex> exchange(Set().Exchange());
    // A block shorter than the protocol's is sent padded with zeros.
    unsigned char command[kCommandBlockSize] = {};
    memcpy(command, block, blockLength < kCommandBlockSize ? blockLength : kCommandBlockSize);
    CPlatform* platform = CPlatform::GetPlatform();
    USB_DEVICELIST device = Set().Current();
    if (!platform->USBopen(&device)) {
        if (!Set().ReopenLocked()) {
            gErrorCode = QM_ERR_NOT_FOUND;
            return Outcome();
        }
        device = Set().Current();
        platform->USBopen(&device);
    }
    Outcome outcome = Exchange(&device, command, data, length);
    // The re-open resets the device, so that it drops what is left of the
    // broken exchange and takes the next block as a command.
    if (outcome.transportFailure && Set().ReopenLocked()) {
        device = Set().Current();
        if (!outcome.blockTaken || Repeatable(GetLE16(command + kCmdCode))) {
            // The retry is a command of its own: a status of the lost one must not pass for its answer.
            PutLE32(command + kCmdCheckCode, NextCheckCode());
            outcome = Exchange(&device, command, data, length);
            if (outcome.transportFailure && Set().ReopenLocked())
                device = Set().Current();
        }
    }
    if (outcome.transportFailure)
        gErrorCode = QM_ERR_NOT_FOUND;
    platform->USBclose(&device);
    return outcome;
}

int CUSB_TZ4400::DoIo(unsigned char* block, uint32_t blockLength, unsigned char* data, uint32_t readLength,
                      uint32_t writeLength, uint32_t)
{
    const uint32_t length = writeLength != 0 ? writeLength : readLength;
    return ExchangeWithCurrent(block, blockLength, data, length).result;
}

int CUSB_TZ4400::SendCommand(uint16_t code, uint16_t parameter, unsigned char* data, uint32_t length)
{
    unsigned char block[kCommandBlockSize];
    BuildCommandBlock(block, code, parameter, length);
    return DoIo(block, sizeof block, data, IsReadCode(code) ? length : 0, IsReadCode(code) ? 0 : length, 0);
}

int CUSB_TZ4400::ReadStream(uint16_t command, std::vector<uint8_t>* stream)
{
    auto exchange = [this](unsigned char* block, unsigned char* data, uint64_t length, uint64_t* transferred) {
        Outcome outcome = ExchangeWithCurrent(block, kCommandBlockSize, data, length);
        *transferred = outcome.transferred;
        return outcome.result;
    };
    switch (ReadTaggedStream(exchange, command, kMaxStreamSize, stream)) {
    case StreamOutcome::Read:
    case StreamOutcome::Empty:
        return 1;
    default:
        return 0;
    }
}

// ---- Listing and probing ----

void CUSB_TZ4400::GetDeviceList(GetDeviceStruct** list, uint32_t* count)
{
    Set().GetDeviceList(list, count);
}

void CUSB_TZ4400::GetDeviceListAfresh(GetDeviceStruct** list, uint32_t* count, std::vector<USB_DEVICELIST>* records)
{
    Set().GetDeviceListAfresh(list, count, records);
}

void CUSB_TZ4400::KeepList(const std::vector<USB_DEVICELIST>& records)
{
    Set().KeepList(records);
}

bool CUSB_TZ4400::CheckPerDevice(USB_DEVICELIST* device, ProbeAccess access)
{
    DeviceInformation& info = device->DevInfo;
    QmDbg(12, "CheckPerDevice (0x%04x - 0x%04x)", info.wVendorID, info.wProductID);
    CPlatform* platform = CPlatform::GetPlatform();
    ProbeLock lock(platform, device, "CUSB_TZ4400::CheckPerDevice", access);
    if (!lock.Held())
        return false;

    bool result = platform->USBopen(device);
    const char* failed = nullptr;
    if (result) {
        QmDbg(13, "CheckPerDevice. TestUnitReady");
        unsigned char block[kCommandBlockSize];
        BuildCommandBlock(block, kTestUnitReady, 0, 0);
        uint8_t inquiry[kEmulatedInquirySize] = {};
        if (!DoIo(device, block, nullptr, 0))
            failed = "TestUnitReady";
        else if (!InquiryCmd(device, inquiry, kEmulatedInquirySize))
            failed = "Inquiry";
        if (!failed) {
            TakeInquiryNames(inquiry, info);
            auto exchange = [device](unsigned char* b, unsigned char* data, uint64_t length, uint64_t* transferred) {
                Outcome outcome = Exchange(device, b, data, length);
                *transferred = outcome.transferred;
                return outcome.result;
            };
            // The serial number is optional: only a stream too large to take fails the probe.
            std::vector<uint8_t> nvram;
            const StreamOutcome read = ReadTaggedStream(exchange, kReadNvram, kMaxStreamSize, &nvram);
            if (read == StreamOutcome::NoMemory)
                failed = "Allocate NVRAM buffer error";
            const QMMFP_TAGHEADER* serial =
                read == StreamOutcome::Read ? GetMFPTagHeader(nvram.data(), nvram.size(), kSerialNumberTag) : nullptr;
            if (serial)
                TakeSerialNumber(reinterpret_cast<const char*>(MFPTagData(serial)), serial->dwDataSize, info);
        }
        if (failed) {
            QmDbg(12, "**** CheckPerDevice.%s error ****", failed);
            result = false;
        }
    }
    platform->USBclose(device);
    return result;
}

// ---- Opening and closing ----

CUSB_TZ4400* CUSB_TZ4400::InitializeDevice(GetDeviceStruct* entry)
{
    return Set().OpenWith(entry, m_p4400USB_Instance);
}

bool CUSB_TZ4400::Reset()
{
    return Set().Reopen();
}

void CUSB_TZ4400::Release()
{
    Set().ReleaseWith(m_p4400USB_Instance);
}

void CUSB_TZ4400::DestroyIOobject()
{
    Release();
}

CUSB_TZ4400::~CUSB_TZ4400() = default;

// ---- Buttons ----

int CUSB_TZ4400::InitButtonStuff()
{
    return Set().InitButton();
}

int CUSB_TZ4400::GetButtonState(unsigned char* buffer, uint32_t length)
{
    return Set().GetButtonState(buffer, length);
}
