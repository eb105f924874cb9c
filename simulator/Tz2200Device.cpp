/*
 * Answers the commands of one scanner model from memories held in the object, so that a host's
 * reads and writes can be checked against known content. FindCommand puts the model's own handlers
 * before those of the base class; they sort a READ or SEND by its data type code and either serve
 * it here or pass it on to the base. State carries over between commands: an NVRAM address lasts
 * for one access, and a flash read continues where the previous one stopped. That state is guarded
 * by m_memoryMutex, which the test setters and getters take too. The free functions build fax
 * content that a test can load through SetFlashArea.
 */
#include "Tz2200Device.h"

#include <algorithm>
#include <cstring>

namespace qmsim {

namespace {

constexpr uint8_t kSenseIllegalRequest = 0x05;
constexpr uint8_t kAscInvalidField = 0x24;

constexpr uint8_t kFlashInformation = 0x6A;
constexpr uint8_t kFlashData = 0x6B;  // READ, area in byte 3
constexpr uint8_t kFlashWrite = 0x86;  // SEND, area in the qualifier
constexpr uint8_t kRawLine = 0x71;
constexpr uint8_t kRegister = 0xB0;
constexpr uint8_t kFirmwareStatus = 0x90;
constexpr size_t kNvramRecordSize = 128;
constexpr size_t kFaxHeaderSize = 52;
constexpr size_t kFaxInformationSize = 40;

// The host's allocation length, capped at the record size: 36 stays 36, and 255 becomes 96.
uint32_t InquiryLength(const Cdb& cdb)
{
    return std::min<uint32_t>(cdb[4], Tz2200Device::kInquiryLength);
}

// Image data: 32 bits in bytes 6-9; other data types: 24 bits in bytes 6-8.
uint32_t WideReadLength(const Cdb& cdb)
{
    // Bytes 00 01 00 00 from byte 6 on mean 65 536 for image data, but 256 for another type, where
    // byte 9 is left out.
    return cdb[2] == 0 ? GetBigEndian(cdb.data() + 6, 4) : GetBigEndian(cdb.data() + 6, 3);
}

uint32_t SendLength(const Cdb& cdb)
{
    return GetBigEndian(cdb.data() + 6, 3);
}

uint32_t NoData(const Cdb&)
{
    return 0;
}

// Bytes 4-5, big-endian: the register number in a READ, the flash area in a SEND.
uint16_t Qualifier(const Cdb& cdb)
{
    return static_cast<uint16_t>(GetBigEndian(cdb.data() + 4, 2));
}

// Writes in the host's byte order, unlike the big-endian command fields. The vector is not grown,
// so it must already hold at + 4 bytes.
void PutHost32(std::vector<uint8_t>& out, size_t at, uint32_t value)
{
    memcpy(out.data() + at, &value, 4);
}

void PutHost16(std::vector<uint8_t>& out, size_t at, uint16_t value)
{
    memcpy(out.data() + at, &value, 2);
}

}  // namespace

// Nothing is range-checked: x must be below width and y below lines. In a 1-bit row the leftmost
// pixel is the top bit, so x = 10 is bit 5 of byte 1.
uint32_t FaxImage::Pixel(uint32_t x, uint32_t y) const
{
    const uint8_t* row = rows.data() + size_t(y) * bytesPerLine;
    switch (bits) {
    case 1:
        return (row[x / 8] >> (7 - x % 8)) & 1;
    case 4:
        return x % 2 ? row[x / 2] & 0x0F : row[x / 2] >> 4;
    case 8:
        return row[x];
    // A depth other than 1, 4 or 8 is read as three bytes per pixel, as MakeFaxImage writes it.
    default:
        return uint32_t(row[3 * x]) << 16 | uint32_t(row[3 * x + 1]) << 8 | row[3 * x + 2];
    }
}

FaxImage MakeFaxImage(uint32_t bits, uint32_t width, uint32_t lines, uint16_t xResolution, uint16_t yResolution)
{
    FaxImage image;
    image.bits = bits;
    image.width = width;
    image.lines = lines;
    image.xResolution = xResolution;
    image.yResolution = yResolution;
    // Rounded up to whole bytes with no further padding: 10 pixels take 2 bytes at 1 bit and 30 at
    // 24 bits.
    image.bytesPerLine = (width * bits + 7) / 8;
    // The 1-bit and 4-bit cases below OR their samples in, so the rows must start as zero.
    image.rows.assign(size_t(image.bytesPerLine) * lines, 0);
    for (uint32_t y = 0; y < lines; ++y) {
        uint8_t* row = image.rows.data() + size_t(y) * image.bytesPerLine;
        for (uint32_t x = 0; x < width; ++x) {
            // The product term keeps one row from being just a shifted copy of another. At x = 10,
            // y = 6 the sum is 70 + 78 + 4 = 152, stored as 152 at 8 bits and as 8 at 4 bits.
            const uint32_t v = x * 7 + y * 13 + (x / 5) * (y / 3);
            switch (bits) {
            case 1:
                // Runs of three set pixels in every nine, moving along every second line.
                if ((x / 3 + y / 2) % 3 == 0)
                    row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
                break;
            case 4:
                row[x / 2] |= static_cast<uint8_t>(x % 2 ? v & 0x0F : (v & 0x0F) << 4);
                break;
            case 8:
                row[x] = static_cast<uint8_t>(v);
                break;
            default:
                row[3 * x] = static_cast<uint8_t>(v);
                row[3 * x + 1] = static_cast<uint8_t>(x * 3 + 40);
                row[3 * x + 2] = static_cast<uint8_t>(y * 5 + 90);
                break;
            }
        }
    }
    return image;
}

std::vector<uint8_t> FaxImageBlock(const FaxImage& image)
{
    // Header bytes without a value below, 16-23 and 28-51, stay zero.
    std::vector<uint8_t> block(kFaxHeaderSize, 0);
    PutHost32(block, 0, image.bits);
    PutHost32(block, 4, image.bytesPerLine);
    PutHost32(block, 8, image.width);
    PutHost32(block, 12, image.lines);
    PutHost16(block, 24, image.xResolution);
    PutHost16(block, 26, image.yResolution);
    block.insert(block.end(), image.rows.begin(), image.rows.end());
    return block;
}

std::vector<uint8_t> FaxFlashArea(const std::string& name, const std::vector<uint8_t>& block, uint32_t blockSize)
{
    std::vector<uint8_t> area(kFaxInformationSize, 0);
    PutHost32(area, 0, blockSize);
    // At most 36 bytes of the name fit after the size; a shorter name is followed by zeros, one of
    // 36 or more has no terminator.
    std::copy_n(name.begin(), std::min(name.size(), kFaxInformationSize - 4), area.begin() + 4);
    area.insert(area.end(), block.begin(), block.end());
    return area;
}

Tz2200Device::Tz2200Device(const ModelDescription& model, const NvramImage& nvram)
    : ScsiDevice(model, nvram), m_nvramMemory(kNvramMemorySize, 0)
{
    // The record ends at byte 96.
    InquiryImage inquiry = Inquiry();
    std::fill(inquiry.begin() + kInquiryLength, inquiry.end(), 0);
    SetInquiry(inquiry);
    // The model's record fills the start and the rest stays zero. NVRAM sends change this copy.
    std::copy(nvram.begin(), nvram.end(), m_nvramMemory.begin());
}

const ScsiDevice::CommandRow* Tz2200Device::FindCommand(uint8_t opcode) const
{
    // Static, because the caller gets a pointer into the table. The casts to the base's handler
    // type hold because the rows are used on a Tz2200Device.
    static const CommandRow rows[] = {
        {scsi::kInquiry, InquiryLength, NoData, static_cast<Handler>(&Tz2200Device::ShortInquiry)},
        {scsi::kRead10, WideReadLength, NoData, static_cast<Handler>(&Tz2200Device::WideRead)},
        {scsi::kSend10, NoData, SendLength, static_cast<Handler>(&Tz2200Device::OwnSend)},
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
    const uint32_t length = WideReadLength(cdb);
    switch (cdb[2]) {
    case scsi::kDataTypeNvram:
        return ReadNvramMemory(length);
    case kFlashInformation: {
        {
            std::lock_guard<std::mutex> lock(m_memoryMutex);
            // No area has the number -1, so the next flash read starts at the beginning. The inner
            // block releases the mutex before the base is called.
            m_flashArea = -1;
        }
        return ReadOfLength(cdb, length);
    }
    case kFlashData:
        return ReadFlashArea(cdb[3], length);
    case kRawLine: {
        Reply reply;
        reply.data.resize(length);
        for (uint32_t i = 0; i < length; ++i)
            reply.data[i] = RawLineByte(i);
        return reply;
    }
    case kRegister: {
        Reply reply;
        reply.data.assign(length, 0);
        // A zero-length read has no byte to fill. Register locks m_memoryMutex itself, so it must
        // not be held here.
        if (length)
            reply.data[0] = Register(Qualifier(cdb));
        return reply;
    }
    case kFirmwareStatus:
        return ReadStored(cdb, length);
    default:
        return ReadOfLength(cdb, length);
    }
}

ScsiDevice::Reply Tz2200Device::OwnSend(const Cdb& cdb, const std::vector<uint8_t>& data)
{
    switch (cdb[2]) {
    case scsi::kDataTypeNvramAddress: {
        if (data.size() != 2)
            return CheckCondition(kSenseIllegalRequest, kAscInvalidField, 0);
        std::lock_guard<std::mutex> lock(m_memoryMutex);
        // The range is not checked until the address is used: 2304 is accepted here and the next
        // NVRAM access is refused.
        m_address = static_cast<int>(GetBigEndian(data.data(), 2));
        return {};
    }
    case scsi::kDataTypeNvramWrite:
        return SendNvramMemory(cdb, data);
    case kFlashWrite: {
        const uint16_t area = Qualifier(cdb);
        if (area == 0)
            return SendStored(cdb, data);
        std::lock_guard<std::mutex> lock(m_memoryMutex);
        // Successive sends are appended and kept for FlashWritten; flash reads answer from m_flash
        // instead.
        std::vector<uint8_t>& written = m_flashWritten[static_cast<uint8_t>(area)];
        written.insert(written.end(), data.begin(), data.end());
        return {};
    }
    case kRegister:
        if (data.size() != 3)
            return CheckCondition(kSenseIllegalRequest, kAscInvalidField, 0);
        // The number comes first, big-endian: 01 20 5A sets register 0x0120 to 0x5A.
        SetRegister(static_cast<uint16_t>(GetBigEndian(data.data(), 2)), data[2]);
        return SendStored(cdb, data);
    default:
        return Send10(cdb, data);
    }
}

ScsiDevice::Reply Tz2200Device::ReadNvramMemory(uint32_t length)
{
    std::lock_guard<std::mutex> lock(m_memoryMutex);
    const size_t address = m_address >= 0 ? static_cast<size_t>(m_address) : 0;
    // Used up even when the read is refused below, so a retry needs the address sent again.
    m_address = -1;
    if (address + length > m_nvramMemory.size())
        return CheckCondition(kSenseIllegalRequest, kAscInvalidField, 0);
    Reply reply;
    // Refused reads have already returned and do not count. A scripted answer is cut or
    // zero-filled to the requested length.
    auto scripted = m_scriptedNvramReads.find(m_nvramReads++);
    if (scripted != m_scriptedNvramReads.end()) {
        reply.data = scripted->second;
        reply.data.resize(length);
        return reply;
    }
    reply.data.assign(m_nvramMemory.begin() + static_cast<std::ptrdiff_t>(address),
                      m_nvramMemory.begin() + static_cast<std::ptrdiff_t>(address + length));
    return reply;
}

// At the address SEND 0xD0 set: the bytes there; without one: the record at
// the start, whole.
ScsiDevice::Reply Tz2200Device::SendNvramMemory(const Cdb&, const std::vector<uint8_t>& data)
{
    std::lock_guard<std::mutex> lock(m_memoryMutex);
    const bool addressed = m_address >= 0;
    const size_t address = addressed ? static_cast<size_t>(m_address) : 0;
    m_address = -1;
    if (data.empty() || address + data.size() > m_nvramMemory.size() ||
        (!addressed && data.size() != kNvramRecordSize))
        return CheckCondition(kSenseIllegalRequest, kAscInvalidField, 0);
    std::copy(data.begin(), data.end(), m_nvramMemory.begin() + static_cast<std::ptrdiff_t>(address));
    return {};
}

ScsiDevice::Reply Tz2200Device::ReadFlashArea(uint8_t area, uint32_t length)
{
    std::lock_guard<std::mutex> lock(m_memoryMutex);
    // An area that was not set is created empty here and reads as zeros.
    const std::vector<uint8_t>& content = m_flash[area];
    // One cursor serves the area read last. With 100 bytes and reads of 60, the first returns 60,
    // the second the last 40 and 20 zeros, and the third starts over.
    if (m_flashArea != area || m_flashCursor >= content.size())
        m_flashCursor = 0;
    m_flashArea = area;
    Reply reply;
    reply.data.assign(length, 0);
    const size_t take = std::min<size_t>(length, content.size() - m_flashCursor);
    std::copy_n(content.begin() + static_cast<std::ptrdiff_t>(m_flashCursor), take, reply.data.begin());
    m_flashCursor += take;
    return reply;
}

std::vector<uint8_t> Tz2200Device::NvramMemory() const
{
    std::lock_guard<std::mutex> lock(m_memoryMutex);
    return m_nvramMemory;
}

void Tz2200Device::SetNvramMemory(const std::vector<uint8_t>& memory)
{
    std::lock_guard<std::mutex> lock(m_memoryMutex);
    // Shorter input leaves zeros behind it and longer input is cut. A pending address stays set.
    m_nvramMemory.assign(kNvramMemorySize, 0);
    std::copy_n(memory.begin(), std::min(memory.size(), kNvramMemorySize), m_nvramMemory.begin());
}

void Tz2200Device::ScriptNvramRead(size_t count, std::vector<uint8_t> bytes)
{
    std::lock_guard<std::mutex> lock(m_memoryMutex);
    // Stored under an absolute read number: after three reads, a count of 2 gives key 5, the third
    // read from now. A count of 0 is the next one.
    m_scriptedNvramReads[m_nvramReads + count] = std::move(bytes);
}

void Tz2200Device::SetFlashArea(uint8_t area, std::vector<uint8_t> bytes)
{
    std::lock_guard<std::mutex> lock(m_memoryMutex);
    m_flash[area] = std::move(bytes);
    // Without this a read of the same area would go on from the old cursor in the new bytes.
    m_flashArea = -1;
}

std::vector<uint8_t> Tz2200Device::FlashWritten(uint8_t area) const
{
    std::lock_guard<std::mutex> lock(m_memoryMutex);
    auto found = m_flashWritten.find(area);
    return found == m_flashWritten.end() ? std::vector<uint8_t>() : found->second;
}

uint8_t Tz2200Device::Register(uint16_t number) const
{
    // A register that was not set reads as 0.
    std::lock_guard<std::mutex> lock(m_memoryMutex);
    auto found = m_registers.find(number);
    return found == m_registers.end() ? 0 : found->second;
}

void Tz2200Device::SetRegister(uint16_t number, uint8_t value)
{
    std::lock_guard<std::mutex> lock(m_memoryMutex);
    m_registers[number] = value;
}

uint8_t Tz2200Device::RawLineByte(uint32_t offset)
{
    // Wraps at 256: offset 51 gives 258, stored as 2. The pattern repeats every 256 bytes.
    return static_cast<uint8_t>(offset * 5 + 3);
}

}  // namespace qmsim
