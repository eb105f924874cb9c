// The multi-function services of the simulated tagged scanner: its flash
// memories (listed by type, addressed by byte, written only while reserved),
// raw optical data in the format it announces, a stored backup job and its
// front panel's words.
#include "TaggedDevice.h"

#include "TagStream.h"

#include <algorithm>

namespace qmsim {

using namespace vexo;

namespace {

constexpr uint16_t kCountParameter = 0;
constexpr uint16_t kBackupInfoParameter = 0;
constexpr size_t kFlashRecordSize = 32;
// Only the size of the record reply uses this figure; the records in it are packed
// kFlashRecordSize apart, so half of the room or more stays zero.
constexpr size_t kFlashRoomPerType = 64;  // the host asks this much per type
constexpr size_t kFlashOperationSize = 64;
constexpr size_t kRawFormatSize = 38;
constexpr size_t kBackupInfoSize = 20;
constexpr size_t kFlashSize = 0x8000;

}  // namespace

// The two areas meet at 0x4000 and together cover DefaultFlash exactly, 0x0000 to 0x7FFF. Nothing
// enforces this match once a test replaces either one.
std::vector<TaggedFlashArea> TaggedDevice::DefaultFlashAreas()
{
    // Settings, then a firmware area.
    return {{1, 0x0000, 0x4000, 0x0100, 0x01}, {2, 0x4000, 0x4000, 0x2000, 0x80}};
}

// i * 7 alone repeats every 256 bytes, so the page number is added to tell pages apart: byte 0 is
// 0 and byte 256 is 1. A read from the wrong page therefore shows up in the data.
std::vector<uint8_t> TaggedDevice::DefaultFlash()
{
    std::vector<uint8_t> flash(kFlashSize);
    for (size_t i = 0; i < flash.size(); ++i)
        flash[i] = static_cast<uint8_t>(i * 7 + (i >> 8));
    return flash;
}

// Seven layout words come first, then three groups of four values. RawData does not consult these
// words, so changing them does not change how many raw bytes can be read.
TaggedRawFormat TaggedDevice::DefaultRawFormat()
{
    // 1200 colour pixels of 8-bit samples in 3 lines, all channels at once.
    return {1200, 3, 24, 0, 0, 0, 0, 200, 200, 200, 200, 10, 10, 10, 10, 100, 100, 100, 100};
}

std::vector<uint8_t> TaggedDevice::DefaultBackup()
{
    std::vector<uint8_t> job(256);
    for (size_t i = 0; i < job.size(); ++i)
        job[i] = static_cast<uint8_t>(0xFF - i);
    return job;
}

// Each parameter shifts the pattern by 40 and each 256-byte run by one more, so mixed-up channels
// or offsets are visible. Parameter 1 gives 40 at position 0 and 809 modulo 256 = 41 at position
// 256.
uint8_t TaggedDevice::RawPattern(uint16_t parameter, uint64_t position)
{
    return static_cast<uint8_t>(position * 3 + parameter * 40 + (position >> 8));
}

// ---- Commands ----

// The count to parameter 0; the records, 32 bytes each, in the room the host
// asked for to parameter 1.
TaggedDevice::Reply TaggedDevice::FlashTypes(const Command& command, const std::vector<uint8_t>&)
{
    // The override counts when it is present, whatever its value, so a reported count of 0 is
    // answered as 0.
    const uint32_t count = m_reportedFlashCount ? *m_reportedFlashCount : static_cast<uint32_t>(m_flashAreas.size());
    Reply reply;
    if (command.parameter == kCountParameter) {
        reply.data.assign(4, 0);
        PutLittleEndian(reply.data.data(), count, 4);
        return reply;
    }
    // The larger of the two counts sizes the reply, so every real record fits even when the
    // reported count is too low. Two areas reported as 5 give 320 bytes with records at 0 and 32;
    // reported as 1 they still give 128.
    reply.data.assign(std::max<size_t>(m_flashAreas.size(), count) * kFlashRoomPerType, 0);
    for (size_t i = 0; i < m_flashAreas.size(); ++i) {
        uint8_t* record = reply.data.data() + i * kFlashRecordSize;
        const TaggedFlashArea& area = m_flashAreas[i];
        PutLittleEndian(record, area.type, 4);
        PutLittleEndian(record + 4, area.address, 4);
        PutLittleEndian(record + 8, area.totalSize, 4);
        PutLittleEndian(record + 12, area.usedSize, 4);
        record[16] = 0xA5;  // not interpreted by the host
        record[24] = area.flag;
    }
    return reply;
}

// Sets the start address for later flash reads and writes. They do not advance it, so consecutive
// blocks need one operation each. The address is not checked here but by the command that uses it.
TaggedDevice::Reply TaggedDevice::FlashOperation(const Command&, const std::vector<uint8_t>& dataOut)
{
    if (dataOut.size() != kFlashOperationSize)
        return {{}, kStatusUnknownCommand};
    m_flashAddress = static_cast<uint32_t>(GetLittleEndian(dataOut.data(), 4));
    return {};
}

TaggedDevice::Reply TaggedDevice::ReadFlash(const Command& command, const std::vector<uint8_t>&)
{
    // A range may end exactly at the end of the memory: with 0x8000 bytes, 0x10 bytes from 0x7FF0
    // pass and 0x20 bytes are refused.
    if (uint64_t(m_flashAddress) + command.dataLength > m_flash.size())
        return {{}, kStatusBadAddress};
    Reply reply;
    reply.data.assign(m_flash.begin() + m_flashAddress, m_flash.begin() + m_flashAddress + command.dataLength);
    return reply;
}

// The reserve is checked before the range, and both before the copy, so a refused write leaves the
// flash unchanged.
TaggedDevice::Reply TaggedDevice::WriteFlash(const Command&, const std::vector<uint8_t>& dataOut)
{
    if (!m_mfpReserved)
        return {{}, kStatusNotReserved};
    // The sum is made in 64 bits so that an address near the top of the 32-bit range cannot wrap
    // round to a small, valid one.
    if (uint64_t(m_flashAddress) + dataOut.size() > m_flash.size())
        return {{}, kStatusBadAddress};
    std::copy(dataOut.begin(), dataOut.end(), m_flash.begin() + m_flashAddress);
    return {};
}

// A plain flag, separate from the unit's own reserve. Reserves are not counted: after two of them
// a single release ends the reservation.
TaggedDevice::Reply TaggedDevice::ReserveMfp(const Command&, const std::vector<uint8_t>&)
{
    m_mfpReserved = true;
    return {};
}

TaggedDevice::Reply TaggedDevice::ReleaseMfp(const Command&, const std::vector<uint8_t>&)
{
    m_mfpReserved = false;
    return {};
}

// The format answers the last request; the raw data starts again after it.
TaggedDevice::Reply TaggedDevice::RawFormat(const Command&, const std::vector<uint8_t>&)
{
    Reply reply;
    reply.data.assign(kRawFormatSize, 0);
    for (size_t i = 0; i < m_rawFormat.size(); ++i)
        PutLittleEndian(reply.data.data() + 2 * i, m_rawFormat[i], 2);
    // Rewinds all four parameters, so reading the format between two raw reads makes the second
    // start from byte 0 again.
    m_rawPosition.fill(0);
    return reply;
}

TaggedDevice::Reply TaggedDevice::RawData(const Command& command, const std::vector<uint8_t>&)
{
    if (command.parameter >= m_rawData.size())
        return {{}, kStatusUnknownCommand};
    // Held by reference so that the advance at the end is kept for the next read. Each parameter
    // has its own position, and reading one channel does not move another.
    uint64_t& position = m_rawPosition[command.parameter];
    const std::vector<uint8_t>& set = m_rawData[command.parameter];
    Reply reply;
    if (!set.empty()) {
        // Stored bytes run out: a set of 100 read 64 at a time gives 64, then 36, then nothing,
        // each with good status.
        const uint64_t left = set.size() - std::min<uint64_t>(position, set.size());
        const auto count = static_cast<size_t>(std::min<uint64_t>(left, command.dataLength));
        reply.data.assign(set.begin() + static_cast<size_t>(position), set.begin() + static_cast<size_t>(position) + count);
    } else {
        // The pattern has no end and always fills the requested length. Counting from the running
        // position makes split reads join up as one long read would.
        reply.data.resize(static_cast<size_t>(command.dataLength));
        for (size_t i = 0; i < reply.data.size(); ++i)
            reply.data[i] = RawPattern(command.parameter, position + i);
    }
    position += reply.data.size();
    return reply;
}

// The information block holds the job's size, then its type; its last 12 bytes stay zero. Any
// other parameter sends the whole job, whatever length the host asked for.
TaggedDevice::Reply TaggedDevice::ReadBackup(const Command& command, const std::vector<uint8_t>&)
{
    Reply reply;
    if (command.parameter == kBackupInfoParameter) {
        reply.data.assign(kBackupInfoSize, 0);
        PutLittleEndian(reply.data.data(), m_backup.size(), 4);
        PutLittleEndian(reply.data.data() + 4, m_backupType, 4);
    } else {
        reply.data = m_backup;
    }
    return reply;
}

TaggedDevice::Reply TaggedDevice::ReadPanel(const Command&, const std::vector<uint8_t>&)
{
    Reply reply;
    reply.data.assign(4 * m_panelWords.size(), 0);
    for (size_t i = 0; i < m_panelWords.size(); ++i)
        PutLittleEndian(reply.data.data() + 4 * i, m_panelWords[i], 4);
    return reply;
}

// ---- Test API ----

std::vector<TaggedFlashArea> TaggedDevice::FlashAreas() const
{
    // The accessors from here on lock m_mutex and return copies, so a test's result does not
    // change with later commands. The command handlers above do not lock it themselves.
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_flashAreas;
}

void TaggedDevice::SetFlashAreas(std::vector<TaggedFlashArea> areas, std::optional<uint32_t> reportedCount)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_flashAreas = std::move(areas);
    // Leaving out the count clears an earlier override, and the list's own size is reported again.
    m_reportedFlashCount = reportedCount;
}

std::vector<uint8_t> TaggedDevice::Flash() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_flash;
}

void TaggedDevice::SetFlash(std::vector<uint8_t> bytes)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The new size becomes the limit for flash reads and writes. The listed areas and the current
    // flash address stay as they were.
    m_flash = std::move(bytes);
}

bool TaggedDevice::MfpReserved() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_mfpReserved;
}

void TaggedDevice::SetRawFormat(const TaggedRawFormat& format)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_rawFormat = format;
}

void TaggedDevice::SetRawData(uint16_t parameter, std::vector<uint8_t> bytes)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // A parameter above 3 is ignored. An empty vector brings the pattern back, and either way
    // reading restarts at byte 0.
    if (parameter < m_rawData.size()) {
        m_rawData[parameter] = std::move(bytes);
        m_rawPosition[parameter] = 0;
    }
}

void TaggedDevice::SetBackup(uint32_t type, std::vector<uint8_t> bytes)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_backupType = type;
    m_backup = std::move(bytes);
}

void TaggedDevice::SetPanelWords(const std::array<uint32_t, 10>& words)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_panelWords = words;
}

}  // namespace qmsim
