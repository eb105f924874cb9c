/*
 * Simulates the command side of a scanner: bytes from the bulk-out pipe are gathered into a
 * command block and its data, run by the handler its opcode selects, and answered with a data
 * phase followed by one status byte. A command that fails leaves its reason in m_sense, where
 * REQUEST SENSE collects and clears it. Windows, gamma tables and other data from the host are
 * kept for later commands. OnBulkOut holds m_mutex while the handlers run, which is why they take
 * no lock of their own. Tests can queue statuses and transfer faults that Execute applies to
 * coming commands.
 */
#include "ScsiDevice.h"

#include "ShadingCalibration.h"

#include <algorithm>
#include <cstring>

namespace qmsim {

SenseBytes MakeSense(uint8_t key, uint8_t asc, uint8_t ascq, uint32_t information)
{
    // Fixed-format sense data: 0x70 marks a current error, and byte 7 counts the bytes after it,
    // hence the 8 taken off the size.
    SenseBytes sense{};
    sense[0] = 0x70;
    sense[2] = key;
    PutBigEndian32(sense.data() + 3, information);
    sense[7] = static_cast<uint8_t>(sense.size() - 8);
    sense[12] = asc;
    sense[13] = ascq;
    return sense;
}

SenseBytes MakeSense(const SenseFields& fields)
{
    SenseBytes sense = MakeSense(fields.keyByte, fields.asc, fields.ascq, fields.information);
    sense[0] = fields.responseCode;
    const uint32_t pixels = fields.jpegPixels, lines = fields.jpegLines;
    // Pixels and lines go out as 24-bit numbers, high byte first, so 2480 becomes 00 09 B0 and
    // bits above the 24th are lost.
    sense[22] = static_cast<uint8_t>(pixels >> 16);
    sense[23] = static_cast<uint8_t>(pixels >> 8);
    sense[24] = static_cast<uint8_t>(pixels);
    sense[25] = static_cast<uint8_t>(lines >> 16);
    sense[26] = static_cast<uint8_t>(lines >> 8);
    sense[27] = static_cast<uint8_t>(lines);
    PutBigEndian32(sense.data() + 28, fields.jpegSize);
    return sense;
}

// Offsets count from the descriptor, so offset 2 is data[10]. Beyond the received bytes the answer
// is 0, which lets a caller ask for a field that a short window left out.
uint8_t ScanWindow::DescriptorByte(size_t offset) const
{
    constexpr size_t kHeader = 8;
    return kHeader + offset < data.size() ? data[kHeader + offset] : 0;
}

namespace {

constexpr uint8_t kSenseIllegalRequest = 0x05;
constexpr uint8_t kAscInvalidOpcode = 0x20;
constexpr uint8_t kAscInvalidField = 0x24;
constexpr uint8_t kAscInvalidParameterField = 0x26;
// Inquiry byte of the device's gamma table format.
constexpr size_t kInquiryShadingTableType = 91;

// SET WINDOW: an 8-byte header whose bytes 6-7 give the descriptor length,
// then a descriptor of at least 71 bytes.
constexpr size_t kWindowHeaderSize = 8;
constexpr size_t kWindowDescriptorSize = 71;

uint32_t NoData(const Cdb&)
{
    return 0;
}
// 6-byte commands: allocation length in byte 4.
uint32_t AllocationLength6(const Cdb& cdb)
{
    return cdb[4];
}
// READ(10) and SEND(10): transfer length in bytes 6-8.
uint32_t TransferLength10(const Cdb& cdb)
{
    return GetBigEndian(cdb.data() + 6, 3);
}

}  // namespace

const ScsiDevice::CommandRow* ScsiDevice::FindCommand(uint8_t opcode) const
{
    // The two functions in a row work out from the command block how many bytes the host will read
    // and how many it will send, in that order. OnBulkOut waits for the second amount, and Execute
    // fills up a failed answer to the first.
    static const CommandRow commands[] = {
        {scsi::kTestUnitReady, NoData, NoData, &ScsiDevice::TestUnitReady},
        {scsi::kRequestSense, AllocationLength6, NoData, &ScsiDevice::RequestSense},
        {scsi::kMediaCheck, AllocationLength6, NoData, &ScsiDevice::MediaCheck},
        {scsi::kInquiry, AllocationLength6, NoData, &ScsiDevice::InquiryCommand},
        {scsi::kReserveUnit, NoData, NoData, &ScsiDevice::ReserveUnit},
        {scsi::kReleaseUnit, NoData, NoData, &ScsiDevice::ReleaseUnit},
        {scsi::kScan, NoData, NoData, &ScsiDevice::Scan},
        {scsi::kSetWindow, NoData, TransferLength10, &ScsiDevice::SetWindow},
        {scsi::kRead10, TransferLength10, NoData, &ScsiDevice::Read10},
        {scsi::kSend10, NoData, TransferLength10, &ScsiDevice::Send10},
    };
    for (const CommandRow& row : commands)
        if (row.opcode == opcode)
            return &row;
    return nullptr;
}

const ScsiDevice::DataTypeRow* ScsiDevice::FindDataType(uint8_t dataType)
{
    // The first handler serves READ, the second SEND. A null handler means that direction is
    // refused, whereas a type with no row at all goes to the general store, so adding a row with
    // one handler also closes the other direction.
    static const DataTypeRow dataTypes[] = {
        {scsi::kDataTypeNvram, &ScsiDevice::ReadNvram, nullptr},
        {scsi::kDataTypeNvramWrite, nullptr, &ScsiDevice::SendNvram},
        {scsi::kDataTypeNvramAddress, nullptr, &ScsiDevice::SendNvramAddress},
        {scsi::kDataTypeAccessories, &ScsiDevice::ReadAccessories, nullptr},
        {scsi::kDataTypeLamp, &ScsiDevice::ReadLamp, &ScsiDevice::SendLamp},
        {scsi::kDataTypeLedRead, &ScsiDevice::ReadLed, nullptr},
        {scsi::kDataTypeLedSend, nullptr, &ScsiDevice::SendLed},
        {scsi::kDataTypePowerSaving, nullptr, &ScsiDevice::SendPowerSaving},
        {scsi::kDataTypeMultiFeedData, &ScsiDevice::ReadMultiFeedData, &ScsiDevice::SendMultiFeedData},
        {scsi::kDataTypeMultiFeedReset, nullptr, &ScsiDevice::SendMultiFeedReset},
        {scsi::kDataTypeGamma, nullptr, &ScsiDevice::SendGamma},
        {scsi::kDataTypeConcernAreas, nullptr, &ScsiDevice::SendConcernAreas},
        {scsi::kDataTypeTuneFront, nullptr, &ScsiDevice::SendScanLengthTune},
        {scsi::kDataTypeTuneRear, nullptr, &ScsiDevice::SendScanLengthTune},
        {scsi::kDataTypeRawDataControl, nullptr, &ScsiDevice::SendRawDataControl},
        {scsi::kDataTypeCalibrationFormat, &ScsiDevice::ReadCalibrationFormat, nullptr},
        {scsi::kDataTypeFirmwareStatus, &ScsiDevice::ReadFirmwareStatus, nullptr},
        {scsi::kDataTypePrnuData, &ScsiDevice::ReadPrnuData, nullptr},
        {scsi::kDataTypeOpticalUnit, nullptr, &ScsiDevice::SendOpticalUnit},
        {scsi::kDataTypeFlashInfo, &ScsiDevice::ReadFlashInformation, nullptr},
        {scsi::kDataTypeFlashData, &ScsiDevice::ReadFlashData, nullptr},
        {scsi::kDataTypeUltrasonicData, &ScsiDevice::ReadUltrasonicData, nullptr},
        {scsi::kDataTypeBackground, &ScsiDevice::ReadBackground, &ScsiDevice::SendStored},
        {scsi::kDataTypeImage, &ScsiDevice::ReadImage, nullptr},
        {scsi::kDataTypeColourMatrix, nullptr, &ScsiDevice::SendColourMatrix},
        {kDataTypeShadingFormat, &ScsiDevice::ReadShading, &ScsiDevice::SendStored},
        {kDataTypeDarkLines, &ScsiDevice::ReadShading, &ScsiDevice::SendStored},
        {kDataTypeGrayWhiteLines, &ScsiDevice::ReadShading, &ScsiDevice::SendStored},
        {kDataTypeColourWhiteLines, &ScsiDevice::ReadShading, &ScsiDevice::SendStored},
    };
    for (const DataTypeRow& row : dataTypes)
        if (row.dataType == dataType)
            return &row;
    return nullptr;
}

ScsiDevice::ScsiDevice(const ModelDescription& model, const NvramImage& nvram)
    : m_model(model),
      m_inquiry(BuildInquiryImage(model.inquiry)),
      m_nvram(nvram),
      m_accessories(model.accessories),
      m_sense(MakeSense(0, 0, 0)),
      m_services(model.lampWarmUp),
      m_maintenance(model.maintenance),
      m_pages(model)
{
}

void ScsiDevice::OnBulkOut(const uint8_t* data, size_t length, BulkInQueue& in)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    size_t used = 0;
    // Transfers need not line up with commands: a command block or its data may arrive in pieces,
    // and one transfer may hold several commands. The loop uses up the input step by step, and a
    // partial command stays in the members until the next call.
    while (used < length) {
        if (m_inDataOut) {
            size_t take = std::min<size_t>(length - used, m_dataOutExpected - m_dataOut.size());
            m_dataOut.insert(m_dataOut.end(), data + used, data + used + take);
            used += take;
            if (m_dataOut.size() == m_dataOutExpected) {
                m_inDataOut = false;
                Execute(in);
            }
            continue;
        }
        size_t take = std::min(length - used, m_cdb.size() - m_cdbBytes.size());
        m_cdbBytes.insert(m_cdbBytes.end(), data + used, data + used + take);
        used += take;
        if (m_cdbBytes.size() < m_cdb.size())
            continue;
        std::copy(m_cdbBytes.begin(), m_cdbBytes.end(), m_cdb.begin());
        m_cdbBytes.clear();
        m_dataOut.clear();
        // A new command drops whatever the last one left unread.
        in.Clear();
        const CommandRow* row = FindCommand(m_cdb[0]);
        // An unknown opcode is given no data phase, so it goes straight to Execute, which refuses
        // it.
        m_dataOutExpected = row ? row->dataOutLength(m_cdb) : 0;
        if (m_dataOutExpected > 0)
            m_inDataOut = true;
        else
            Execute(in);
    }
}

void ScsiDevice::Execute(BulkInQueue& in)
{
    const CommandRow* row = FindCommand(m_cdb[0]);
    Reply reply;
    auto scripted = m_scripted.find(m_cdb[0]);
    // Scripted results for an opcode are used up in the order they were queued, one per command.
    if (scripted != m_scripted.end() && !scripted->second.empty()) {
        Scripted script = scripted->second.front();
        scripted->second.pop_front();
        // A scripted check condition normally keeps the handler from running, so the command
        // changes nothing but the sense. With ownAnswer, or with another status, a known command's
        // handler runs and its data goes out under the scripted status.
        const bool conditionAlone = script.status == scsi::kStatusCheckCondition && !script.ownAnswer;
        if (!conditionAlone && row)
            reply = (this->*row->handler)(m_cdb, m_dataOut);
        // Set after the handler, which may have written m_sense itself; the scripted sense has to
        // win.
        if (script.status == scsi::kStatusCheckCondition)
            m_sense = script.sense;
        reply.status = script.status;
    } else if (row) {
        reply = (this->*row->handler)(m_cdb, m_dataOut);
    } else {
        reply = CheckCondition(kSenseIllegalRequest, kAscInvalidOpcode, 0);
    }
    // A check condition still sends the data phase the host waits for (an
    // image READ that ends a page sends its bytes with it).
    uint32_t dataIn = row ? row->dataInLength(m_cdb) : 0;
    const size_t replied = reply.produce ? reply.producedLength : reply.data.size();
    // A refused READ of 4096 bytes carries no data of its own, so 4096 zeros are sent before the
    // status; without them the host would take the status byte for data. An answer that already
    // has the requested length is left as it is.
    if (reply.status == scsi::kStatusCheckCondition && replied != dataIn) {
        reply.produce = nullptr;
        reply.data.assign(dataIn, 0);
    }

    CommandRecord record;
    record.time = std::chrono::steady_clock::now();
    record.cdb = m_cdb;
    record.dataOut = m_dataOut;
    record.dataInLength = reply.produce ? reply.producedLength : reply.data.size();
    record.status = reply.status;
    m_log.push_back(std::move(record));

    // Faults go into the queue ahead of the answer they concern, a planned one before one that
    // came with the reply.
    TransferFault answerFault;
    if (AnswerFault(m_cdb[0], &answerFault))
        in.PushFault(answerFault);
    if (reply.dataFault)
        in.PushFault(reply.fault);
    if (reply.produce)
        in.PushProduced(reply.producedLength, std::move(reply.produce));
    else
        in.Push(std::move(reply.data));
    in.Push({reply.status});
}

void ScsiDevice::OnReset()
{
    // A reset drops a half-received command. The window, stored data, sense and scripted results
    // stay as they were.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_cdbBytes.clear();
    m_dataOut.clear();
    m_inDataOut = false;
}

ScsiDevice::Reply ScsiDevice::CheckCondition(uint8_t key, uint8_t asc, uint8_t ascq)
{
    m_sense = MakeSense(key, asc, ascq);
    Reply reply;
    reply.status = scsi::kStatusCheckCondition;
    return reply;
}

ScsiDevice::Reply ScsiDevice::TestUnitReady(const Cdb& cdb, const std::vector<uint8_t>&)
{
    m_lastTestUnitReadyControl = cdb[5];
    return {};
}

ScsiDevice::Reply ScsiDevice::RequestSense(const Cdb& cdb, const std::vector<uint8_t>&)
{
    Reply reply;
    // The answer is cut to the allocation length but not stretched: a host that asks for more than
    // there is gets a shorter data phase.
    size_t length = std::min<size_t>(cdb[4], m_sense.size());
    reply.data.assign(m_sense.begin(), m_sense.begin() + length);
    // The sense is reported once; a second request gets the cleared one.
    m_sense = MakeSense(0, 0, 0);
    return reply;
}

ScsiDevice::Reply ScsiDevice::InquiryCommand(const Cdb& cdb, const std::vector<uint8_t>&)
{
    Reply reply;
    size_t length = std::min<size_t>(cdb[4], m_inquiry.size());
    reply.data.assign(m_inquiry.begin(), m_inquiry.begin() + length);
    return reply;
}

ScsiDevice::Reply ScsiDevice::MediaCheck(const Cdb& cdb, const std::vector<uint8_t>&)
{
    Reply reply;
    reply.data.assign(AllocationLength6(cdb), 0);
    if (!reply.data.empty())
        reply.data[0] = m_pages.PaperInFeeder() ? 1 : 0;
    return reply;
}

ScsiDevice::Reply ScsiDevice::ReserveUnit(const Cdb&, const std::vector<uint8_t>&)
{
    m_reserved = true;
    return {};
}

ScsiDevice::Reply ScsiDevice::ReleaseUnit(const Cdb&, const std::vector<uint8_t>&)
{
    m_reserved = false;
    m_pages.EndPage();
    return {};
}

ScsiDevice::Reply ScsiDevice::Scan(const Cdb&, const std::vector<uint8_t>&)
{
    // The gamma tables are gathered anew here, so what counts is what was sent before this SCAN. A
    // null matrix tells the page sender that none is set.
    return PageReply(m_pages.StartPage(m_window, Gamma(), m_colourMatrix ? &*m_colourMatrix : nullptr));
}

size_t ScsiDevice::MinimumWindowDescriptor() const
{
    return kWindowDescriptorSize;
}

ScsiDevice::Reply ScsiDevice::SetWindow(const Cdb&, const std::vector<uint8_t>& dataOut)
{
    if (dataOut.size() < kWindowHeaderSize)
        return CheckCondition(kSenseIllegalRequest, kAscInvalidParameterField, 0);
    const uint16_t descriptorLength = static_cast<uint16_t>(GetBigEndian(dataOut.data() + 6, 2));
    // The descriptor's own length field is checked against both the minimum and the bytes actually
    // received, so the copy below stays within dataOut.
    if (descriptorLength < MinimumWindowDescriptor() || kWindowHeaderSize + descriptorLength > dataOut.size())
        return CheckCondition(kSenseIllegalRequest, kAscInvalidParameterField, 0);

    // The fields are read into a local window that replaces m_window once the last check has
    // passed, so a refused command leaves the former window in force.
    ScanWindow w;
    w.data = dataOut;
    w.descriptorLength = descriptorLength;
    // A short descriptor reads 0 beyond its end.
    std::array<uint8_t, kWindowDescriptorSize> d{};
    std::copy_n(dataOut.begin() + kWindowHeaderSize, std::min<size_t>(descriptorLength, d.size()), d.begin());
    auto word = [&d](size_t offset) { return static_cast<uint16_t>(GetBigEndian(d.data() + offset, 2)); };
    auto dword = [&d](size_t offset) { return GetBigEndian(d.data() + offset, 4); };
    w.xResolution = word(2);
    w.yResolution = word(4);
    w.xStart = dword(6);
    w.yStart = dword(10);
    w.width = dword(14);
    w.length = dword(18);
    w.brightness = d[22];
    w.threshold = d[23];
    w.contrast = d[24];
    w.imageComposition = d[25];
    w.bitsPerPixel = d[26];
    w.halftonePattern = word(27);
    w.rif = d[29];
    w.compressionType = d[32];
    w.compressionArgument = d[33];
    w.paperLength = word(34);
    w.adf = d[42];
    w.highlight = d[43];
    w.shadow = d[44];
    // Line width and line count are 24-bit values whose high byte sits apart from the low word.
    // With 1 in byte 59 and 0x0200 at offset 45 the width is 0x10200, or 66048.
    w.lineWidthBytes = (uint32_t(d[59]) << 16) | word(45);
    w.lineCount = (uint32_t(d[60]) << 16) | word(47);
    w.useTransparency = d[49];
    w.redExposure = word(51);
    w.greenExposure = word(53);
    w.blueExposure = word(55);
    w.setCapEx1 = d[57];
    w.backgroundLines = d[61];
    w.pagesPerJob = d[62];
    w.setCapEx2 = d[63];
    w.ultrasonicIntensity = d[64];
    w.jpegQuality = d[65];
    w.multiFeedStyle = d[70];
    if (AsksForYCbCr(w.imageComposition, w.compressionType) && !OffersYCbCr(m_model.inquiry))
        return CheckCondition(kSenseIllegalRequest, kAscInvalidParameterField, 0);
    m_window = std::move(w);
    // Background reads start again at the front side's first line with each accepted window.
    m_backgroundSent = 0;
    return {};
}

ScsiDevice::Reply ScsiDevice::Read10(const Cdb& cdb, const std::vector<uint8_t>&)
{
    return ReadOfLength(cdb, TransferLength10(cdb));
}

ScsiDevice::Reply ScsiDevice::ReadOfLength(const Cdb& cdb, uint32_t length)
{
    const DataTypeRow* row = FindDataType(cdb[2]);
    if (!row)
        return ReadStored(cdb, length);
    if (!row->read)
        return CheckCondition(kSenseIllegalRequest, kAscInvalidField, 0);
    return (this->*row->read)(cdb, length);
}

ScsiDevice::Reply ScsiDevice::Send10(const Cdb& cdb, const std::vector<uint8_t>& dataOut)
{
    const DataTypeRow* row = FindDataType(cdb[2]);
    // A type without a row is accepted and kept, so a later READ with the same type and qualifier
    // returns it.
    if (!row)
        return SendStored(cdb, dataOut);
    if (!row->send)
        return CheckCondition(kSenseIllegalRequest, kAscInvalidField, 0);
    return (this->*row->send)(cdb, dataOut);
}

namespace {

std::pair<uint8_t, uint16_t> StoreKey(const Cdb& cdb)
{
    // The key is the data type in byte 2 with the qualifier in bytes 4 and 5, so SENDs that differ
    // in the qualifier are kept apart.
    return {cdb[2], static_cast<uint16_t>(GetBigEndian(cdb.data() + 4, 2))};
}

// `length` bytes of `data`, zero-filled.
std::vector<uint8_t> FittedTo(const std::vector<uint8_t>& data, uint32_t length)
{
    std::vector<uint8_t> fitted(length, 0);
    std::copy_n(data.begin(), std::min<size_t>(length, data.size()), fitted.begin());
    return fitted;
}

}  // namespace

ScsiDevice::Reply ScsiDevice::ReadStored(const Cdb& cdb, uint32_t length)
{
    Reply reply;
    auto stored = m_stored.find(StoreKey(cdb));
    // Nothing stored is not an error: the host gets zeros of the length it asked for.
    reply.data = FittedTo(stored != m_stored.end() ? stored->second : std::vector<uint8_t>(), length);
    return reply;
}

ScsiDevice::Reply ScsiDevice::SendStored(const Cdb& cdb, const std::vector<uint8_t>& data)
{
    m_stored[StoreKey(cdb)] = data;
    return {};
}

uint8_t BackgroundPlateByte(uint32_t fromLineStart, uint32_t line, uint32_t channel, int side)
{
    return static_cast<uint8_t>((fromLineStart * 5 + line * 40 + channel * 60 + uint32_t(side) * 128) % 251);
}

// The window's lines of the plate, the front side's lines then the rear's,
// as one stream that the READs since the SET WINDOW take in turn.
ScsiDevice::Reply ScsiDevice::ReadBackground(const Cdb& cdb, uint32_t length)
{
    const SideFormat format = m_pages.FormatOf(m_window, false);
    const uint32_t lineBytes = format.bytesPerLine;
    const uint32_t pixelBytes = format.bitsPerPixel == 24 ? 3 : 1;
    const uint32_t pixels = lineBytes / pixelBytes;
    // Data stored under this key takes the place of the pattern. The pixel check also keeps the
    // line length above 0 for the divisions below.
    if (!m_model.backgroundPlate || m_stored.count(StoreKey(cdb)) || pixels == 0)
        return ReadStored(cdb, length);
    // At least one line per side, since sideBytes is a divisor.
    const uint64_t sideBytes = uint64_t(std::max<uint8_t>(m_window.backgroundLines, 1)) * lineBytes;
    Reply reply;
    reply.data.resize(length);
    for (uint32_t i = 0; i < length; ++i) {
        const uint64_t at = m_backgroundSent + i;
        const int side = static_cast<int>((at / sideBytes) % 2);
        const uint32_t inLine = static_cast<uint32_t>(at % sideBytes % lineBytes);
        // Bytes left over after the last whole pixel count as part of it: in a 100-byte colour
        // line byte 99 gives pixel 33, clamped to 32.
        const uint32_t pixel = std::min(inLine / pixelBytes, pixels - 1);
        // With a U-shaped feeder the front side is counted from the right end, so pixel 0 has the
        // pattern value of the last pixel.
        const bool fromRight = m_model.uShapeFeeder && side == 0;
        const uint32_t line = static_cast<uint32_t>(at % sideBytes / lineBytes);
        reply.data[i] = BackgroundPlateByte(fromRight ? pixels - 1 - pixel : pixel, line, inLine % pixelBytes, side);
    }
    m_backgroundSent += length;
    return reply;
}

ScsiDevice::Reply ScsiDevice::ReadShading(const Cdb& cdb, uint32_t length)
{
    // Stored data wins here as in ReadBackground; a model without a shading sensor answers from
    // the store too, or with zeros.
    if (!m_model.shadingSensor || m_stored.count(StoreKey(cdb)))
        return ReadStored(cdb, length);
    const bool colourWindow = m_pages.FormatOf(m_window, false).bitsPerPixel == 24;
    Reply reply;
    reply.data = FittedTo(ShadingRead(*m_model.shadingSensor, cdb[2], colourWindow), length);
    return reply;
}

ScsiDevice::Reply ScsiDevice::ReadNvram(const Cdb&, uint32_t length)
{
    if (!m_model.abilities.nvram)
        return CheckCondition(kSenseIllegalRequest, kAscInvalidField, 0);
    Reply reply;
    reply.data.assign(m_nvram.begin(), m_nvram.begin() + std::min<size_t>(length, m_nvram.size()));
    return reply;
}

// The whole record is written; the qualifier names the fields the host
// changed (0: a repair, 17 to 20 by field group) and nothing else is taken.
ScsiDevice::Reply ScsiDevice::SendNvram(const Cdb& cdb, const std::vector<uint8_t>& data)
{
    if (m_nvramAddress >= 0) {
        // After SEND 0xD0: the bytes at that address, once.
        const size_t address = static_cast<size_t>(m_nvramAddress);
        // Cleared before the checks, so a refused write uses up the address as well and the next
        // SEND is taken as a whole record.
        m_nvramAddress = -1;
        if (!m_model.abilities.nvram || data.empty() || address + data.size() > m_nvram.size())
            return CheckCondition(kSenseIllegalRequest, kAscInvalidField, 0);
        std::copy(data.begin(), data.end(), m_nvram.begin() + static_cast<std::ptrdiff_t>(address));
        return {};
    }
    const uint16_t qualifier = static_cast<uint16_t>(GetBigEndian(cdb.data() + 4, 2));
    const bool knownQualifier = qualifier == 0 || (qualifier >= 17 && qualifier <= 20);
    if (!m_model.abilities.nvram || !knownQualifier || data.size() != m_nvram.size())
        return CheckCondition(kSenseIllegalRequest, kAscInvalidField, 0);
    std::copy(data.begin(), data.end(), m_nvram.begin());
    return {};
}

// The address of the next NVRAM SEND: two bytes, big-endian.
ScsiDevice::Reply ScsiDevice::SendNvramAddress(const Cdb&, const std::vector<uint8_t>& data)
{
    if (!m_model.abilities.nvram || data.size() != 2)
        return CheckCondition(kSenseIllegalRequest, kAscInvalidField, 0);
    // A pending address is 0 to 65535, and a negative value means there is none. Whether it lies
    // inside the record is checked when the data it belongs to arrives.
    m_nvramAddress = static_cast<int>(GetBigEndian(data.data(), 2));
    return {};
}

// The block, zero-filled beyond its 8 bytes (a 1-byte READ gets byte 0).
ScsiDevice::Reply ScsiDevice::ReadAccessories(const Cdb&, uint32_t length)
{
    Reply reply;
    reply.data.assign(length, 0);
    std::copy_n(m_accessories.begin(), std::min<size_t>(length, m_accessories.size()), reply.data.begin());
    return reply;
}

// Image data of the page being scanned.
ScsiDevice::Reply ScsiDevice::ReadImage(const Cdb&, uint32_t length)
{
    BulkInQueue::Producer produce;
    // The page sender can supply a function that makes the bytes later instead of the bytes
    // themselves. Its length is the requested one even on a check condition, so Execute then sends
    // that data rather than zeros.
    const PageSender::Outcome outcome = m_pages.ReadImage(length, &produce);
    Reply reply = PageReply(outcome);
    reply.produce = std::move(produce);
    reply.producedLength = length;
    return reply;
}

ScsiDevice::Reply ScsiDevice::PageReply(const PageSender::Outcome& outcome)
{
    Reply reply;
    reply.dataFault = outcome.hasFault;
    reply.fault = outcome.fault;
    if (!outcome.good) {
        SenseFields sense;
        sense.keyByte = outcome.senseKey;
        // The outcome's ascq carries both codes: 0x1234 gives asc 0x12 and ascq 0x34.
        sense.asc = static_cast<uint8_t>(outcome.ascq >> 8);
        sense.ascq = static_cast<uint8_t>(outcome.ascq);
        sense.information = outcome.information;
        m_sense = MakeSense(sense);
        reply.status = scsi::kStatusCheckCondition;
    }
    return reply;
}

// The gamma tables SENDs left, one per channel qualifier.
DeviceGamma ScsiDevice::Gamma() const
{
    DeviceGamma gamma;
    // Taken from the current inquiry image, so a test that changes that byte with SetInquiry
    // changes the gamma format too.
    gamma.format = m_inquiry[kInquiryShadingTableType];
    for (uint16_t channel = 0; channel < 3; ++channel) {
        auto stored = m_stored.find({scsi::kDataTypeGamma, channel});
        if (stored != m_stored.end())
            gamma.tables[channel] = stored->second;
    }
    return gamma;
}

// ---- Test API ----

void ScsiDevice::ScriptStatus(uint8_t opcode, uint8_t status, const SenseBytes& sense)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_scripted[opcode].push_back({status, sense});
}

void ScsiDevice::ScriptConditionAfterAnswer(uint8_t opcode, const SenseBytes& sense)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The final true sets ownAnswer: the handler runs and the condition comes with its data.
    m_scripted[opcode].push_back({scsi::kStatusCheckCondition, sense, true});
}

void ScsiDevice::HoldAnswer(uint8_t opcode, int nth)
{
    // Takes no lock because FailAnswer does; locking here too would lock m_mutex twice on one
    // thread.
    FailAnswer(opcode, TransferFault::Held, nth);
}

void ScsiDevice::FailAnswer(uint8_t opcode, TransferFault fault, int nth)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // nth counts commands with this opcode from now on; values below 1 are taken as 1, the next
    // one.
    m_answerFaults[opcode].push_back({std::max(nth, 1), fault});
}

bool ScsiDevice::AnswerFault(uint8_t opcode, TransferFault* fault)
{
    auto planned = m_answerFaults.find(opcode);
    if (planned == m_answerFaults.end())
        return false;
    std::vector<AnswerFaultPlan>& plans = planned->second;
    bool due = false;
    for (AnswerFaultPlan& plan : plans) {
        // The count goes down before `due` is looked at, so plans after the first due one keep
        // counting. Plans for 1 and 3 fault the first and the third command; two plans for the
        // same command give one fault, that of the plan made earlier.
        if (--plan.commands == 0 && !due) {
            *fault = plan.fault;
            due = true;
        }
    }
    plans.erase(std::remove_if(plans.begin(), plans.end(), [](const AnswerFaultPlan& plan) { return plan.commands <= 0; }),
                plans.end());
    return due;
}

std::vector<CommandRecord> ScsiDevice::CommandLog() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_log;
}

void ScsiDevice::ClearCommandLog()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_log.clear();
}

std::vector<CommandRecord> ScsiDevice::CommandsWith(uint8_t opcode) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<CommandRecord> matching;
    for (const CommandRecord& record : m_log)
        if (record.cdb[0] == opcode)
            matching.push_back(record);
    return matching;
}

ScanWindow ScsiDevice::Window() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_window;
}

std::vector<uint8_t> ScsiDevice::StoredData(uint8_t dataType, uint16_t qualifier) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto stored = m_stored.find({dataType, qualifier});
    return stored == m_stored.end() ? std::vector<uint8_t>() : stored->second;
}

void ScsiDevice::StoreData(uint8_t dataType, uint16_t qualifier, std::vector<uint8_t> data)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // An entry made here also displaces the built-in background or shading data for that key.
    m_stored[{dataType, qualifier}] = std::move(data);
}

void ScsiDevice::SetPaperInFeeder(bool paper)
{
    m_pages.SetPaperInFeeder(paper);
}

bool ScsiDevice::Reserved() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_reserved;
}

AccessoryImage ScsiDevice::Accessories() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_accessories;
}

void ScsiDevice::SetAccessories(const AccessoryImage& image)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_accessories = image;
}

int ScsiDevice::LastTestUnitReadyControl() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lastTestUnitReadyControl;
}

InquiryImage ScsiDevice::Inquiry() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_inquiry;
}

void ScsiDevice::SetInquiry(const InquiryImage& image)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // This changes the INQUIRY answer and the gamma format; the YCbCr check in SetWindow keeps
    // using the model's description.
    m_inquiry = image;
}

NvramImage ScsiDevice::Nvram() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_nvram;
}

void ScsiDevice::SetNvram(const NvramImage& image)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Replaces the record directly, without the ability and qualifier checks of SendNvram.
    m_nvram = image;
}

}  // namespace qmsim
