// The SCSI-style command set as the multi-function scanners of chip type 4
// speak it: INQUIRY answers 96 bytes at most, in one step; an image READ(10)
// (data type 0) states its length in 32 bits (bytes 6-9); SET WINDOW takes a
// 62-byte descriptor; and the device moves at most 61 440 bytes per bulk-in
// transfer (the model's transfer limit).
//
// Its memories of its own:
//   - a 2048-byte NVRAM addressed by byte: SEND 0xD0 sets the address of the
//     next NVRAM READ (0x69) or SEND (0x85), once; without an address they
//     reach the 128-byte record at its start;
//   - flash areas read with READ 0x6B (area in byte 3) through a read cursor
//     per area (another area or a flash information read starts over, and a
//     read at the end starts from the beginning), written with SEND 0x86
//     (area in the qualifier; qualifier 0 is the panel's LCD text and control
//     bytes, kept as sent); area 2 holds the control-panel bytes, then the
//     LCD text, area 7 the received fax (information block, image block);
//   - a raw calibration line (READ 0x71) and ASIC registers (0xB0).
#pragma once

#include "ScsiDevice.h"

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace qmsim {

// A received fax as the device keeps it: its header values and its rows,
// top row first, `bytesPerLine` bytes each (RGB order for 24 bits).
struct FaxImage {
    uint32_t bits = 1;
    uint32_t bytesPerLine = 0;
    uint32_t width = 0;
    uint32_t lines = 0;
    uint16_t xResolution = 200;
    uint16_t yResolution = 200;
    std::vector<uint8_t> rows;

    // Sample (x, y): a bit, a 4-bit or 8-bit value, or for 24 bits the
    // three bytes red << 16 | green << 8 | blue.
    uint32_t Pixel(uint32_t x, uint32_t y) const;
};

// A fax of known content: every pixel a function of its place.
FaxImage MakeFaxImage(uint32_t bits, uint32_t width, uint32_t lines, uint16_t xResolution = 200,
                      uint16_t yResolution = 200);
// The 52-byte header and the rows (the image block), as the device sends them.
std::vector<uint8_t> FaxImageBlock(const FaxImage& image);
// Flash area 7: the 40-byte information block (block size `blockSize`, the
// name), then `block`.
std::vector<uint8_t> FaxFlashArea(const std::string& name, const std::vector<uint8_t>& block, uint32_t blockSize);

class Tz2200Device : public ScsiDevice {
public:
    static constexpr size_t kInquiryLength = 96;
    static constexpr size_t kWindowDescriptorLength = 62;
    static constexpr size_t kTransferLimit = 61440;
    static constexpr size_t kNvramMemorySize = 2048;

    Tz2200Device(const ModelDescription& model, const NvramImage& nvram);

    // ---- Test API ----
    std::vector<uint8_t> NvramMemory() const;
    void SetNvramMemory(const std::vector<uint8_t>& memory);
    // The NVRAM READ that comes `count` reads from now answers `bytes`
    // instead of the memory (a failing cell).
    void ScriptNvramRead(size_t count, std::vector<uint8_t> bytes);
    void SetFlashArea(uint8_t area, std::vector<uint8_t> bytes);
    // What SEND 0x86 wrote to flash area `area`, in order.
    std::vector<uint8_t> FlashWritten(uint8_t area) const;
    uint8_t Register(uint16_t number) const;
    void SetRegister(uint16_t number, uint8_t value);
    // Byte `offset` of the raw calibration line.
    static uint8_t RawLineByte(uint32_t offset);

protected:
    const CommandRow* FindCommand(uint8_t opcode) const override;
    size_t MinimumWindowDescriptor() const override;

private:
    Reply ShortInquiry(const Cdb& cdb, const std::vector<uint8_t>& dataOut);
    Reply WideRead(const Cdb& cdb, const std::vector<uint8_t>& dataOut);
    Reply OwnSend(const Cdb& cdb, const std::vector<uint8_t>& dataOut);

    Reply ReadNvramMemory(uint32_t length);
    Reply SendNvramMemory(const Cdb& cdb, const std::vector<uint8_t>& data);
    Reply ReadFlashArea(uint8_t area, uint32_t length);

    mutable std::mutex m_memoryMutex;  // the handlers run under the base's lock, tests under this one
    std::vector<uint8_t> m_nvramMemory;  // guarded by m_memoryMutex
    int m_address = -1;                  // guarded by m_memoryMutex
    std::map<size_t, std::vector<uint8_t>> m_scriptedNvramReads;  // guarded by m_memoryMutex
    size_t m_nvramReads = 0;                                      // guarded by m_memoryMutex
    std::map<uint8_t, std::vector<uint8_t>> m_flash;              // guarded by m_memoryMutex
    std::map<uint8_t, std::vector<uint8_t>> m_flashWritten;       // guarded by m_memoryMutex
    int m_flashArea = -1;                                         // guarded by m_memoryMutex
    size_t m_flashCursor = 0;                                     // guarded by m_memoryMutex
    std::map<uint16_t, uint8_t> m_registers;                      // guarded by m_memoryMutex
};

}  // namespace qmsim
