/*
 * Plays the device side of the tagged scanner protocol. OnBulkOut gathers incoming bytes into
 * command blocks, and Receive answers each with a status block; a read adds its data and a second
 * status, while a write opens a data phase that Finish closes. The command table names the handler
 * to run. Scan renders a page from the stored window, and image reads then drain it. Scripts,
 * answer faults and held reads set up beforehand alter single answers. One mutex covers this
 * state: the public methods take it, and the framing and command methods run with it held.
 */
#include "TaggedDevice.h"

#include "TagStream.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace qmsim {

using namespace vexo;

namespace {

constexpr char kSignature[] = "#VEXO123";
constexpr char kStatusId[] = "VEXO";
constexpr size_t kWindowSize = 64;
constexpr uint32_t kMediaCheckLength = 16;
// As the parameter of a stream read, this asks for the stream's size instead of its bytes.
constexpr uint16_t kQueryStreamSize = 1;
// Scan window fields and image modes.
constexpr size_t kWinXRes = 0;
constexpr size_t kWinYRes = 2;
// Width and length are four-byte fields; the other fields Scan reads are two bytes wide.
constexpr size_t kWinWidth = 12;
constexpr size_t kWinLength = 16;
constexpr size_t kWinImageSource = 24;
constexpr size_t kWinImageMode = 26;
constexpr uint16_t kSourceFlatbed = 0;
constexpr uint16_t kSourceDuplex = 3;
constexpr uint16_t kModeLineart = 0;
constexpr uint16_t kModeGray = 4;
constexpr uint16_t kModeColor = 5;
// 256 entries of two bytes, one for each value of an 8-bit sample.
constexpr size_t kGammaTableBytes = 512;
// The largest page the simulated device scans.
constexpr uint64_t kLargestPage = 256u << 20;

// Decides the direction of the data phase: read codes send data to the host, the others can take
// data from it.
bool IsReadCode(uint16_t code)
{
    return code >= kFirstReadCode;
}

// Bytes of `source` the host accepts: at most the length it asked for.
std::vector<uint8_t> Limited(const std::vector<uint8_t>& source, uint64_t limit)
{
    // The minimum is taken in 64 bits, so a huge length from the host is not cut short before the
    // comparison.
    const size_t count = static_cast<size_t>(std::min<uint64_t>(source.size(), limit));
    return std::vector<uint8_t>(source.begin(), source.begin() + count);
}

}  // namespace

// The last column marks commands whose handler waits for data from the host. Those run from
// Finish; the others run from Receive, before the status is sent. An unknown code gives null.
const TaggedDevice::CommandRow* TaggedDevice::FindCommand(uint16_t code)
{
    static const CommandRow commands[] = {
        {kTestUnitReady, &TaggedDevice::Accept, false},
        {kReserveUnit, &TaggedDevice::ReserveUnit, false},
        {kReserveUnitJob, &TaggedDevice::ReserveUnit, false},
        {kReleaseUnit, &TaggedDevice::ReleaseUnit, false},
        {kReleaseUnitJob, &TaggedDevice::ReleaseUnit, false},
        {kEndOfJob, &TaggedDevice::Accept, false},
        {kScan, &TaggedDevice::Scan, false},
        {kSetWindow, &TaggedDevice::SetWindow, true},
        {kSendGamma, &TaggedDevice::StoreData, true},
        {kSendData, &TaggedDevice::StoreData, true},
        {kWriteNvram, &TaggedDevice::WriteNvram, true},
        {kReadImage, &TaggedDevice::ReadImage, false},
        {kReadDeviceInformation, &TaggedDevice::ReadDeviceInformation, false},
        {kReadCapability, &TaggedDevice::ReadCapability, false},
        {kReadData, &TaggedDevice::ReadData, false},
        {kMediaCheck, &TaggedDevice::MediaCheck, false},
        {kReadNvram, &TaggedDevice::ReadNvram, false},
        {kRawRequest, &TaggedDevice::StoreData, true},
        {kRawWrite, &TaggedDevice::StoreData, true},
        {kFlashOperation, &TaggedDevice::FlashOperation, true},
        {kFinish, &TaggedDevice::Accept, false},
        {kReserveMfp, &TaggedDevice::ReserveMfp, false},
        {kReleaseMfp, &TaggedDevice::ReleaseMfp, false},
        {kApplicationList, &TaggedDevice::StoreData, true},
        {kBackupFinished, &TaggedDevice::StoreData, true},
        {kWriteFlash, &TaggedDevice::WriteFlash, true},
        {kFaxBoardData, &TaggedDevice::StoreData, true},
        {kRawFormat, &TaggedDevice::RawFormat, false},
        {kRawData, &TaggedDevice::RawData, false},
        {kFlashTypes, &TaggedDevice::FlashTypes, false},
        {kReadPanel, &TaggedDevice::ReadPanel, false},
        {kReadBackup, &TaggedDevice::ReadBackup, false},
        {kReadFlash, &TaggedDevice::ReadFlash, false},
    };
    for (const CommandRow& row : commands)
        if (row.code == code)
            return &row;
    return nullptr;
}

TaggedDevice::TaggedDevice(const ModelDescription& model, std::vector<uint8_t> nvram)
    : m_model(model),
      m_deviceInformation(BuildTagStream(model.tagged.deviceInformation)),
      m_capability(model.tagged.capability),
      m_nvram(std::move(nvram)),
      m_stack(model.abilities.feeder)
{
}

// ---- Framing ----

void TaggedDevice::OnBulkOut(const uint8_t* data, size_t length, BulkInQueue& in)
{
    // Held for the whole transfer, so the command methods called from here must not lock it again.
    std::lock_guard<std::mutex> lock(m_mutex);
    size_t used = 0;
    // Transfers need not line up with commands. If a block lacks 10 bytes and 15 arrive, the first
    // 10 complete it and the other 5 begin its data or the next block.
    while (used < length) {
        if (m_inDataOut) {
            // A data phase is opened for more than zero bytes and closed once full, so something
            // is missing here and the loop moves on.
            const size_t take = static_cast<size_t>(std::min<uint64_t>(length - used, m_dataOutExpected - m_dataOut.size()));
            m_dataOut.insert(m_dataOut.end(), data + used, data + used + take);
            used += take;
            if (m_dataOut.size() == m_dataOutExpected) {
                // The bytes left in this transfer now count as the next command block.
                m_inDataOut = false;
                Finish(in);
            }
            continue;
        }
        const size_t take = std::min(length - used, kCommandBlockSize - m_blockBytes.size());
        m_blockBytes.insert(m_blockBytes.end(), data + used, data + used + take);
        used += take;
        if (m_blockBytes.size() == kCommandBlockSize)
            Receive(in);
    }
}

// A whole command block: answer its status and, for a read, its data.
void TaggedDevice::Receive(BulkInQueue& in)
{
    // Layout of the block: signature in bytes 0 to 7, data length 8 to 15, check code 16 to 19,
    // code 20 to 21, parameter 22 to 23. The pointer is good until m_blockBytes is cleared below.
    const uint8_t* b = m_blockBytes.data();
    m_command.dataLength = GetLittleEndian(b + 8, 8);
    m_command.checkCode = static_cast<uint32_t>(GetLittleEndian(b + 16, 4));
    m_command.code = static_cast<uint16_t>(GetLittleEndian(b + 20, 2));
    m_command.parameter = static_cast<uint16_t>(GetLittleEndian(b + 22, 2));
    m_dataOut.clear();
    // A new command drops whatever the last one left unread.
    in.Clear();

    TaggedCommandRecord record;
    record.time = std::chrono::steady_clock::now();
    std::copy(m_blockBytes.begin(), m_blockBytes.end(), record.block.begin());
    record.code = m_command.code;
    record.parameter = m_command.parameter;
    record.dataLength = m_command.dataLength;
    record.checkCode = m_command.checkCode;
    m_blockBytes.clear();

    // One queued script is used up per command of its code. It is taken before the block is
    // checked, so a refused block spends one as well. m_script stays set until the next command
    // because Finish needs it too.
    m_script = TaggedScript();
    // ReadPage sets this again when the read it serves is to be held.
    m_holdAnswer = false;
    auto scripted = m_scripts.find(m_command.code);
    const bool hasScript = scripted != m_scripts.end() && !scripted->second.empty();
    if (hasScript) {
        m_script = scripted->second.front();
        scripted->second.pop_front();
    }
    const CommandRow* row = FindCommand(m_command.code);
    Reply reply;
    uint64_t dataSize = 0;
    if (memcmp(record.block.data(), kSignature, 8) != 0) {
        reply.status = kStatusBadBlock;
    } else if (!row) {
        reply.status = kStatusUnknownCommand;
    } else if (IsReadCode(m_command.code)) {
        // A scripted stream size answers the size query in place of the handler; reading the
        // stream itself still goes to the handler.
        if (m_script.streamSize && m_command.parameter == kQueryStreamSize) {
            reply.data.assign(8, 0);
            PutLittleEndian(reply.data.data(), *m_script.streamSize, 8);
        } else {
            reply = (this->*row->handler)(m_command, {});
        }
        // A host that asks for 100 bytes of a 300-byte stream gets the first 100.
        reply.data = Limited(reply.data, m_command.dataLength);
        dataSize = reply.data.size();
    } else if (row->takesData) {
        // The handler is not run yet; Finish calls it when all the data have arrived.
        dataSize = m_command.dataLength;  // the device takes what the host offers
    } else {
        reply = (this->*row->handler)(m_command, {});
    }
    if (hasScript) {
        // Kept because the scripted status replaces even a refusal, while leftover image bytes
        // still need the handler's own status.
        const uint32_t ownStatus = reply.status;
        reply.status = m_script.status;
        // The announced size also sets the data sent. For an image read that yields 1000 bytes,
        // announcing 600 sends 600 and puts 400 back at the front of the queue; announcing 1500
        // sends the 1000 and 500 zeros.
        if (m_script.announce) {
            dataSize = *m_script.announce;
            // Image bytes scanned but not announced stay for the next read, with the status they had.
            if (m_command.code == kReadImage && dataSize < reply.data.size())
                m_image.push_front({std::vector<uint8_t>(reply.data.begin() + static_cast<ptrdiff_t>(dataSize),
                                                         reply.data.end()),
                                    ownStatus});
            if (IsReadCode(m_command.code))
                reply.data.resize(static_cast<size_t>(dataSize), 0);
        }
    }
    // Statuses below 2000 keep their data phase.
    const bool deviceError = reply.status >= 2000;
    if (deviceError)
        dataSize = 0;  // a device error has no data phase
    // A stale answer echoes the code of the command before. The true code is remembered either
    // way, so the next stale answer refers to this command.
    const uint32_t echoed = m_script.staleCheckCode ? m_previousCheckCode : m_command.checkCode;
    m_previousCheckCode = m_command.checkCode;

    record.status = reply.status;
    // A scripted size is stated even when an error status has cancelled the data phase.
    record.commandStatus = StatusBlock(reply.status, hasScript && m_script.announce ? *m_script.announce : dataSize,
                                       echoed, m_script.wrongId);
    // Asked once per command, after the handler. A fault meant for the data phase is spent here
    // even when this answer sends no data.
    const std::optional<AnswerFault> fault = DueAnswerFault(m_command.code);
    if (fault && fault->phase == TaggedPhase::CommandStatus)
        in.PushFault(fault->fault);
    // The order of the pushes is the order of the answer: status, data, data status, with a fault
    // placed ahead of the part it hits.
    in.Push(std::vector<uint8_t>(record.commandStatus.begin(), record.commandStatus.end()));
    if (IsReadCode(m_command.code) && dataSize > 0 && !deviceError) {
        // Noted before the data are moved into the queue.
        record.dataInLength = reply.data.size();
        if (fault && fault->phase == TaggedPhase::Data)
            in.PushFault(fault->fault);
        if (m_holdAnswer)
            in.PushFault(TransferFault::Held);
        in.Push(std::move(reply.data));
        const uint32_t dataCode = hasScript ? m_script.dataStatus : kStatusGood;
        // Adding 1 makes the code differ from the command's for every value, including the
        // highest, which wraps to 0.
        const uint32_t dataCheck = m_script.wrongDataCheckCode ? m_command.checkCode + 1 : m_command.checkCode;
        auto status = StatusBlock(dataCode, 0, dataCheck, m_script.wrongDataId);
        in.Push(std::vector<uint8_t>(status.begin(), status.end()));
    }
    // Logged before any data phase opens, because Finish adds the data it received to the last
    // record.
    m_log.push_back(std::move(record));
    // With a data length of 0 no data phase opens, and a handler that takes data is not run.
    if (!IsReadCode(m_command.code) && dataSize > 0 && !deviceError) {
        m_dataOutExpected = dataSize;
        m_inDataOut = true;
    }
}

// The data of a write command is in: run the command, answer the data status.
void TaggedDevice::Finish(BulkInQueue& in)
{
    // A script can announce data for a code the table lacks; such data are taken and answered with
    // the default reply.
    const CommandRow* row = FindCommand(m_command.code);
    Reply reply = row ? (this->*row->handler)(m_command, m_dataOut) : Reply();
    // A scripted error wins, but a script that leaves the data status good does not hide a refusal
    // by the handler.
    uint32_t code = m_script.dataStatus != kStatusGood ? m_script.dataStatus : reply.status;
    // The log may have been cleared between the command and its data.
    if (!m_log.empty())
        m_log.back().dataOut = m_dataOut;
    const uint32_t dataCheck = m_script.wrongDataCheckCode ? m_command.checkCode + 1 : m_command.checkCode;
    auto status = StatusBlock(code, 0, dataCheck, m_script.wrongDataId);
    in.Push(std::vector<uint8_t>(status.begin(), status.end()));
}

// The id fills bytes 0 to 3, the status 4 to 7, the data size 8 to 15 and the check code 16 to 19;
// anything after that stays zero.
std::array<uint8_t, kStatusBlockSize> TaggedDevice::StatusBlock(uint32_t code, uint64_t dataSize, uint32_t checkCode,
                                                                 bool wrongId) const
{
    std::array<uint8_t, kStatusBlockSize> block{};
    memcpy(block.data(), wrongId ? "VEXA" : kStatusId, 4);
    PutLittleEndian(block.data() + 4, code, 4);
    PutLittleEndian(block.data() + 8, dataSize, 8);
    PutLittleEndian(block.data() + 16, checkCode, 4);
    return block;
}

// Drops a half-received block or data phase, so the next byte starts a new command. Scripts, log,
// settings and the current page are kept.
void TaggedDevice::OnReset()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_blockBytes.clear();
    m_dataOut.clear();
    m_inDataOut = false;
}

// ---- Commands ----

TaggedDevice::Reply TaggedDevice::Accept(const Command&, const std::vector<uint8_t>&)
{
    return {};
}

TaggedDevice::Reply TaggedDevice::ReserveUnit(const Command&, const std::vector<uint8_t>&)
{
    m_reserved = true;
    return {};
}

TaggedDevice::Reply TaggedDevice::ReleaseUnit(const Command&, const std::vector<uint8_t>&)
{
    m_reserved = false;
    return {};
}

TaggedDevice::Reply TaggedDevice::SetWindow(const Command&, const std::vector<uint8_t>& dataOut)
{
    // A refused window leaves the earlier one in force.
    if (dataOut.size() != kWindowSize)
        return {{}, kStatusUnknownCommand};
    m_window = dataOut;
    return {};
}

TaggedDevice::Reply TaggedDevice::StoreData(const Command& command, const std::vector<uint8_t>& dataOut)
{
    // The latest data for a code and parameter replace the earlier ones. ApplyGamma finds its
    // tables through this key.
    m_stored[{command.code, command.parameter}] = dataOut;
    if (command.code == kSendData && dataOut.size() == 1)
        m_lampStatus = dataOut[0] ? 1 : 0;  // the lamp switched
    return {};
}

// The whole NVRAM stream comes back as the host changed it.
TaggedDevice::Reply TaggedDevice::WriteNvram(const Command&, const std::vector<uint8_t>& dataOut)
{
    // Replaced as a whole, so a shorter stream also shortens what later reads return.
    m_nvram = dataOut;
    return {};
}

TaggedDevice::Reply TaggedDevice::ReadImage(const Command& command, const std::vector<uint8_t>&)
{
    // Queued blocks go out before the scanned page. With neither left, the answer is the end of
    // the page without data.
    if (m_image.empty())
        return m_pageActive ? ReadPage(command.dataLength) : Reply{{}, kStatusEndOfPage};
    Reply& front = m_image.front();
    // One read takes from one block at most, even if the next one would fit as well.
    if (front.data.size() <= command.dataLength) {
        Reply reply = std::move(front);
        m_image.pop_front();
        return reply;
    }
    // A block longer than the read goes in parts; only its last part has its status.
    Reply part;
    // A 1000-byte block read with length 600 gives 600 bytes with the default status, then 400
    // with the block's own.
    part.data.assign(front.data.begin(), front.data.begin() + static_cast<size_t>(command.dataLength));
    front.data.erase(front.data.begin(), front.data.begin() + static_cast<size_t>(command.dataLength));
    return part;
}

// No position is kept, so each read starts at the first byte. The size query gives 8 little-endian
// bytes: a 300-byte stream answers 2C 01 and six zeros.
TaggedDevice::Reply TaggedDevice::Stream(const Command& command, const std::vector<uint8_t>& stream)
{
    Reply reply;
    if (command.parameter == kQueryStreamSize) {
        reply.data.assign(8, 0);
        PutLittleEndian(reply.data.data(), stream.size(), 8);
    } else {
        reply.data = stream;
    }
    return reply;
}

TaggedDevice::Reply TaggedDevice::ReadDeviceInformation(const Command& command, const std::vector<uint8_t>&)
{
    return Stream(command, m_deviceInformation);
}

TaggedDevice::Reply TaggedDevice::ReadCapability(const Command& command, const std::vector<uint8_t>&)
{
    return Stream(command, m_capability);
}

TaggedDevice::Reply TaggedDevice::ReadNvram(const Command& command, const std::vector<uint8_t>&)
{
    return Stream(command, m_nvram);
}

// The lamp: ready (1) in the first byte.
TaggedDevice::Reply TaggedDevice::ReadData(const Command& command, const std::vector<uint8_t>&)
{
    Reply reply;
    // One byte at most, however much was asked for, and none for a length of 0.
    reply.data.assign(static_cast<size_t>(std::min<uint64_t>(command.dataLength, 1)), m_lampStatus);
    return reply;
}

TaggedDevice::Reply TaggedDevice::MediaCheck(const Command&, const std::vector<uint8_t>&)
{
    Reply reply;
    reply.data.assign(kMediaCheckLength, 0);
    reply.data[0] = m_stack.HasPaper() ? 1 : 0;
    return reply;
}

// ---- Pages ----

TaggedDevice::Reply TaggedDevice::Scan(const Command&, const std::vector<uint8_t>&)
{
    // The old page goes first, so a scan that is refused below leaves no page to read.
    m_page.clear();
    m_pagePosition = 0;
    m_pageActive = false;
    if (m_window.size() != kWindowSize)
        return {};  // nothing to scan: image reads report the end
    const uint8_t* w = m_window.data();
    const uint16_t source = static_cast<uint16_t>(GetLittleEndian(w + kWinImageSource, 2));
    const uint16_t mode = static_cast<uint16_t>(GetLittleEndian(w + kWinImageMode, 2));
    SideFormat format;
    format.pixels = static_cast<uint32_t>(GetLittleEndian(w + kWinWidth, 4));
    format.lines = static_cast<uint32_t>(GetLittleEndian(w + kWinLength, 4));
    // Any mode besides lineart and color is scanned with 8 bits per pixel.
    format.bitsPerPixel = mode == kModeLineart ? 1 : mode == kModeColor ? 24 : 8;
    format.xResolution = static_cast<uint16_t>(GetLittleEndian(w + kWinXRes, 2));
    format.yResolution = static_cast<uint16_t>(GetLittleEndian(w + kWinYRes, 2));
    // Rounds down to whole bytes: 1701 lineart pixels give 212 bytes, and fewer than 8 give 0,
    // which is refused below. 2550 color pixels give 7650 bytes.
    const uint64_t lineBytes = uint64_t(format.pixels) * format.bitsPerPixel / 8;
    const bool duplex = source == kSourceDuplex;
    // Checked before the feeder moves, so a bad window costs no sheet. 7650 bytes by 3300 lines is
    // 25,245,000 bytes, or 50,490,000 in duplex, both below the limit of 268,435,456.
    if (lineBytes == 0 || format.lines == 0 || lineBytes > UINT32_MAX ||
        lineBytes * format.lines * (duplex ? 2 : 1) > kLargestPage)
        return {{}, kStatusBadWindow};
    format.bytesPerLine = static_cast<uint32_t>(lineBytes);

    // Every source value other than the flatbed's feeds a sheet; the duplex value asks for both of
    // its sides.
    const bool feeder = source != kSourceFlatbed;
    std::vector<SideSource> sides;
    if (feeder) {
        sides = m_stack.Feed(duplex);
        if (sides.empty())
            return {{}, kStatusNoPaper};
    } else {
        sides.push_back(m_stack.FlatbedSheet());
    }
    std::vector<std::vector<uint8_t>> scanned;
    // Ends as the shortest side's line count. If the sides come out at 3300 and 3200 lines, both
    // are cut to 3200, since the interleaving below takes the same lines from each.
    uint32_t lines = format.lines;
    for (const SideSource& side : sides) {
        std::unique_ptr<SideImage> image = RenderSide(side, format, feeder ? m_stack.SheetLength() : 0);
        lines = std::min(lines, image->Lines());
        scanned.push_back(image->All());
        // Applied before the side is recorded, so SentSides shows the bytes the host receives.
        ApplyGamma(&scanned.back(), mode);
    }
    ++m_pagesScanned;
    for (size_t i = 0; i < scanned.size(); ++i) {
        scanned[i].resize(size_t(lines) * format.bytesPerLine);
        SentSide sent;
        sent.page = m_pagesScanned;
        sent.side = static_cast<int>(i);
        sent.source = sides[i];
        sent.lines = lines;
        sent.windowLines = format.lines;
        sent.bytesPerLine = format.bytesPerLine;
        sent.bytes = scanned[i];
        m_sent.push_back(std::move(sent));
    }
    if (!duplex) {
        // The bytes can be moved here because m_sent already has its own copy.
        m_page = std::move(scanned[0]);
    } else {
        const size_t line = format.bytesPerLine;
        m_page.reserve(2 * scanned[0].size());
        // Duplex pages alternate the sides line by line. With 100 bytes per line, side 0 has bytes
        // 0 to 99, side 1 has 100 to 199, and the second line of side 0 starts at 200.
        for (uint32_t y = 0; y < lines; ++y)
            for (const std::vector<uint8_t>& side : scanned)
                m_page.insert(m_page.end(), side.begin() + y * line, side.begin() + (y + 1) * line);
    }
    m_pageFromFeeder = feeder;
    m_pageActive = true;
    m_pageReads = 0;
    return {};
}

TaggedDevice::Reply TaggedDevice::ReadPage(uint64_t length)
{
    // The first read of a page is number 1. Reads answered from queued blocks do not come through
    // here and are not counted.
    const int read = ++m_pageReads;
    for (auto it = m_heldReads.begin(); it != m_heldReads.end(); ++it) {
        if (it->page == m_pagesScanned && it->read == read) {
            // Receive sees this flag after the handler returns and puts the hold ahead of the
            // data.
            m_holdAnswer = true;
            m_heldReads.erase(it);
            break;
        }
    }
    Reply reply;
    const uint64_t count = std::min<uint64_t>(m_page.size() - m_pagePosition, length);
    reply.data.assign(m_page.begin() + static_cast<ptrdiff_t>(m_pagePosition),
                      m_page.begin() + static_cast<ptrdiff_t>(m_pagePosition + count));
    m_pagePosition += count;
    // A 1000-byte page read 400 at a time gives 400, 400 and 200, the last with the end status.
    // Read 500 at a time, a feeder page ends with its second read; a flatbed page gives that read
    // the default status, and a third read reports the end without data.
    if (m_pagePosition == m_page.size()) {
        m_pageActive = false;
        // The feeder sees the sheet end; a flatbed page is as long as asked.
        if (m_pageFromFeeder || count < length)
            reply.status = kStatusEndOfPage;
    }
    return reply;
}

void TaggedDevice::ApplyGamma(std::vector<uint8_t>* bytes, uint16_t mode) const
{
    // Lineart packs eight pixels into a byte, so a table for 8-bit samples does not apply.
    if (mode == kModeLineart || mode > kModeColor)
        return;
    auto tableOf = [this](uint16_t parameter) -> const std::vector<uint8_t>* {
        auto stored = m_stored.find({kSendGamma, parameter});
        // A stored table that is too short counts as absent, which keeps the lookup below inside
        // the table for every sample value.
        return stored != m_stored.end() && stored->second.size() >= kGammaTableBytes ? &stored->second : nullptr;
    };
    const size_t channels = mode == kModeColor ? 3 : 1;
    for (size_t c = 0; c < channels; ++c) {
        // Color channels use the tables stored under parameters 1, 2 and 3 and gray uses 0; modes
        // 1 to 3 use their own number.
        const uint16_t parameter = mode == kModeColor ? uint16_t(c + 1) : mode == kModeGray ? uint16_t(0) : mode;
        const std::vector<uint8_t>* table = tableOf(parameter);
        // A channel without a table keeps its samples unchanged.
        if (!table)
            continue;
        // Color lines hold exactly three bytes per pixel, so the step stays on one channel across
        // line ends.
        for (size_t i = c; i < bytes->size(); i += channels) {
            // Sample 100 reads table bytes 200 and 201; an entry of 300 is limited to 255.
            const uint64_t entry = GetLittleEndian(table->data() + 2 * (*bytes)[i], 2);
            (*bytes)[i] = static_cast<uint8_t>(std::min<uint64_t>(entry, 255));
        }
    }
}

// Counts down every fault set for this code and returns at most one. If two fall due on the same
// answer, the second stays in the list and goes out with the next answer to that code.
std::optional<TaggedDevice::AnswerFault> TaggedDevice::DueAnswerFault(uint16_t code)
{
    std::optional<AnswerFault> due;
    for (auto it = m_answerFaults.begin(); it != m_answerFaults.end();) {
        if (it->code == code && --it->remaining <= 0 && !due) {
            due = *it;
            it = m_answerFaults.erase(it);
            continue;
        }
        ++it;
    }
    return due;
}

// ---- Test API ----

void TaggedDevice::Script(uint16_t code, const TaggedScript& script)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Scripts for one code are used in the order they were added, one per command.
    m_scripts[code].push_back(script);
}

// Counts from the commands that follow this call: nth 1, or anything below it, hits the next one
// with this code.
void TaggedDevice::FailAnswer(uint16_t code, int nth, TransferFault fault, TaggedPhase phase)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_answerFaults.push_back({code, std::max(nth, 1), fault, phase});
}

// Pages are counted from now: with two pages scanned, page 1 means the third. Reads within the
// page are counted from 1.
void TaggedDevice::HoldImageRead(int page, int read)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_heldReads.push_back({m_pagesScanned + std::max(page, 1), read});
}

// Returns a copy, so the caller can look through it while the device keeps working.
std::vector<TaggedCommandRecord> TaggedDevice::CommandLog() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_log;
}

std::vector<TaggedCommandRecord> TaggedDevice::CommandsWith(uint16_t code) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<TaggedCommandRecord> matching;
    for (const TaggedCommandRecord& record : m_log)
        if (record.code == code)
            matching.push_back(record);
    return matching;
}

void TaggedDevice::ClearCommandLog()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_log.clear();
}

std::vector<uint8_t> TaggedDevice::DeviceInformation() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_deviceInformation;
}

// The bytes are taken as they are, without a check that they form a valid tag stream.
void TaggedDevice::SetDeviceInformation(std::vector<uint8_t> stream)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_deviceInformation = std::move(stream);
}

std::vector<uint8_t> TaggedDevice::Capability() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_capability;
}

void TaggedDevice::SetCapability(std::vector<uint8_t> bytes)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_capability = std::move(bytes);
}

std::vector<uint8_t> TaggedDevice::Nvram() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_nvram;
}

void TaggedDevice::SetNvram(std::vector<uint8_t> stream)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_nvram = std::move(stream);
}

std::vector<uint8_t> TaggedDevice::Window() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_window;
}

// Empty when nothing was stored under this code and parameter.
std::vector<uint8_t> TaggedDevice::Stored(uint16_t code, uint16_t parameter) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto stored = m_stored.find({code, parameter});
    return stored == m_stored.end() ? std::vector<uint8_t>() : stored->second;
}

// The status goes out with the last part of the block when several reads are needed to fetch it.
void TaggedDevice::QueueImage(std::vector<uint8_t> block, uint32_t status)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_image.push_back({std::move(block), status});
}

void TaggedDevice::SetPaperInFeeder(bool paper)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stack.SetPaper(paper);
}

bool TaggedDevice::Reserved() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_reserved;
}

void TaggedDevice::LoadFeeder(int sheets)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stack.Load(sheets);
}

void TaggedDevice::SetSheetLength(uint32_t length)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stack.SetSheetLength(length);
}

// Each side is recorded separately, before duplex lines are interleaved.
std::vector<SentSide> TaggedDevice::SentSides() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_sent;
}

// Reported as given until the host switches the lamp, which sets it to 0 or 1.
void TaggedDevice::SetLampStatus(uint8_t status)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lampStatus = status;
}

}  // namespace qmsim
