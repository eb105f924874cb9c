// Flash memory and raw optical data of the tagged devices. The flash memory
// is addressed by byte address (0x0029 sets it, 0x1051 reads, 0x0051 writes
// under a reserve 0x0030 / release 0x0031); raw data follows the kept 32-byte
// request (0x0027), whose answer is the 38-byte format (0x1005), and comes
// with 0x1006, all channels at once or one channel per parameter 1 to 3.
// Every size and count from the device is bounded before it is used.
#include "TZ4400.h"

#include "AbilityBits.h"
#include "CommandLock.h"
#include "DebugUtil_Linux.h"
#include "DriverGlobals.h"
#include "InquiryFields.h"
#include "PixelRoutines.h"
#include "USB_TZ4400.h"
#include "Utilities.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace {

constexpr uint16_t kFlashTypes = 0x1007;
constexpr uint16_t kFlashOperation = 0x0029;
constexpr uint16_t kReadFlash = 0x1051;
constexpr uint16_t kReserveMfp = 0x0030;
constexpr uint16_t kWriteFlash = 0x0051;
constexpr uint16_t kReleaseMfp = 0x0031;
constexpr uint16_t kRawRequest = 0x0027;
constexpr uint16_t kRawFormat = 0x1005;
constexpr uint16_t kRawData = 0x1006;
constexpr uint16_t kRawWrite = 0x0028;

// The operation block is always sent at its full 64 bytes; the code here fills the first four with
// the address and leaves the rest zero.
constexpr size_t kFlashOperationBlock = 64;
constexpr size_t kFlashRecordSize = 32;
// The device is asked for 64 bytes per type; its records are the first 32-byte ones.
constexpr uint64_t kFlashRoomPerType = 64;
// More flash memory types than a device has: a larger count is refused.
constexpr uint32_t kMaxFlashTypes = 1024;

// Read_FlashRAM_Data rounds this down to whole lines: with 15300 bytes per line, 17 lines fit and
// a piece is 260100 bytes.
constexpr uint32_t kRawPiece = 0x40000;  // bytes of one raw-data read, whole lines
constexpr uint16_t kColourMode = 5;
// Used when the data comes all channels at once, to tell whether a colour line holds its three
// colours one after another or pixel by pixel.
constexpr uint8_t kPlanarColourBit = 6;  // AbilityEx5: the device sends planar colour lines
constexpr uint16_t kPrnuResolution = 600;
constexpr uint8_t kPrnuExposure = 100;
constexpr uint8_t kPrnuShading = 2;
constexpr uint8_t kPrnuFlag = 1;
constexpr uint8_t kMaxShadingStatus = 3;
// Stands in for any shading status above 3.
constexpr uint8_t kDefaultShadingStatus = 2;

void LogRawParameter(const QMMFP_RawParameter& p)
{
    QmDbg(6, "m_QMMFP_RawParameter.LineNumber  = %d", p.LineNumber);
    QmDbg(6, "m_QMMFP_RawParameter.Resolution  = %d", p.Resolution);
    QmDbg(6, "m_QMMFP_RawParameter.ScanMode    = %d", p.ScanMode);
    QmDbg(6, "m_QMMFP_RawParameter.ScanSource  = %d", p.ScanSource);
    QmDbg(6, "m_QMMFP_RawParameter.RExposure   = %d", p.RExposure);
    QmDbg(6, "m_QMMFP_RawParameter.GExposure   = %d", p.GExposure);
    QmDbg(6, "m_QMMFP_RawParameter.BExposure   = %d", p.BExposure);
    QmDbg(6, "m_QMMFP_RawParameter.TrueGrayExp = %d", p.TrueGrayExp);
    QmDbg(6, "m_QMMFP_RawParameter.RGain       = %d", p.RGain);
    QmDbg(6, "m_QMMFP_RawParameter.GGain       = %d", p.GGain);
    QmDbg(6, "m_QMMFP_RawParameter.BGain       = %d", p.BGain);
    QmDbg(6, "m_QMMFP_RawParameter.TrueGrayGain= %d", p.TrueGrayGain);
    QmDbg(6, "m_QMMFP_RawParameter.Shading     = %d", p.Shading);
    QmDbg(6, "m_QMMFP_RawParameter.Flag        = 0x%02x", p.Flag);
    QmDbg(6, "m_QMMFP_RawParameter.CarriageSteps= %d", static_cast<int>(p.CarriageSteps));
}

// The format's words under `prefix` ("m_QMMFP_RawFormat" or "rawFormat"),
// names padded to one column.
void LogRawFormat(const char* prefix, const QMMFP_RawFormat& f)
{
    // Each name carries its own format, since the ability word is shown in hexadecimal and the
    // others in decimal.
    struct Word {
        const char* name;
        uint16_t value;
    };
    const Word words[] = {
        {"PixelPerLine        = %d", f.PixelPerLine},
        {"LineCount           = %d", f.LineCount},
        {"BitsPerPixel        = %d", f.BitsPerPixel},
        {"FirstEffPixel       = %d", f.FirstEffPixel},
        {"LastEffPixel        = %d", f.LastEffPixel},
        {"SideEdgePixel       = %d", f.SideEdgePixel},
        {"Ability             = 0x%02x", f.Ability},
        {"RShading            = %d", f.RShading},
        {"GShading            = %d", f.GShading},
        {"BShading            = %d", f.BShading},
        {"TrueGrayShading     = %d", f.TrueGrayShading},
        {"RDarkShading        = %d", f.RDarkShading},
        {"GDarkShading        = %d", f.GDarkShading},
        {"BDarkShading        = %d", f.BDarkShading},
        {"TrueGrayDarkShading = %d", f.TrueGrayDarkShading},
        {"RGain               = %d", f.RGain},
        {"GGain               = %d", f.GGain},
        {"BGain               = %d", f.BGain},
        {"TrueGrayGain        = %d", f.TrueGrayGain},
    };
    // Leaves before any text is built when level 6 is off, so the formatting costs nothing in
    // normal use.
    if (!pDebug || !pDebug->IsLevelOn(6))
        return;
    for (const Word& w : words) {
        char line[96];
        // The first pass only joins prefix and name; the conversion in the name is filled by the
        // second pass. The prefix therefore must not contain a percent sign.
        snprintf(line, sizeof line, "%s.%s", prefix, w.name);
        char text[128];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
        snprintf(text, sizeof text, line, w.value);
#pragma GCC diagnostic pop
        QmDbg(6, "%s", text);
    }
}

void LogFlashRecord(uint32_t level, const QMMFP_FlashRAMInformation& r)
{
    QmDbg(level, "Type = %d", static_cast<int>(r.Type));
    QmDbg(level, "    Address   = 0x%08X", r.Address);
    QmDbg(level, "    TotalSize = %d", static_cast<int>(r.TotalSize));
    QmDbg(level, "    UsedSize  = %d", static_cast<int>(r.UsedSize));
    QmDbg(level, "    Flag      = 0x%02X", r.Flag);
}

// Gives a zeroed buffer, or null when memory runs out, instead of throwing. A count of 0 still
// allocates one byte, so null always means failure to the callers.
uint8_t* NewBytes(uint64_t count)
{
    return new (std::nothrow) uint8_t[count ? count : 1]();
}

}  // namespace

// ---- Flash memory of the multi-function device ----

int32_t CTZ4400::MFP_Read_FlashRAMInfo(QMMFP_FlashRAMInformation* info)
{
    // On entry `info->Type` names the flash type wanted; on success the whole record is replaced
    // by the device's first record of that type. The steps are to ask for the number of types,
    // then for the table, then to search it.
    if (!info) {
        gErrorCode = QM_ERR_ILLEGAL_SERVICE_PARAMETER;
        return 0;
    }
    QmDbg(5, "CTZ4400::MFP_Read_FlashRAMInfo, Type = %d", static_cast<int>(info->Type));
    // The answer fields are cleared before the lock is taken, so every later failure leaves zeros
    // in them. Type is kept because it is the search key.
    info->Address = info->TotalSize = info->UsedSize = 0;
    info->Reserved1[0] = 0;
    info->Flag = 0;
    CommandLock lock(pAccCtrl, "MFP_Read_FlashRAMInfo");
    if (!lock.Held())
        return 0;
    uint8_t countBytes[4] = {};
    const char* failed = nullptr;
    int32_t result = 0;
    // The loop body runs once; `break` serves as the common way out, so that each failure reaches
    // the log line and the release of the lock below.
    do {
        if (!pIoObject->TestUnitCmd(0)) {
            failed = "MFP_Read_FlashRAMInfo.TestUnitReady error";
            break;
        }
        if (!TaggedCommand(kFlashTypes, 0, countBytes, sizeof countBytes)) {
            failed = "ReadFlashRAMInfo count error";
            break;
        }
        const uint32_t count = GetLE32(countBytes);
        QmDbg(6, "MFP_Read_FlashRAMInfo. dwFlashRAMTypeCount = %d", static_cast<int>(count));
        // The count comes from the device and sizes the allocation that follows. With the limit of
        // 1024 types the table is at most 65536 bytes, which also fits the 32-bit length of the
        // command.
        if (count > kMaxFlashTypes) {
            gErrorCode = QM_ERR_NO_MEMORY;
            failed = "Flash type count out of range";
            break;
        }
        // Zeroed: a device that sends less leaves no record undefined.
        std::vector<uint8_t> records(count * kFlashRoomPerType, 0);
        // Parameter 1 asks for the table, where parameter 0 asked for the count. With a count of 0
        // there is nothing to read, and the search then ends in "Type not found!".
        if (count && !TaggedCommand(kFlashTypes, 1, records.data(), static_cast<uint32_t>(records.size()))) {
            failed = "ReadFlashRAMInfo array error";
            break;
        }
        bool found = false;
        for (uint32_t i = 0; i < count; ++i) {
            QMMFP_FlashRAMInformation record;
            // Records are 32 bytes apart although 64 bytes per type were requested: with three
            // types, 192 bytes are asked for and the records start at 0, 32 and 64. Copying them
            // out avoids any demand on the alignment of the byte buffer.
            memcpy(&record, records.data() + i * kFlashRecordSize, kFlashRecordSize);
            LogFlashRecord(6, record);
            // The first match wins, but the loop goes on so that all records of the device reach
            // the log.
            if (!found && record.Type == info->Type) {
                *info = record;
                found = true;
            }
        }
        if (!found) {
            gErrorCode = QM_ERR_FLASH_PARAMETER_CHECK;
            failed = "Type not found!";
            break;
        }
        LogFlashRecord(2, *info);
        result = 1;
    } while (false);
    if (failed)
        QmDbg(1, "CTZ4400::MFP_Read_FlashRAMInfo. ** %s ** , gErrorCode = %d", failed, static_cast<int>(gErrorCode.load()));
    lock.Leave();
    QmDbg(5, "CTZ4400::MFP_Read_FlashRAMInfo, out=%d", result);
    return result;
}

// Sets the start address with one command and reads the data with the next. Both run under the
// same lock, so no other holder of it can set a different address in between.
int32_t CTZ4400::MFP_Read_FlashRAMData(uint32_t address, uint8_t* buffer, uint32_t size)
{
    QmDbg(5, "CTZ4400::MFP_Read_FlashRAMData, dwAddress = %#08x, pBuffer = %#08x, dwSize = %ld", address,
          QmPtr32(buffer), static_cast<long>(size));
    if (!buffer && size != 0) {
        gErrorCode = QM_ERR_ILLEGAL_SERVICE_PARAMETER;
        return 0;
    }
    // The buffer is cleared even before the lock is asked for, so after a refused lock or a failed
    // setup step the caller finds zeros and not old contents.
    if (size)
        memset(buffer, 0, size);
    CommandLock lock(pAccCtrl, "MFP_Read_FlashRAMData");
    if (!lock.Held())
        return 0;
    uint8_t operation[kFlashOperationBlock] = {};
    PutLE32(operation, address);
    const char* failed = nullptr;
    if (!pIoObject->TestUnitCmd(0))
        failed = "MFP_Read_FlashRAMData. TestUnit error";
    else if (!TaggedCommand(kFlashOperation, 0, operation, sizeof operation))
        failed = "MFP_Read_FlashRAMData. Send Flash RAM Operation parameter error";
    else if (!TaggedCommand(kReadFlash, 0, buffer, size))
        failed = "MFP_Read_FlashRAMData. Read FlashRAM Data error";
    if (failed)
        QmDbg(1, "CTZ4400::MFP_Read_FlashRAMData. ** %s **, gErrorCode = %d", failed, static_cast<int>(gErrorCode.load()));
    const int32_t result = failed ? 0 : 1;
    lock.Leave();
    QmDbg(5, "CTZ4400::MFP_Read_FlashRAMData, out=%d", result);
    return result;
}

// Runs address, reserve, write and release in this order under one lock. A failure before the
// reserve has succeeded needs no release; after it, both the good and the bad path send one.
int32_t CTZ4400::MFP_Write_FlashRAMData(uint32_t address, uint8_t* buffer, uint32_t size)
{
    QmDbg(5, "CTZ4400::MFP_Write_FlashRAMData, dwAddress = 0x%08X, pBuffer = 0x%08X, dwSize = %d", address,
          QmPtr32(buffer), static_cast<int>(size));
    if (!buffer && size != 0) {
        gErrorCode = QM_ERR_ILLEGAL_SERVICE_PARAMETER;
        return 0;
    }
    CommandLock lock(pAccCtrl, "MFP_Write_FlashRAMData");
    if (!lock.Held())
        return 0;
    uint8_t operation[kFlashOperationBlock] = {};
    PutLE32(operation, address);
    const char* failed = nullptr;
    if (!pIoObject->TestUnitCmd(0)) {
        failed = "MFP_Write_FlashRAMData.TestUnit error";
    } else if (!TaggedCommand(kFlashOperation, 0, operation, sizeof operation)) {
        failed = "MFP_Write_FlashRAMData. Send FlashRAM OP Param error";
    } else if (!TaggedCommand(kReserveMfp, 0, nullptr, 0)) {
        failed = "MFP_Write_FlashRAMData. ReserveMFP error";
    } else if (!TaggedCommand(kWriteFlash, 0, buffer, size)) {
        failed = "MFP_Write_FlashRAMData.Send FlashRAM Data error";
        // A device left reserved refuses everyone after us: release it
        // anyway, keeping the data write's code.
        const uint32_t code = gErrorCode;
        // The result of this release is not looked at, as the call already counts as failed. The
        // release may set gErrorCode itself, which is why the earlier code is put back afterwards.
        TaggedCommand(kReleaseMfp, 0, nullptr, 0);
        gErrorCode = code;
    } else if (!TaggedCommand(kReleaseMfp, 0, nullptr, 0)) {
        failed = "MFP_Write_FlashRAMData.ReleaseMFP error";
    }
    if (failed)
        QmDbg(1, "CTZ4400::MFP_Write_FlashRAMData. ** %s **, gErrorCode = %d", failed, static_cast<int>(gErrorCode.load()));
    // A failed release also gives 0, although the data write itself was accepted by then.
    const int32_t result = failed ? 0 : 1;
    lock.Leave();
    QmDbg(5, "CTZ4400::MFP_Write_FlashRAMData, out=%d", result);
    return result;
}

// ---- Raw data ----

QMMFP_RawParameter CTZ4400::KeptRawParameter() const
{
    // The request is kept as plain bytes and copied in and out as a record, so both must have the
    // same size; a change to the structure without the array stops the build.
    static_assert(sizeof m_QMMFP_RawParameter == sizeof(QMMFP_RawParameter), "raw-data request size");
    QMMFP_RawParameter parameter;
    memcpy(&parameter, m_QMMFP_RawParameter, sizeof parameter);
    return parameter;
}

// Gives a copy of the format from the last successful Read_FlashRAM_Info. It is all zero until
// then, which Read_FlashRAM_Data recognises by a line length of 0.
QMMFP_RawFormat CTZ4400::KeptRawFormat() const
{
    static_assert(sizeof m_QMMFP_RawFormat == sizeof(QMMFP_RawFormat), "raw-data format size");
    QMMFP_RawFormat format;
    memcpy(&format, m_QMMFP_RawFormat, sizeof format);
    return format;
}

// Changes only the kept bytes; the device learns of them when Read_FlashRAM_Info sends the
// request.
void CTZ4400::KeepRawParameter(const QMMFP_RawParameter& parameter)
{
    memcpy(m_QMMFP_RawParameter, &parameter, sizeof parameter);
}

// Prepares the kept request from the caller's settings without sending anything. The usual order
// is this call, and Shading_Calibration if wanted, then Read_FlashRAM_Info to send the request and
// fetch the format, then Read_FlashRAM_Data.
int32_t CTZ4400::Send_Raw_Data_Control(SetRawDataControl* control)
{
    QmDbg(5, "CTZ4400::Send_Raw_Data_Control in");
    if (!control) {
        gErrorCode = QM_ERR_ILLEGAL_SERVICE_PARAMETER;
        return 0;
    }
    // Starting from the kept record preserves what is not set below, above all the Shading value
    // chosen by Shading_Calibration.
    QMMFP_RawParameter p = KeptRawParameter();
    LogRawParameter(p);
    // Exposures are asked in hundreds; a product beyond the byte is held at its top.
    auto exposure = [](uint8_t units) { return static_cast<uint8_t>(std::min<unsigned>(units * 100u, 0xFFu)); };
    // The exposures below go through the clamp: 2 units become 200, while 3 units would be 300 and
    // become 255.
    p.Resolution = control->resolution;
    p.RExposure = exposure(control->rExposure);
    p.GExposure = exposure(control->gExposure);
    p.BExposure = exposure(control->bExposure);
    p.TrueGrayExp = 100;
    p.RGain = control->rGain;
    p.GGain = control->gGain;
    p.BGain = control->bGain;
    p.TrueGrayGain = 100;
    p.LineNumber = 10;
    p.ScanSource = 0;
    p.Flag = 0;
    p.CarriageSteps = control->carriageSteps;
    // Modes 0 and 1 both give scan mode 0. Mode 2 gives 4 on a scanner with the gray-white ability
    // and 2 on others. Any higher mode is colour, the value that the read methods compare against.
    if (control->RawDataMode <= 1)
        p.ScanMode = 0;
    else if (control->RawDataMode == 2)
        p.ScanMode = (StoredAbilityEx().ScannerCapability & cap::SupportGrayWhite) ? 4 : 2;
    else
        p.ScanMode = kColourMode;
    KeepRawParameter(p);
    QmDbg(5, "CTZ4400::Send_Raw_Data_Control out = TRUE");
    return 1;
}

// Only stores the shading choice in the kept request; no calibration command goes to the device
// here. The lock covers the read, change and write back of the record.
int32_t CTZ4400::Shading_Calibration(uint8_t status)
{
    QmDbg(5, "CTZ4400::Shading_Calibration in, status=%d", status);
    CommandLock lock(pAccCtrl, "Shading_Calibration");
    if (!lock.Held())
        return 0;
    QMMFP_RawParameter p = KeptRawParameter();
    // Values 0 to 3 are taken as they are; 4 or 250, for example, both become 2.
    p.Shading = status <= kMaxShadingStatus ? status : kDefaultShadingStatus;
    KeepRawParameter(p);
    lock.Leave();
    QmDbg(5, "CTZ4400::Shading_Calibration out = TRUE");
    return 1;
}

// Sends the kept request and asks for the format that answers it, then reports how large a buffer
// the raw data needs. It must succeed before Read_FlashRAM_Data, which works from the format kept
// here.
int32_t CTZ4400::Read_FlashRAM_Info(FLASHRAMINFO* info)
{
    QmDbg(5, "CTZ4400::Read_FlashRAM_Info");
    if (!info) {
        gErrorCode = QM_ERR_ILLEGAL_SERVICE_PARAMETER;
        return 0;
    }
    memset(info, 0, sizeof *info);
    CommandLock lock(pAccCtrl, "Read_FlashRAM_Info");
    if (!lock.Held())
        return 0;
    // The scan mode for the size calculation below comes from this copy of the request.
    const QMMFP_RawParameter request = KeptRawParameter();
    LogRawParameter(request);
    // The answer is received in a local record and kept only after both commands succeeded, so a
    // failure does not replace the previous format.
    QMMFP_RawFormat format{};
    const char* failed = nullptr;
    if (!TaggedCommand(kRawRequest, 0, m_QMMFP_RawParameter, sizeof m_QMMFP_RawParameter))
        failed = "SendRawParameter (0x0027) buffer=m_QMMFP_RawParameter fail";
    else if (!TaggedCommand(kRawFormat, 0, &format, sizeof format))
        failed = "Read Raw Format (0x1005) buffer=m_QMMFP_RawFormat fail";
    int32_t result = 0;
    if (!failed) {
        memcpy(m_QMMFP_RawFormat, &format, sizeof format);
        LogRawFormat("m_QMMFP_RawFormat", format);
        info->Ability1 |= 4;  // raw data is flash type 2
        // Sizes are given in bytes of 8-bit samples even when the device sends 16 bits, because
        // Read_FlashRAM_Data reduces them before they reach the caller.
        info->BytesPerUnit = 1;
        const uint32_t samples = uint32_t(format.PixelPerLine) * format.LineCount;
        // Colour needs three samples per pixel: 5100 pixels by 10 lines give 51000 bytes in gray
        // and 153000 in colour.
        info->FlashRamSize[2] = request.ScanMode == kColourMode ? samples * 3 : samples;
        QmDbg(2, "pFlashRAMInfo->BytesPerUnit     = %d", info->BytesPerUnit);
        QmDbg(2, "pFlashRAMInfo->Ability1         = 0x%02x", info->Ability1);
        for (int i = 0; i < 8; ++i)
            QmDbg(2, "pFlashRAMInfo->FlashRamSize[%d] = %d", i, static_cast<int>(info->FlashRamSize[i]));
        result = 1;
    } else {
        QmDbg(1, "CTZ4400::Read_FlashRAM_Info. ** %s **, gErrorCode = %d", failed, static_cast<int>(gErrorCode.load()));
    }
    lock.Leave();
    QmDbg(5, "CTZ4400::Read_FlashRAM_Info out = %d", result);
    return result;
}

namespace {

// Reads `total` bytes of raw data with `parameter` in pieces of at most
// `piece` bytes. 1, or 0 with gErrorCode.
template <typename Command>
int ReadRawPieces(Command command, uint16_t parameter, uint8_t* destination, uint64_t total, uint32_t piece)
{
    // `piece` must not be 0, or the loop would never advance; the caller refuses that case
    // beforehand. A total of 0 reads nothing and counts as success.
    for (uint64_t done = 0; done < total;) {
        // The last piece is whatever remains: 600000 bytes in pieces of 260100 are read as 260100,
        // 260100 and 79800.
        const uint32_t length = static_cast<uint32_t>(std::min<uint64_t>(piece, total - done));
        if (!command(kRawData, parameter, destination + done, length))
            return 0;
        done += length;
    }
    return 1;
}

// Whether the format describes lines the raw-data read can take apart:
// 8-bit or 16-bit samples, one channel or three.
bool UsableBitsPerPixel(uint16_t bits, bool colour)
{
    // The bits are counted over a whole pixel, so colour has three times the gray figures.
    return colour ? (bits == 24 || bits == 48) : (bits == 8 || bits == 16);
}

}  // namespace

// Delivers raw data as 8-bit samples, with `size` counting the bytes the caller receives. Samples
// of 16 bits are read into a temporary area of twice that size and reduced into the caller's
// buffer; 8-bit data sent all channels at once goes there directly. The format and the scan mode
// come from the records kept by the earlier calls.
int32_t CTZ4400::Read_FlashRAM_Data(uint8_t* buffer, uint32_t size, uint8_t type)
{
    QmDbg(5, "CTZ4400::Read_FlashRAM_Data in pBuffer=0x%08x, dwSize=%d, bFRType=%d", QmPtr32(buffer),
          static_cast<int>(size), type);
    if (!buffer && size != 0) {
        gErrorCode = QM_ERR_ILLEGAL_SERVICE_PARAMETER;
        return 0;
    }
    CommandLock lock(pAccCtrl, "Read_FlashRAM_Data");
    if (!lock.Held())
        return 0;
    const QMMFP_RawFormat format = KeptRawFormat();
    const bool colour = KeptRawParameter().ScanMode == kColourMode;
    // The product of two 16-bit values always fits 32 bits, so the largest format a device can
    // report does not wrap here.
    const uint32_t bytesPerLine = uint32_t(format.PixelPerLine) * format.BitsPerPixel / 8;
    // True for 16-bit samples: 48 bits per pixel in colour, 16 in gray.
    const bool needDiscard = format.BitsPerPixel >= (colour ? 48 : 16);
    QmDbg(6, "bColor=%d, BytesPerLine=%d, bNeedDiscard=%d", colour, static_cast<int>(bytesPerLine), needDiscard);
    // Rounds a read down to whole lines. It becomes 0 when no format is known or when one line is
    // longer than 0x40000 bytes, and the check below refuses both.
    const uint32_t piece = bytesPerLine ? kRawPiece / bytesPerLine * bytesPerLine : 0;
    // Wraps the private member function so that the free template ReadRawPieces can call it.
    auto command = [this](uint16_t code, uint16_t parameter, uint8_t* data, uint32_t length) {
        return TaggedCommand(code, parameter, data, length);
    };
    const bool planarFromDevice = inq::Bit(InquiryCopy, inq::kAbilityEx5, kPlanarColourBit);
    const char* failed = nullptr;
    std::unique_ptr<uint8_t[]> area;
    if (format.Ability & rawability::kNoRawData) {
        gErrorCode = QM_ERR_ILLEGAL_SERVICE_PARAMETER;
        failed = "**NO RAW DATA**";
    } else if (piece == 0 || !UsableBitsPerPixel(format.BitsPerPixel, colour)) {
        // No format read yet (all zero), lines longer than one read, or
        // samples the read cannot take apart: nothing to read by.
        gErrorCode = QM_ERR_ILLEGAL_SERVICE_PARAMETER;
        failed = "**NO RAW DATA FORMAT**";
    } else if (colour && (format.Ability & rawability::kChannelByChannel)) {
        // The size to fetch from the device: a caller's 153000 bytes become 306000 when pixels
        // have 48 bits, since 48 / 24 is 2.
        const uint64_t total = needDiscard ? uint64_t(size) * (format.BitsPerPixel / 24) : size;
        QmDbg(5, "CHANNEL_PER_CHANNEL.dwBufferSize =%d", static_cast<int>(total));
        area.reset(NewBytes(total));
        if (!area) {
            gErrorCode = QM_ERR_NO_MEMORY;
            failed = "allocate pSrc fail";
        }
        // Channels 1 to 3 are stored one behind the other, each filling a third of the area: with
        // 306000 bytes they start at 0, 102000 and 204000. The loop ends at the first channel that
        // fails.
        for (uint16_t channel = 1; !failed && channel <= 3; ++channel)
            if (!ReadRawPieces(command, channel, area.get() + (channel - 1) * (total / 3), total / 3, piece))
                failed = "ReadRawData (0x1006) fail";
        if (!failed) {
            if (needDiscard) {
                QmDbg(5, "CHANNEL_PER_CHANNEL.Discard_16bit_2_8bit");
                // The length given is that of the 16-bit source; the caller's buffer receives half
                // as many bytes.
                Discard_16bit_2_8bit(area.get(), buffer, total);
            } else {
                memcpy(buffer, area.get(), size);
            }
            QmDbg(5, "CHANNEL_PER_CHANNEL.Pack_8bit_ChannelPerChannel_to_RGB");
            pixel::PackBYTE(buffer, buffer, size, format.PixelPerLine);
        }
    } else {
        if (!needDiscard) {
            if (!ReadRawPieces(command, 0, buffer, size, piece))
                failed = "ReadRawData (0x1006) fail";
        } else {
            // Doubles the size for both kinds of data: 48 / 24 in colour and 16 / 8 in gray.
            const uint64_t total = uint64_t(size) * (format.BitsPerPixel / (colour ? 24 : 8));
            area.reset(NewBytes(total));
            if (!area) {
                gErrorCode = QM_ERR_NO_MEMORY;
                failed = "allocate pSrc fail";
            } else {
                QmDbg(5, "Raw data.dwBufferSize =%d", static_cast<int>(total));
                if (!ReadRawPieces(command, 0, area.get(), total, piece)) {
                    failed = "ReadRawData (0x1006) fail";
                } else {
                    QmDbg(6, "Raw data.Discard_16bit_2_8bit");
                    Discard_16bit_2_8bit(area.get(), buffer, total);
                }
            }
        }
        // Gray data, and colour that the device already sends pixel by pixel, stay as they were
        // read.
        if (!failed && colour && planarFromDevice)
            pixel::PackBYTE(buffer, buffer, size, format.PixelPerLine);
    }
    if (failed)
        QmDbg(1, "CTZ4400::Read_FlashRAM_Data. ** %s **, gErrorCode = %d", failed, static_cast<int>(gErrorCode.load()));
    const int32_t result = failed ? 0 : 1;
    lock.Leave();
    QmDbg(5, "CTZ4400::Read_FlashRAM_Data out = %d", result);
    return result;
}

// Sends the caller's bytes in a single command and does not consult the kept request or format.
int32_t CTZ4400::Write_FlashRAM_Data(uint8_t* buffer, uint32_t size, uint8_t type)
{
    QmDbg(5, "CTZ4400::Write_FlashRAM_Data in pBuffer=0x%08x, dwSize=%d, bFRType=%d", QmPtr32(buffer),
          static_cast<int>(size), type);
    if (!buffer && size != 0) {
        gErrorCode = QM_ERR_ILLEGAL_SERVICE_PARAMETER;
        return 0;
    }
    const int32_t result = LockedTaggedCommand("Write_FlashRAM_Data", kRawWrite, 0, buffer, size);
    QmDbg(5, "CTZ4400::Write_FlashRAM_Data out = %d", result);
    return result;
}

// The PRNU measurement: one colour line at 600 dpi, its highest and lowest
// sample of each colour over the effective pixels.
int32_t CTZ4400::Get_Raw_Data_Info(RAWDATAINFO* info)
{
    // Works in one call: it sends its own request, reads the format and the line, then searches
    // the line for the extremes. The request and format are local, so those kept for
    // Read_FlashRAM_Data do not change.
    if (!info) {
        gErrorCode = QM_ERR_ILLEGAL_SERVICE_PARAMETER;
        return 0;
    }
    QmDbg(5, "CScanner::Get_Raw_Data_Info in, PRNU method=%d", info->PRNUMethod);
    info->Ability1 = 3;
    for (int c = 0; c < 3; ++c) {
        info->max[c] = 0;
        // Starting above any 8-bit sample makes the first pixel examined set the minimum and its
        // index. The averages stay 0, as nothing below computes them.
        info->min[c] = 0xFFFF;
        info->ave[c] = 0;
    }
    CommandLock lock(pAccCtrl, "Get_Raw_Data_Info");
    if (!lock.Held())
        return 0;
    QMMFP_RawParameter request{};
    request.LineNumber = 1;
    request.Resolution = kPrnuResolution;
    request.ScanMode = kColourMode;
    const uint8_t method = info->PRNUMethod;
    // Method 1 selects source 1, method 5 source 2 and method 4 source 3; every other method uses
    // source 0.
    request.ScanSource = method == 1 ? 1 : method == 5 ? 2 : method == 4 ? 3 : 0;
    request.RExposure = request.GExposure = request.BExposure = request.TrueGrayExp = kPrnuExposure;
    request.RGain = request.GGain = request.BGain = request.TrueGrayGain = kPrnuExposure;
    request.Shading = kPrnuShading;
    request.Flag = kPrnuFlag;

    QMMFP_RawFormat format{};
    const char* failed = nullptr;
    std::unique_ptr<uint8_t[]> line;
    // Set inside the chain of conditions below, in the same step that allocates `line`, so the
    // branches that read data find both ready.
    uint32_t total = 0;
    bool planar = false;
    if (!TaggedCommand(kRawRequest, 0, &request, sizeof request)) {
        failed = "Send Raw Parameter (0x0027)";
    } else if (!TaggedCommand(kRawFormat, 0, &format, sizeof format)) {
        failed = "Read Raw Format (0x1005)";
    } else if (LogRawFormat("rawFormat", format), format.Ability & rawability::kNoRawData) {
        gErrorCode = QM_ERR_ILLEGAL_SERVICE_PARAMETER;
        failed = "**NO RAW DATA**";
    } else if ((format.BitsPerPixel != 24 && format.BitsPerPixel != 48) || format.PixelPerLine == 0) {
        // A colour line of 8-bit or 16-bit samples is what the statistics take apart.
        gErrorCode = QM_ERR_ILLEGAL_SERVICE_PARAMETER;
        failed = "**NO RAW DATA FORMAT**";
    } else if (total = uint32_t(format.PixelPerLine) * format.BitsPerPixel / 8, line.reset(NewBytes(total)), !line) {
        gErrorCode = QM_ERR_NO_MEMORY;
        failed = "allocate pBuffer fail";
    } else if (format.Ability & rawability::kChannelByChannel) {
        planar = true;
        // In the order of the loop index, so that the failing channel can be named in the log.
        const char* texts[] = {"ReadRawData (0x1006) channel R", "ReadRawData (0x1006) channel G",
                               "ReadRawData (0x1006) channel B"};
        // The parameter is the index plus one, because 0 would ask for all channels at once. At
        // 5100 pixels of 48 bits the line has 30600 bytes and each channel takes 10200 of them.
        for (uint16_t c = 0; c < 3 && !failed; ++c)
            if (!TaggedCommand(kRawData, c + 1, line.get() + c * (total / 3), total / 3))
                failed = texts[c];
    } else {
        // Without separate channels the layout depends on the device's ability bit, and the index
        // calculation below has to follow it.
        planar = inq::Bit(InquiryCopy, inq::kAbilityEx5, kPlanarColourBit);
        if (!TaggedCommand(kRawData, 0, line.get(), total))
            failed = "ReadRawData (0x1006)";
    }
    if (!failed) {
        // 16-bit samples are weighed by their high byte.
        if (format.BitsPerPixel == 48) {
            Discard_16bit_2_8bit(line.get(), line.get(), total);
            // From here on the total counts 8-bit samples: 30600 becomes 15300, and a third of it
            // is again the 5100 pixels of the line, which the planar index relies on.
            total /= 2;
        }
        int32_t start = 0;
        // The range is inclusive, so the last pixel of a 5100-pixel line is 5099.
        int32_t end = int32_t(format.PixelPerLine) - 1;
        if (format.Ability & rawability::kSideEdge)
            start = format.SideEdgePixel;
        // Comes after the side-edge case on purpose: when the format has both bits, the first
        // effective pixel replaces the side edge as the start.
        if (format.Ability & rawability::kEffectivePixels) {
            start = format.FirstEffPixel;
            // The device's last pixel is held within the line: 5200 on a 5100-pixel line becomes
            // 5099. If the start lies beyond the end, the loop examines nothing.
            end = std::min<int32_t>(end, format.LastEffPixel);
        }
        for (int32_t i = start; i <= end; ++i) {
            for (uint32_t c = 0; c < 3; ++c) {
                // Green of pixel 10 on a 5100-pixel line is at 5100 + 10 = 5110 when planar, and
                // at 3 * 10 + 1 = 31 when the colours alternate.
                const uint64_t at = planar ? uint64_t(c) * (total / 3) + i : 3ull * i + c;
                // Keeps every access inside the line buffer whatever start the format gave.
                if (at >= total)
                    continue;
                const uint8_t sample = line[at];
                // The strict comparisons keep the first of several equal extremes, so the index is
                // that of the leftmost such pixel in the range.
                if (sample > info->max[c]) {
                    info->max[c] = sample;
                    info->maxIndex[c] = static_cast<uint16_t>(i);
                }
                if (sample < info->min[c]) {
                    info->min[c] = sample;
                    info->minIndex[c] = static_cast<uint16_t>(i);
                }
            }
        }
        static const char* const colours[] = {"R", "G", "B"};
        QmDbg(6, "pRawInfo->Ability1=0x%X", info->Ability1);
        for (int c = 0; c < 3; ++c)
            QmDbg(6, "pRawInfo->max[%d] %s=%u", c, colours[c], info->max[c]);
        for (int c = 0; c < 3; ++c)
            QmDbg(6, "pRawInfo->min[%d] %s=%u", c, colours[c], info->min[c]);
        for (int c = 0; c < 3; ++c)
            QmDbg(6, "pRawInfo->ave[%d] %s=%u", c, colours[c], info->ave[c]);
        for (int c = 0; c < 3; ++c)
            QmDbg(6, "pRawInfo->maxIndex[%d] %s=%u", c, colours[c], info->maxIndex[c]);
        for (int c = 0; c < 3; ++c)
            QmDbg(6, "pRawInfo->minIndex[%d] %s=%u", c, colours[c], info->minIndex[c]);
    } else {
        QmDbg(1, "CTZ4400::Get_Raw_Data_Info. ** %s **, gErrorCode = %d", failed, static_cast<int>(gErrorCode.load()));
    }
    const int32_t result = failed ? 0 : 1;
    lock.Leave();
    QmDbg(5, "CTZ4400::Get_Raw_Data_Info out = %d", result);
    return result;
}
