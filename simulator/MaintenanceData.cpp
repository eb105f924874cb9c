/*
 * Builds the maintenance answers of a simulated scanner from its MaintenanceShape: fixed blocks
 * packed big-endian, and raw data computed by formula, so equal reads give equal bytes.
 * TakeControl decides whether PrnuData has anything to send, and SetPrnuData can replace the
 * generated lines. Flash reads share a type and offset that ReadFlash advances and
 * RestartFlashReads clears. Each public method holds the mutex for its whole run, so none may call
 * another.
 */
#include "MaintenanceData.h"

#include "DeviceImages.h"

#include <algorithm>

namespace qmsim {

namespace {

constexpr size_t kColours = 3;

// The white response of sensor element `pixel` in colour `colour` on `line`:
// an even level per colour with a fixed pattern of weaker and stronger
// elements, and a little noise from line to line.
uint32_t WhiteResponse(uint8_t bytesPerChannel, size_t colour, uint32_t pixel, uint32_t line)
{
    const uint32_t level = 180 + 20 * uint32_t(colour) - (pixel * 37) % 29 + line % 3;
    return bytesPerChannel == 2 ? level * 256 + pixel % 200 : level;
}

}  // namespace

uint8_t FlashByte(uint8_t type, uint32_t offset)
{
    // Without the shifted term the pattern would repeat every 256 bytes, as offset * 13 does
    // modulo 256.
    return static_cast<uint8_t>(offset * 13 + type * 29 + (offset >> 8));
}

uint8_t UltrasonicByte(uint32_t offset)
{
    return static_cast<uint8_t>(0x40 + (offset * 7) % 97);
}

MaintenanceData::MaintenanceData(const MaintenanceShape& shape) : m_shape(shape) {}

std::array<uint8_t, 32> MaintenanceData::CalibrationFormat() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::array<uint8_t, 32> block{};
    PutBigEndian16(block.data(), m_shape.pixelPerLine);
    block[2] = m_shape.bytesPerChannel;
    block[3] = m_shape.lineCount;
    block[5] = m_shape.ability1;
    for (size_t c = 0; c < kColours; ++c)
        PutBigEndian16(block.data() + 9 + 2 * c, 4000);  // white targets
    return block;
}

std::array<uint8_t, 8> MaintenanceData::FirmwareStatus() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::array<uint8_t, 8> block{};
    PutBigEndian16(block.data() + 1, m_shape.firstPixel);
    PutBigEndian16(block.data() + 3, m_shape.lastPixel);
    PutBigEndian16(block.data() + 5, m_shape.edgeIndex);
    return block;
}

std::array<uint8_t, 40> MaintenanceData::FlashInformation() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::array<uint8_t, 40> block{};
    block[0] = m_shape.flashBytesPerUnit;
    block[1] = m_shape.flashAbility;
    // Eight sizes of four bytes fill bytes 2 to 33; the rest stays zero.
    for (size_t i = 0; i < m_shape.flashSizes.size(); ++i)
        PutBigEndian32(block.data() + 2 + 4 * i, m_shape.flashSizes[i]);
    return block;
}

std::vector<uint8_t> MaintenanceData::PrnuData() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Reading does not use up the request, so repeated reads keep answering until another control
    // block clears it.
    if (!m_prnuRequested && !m_shape.rawLinesWithoutRequest)
        return {};
    return m_prnuOverride.empty() ? GeneratedPrnu() : m_prnuOverride;
}

// Takes no lock: PrnuData calls it with the mutex held, and locking again would deadlock.
std::vector<uint8_t> MaintenanceData::GeneratedPrnu() const
{
    const MaintenanceShape& s = m_shape;
    // Integer division drops an incomplete colour triple: 24 gives 8 lines.
    const uint32_t lines = s.lineCount / kColours;
    const size_t samples = size_t(s.pixelPerLine) * kColours;
    const size_t width = s.bytesPerChannel == 2 ? 2 : 1;
    std::vector<uint8_t> data(samples * lines * width);
    for (uint32_t line = 0; line < lines; ++line) {
        for (size_t colour = 0; colour < kColours; ++colour) {
            for (uint32_t pixel = 0; pixel < s.pixelPerLine; ++pixel) {
                // With 5100 pixels, colour 1 of pixel 2 is sample 5102 in planes, or 7
                // interleaved.
                const size_t position = s.ability1 == 0x80 ? colour * s.pixelPerLine + pixel : pixel * kColours + colour;
                uint8_t* at = data.data() + (line * samples + position) * width;
                const uint32_t value = WhiteResponse(s.bytesPerChannel, colour, pixel, line);
                if (width == 2)
                    PutBigEndian16(at, static_cast<uint16_t>(value));
                else
                    *at = static_cast<uint8_t>(value);
            }
        }
    }
    return data;
}

std::vector<uint8_t> MaintenanceData::ReadFlash(uint8_t type, uint32_t length)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_flashType != type) {
        m_flashType = type;
        m_flashOffset = 0;
    }
    std::vector<uint8_t> data(length);
    for (uint32_t i = 0; i < length; ++i)
        data[i] = FlashByte(type, m_flashOffset + i);
    m_flashOffset += length;
    // Sizes count units, so 0x10000 units of 2 bytes end at 0x20000; zero bytes per unit count as
    // 1.
    const uint64_t size = type < m_shape.flashSizes.size()
                              ? uint64_t(m_shape.flashSizes[type]) * std::max<uint8_t>(m_shape.flashBytesPerUnit, 1)
                              : 0;
    // The offset returns to 0 only after a read reaches the end; that read still has its full
    // length. Types without a size have no end here.
    if (size && m_flashOffset >= size)
        m_flashOffset = 0;
    return data;
}

void MaintenanceData::RestartFlashReads()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // No uint8_t type equals -1, so the next read starts at offset 0.
    m_flashType = -1;
    m_flashOffset = 0;
}

void MaintenanceData::TakeControl(const std::vector<uint8_t>& block)
{
    constexpr size_t kPrnuRequestByte = 10;
    std::lock_guard<std::mutex> lock(m_mutex);
    // A short block, or another value in that byte, withdraws an earlier request.
    m_prnuRequested = block.size() > kPrnuRequestByte && block[kPrnuRequestByte] == 1;
}

bool MaintenanceData::PrnuRequested() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_prnuRequested || m_shape.rawLinesWithoutRequest;
}

MaintenanceShape MaintenanceData::Shape() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_shape;
}

void MaintenanceData::SetShape(const MaintenanceShape& shape)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The flash position, the PRNU request and any stored lines survive the change.
    m_shape = shape;
}

void MaintenanceData::SetPrnuData(std::vector<uint8_t> data)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // An empty vector brings the generated lines back.
    m_prnuOverride = std::move(data);
}

}  // namespace qmsim
