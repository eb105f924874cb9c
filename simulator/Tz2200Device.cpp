#include "Tz2200Device.h"

#include <algorithm>

namespace qmsim {

namespace {

uint32_t InquiryLength(const Cdb& cdb)
{
    return std::min<uint32_t>(cdb[4], Tz2200Device::kInquiryLength);
}

// Image data: 32 bits in bytes 6-9; other data types: 24 bits in bytes 6-8.
uint32_t WideReadLength(const Cdb& cdb)
{
    return cdb[2] == 0 ? GetBigEndian(cdb.data() + 6, 4) : GetBigEndian(cdb.data() + 6, 3);
}

uint32_t NoData(const Cdb&)
{
    return 0;
}

}  // namespace

Tz2200Device::Tz2200Device(const ModelDescription& model, const NvramImage& nvram) : ScsiDevice(model, nvram)
{
    // The record ends at byte 96.
    InquiryImage inquiry = Inquiry();
    std::fill(inquiry.begin() + kInquiryLength, inquiry.end(), 0);
    SetInquiry(inquiry);
}

const ScsiDevice::CommandRow* Tz2200Device::FindCommand(uint8_t opcode) const
{
    static const CommandRow rows[] = {
        {scsi::kInquiry, InquiryLength, NoData, static_cast<Handler>(&Tz2200Device::ShortInquiry)},
        {scsi::kRead10, WideReadLength, NoData, static_cast<Handler>(&Tz2200Device::WideRead)},
    };
    for (const CommandRow& row : rows)
        if (row.opcode == opcode)
            return &row;
    return ScsiDevice::FindCommand(opcode);
}

size_t Tz2200Device::MinimumWindowDescriptor() const
{
    return kWindowDescriptorLength;
}

ScsiDevice::Reply Tz2200Device::ShortInquiry(const Cdb& cdb, const std::vector<uint8_t>& dataOut)
{
    Reply reply = InquiryCommand(cdb, dataOut);
    reply.data.resize(std::min<size_t>(reply.data.size(), kInquiryLength));
    return reply;
}

ScsiDevice::Reply Tz2200Device::WideRead(const Cdb& cdb, const std::vector<uint8_t>&)
{
    return ReadOfLength(cdb, WideReadLength(cdb));
}

}  // namespace qmsim
