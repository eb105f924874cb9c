// The SCSI-style command set as the multi-function scanners of chip type 4
// speak it: INQUIRY answers 96 bytes at most, in one step; an image READ(10)
// (data type 0) states its length in 32 bits (bytes 6-9); SET WINDOW takes a
// 62-byte descriptor; and the device moves at most 61 440 bytes per bulk-in
// transfer (the model's transfer limit).
#pragma once

#include "ScsiDevice.h"

namespace qmsim {

class Tz2200Device : public ScsiDevice {
public:
    static constexpr size_t kInquiryLength = 96;
    static constexpr size_t kWindowDescriptorLength = 62;
    static constexpr size_t kTransferLimit = 61440;

    Tz2200Device(const ModelDescription& model, const NvramImage& nvram);

protected:
    const CommandRow* FindCommand(uint8_t opcode) const override;
    size_t MinimumWindowDescriptor() const override;

private:
    Reply ShortInquiry(const Cdb& cdb, const std::vector<uint8_t>& dataOut);
    Reply WideRead(const Cdb& cdb, const std::vector<uint8_t>& dataOut);
};

}  // namespace qmsim
