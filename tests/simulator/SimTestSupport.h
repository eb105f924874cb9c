// Helpers of the simulator tests: an opened device of a model and one
// SCSI-style command exchange over its bulk pipes.
#pragma once

#include "ModelCatalog.h"
#include "ScsiDevice.h"
#include "SimHost.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace simtest {

constexpr uint8_t kBulkIn = 0x81;
constexpr uint8_t kBulkOut = 0x02;
constexpr unsigned kTimeoutMs = 200;

struct Opened {
    std::shared_ptr<qmsim::SimDevice> device;
    std::unique_ptr<qmusb::UsbDeviceHandle> handle;
    std::shared_ptr<qmsim::ScsiDevice> scsi;
};

// Attaches a device of `model`, opens it and claims interface 0.
inline Opened OpenModel(qmsim::SimHost& host, const std::string& model)
{
    Opened opened;
    opened.device = host.AttachModel(model);
    EXPECT_TRUE(opened.device);
    if (!opened.device)
        return opened;
    EXPECT_EQ(host.open(opened.device->Key(), &opened.handle), qmusb::USB_OK);
    EXPECT_EQ(opened.handle->claimInterface(0), qmusb::USB_OK);
    opened.scsi = opened.device->FunctionAs<qmsim::ScsiDevice>();
    return opened;
}

struct Answer {
    std::vector<uint8_t> data;
    int status = -1;  // the status byte, or -1 when it did not come
};

// Writes the 10-byte block and `dataOut`, reads up to `dataIn` bytes (one
// transfer), then the status byte.
inline Answer Exchange(qmusb::UsbDeviceHandle& handle, std::vector<uint8_t> cdb, size_t dataIn,
                       const std::vector<uint8_t>& dataOut = {})
{
    cdb.resize(10, 0);
    Answer answer;
    size_t done = 0;
    if (handle.bulkWrite(kBulkOut, cdb.data(), cdb.size(), &done, kTimeoutMs) != qmusb::USB_OK)
        return answer;
    if (!dataOut.empty() &&
        handle.bulkWrite(kBulkOut, dataOut.data(), dataOut.size(), &done, kTimeoutMs) != qmusb::USB_OK)
        return answer;
    if (dataIn > 0) {
        answer.data.resize(dataIn);
        if (handle.bulkRead(kBulkIn, answer.data.data(), dataIn, &done, kTimeoutMs) != qmusb::USB_OK)
            return answer;
        answer.data.resize(done);
    }
    uint8_t status = 0;
    if (handle.bulkRead(kBulkIn, &status, 1, &done, kTimeoutMs) == qmusb::USB_OK && done == 1)
        answer.status = status;
    return answer;
}

inline std::string Text(const std::vector<uint8_t>& bytes, size_t offset, size_t length)
{
    return std::string(bytes.begin() + offset, bytes.begin() + offset + length);
}

}  // namespace simtest
