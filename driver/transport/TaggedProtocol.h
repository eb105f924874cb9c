// The tagged protocol of the multi-function scanners of chip type 3: every
// exchange is a 64-byte command block on the bulk-out pipe, a 32-byte status
// block on the bulk-in pipe, an optional data phase whose length the device
// announces in that status, and a second status block after the data. All
// fields are little-endian.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tagged {

constexpr size_t kCommandBlockSize = 64;
constexpr size_t kStatusBlockSize = 32;
constexpr char kCommandSignature[] = "#VEXO123";  // bytes 0-7 of a command block
constexpr char kStatusId[] = "VEXO";              // bytes 0-3 of a status block

// Command block fields.
constexpr size_t kCmdDataLength = 8;  // u64: data bytes the host offers or accepts
constexpr size_t kCmdCheckCode = 16;  // u32: ties the status blocks to the command
constexpr size_t kCmdCode = 20;       // u16
constexpr size_t kCmdParameter = 22;  // u16
// Status block fields.
constexpr size_t kStsCode = 4;        // u32
constexpr size_t kStsDataSize = 8;    // u64: bytes of the data phase
constexpr size_t kStsCheckCode = 16;  // u32

// Codes of 0x1000 and above move data from the device to the host.
constexpr uint16_t kFirstReadCode = 0x1000;

// Command codes of the transport's own operations.
constexpr uint16_t kTestUnitReady = 0x0000;
constexpr uint16_t kReserveUnit = 0x0016;
constexpr uint16_t kReleaseUnit = 0x0017;
constexpr uint16_t kReserveUnitJob = 0x0018;
constexpr uint16_t kReleaseUnitJob = 0x0019;
constexpr uint16_t kEndOfJob = 0x001A;
constexpr uint16_t kScan = 0x001B;
constexpr uint16_t kSetWindow = 0x0024;
constexpr uint16_t kSendGamma = 0x0025;
constexpr uint16_t kSendData = 0x0026;
constexpr uint16_t kWriteNvram = 0x0050;
constexpr uint16_t kReadImage = 0x1000;
constexpr uint16_t kReadDeviceInformation = 0x1001;
constexpr uint16_t kReadCapability = 0x1002;
constexpr uint16_t kReadData = 0x1003;
constexpr uint16_t kMediaCheck = 0x1004;
constexpr uint16_t kReadNvram = 0x1050;

// Parameters of a streamed read: first the byte count, then the stream.
constexpr uint16_t kQueryStreamSize = 1;
constexpr uint16_t kQueryStreamData = 0;
constexpr uint32_t kStreamSizeLength = 8;

// Status codes; 2000 and above are the device's own errors.
constexpr uint32_t kStatusGood = 0;
constexpr uint32_t kStatusGoodToo = 1;
constexpr uint32_t kStatusMultiFeed = 2;
constexpr uint32_t kStatusEndOfPage = 3;
constexpr uint32_t kStatusLampNotReady = 4;
constexpr uint32_t kFirstDeviceError = 2000;

// A fresh check code: never the same as the one handed out before it.
uint32_t NextCheckCode();

// Fills a command block: signature, data length, a fresh check code, command
// code and parameter; the rest zero. Returns the check code.
uint32_t BuildCommandBlock(uint8_t* block, uint16_t code, uint16_t parameter, uint64_t dataLength);

// The fields of a received status block.
struct StatusBlock {
    bool idValid = false;
    uint32_t code = 0;
    uint64_t dataSize = 0;
    uint32_t checkCode = 0;
};
StatusBlock ParseStatusBlock(const uint8_t* block);

inline bool IsReadCode(uint16_t code)
{
    return code >= kFirstReadCode;
}

}  // namespace tagged
