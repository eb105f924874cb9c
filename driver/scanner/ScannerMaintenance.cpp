// The maintenance data services a service tool uses: the PRNU measurement
// over the device's raw white response, the raw-data control settings and
// the shading-calibration command, the flash RAM information and data, the
// raw ultrasonic data and the edge offsets kept in the NVRAM.
//
// Every service that talks to the device holds the access lock under its
// own name for all its commands and leaves it on every path (a scope guard).
#include "ScannerObject.h"

#include "CalibrationFormat.h"
#include "CommandLock.h"
#include "DebugUtil_Linux.h"
#include "DriverGlobals.h"
#include "InquiryFields.h"
#include "IoObject.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace {

// Goes with the reads below and with the shading control, while the PRNU request and the optical
// unit block are sent with qualifier 0.
constexpr uint16_t kReadQualifier = 0x0A0D;

// One command of the maintenance services; length 0: given by the call.
struct MaintenanceCommand {
    uint16_t dataType;
    uint16_t qualifier;
    uint32_t length;
    // Selects between SetReadCmd and SetSendCmd in Run, and so whether the caller's buffer is
    // filled or sent.
    bool read;
};

constexpr MaintenanceCommand kPrnuRequest{0x93, 0, sizeof(QM_ControlRawData), false};
// Same data type and block as the PRNU request; the qualifier alone tells the two commands apart.
constexpr MaintenanceCommand kShadingControl{0x93, kReadQualifier, sizeof(QM_ControlRawData), false};
constexpr MaintenanceCommand kCalibrationFormatRead{0x70, kReadQualifier, kCalibrationFormatSize, true};
constexpr MaintenanceCommand kFirmwareStatusRead{0x90, kReadQualifier, 8, true};
constexpr MaintenanceCommand kPrnuDataRead{0x71, kReadQualifier, 0, true};
constexpr MaintenanceCommand kOpticalUnitSend{0x88, 0, 8, false};
constexpr MaintenanceCommand kFlashInfoRead{0x6A, kReadQualifier, sizeof(FLASHRAMINFO), true};
// The flash RAM type is not part of this entry: Read_FlashRAM_Data passes it through the reserved
// byte.
constexpr MaintenanceCommand kFlashDataRead{0x6B, kReadQualifier, 0, true};
constexpr MaintenanceCommand kUltrasonicDataRead{0x9C, kReadQualifier, 0, true};

// Flash data travels in pieces of at most this many bytes.
constexpr uint32_t kFlashPiece = 0x8000;
// A PRNU line starts here when the device names no start inside the line.
constexpr uint16_t kDefaultStartPixel = 200;
constexpr uint16_t kNvramEdgeQualifier = 0x14;
constexpr size_t kColours = 3;

// The command on the transport; `reserved` goes into the command's byte 3.
int32_t Run(CIoObject* io, const MaintenanceCommand& command, void* data, uint32_t length, uint8_t reserved = 0)
{
    // Without a transport the call fails here with an error code, so the services need no check of
    // their own before each command.
    if (!io) {
        gErrorCode = QM_ERR_NOT_FOUND;
        return 0;
    }
    uint8_t* bytes = static_cast<uint8_t*>(data);
    // A fixed length wins over the argument. Callers of such commands pass 0, and their buffer
    // must hold at least the length in the table.
    const uint32_t size = command.length ? command.length : length;
    return command.read ? io->SetReadCmd(command.dataType, bytes, size, reserved, command.qualifier, 0, 0, 1)
                        : io->SetSendCmd(command.dataType, bytes, size, reserved, command.qualifier, 0, 0, 1);
}

// The bytes 0x02 0x58 give 600, on a host of either byte order.
uint16_t BigEndianWord(const uint8_t* at)
{
    return static_cast<uint16_t>(at[0] << 8 | at[1]);
}

// The raw PRNU data as a debug dump: a "CALI" header, then the samples.
void DumpPrnuData(uint16_t pixelPerLine, uint32_t lines, uint32_t samplesPerLine, uint8_t bytesPerChannel,
                  const uint8_t* data, uint32_t size)
{
    // Leaves before the header is built, so a normal run pays nothing for the dump.
    if (!pDebug || !pDebug->IsLevelOn(kCalibrationDumpLevel))
        return;
    CalibrationDumpFields fields;
    fields.channels = kColours;
    fields.bits = bytesPerChannel == 2 ? 16 : 8;
    fields.lines = static_cast<uint16_t>(lines);
    fields.pixels = pixelPerLine;
    fields.values = samplesPerLine;
    fields.channelLineBytes = static_cast<uint16_t>(samplesPerLine / kColours);
    fields.dataBytes = size;
    fields.flags = 1;
    char name[64];
    snprintf(name, sizeof name, "PRNURaw_%dx%ld.dat", pixelPerLine, static_cast<long>(lines));
    DumpCalibrationData(name, fields, data, size);
}

// The average of every sample position over the lines; 16-bit samples are
// big-endian as the device sends them.
std::vector<uint32_t> ColumnAverages(const uint8_t* data, uint32_t lines, uint32_t samplesPerLine,
                                     uint8_t bytesPerChannel)
{
    // The sums are built in the same 32-bit slots that end up as averages. A slot can take 65537
    // lines of the highest 16-bit sample, 65535, before it would wrap.
    std::vector<uint32_t> averages(samplesPerLine, 0);
    for (uint32_t line = 0; line < lines; ++line) {
        const uint8_t* row = data + size_t(line) * samplesPerLine * bytesPerChannel;
        for (uint32_t i = 0; i < samplesPerLine; ++i)
            averages[i] += bytesPerChannel == 2 ? BigEndianWord(row + 2 * i) : row[i];
    }
    // The line count must not be 0, which MeasurePrnu ensures beforehand. The division drops the
    // fraction: samples 10 and 11 average to 10.
    for (uint32_t& average : averages)
        average /= lines;
    return averages;
}

void LogRawDataInfo(const RAWDATAINFO& r)
{
    static const char* const kColourNames[kColours] = {"R", "G", "B"};
    QmDbg(6, "pRawInfo->Ability1 = %d", static_cast<int>(r.Ability1));
    const struct {
        const char* field;
        size_t offset;
    } groups[] = {{"max", offsetof(RAWDATAINFO, max)},
                  {"maxIndex", offsetof(RAWDATAINFO, maxIndex)},
                  {"min", offsetof(RAWDATAINFO, min)},
                  {"minIndex", offsetof(RAWDATAINFO, minIndex)}};
    for (const auto& group : groups) {
        for (size_t c = 0; c < kColours; ++c) {
            uint16_t value;
            // Copied bytewise at an offset, which lets one loop serve all four groups and needs no
            // alignment of the structure.
            memcpy(&value, reinterpret_cast<const uint8_t*>(&r) + group.offset + 2 * c, sizeof value);
            QmDbg(6, "pRawInfo->%s[%s] = %d", group.field, kColourNames[c], value);
        }
    }
}

// Called twice by Read_FlashRAM_Info: once for the values as the device gave them, and once after
// the driver has put in its own.
void LogFlashInfo(const char* side, const FLASHRAMINFO& info)
{
    QmDbg(2, "  %s.pFlashRAMInfo->Ability1 = 0x%02x", side, info.Ability1);
    QmDbg(2, "  %s.pFlashRAMInfo->BytesPerUnit = %u", side, info.BytesPerUnit);
    for (int i = 0; i < 8; ++i) {
        uint32_t size;
        memcpy(&size, reinterpret_cast<const uint8_t*>(&info) + offsetof(FLASHRAMINFO, FlashRamSize) + 4 * i,
               sizeof size);
        QmDbg(2, "  %s.pFlashRAMInfo->FlashRamSize[%d] = %u", side, i, size);
    }
}

}  // namespace

// ---- PRNU measurement ----

int32_t CScanner::Get_Raw_Data_Info(RAWDATAINFO* info)
{
    // The measurement itself is in MeasurePrnu. The style carries what may vary: whether the
    // request is sent, the factor on the start pixel, the trim at both ends and the ability value
    // that marks a line-sequential layout.
    return MeasurePrnu(info, {true, 1, 0, 0x80});
}

// Works in two halves. Under the access lock it sends the request, reads the calibration format
// and firmware status, and then reads the raw samples, whose size follows from the format. After
// the lock is left, it averages each sample position over the lines and looks for the highest and
// lowest average per colour. A result of 0 means that info holds only the starting values set
// below.
int32_t CScanner::MeasurePrnu(RAWDATAINFO* info, const PrnuStyle& style)
{
    QmDbg(5, "CScanner::Get_Raw_Data_Info in, PRNU method=%d", info->PRNUMethod);
    info->Ability1 = 3;
    for (size_t c = 0; c < kColours; ++c) {
        // Starting values that the first pixel can replace. If no pixel is evaluated, max stays 0
        // and min stays 0xFFFF, and the index fields keep what the caller had in them.
        info->max[c] = 0;
        info->min[c] = 0xFFFF;
        info->ave[c] = 0;
    }
    static const uint8_t kMethodOfPrnu[] = {0, 1, 5};  // flatbed, feeder front, feeder rear
    QM_ControlRawData control{};
    // The resolution travels high byte first: 600 becomes 0x02 0x58.
    control.byResolution[0] = 600 >> 8;
    control.byResolution[1] = 600 & 0xFF;
    control.rExposure = control.gExposure = control.bExposure = 100;
    control.RawDataMode = 4;
    control.PRNURequest = 1;
    // The caller's method is an index, not the device's code: 2 is sent as 5, and an index beyond
    // the table falls back to 0, the flatbed.
    control.ScanMethod = info->PRNUMethod < sizeof kMethodOfPrnu ? kMethodOfPrnu[info->PRNUMethod] : 0;

    CommandLock lock(pAccCtrl, "Get_Raw_Data_Info");
    if (!lock.Held())
        return 0;
    uint8_t formatBlock[kCalibrationFormatSize] = {};
    uint8_t status[8] = {};
    // The order counts: the request precedes the reads, and the format must be known before the
    // data read can be sized. The first failure skips the remaining commands.
    if ((style.sendRequest && !Run(pIoObject, kPrnuRequest, &control, 0)) ||
        !Run(pIoObject, kCalibrationFormatRead, formatBlock, 0) || !Run(pIoObject, kFirmwareStatusRead, status, 0))
        return 0;
    const CALIFORMAT format = ParseCalibrationFormat(formatBlock);
    // The words start at byte 1 of the status block. Whatever the log lines below call them, the
    // code uses the first as the start and the second as the end of the evaluated pixels.
    const uint16_t firstPixel = BigEndianWord(status + 1);
    const uint16_t lastPixel = BigEndianWord(status + 3);
    QmDbg(6, "Get_Raw_Data_Info.FWstatus.FB1stPixel       = %d", firstPixel);
    QmDbg(6, "Get_Raw_Data_Info.FWstatus.ADFFront1stPixel = %d", lastPixel);
    QmDbg(6, "Get_Raw_Data_Info.FWstatus.edgeIndex        = %d", BigEndianWord(status + 5));

    // The device's sizes are checked before they size a read.
    const uint8_t bytesPerChannel = format.bytesPerChannel;
    // ColumnAverages treats anything but 2 as one byte per sample, so another width must not get
    // past this point.
    if (bytesPerChannel != 1 && bytesPerChannel != 2) {
        QmDbg(3, "******Get_Raw_Data_Info==>caliFormat.bytesPerChannel=%d IS INVALID!!", bytesPerChannel);
        gErrorCode = QM_ERR_NOT_SUPPORTED;
        return 0;
    }
    // LineCount counts the line of each colour separately: 48 gives 16 full lines. A remainder is
    // dropped, and a count of 1 or 2 gives 0, which is refused below.
    const uint32_t lines = format.LineCount / kColours;
    const uint32_t samplesPerLine = uint32_t(format.pixelPerLine) * kColours;
    // Multiplied in 64 bits so that the product cannot wrap before it is compared with the limit.
    // For 5100 pixels, 16 lines and 2 bytes it is 15300 * 16 * 2 = 489600.
    const uint64_t size = uint64_t(samplesPerLine) * lines * bytesPerChannel;
    if (lines == 0 || size > kMaxTransferLength) {
        gErrorCode = QM_ERR_NOT_SUPPORTED;  // no whole line per colour, or more than one read can carry
        return 0;
    }
    // The non-throwing form turns a failed allocation into an error code instead of an exception;
    // the pointer frees the block on every way out.
    std::unique_ptr<uint8_t[]> raw(new (std::nothrow) uint8_t[size]);
    if (!raw) {
        gErrorCode = QM_ERR_NO_MEMORY;
        return 0;
    }
    if (!Run(pIoObject, kPrnuDataRead, raw.get(), static_cast<uint32_t>(size)))
        return 0;
    // The remaining work needs only the copy in memory, so the device is released before the dump
    // and the averaging.
    lock.Leave();
    DumpPrnuData(format.pixelPerLine, lines, samplesPerLine, bytesPerChannel, raw.get(), static_cast<uint32_t>(size));

    const std::vector<uint32_t> averages = ColumnAverages(raw.get(), lines, samplesPerLine, bytesPerChannel);
    const uint16_t pixels = format.pixelPerLine;
    // Kept in 32 bits for the comparison below; cut to 16 bits first, a large product could wrap
    // to a start that looks valid.
    const uint32_t firmwareStart = uint32_t(firstPixel) * style.startFactor;
    uint16_t start = static_cast<uint16_t>(firmwareStart);
    if (firmwareStart >= pixels) {
        QmDbg(6, "***FW returns StartPixel = %d", static_cast<int>(firmwareStart));
        start = kDefaultStartPixel;
    }
    uint16_t end = lastPixel;
    // The end is exclusive. An end of 0 or beyond the line means the whole line, which also keeps
    // the index into the averages within bounds.
    if (end > pixels || end == 0) {
        QmDbg(6, "***FW returns wEndPixel = %d", end);
        end = pixels;
    }
    if (style.trim != 0) {
        // Applied after the fallbacks, so default positions are trimmed as well: with a trim of
        // 50, a start of 200 and an end of 5100 become 250 and 5050.
        start = static_cast<uint16_t>(start + style.trim);
        // An end within the trim evaluates nothing instead of wrapping past
        // the line.
        end = end > style.trim ? static_cast<uint16_t>(end - style.trim) : 0;
    }
    QmDbg(6, "Get_Raw_Data_Info.StartPixel = %d, EndPixel = %d", start, end);
    const bool planar = format.ability1 == style.lineSequentialAbility;
    // A start at or past the end evaluates nothing. That happens, for instance, when the default
    // start of 200 meets a line of 100 pixels.
    for (uint32_t j = start; j < end; ++j) {
        for (size_t c = 0; c < kColours; ++c) {
            // In the planar layout the colours follow each other as whole lines, otherwise they
            // alternate pixel by pixel. For green (c = 1) at pixel 10 of 5100, the index is 5110
            // in the first case and 31 in the second.
            const uint32_t average = averages[planar ? c * pixels + j : kColours * j + c];
            // The strict comparisons keep the first pixel among equals. An average of 0 never
            // exceeds the starting maximum, so a colour that reads 0 throughout leaves maxIndex
            // unset.
            if (average > info->max[c]) {
                info->max[c] = static_cast<uint16_t>(average);
                info->maxIndex[c] = static_cast<uint16_t>(j);
            }
            if (average < info->min[c]) {
                info->min[c] = static_cast<uint16_t>(average);
                info->minIndex[c] = static_cast<uint16_t>(j);
            }
        }
    }
    LogRawDataInfo(*info);
    QmDbg(6, "CScanner::Get_Raw_Data_Info out");
    return 1;
}

// ---- Raw-data control and shading calibration ----

int32_t CScanner::Send_Raw_Data_Control(SetRawDataControl* control)
{
    QmDbg(5, "CScanner::Send_Raw_Data_Control in");
    const SetRawDataControl& c = *control;
    QmDbg(6, "lpRawDataControl->resolution    = %d", c.resolution);
    QmDbg(6, "lpRawDataControl->rExposure     = %d", c.rExposure);
    QmDbg(6, "lpRawDataControl->gExposure     = %d", c.gExposure);
    QmDbg(6, "lpRawDataControl->bExposure     = %d", c.bExposure);
    QmDbg(6, "lpRawDataControl->rGain         = %d", c.rGain);
    QmDbg(6, "lpRawDataControl->gGain         = %d", c.gGain);
    QmDbg(6, "lpRawDataControl->bGain         = %d", c.bGain);
    QmDbg(6, "lpRawDataControl->carriageSteps = %d", static_cast<int>(c.carriageSteps));
    QmDbg(6, "lpRawDataControl->lenseSteps    = %d", static_cast<int>(c.lenseSteps));
    QmDbg(6, "lpRawDataControl->RawDataMode   = %d", c.RawDataMode);
    // Nothing is sent here. The settings are kept by value until Shading_Calibration builds its
    // command from them, so this call has to come first for new settings to take effect.
    RawDataControl = c;
    QmDbg(5, "CScanner::Send_Raw_Data_Control out");
    return 1;
}

// Sends two blocks under one lock: the control block from the kept settings, and then, only if
// that succeeded, the carriage position. The status is passed on to the device unchanged, and the
// result is that of the last command sent.
int32_t CScanner::Shading_Calibration(uint8_t status)
{
    QmDbg(5, "CScanner::Shading_Calibration in, status=%d", status);
    int32_t result = 0;
    {
        CommandLock lock(pAccCtrl, "Shading_Calibration");
        if (!lock.Held())
            return 0;
        const SetRawDataControl& settings = RawDataControl;
        QM_ControlRawData control{};
        control.byResolution[0] = static_cast<uint8_t>(settings.resolution >> 8);
        control.byResolution[1] = static_cast<uint8_t>(settings.resolution);
        control.rExposure = settings.rExposure;
        control.gExposure = settings.gExposure;
        control.bExposure = settings.bExposure;
        control.rGain = settings.rGain;
        control.gGain = settings.gGain;
        control.bGain = settings.bGain;
        control.RawDataMode = settings.RawDataMode;
        control.ShadingStatus = status;
        result = Run(pIoObject, kShadingControl, &control, 0);
        if (result) {
            // Carriage steps as sign and 23-bit magnitude, big-endian.
            uint8_t opticalUnit[8] = {};
            // Widened to 64 bits so that the most negative 32-bit value can also be negated
            // without overflow.
            int64_t steps = settings.carriageSteps;
            if (steps < 0) {
                opticalUnit[2] = 0x80;
                steps = -steps;
            }
            // The mask keeps the sign bit in this byte apart from the magnitude, and bits above
            // the 23rd are lost. For -300 steps, bytes 2 to 4 become 0x80 0x01 0x2C; for +300 they
            // are 0x00 0x01 0x2C.
            opticalUnit[2] |= static_cast<uint8_t>((steps >> 16) & 0x7F);
            opticalUnit[3] = static_cast<uint8_t>(steps >> 8);
            opticalUnit[4] = static_cast<uint8_t>(steps);
            QmDbg(6, "OpticalUnit.carriageSteps1 = %d", opticalUnit[2]);
            QmDbg(6, "OpticalUnit.carriageSteps2 = %d", opticalUnit[3]);
            QmDbg(6, "OpticalUnit.carriageSteps3 = %d", opticalUnit[4]);
            result = Run(pIoObject, kOpticalUnitSend, opticalUnit, 0);
        }
    }
    QmDbg(5, "CScanner::Shading_Calibration out = %d", result);
    return result;
}

// ---- Flash RAM ----

int32_t CScanner::Read_FlashRAM_Info(FLASHRAMINFO* info)
{
    QmDbg(5, "CScanner::Read_FlashRAM_Info");
    // Cleared before the lock is tried, so a caller who gets 0 back because the lock was not held
    // finds zeros.
    memset(info, 0, sizeof *info);
    int32_t result = 0;
    {
        CommandLock lock(pAccCtrl, "Read_FlashRAM_Info");
        if (!lock.Held())
            return 0;
        uint8_t block[sizeof(FLASHRAMINFO)] = {};
        result = Run(pIoObject, kFlashInfoRead, block, 0);
        if (result) {
            info->BytesPerUnit = block[0];
            info->Ability1 = block[1];
            for (size_t i = 0; i < 8; ++i) {
                // The device block is laid out like the structure, so the same offset finds each
                // size in both. Only the byte order differs: the device sends the high byte first.
                const uint8_t* at = block + offsetof(FLASHRAMINFO, FlashRamSize) + 4 * i;
                const uint32_t size = uint32_t(at[0]) << 24 | uint32_t(at[1]) << 16 | uint32_t(at[2]) << 8 | at[3];
                memcpy(reinterpret_cast<uint8_t*>(info) + offsetof(FLASHRAMINFO, FlashRamSize) + 4 * i, &size,
                       sizeof size);
            }
            LogFlashInfo("FW", *info);
        }
        // Stays all zero when either read fails. The steps below run regardless, so BytesPerUnit
        // and the size of type 2 are then 0.
        CALIFORMAT format{};
        if (result) {
            uint8_t formatBlock[kCalibrationFormatSize] = {};
            result = Run(pIoObject, kCalibrationFormatRead, formatBlock, 0);
            if (result) {
                format = ParseCalibrationFormat(formatBlock);
                LogCalibrationFormat(format);
            }
        }
        // One colour line of raw data is flash RAM type 2.
        info->BytesPerUnit = format.bytesPerChannel;
        // Bit 2 stands for type 2, whose size is filled in next; the bits the device reported are
        // kept.
        info->Ability1 |= 4;
        // For 2 bytes per channel and 5100 pixels this is 2 * 5100 * 3 = 30600 bytes. It replaces
        // whatever size the device gave for entry 2.
        const uint32_t rawLine = uint32_t(format.bytesPerChannel) * format.pixelPerLine * kColours;
        memcpy(reinterpret_cast<uint8_t*>(info) + offsetof(FLASHRAMINFO, FlashRamSize) + 4 * 2, &rawLine,
               sizeof rawLine);
        LogFlashInfo("AP", *info);
    }
    QmDbg(5, "CScanner::Read_FlashRAM_Info = %d", result);
    return result;
}

int32_t CScanner::Read_FlashRAM_Data(uint8_t* buffer, uint32_t size, uint8_t type)
{
    QmDbg(5, "CScanner::Read_FlashRAM_Data, dwSize = %d, bFRType = %d", static_cast<int>(size), type);
    int32_t result = 1;
    {
        CommandLock lock(pAccCtrl, "Read_FlashRAM_Data");
        if (!lock.Held())
            return 0;
        // A size of 80000 goes out as 32768, 32768 and 14464 bytes, all under the one lock. A
        // failed piece ends the loop, with the earlier pieces already in the buffer; a size of 0
        // sends nothing and returns 1.
        for (uint32_t done = 0; done < size && result;) {
            const uint32_t piece = std::min(size - done, kFlashPiece);
            // The flash RAM type travels in the command's byte 3, the same for each piece.
            result = Run(pIoObject, kFlashDataRead, buffer + done, piece, type);
            done += piece;
        }
    }
    QmDbg(5, "CScanner::Read_FlashRAM_Data = %d", result);
    return result;
}

int32_t CScanner::Write_FlashRAM_Data(uint8_t*, uint32_t, uint8_t)
{
    QmDbg(5, "CScanner::Write_FlashRAM_Data *** DO NOTHING***");
    return 1;
}

// ---- Ultrasonic sensors ----

int32_t CScanner::Read_UltraSonic_Raw_Data(void* buffer, uint32_t size)
{
    QmDbg(5, "CScanner::Read_UltraSonic_Raw_Data, dwBufferSize = %d", static_cast<int>(size));
    int32_t result = 1;
    // A device without this ability gets no command: the call returns 1 and leaves the buffer as
    // it was.
    if (inq::Bit(InquiryCopy, inq::kAbilityEx7, 0)) {
        if (size > kMaxTransferLength) {
            gErrorCode = QM_ERR_NOT_SUPPORTED;  // more than one read can state
            result = 0;
        } else {
            CommandLock lock(pAccCtrl, "Read_UltraSonic_Raw_Data");
            result = lock.Held() ? Run(pIoObject, kUltrasonicDataRead, buffer, size) : 0;
        }
    }
    QmDbg(5, "CScanner::Read_UltraSonic_Raw_Data = %d", result);
    return result;
}

// ---- Edge offsets ----

int32_t CScanner::Send_Edge_Data(LeadingSizeEdgeData* edge, uint8_t scanMethod)
{
    QmDbg(5, "CScanner::Send_Edge_Data in");
    const LeadingSizeEdgeData e = *edge;
    QmDbg(6, "pEdgeData->FBLeading = %u", static_cast<uint16_t>(e.FBLeading));
    QmDbg(6, "pEdgeData->FBLeftSide = %u", static_cast<uint16_t>(e.FBLeftSide));
    QmDbg(6, "pEdgeData->ADF_Leading = %u", static_cast<uint16_t>(e.ADF_Leading));
    QmDbg(6, "pEdgeData->ADF_ReverseLeading = %u", static_cast<uint16_t>(e.ADF_ReverseLeading));
    QmDbg(6, "pEdgeData->ADF_Side = %u", static_cast<uint16_t>(e.ADF_Side));
    QmDbg(6, "pEdgeData->ADF_ReverseSide = %u", static_cast<uint16_t>(e.ADF_ReverseSide));
    QmDbg(6, "pEdgeData->bySensorIndex = %u", e.bySensorIndex);
    for (int i = 0; i < 3; ++i) {
        uint16_t target;
        memcpy(&target, reinterpret_cast<const uint8_t*>(&e) + offsetof(LeadingSizeEdgeData, wShadingTarget) + 2 * i,
               sizeof target);
        QmDbg(6, "pEdgeData->wShadingTarget[%d] = %u", i, target);
    }

    // Names the step that went wrong. It also serves as the success flag: as long as it is null,
    // the call returns 1.
    const char* failed = nullptr;
    NVMDATA record{};
    // The record is read first because the write takes it whole: only the two offsets of the
    // chosen scan method change, and the other fields go back as they were read.
    if (!Read_NVM_Data(&record)) {
        failed = "Read_NVM_Data";
    } else {
        switch (scanMethod) {
        case 0:
            record.LeadingEdgeFlatbed = e.FBLeading;
            record.SideEdgeFlatbed = e.FBLeftSide;
            break;
        case 1:
            record.LeadingEdgeADFFrontPage = e.ADF_Leading;
            record.SideEdgeADFFrontPage = e.ADF_Side;
            break;
        // The codes 0, 1 and 5 are the ones MeasurePrnu sends for flatbed, feeder front and feeder
        // rear.
        case 5:
            record.LeadingEdgeADFRearPage = e.ADF_ReverseLeading;
            record.SideEdgeADFRearPage = e.ADF_ReverseSide;
            break;
        default:
            gErrorCode = QM_ERR_PARAMETER_CHECK;
            failed = "unknown ScanMethod";
            break;
        }
        // An unknown scan method has set the failure text by now, so the NVRAM is not written in
        // that case.
        if (!failed && !Write_NVM_Data(&record, kNvramEdgeQualifier))
            failed = "Write NVRAM";
    }
    const int32_t result = failed ? 0 : 1;
    if (failed)
        QmDbg(1, "CScanner::Send_Edge_Data. %s error=%d", failed, static_cast<int>(gErrorCode.load()));
    QmDbg(5, "CScanner::Send_Edge_Data =%d", result);
    return result;
}

// ---- Not offered by the base family ----

int32_t CScanner::Send_Control_Raw_Data(ControlRawData*, QM_RawDataFormat*)
{
    // The arguments are not looked at; the caller gets whatever NotSupported returns.
    return NotSupported();
}

int32_t CScanner::Read_Raw_Data(uint8_t*, uint32_t)
{
    return NotSupported();
}
