// The maintenance commands of the simulated SCSI-style scanner: raw-data
// control, calibration format, firmware status, PRNU raw data, optical unit,
// flash RAM information and data, and raw ultrasonic data.
#include "ScsiDevice.h"

#include <algorithm>

namespace qmsim {

namespace {

constexpr uint8_t kSenseIllegalRequest = 0x05;
constexpr uint8_t kAscInvalidField = 0x24;
constexpr uint8_t kSenseAbortedCommand = 0x0B;
constexpr uint8_t kAscSequenceError = 0x2C;  // command sequence error

constexpr size_t kControlBlockSize = 16;
constexpr size_t kOpticalUnitSize = 8;
constexpr size_t kInqAbilityEx7 = 128;  // bit 0: ultrasonic sensors

// `block`, cut or zero-filled to the length asked for.
template <typename Block>
std::vector<uint8_t> Fitted(const Block& block, uint32_t length)
{
    std::vector<uint8_t> data(length, 0);
    std::copy_n(block.begin(), std::min<size_t>(length, block.size()), data.begin());
    return data;
}

}  // namespace

ScsiDevice::Reply ScsiDevice::SendRawDataControl(const Cdb& cdb, const std::vector<uint8_t>& data)
{
    if (data.size() != kControlBlockSize)
        return CheckCondition(kSenseIllegalRequest, kAscInvalidField, 0);
    m_maintenance.TakeControl(data);
    return SendStored(cdb, data);
}

ScsiDevice::Reply ScsiDevice::ReadCalibrationFormat(const Cdb&, uint32_t length)
{
    Reply reply;
    reply.data = Fitted(m_maintenance.CalibrationFormat(), length);
    return reply;
}

ScsiDevice::Reply ScsiDevice::ReadFirmwareStatus(const Cdb&, uint32_t length)
{
    Reply reply;
    reply.data = Fitted(m_maintenance.FirmwareStatus(), length);
    return reply;
}

// The raw lines exist only after a control block asked for them.
ScsiDevice::Reply ScsiDevice::ReadPrnuData(const Cdb&, uint32_t length)
{
    if (!m_maintenance.PrnuRequested())
        return CheckCondition(kSenseAbortedCommand, kAscSequenceError, 0);
    Reply reply;
    reply.data = Fitted(m_maintenance.PrnuData(), length);
    return reply;
}

ScsiDevice::Reply ScsiDevice::SendOpticalUnit(const Cdb& cdb, const std::vector<uint8_t>& data)
{
    if (data.size() != kOpticalUnitSize)
        return CheckCondition(kSenseIllegalRequest, kAscInvalidField, 0);
    return SendStored(cdb, data);
}

ScsiDevice::Reply ScsiDevice::ReadFlashInformation(const Cdb&, uint32_t length)
{
    m_maintenance.RestartFlashReads();
    Reply reply;
    reply.data = Fitted(m_maintenance.FlashInformation(), length);
    return reply;
}

// The flash RAM type travels in the command's byte 3.
ScsiDevice::Reply ScsiDevice::ReadFlashData(const Cdb& cdb, uint32_t length)
{
    Reply reply;
    reply.data = m_maintenance.ReadFlash(cdb[3], length);
    return reply;
}

ScsiDevice::Reply ScsiDevice::ReadUltrasonicData(const Cdb&, uint32_t length)
{
    if (!(m_inquiry[kInqAbilityEx7] & 0x01))
        return CheckCondition(kSenseIllegalRequest, kAscInvalidField, 0);
    Reply reply;
    reply.data.resize(length);
    for (uint32_t i = 0; i < length; ++i)
        reply.data[i] = UltrasonicByte(i);
    return reply;
}

}  // namespace qmsim
