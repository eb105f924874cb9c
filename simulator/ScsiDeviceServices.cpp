// The device services of the simulated SCSI-style scanner: lamp, LED number,
// power saving and intelligent multi-feed data; and the tables a host sends
// before a scan (gamma, ultrasonic concern areas, scan-length tuning), each
// checked for the shape the model takes and then kept per qualifier.
#include "ScsiDevice.h"

#include <algorithm>

namespace qmsim {

namespace {

constexpr uint8_t kSenseIllegalRequest = 0x05;
constexpr uint8_t kAscInvalidField = 0x24;

constexpr size_t kLedBlockSize = 16;
constexpr size_t kLedNumberByte = 6;
constexpr size_t kLedSendSize = 8;
constexpr size_t kConcernAreaSize = 8;
constexpr size_t kTuneRecordSize = 4;

// Inquiry bytes these handlers read.
constexpr size_t kInqAsicType = 91;
constexpr size_t kInqSensorCount = 147;
// The highest inquiry offset used by these handlers, so m_inquiry must hold at least 150 bytes.
constexpr size_t kInqAbilityEx9 = 149;

// Takes bytes 4 and 5 of the command block, high byte first: 0x00 0x02 gives 2.
uint16_t Qualifier(const Cdb& cdb)
{
    return static_cast<uint16_t>(GetBigEndian(cdb.data() + 4, 2));
}

// Bytes of one gamma table for the model's chip (0: it takes none).
size_t GammaTableBytes(uint8_t asicType)
{
    switch (asicType) {
    case 2:
    case 128:
    case 129:
        return 256;
    case 3:
        return 4096;
    case 6:
    case 7:
    case 8:
        return 512;
    default:
        return 0;
    }
}

}  // namespace

ScsiDevice::Reply ScsiDevice::ReadLamp(const Cdb&, uint32_t length)
{
    Reply reply;
    // The reply has the length the host asked for: the lamp state goes in byte 0 and the rest
    // stays zero. A length of 0 gives an empty reply, hence the test before the write.
    reply.data.assign(length, 0);
    if (length > 0)
        reply.data[0] = static_cast<uint8_t>(m_services.Lamp());
    return reply;
}

ScsiDevice::Reply ScsiDevice::SendLamp(const Cdb&, const std::vector<uint8_t>& data)
{
    // The size is tested first, so an empty block never reaches data[0].
    if (data.size() != 1 || data[0] > 1)
        return CheckCondition(kSenseIllegalRequest, kAscInvalidField, 0);
    m_services.SwitchLamp(data[0] == 1);
    return {};
}

ScsiDevice::Reply ScsiDevice::ReadLed(const Cdb&, uint32_t length)
{
    std::vector<uint8_t> block(kLedBlockSize, 0);
    block[kLedNumberByte] = m_services.LedNumber();
    Reply reply;
    reply.data.assign(length, 0);
    // Cuts or pads the 16-byte block to the requested length: 6 bytes stop just before the LED
    // number, 20 bytes end in four extra zeros.
    std::copy_n(block.begin(), std::min<size_t>(length, block.size()), reply.data.begin());
    return reply;
}

ScsiDevice::Reply ScsiDevice::SendLed(const Cdb&, const std::vector<uint8_t>& data)
{
    if (data.size() != kLedSendSize)
        return CheckCondition(kSenseIllegalRequest, kAscInvalidField, 0);
    // The number is sent in byte 0 but read back in byte 6; the other seven bytes sent are
    // ignored.
    m_services.SetLedNumber(data[0]);
    return {};
}

ScsiDevice::Reply ScsiDevice::SendPowerSaving(const Cdb&, const std::vector<uint8_t>& data)
{
    if (data.size() != 2)
        return CheckCondition(kSenseIllegalRequest, kAscInvalidField, 0);
    // Big-endian, so 0x01 0x2C sets 300 minutes.
    m_services.SetPowerSavingMinutes(static_cast<uint16_t>(GetBigEndian(data.data(), 2)));
    return {};
}

ScsiDevice::Reply ScsiDevice::ReadMultiFeedData(const Cdb&, uint32_t length)
{
    // All three multi-feed handlers depend on this ability bit; without it the command is refused
    // like a malformed one.
    if (!(m_inquiry[kInqAbilityEx9] & 0x80))
        return CheckCondition(kSenseIllegalRequest, kAscInvalidField, 0);
    const std::vector<uint8_t> stored = m_services.MultiFeedData();
    Reply reply;
    reply.data.assign(length, 0);
    std::copy_n(stored.begin(), std::min<size_t>(length, stored.size()), reply.data.begin());
    return reply;
}

ScsiDevice::Reply ScsiDevice::SendMultiFeedData(const Cdb&, const std::vector<uint8_t>& data)
{
    if (!(m_inquiry[kInqAbilityEx9] & 0x80))
        return CheckCondition(kSenseIllegalRequest, kAscInvalidField, 0);
    // Passed on at whatever length the host sent; ReadMultiFeedData fits it to the length of a
    // later read.
    m_services.SetMultiFeedData(data);
    return {};
}

ScsiDevice::Reply ScsiDevice::SendMultiFeedReset(const Cdb&, const std::vector<uint8_t>& data)
{
    // Exactly eight bytes must arrive, but their content is not looked at: the reset itself is the
    // empty block stored below.
    if (!(m_inquiry[kInqAbilityEx9] & 0x80) || data.size() != 8)
        return CheckCondition(kSenseIllegalRequest, kAscInvalidField, 0);
    m_services.SetMultiFeedData({});
    return {};
}

// One table per channel (qualifier 0 to 2), as long as the chip's format.
ScsiDevice::Reply ScsiDevice::SendGamma(const Cdb& cdb, const std::vector<uint8_t>& data)
{
    const size_t tableBytes = GammaTableBytes(m_inquiry[kInqAsicType]);
    // The zero test matters: for a chip without gamma tables an empty block would otherwise match
    // the expected size of 0 and be stored.
    if (tableBytes == 0 || data.size() != tableBytes || Qualifier(cdb) > 2)
        return CheckCondition(kSenseIllegalRequest, kAscInvalidField, 0);
    return SendStored(cdb, data);
}

ScsiDevice::Reply ScsiDevice::SendConcernAreas(const Cdb& cdb, const std::vector<uint8_t>& data)
{
    const size_t sensors = m_inquiry[kInqSensorCount];
    // One 8-byte area per sensor, so 3 sensors need 24 bytes. As with gamma, a count of 0 is
    // refused so that an empty block cannot pass.
    if (sensors == 0 || data.size() != sensors * kConcernAreaSize)
        return CheckCondition(kSenseIllegalRequest, kAscInvalidField, 0);
    return SendStored(cdb, data);
}

ScsiDevice::Reply ScsiDevice::SendColourMatrix(const Cdb& cdb, const std::vector<uint8_t>& data)
{
    // Decoded into a local first, so a refused block leaves the matrix in use untouched. An
    // accepted one is kept twice, decoded here and as raw bytes by SendStored.
    ColourMatrix matrix;
    if (!DecodeColourMatrix(data, &matrix))
        return CheckCondition(kSenseIllegalRequest, kAscInvalidField, 0);
    m_colourMatrix = matrix;
    return SendStored(cdb, data);
}

ScsiDevice::Reply ScsiDevice::SendScanLengthTune(const Cdb& cdb, const std::vector<uint8_t>& data)
{
    if (data.size() != kTuneRecordSize)
        return CheckCondition(kSenseIllegalRequest, kAscInvalidField, 0);
    return SendStored(cdb, data);
}

}  // namespace qmsim
