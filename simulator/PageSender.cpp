/*
 * Answers the scan commands of a simulated scanner. StartPage turns a window into a page with one
 * stream per side, ReadImage serves those streams read by read, and EndPage drops them. A read
 * only settles which bytes it answers with and moves the stream's position; a function object
 * handed back through `produce` writes the bytes later. Planned faults wait in one list under
 * absolute page numbers and are removed as they strike. Public methods that touch changing state
 * take m_mutex, and the private helpers count on it being held, so they must not lock it again.
 */
#include "PageSender.h"

#include "ScsiDevice.h"

#include <algorithm>
#include <cstring>

namespace qmsim {

namespace {

// Sense of the page conditions (ASC << 8 | ASCQ).
constexpr uint16_t kEndOfPage = 0x8004;
constexpr uint16_t kEndOfPageMultiFeed = 0x8015;
constexpr uint16_t kMultiFeed = 0x8005;
constexpr uint16_t kJam = 0x8001;
constexpr uint16_t kCoverOpen = 0x8002;
constexpr uint16_t kNoPaper = 0x8003;
constexpr uint16_t kBusy = 0x9000;
constexpr uint16_t kSequenceError = 0x2C00;
// Sense keys: none for the end of a page, hardware error for the others
// (the host reads 2, 5 and 11 as other conditions).
constexpr uint8_t kKeyNone = 0x00;
constexpr uint8_t kKeyHardware = 0x04;
constexpr uint8_t kKeyIllegalRequest = 0x05;

// Descriptor byte 42: a feeder scan. SetCapEx1: duplex.
constexpr uint8_t kAdfFeeder = 0x80;
constexpr uint8_t kCapEx1Duplex = 0x10;
constexpr uint8_t kCapEx1Continuous = 0x04;
// Inquiry bits.
constexpr uint8_t kPlanarColour = 0x40;  // AbilityEx5
constexpr uint8_t kThreePass = 0x20;     // AbilityEx7: also "duplex lines not doubled"

// What each planned fault does: a sense condition, or a fault of the
// READ's data transfer.
struct FaultRow {
    // A nonzero ascq marks a sense fault, and `transfer` is then not read. Only rows with ascq 0
    // reach IsTransferFault's assignment.
    PageFaultKind kind;
    uint16_t ascq;  // 0: a transfer fault
    TransferFault transfer;
};

// The multi-feed and end-count kinds have no row, so FindFault gives null for them and both tests
// below answer false. ReadFault and TakePageFault deal with those kinds themselves.
constexpr FaultRow kFaultRows[] = {
    {PageFaultKind::Jam, kJam, TransferFault::Error},
    {PageFaultKind::CoverOpen, kCoverOpen, TransferFault::Error},
    {PageFaultKind::NoPaper, kNoPaper, TransferFault::Error},
    {PageFaultKind::Busy, kBusy, TransferFault::Error},
    {PageFaultKind::Stall, 0, TransferFault::Stall},
    {PageFaultKind::ShortRead, 0, TransferFault::ShortRead},
    {PageFaultKind::Disconnect, 0, TransferFault::Disconnect},
    {PageFaultKind::Timeout, 0, TransferFault::Timeout},
    {PageFaultKind::TransferError, 0, TransferFault::Error},
    {PageFaultKind::HeldAnswer, 0, TransferFault::Held},
};

const FaultRow* FindFault(PageFaultKind kind)
{
    for (const FaultRow& row : kFaultRows)
        if (row.kind == kind)
            return &row;
    return nullptr;
}

bool IsSenseFault(PageFaultKind kind, uint16_t* ascq)
{
    const FaultRow* row = FindFault(kind);
    if (!row || row->ascq == 0)
        return false;
    *ascq = row->ascq;
    return true;
}

bool IsTransferFault(PageFaultKind kind, TransferFault* fault)
{
    const FaultRow* row = FindFault(kind);
    if (!row || row->ascq != 0)
        return false;
    *fault = row->transfer;
    return true;
}

// Maps one byte through its channel's table; `channel` must be 0 to 2. A table too short for its
// format, an empty one included, leaves the value as it is, so the size checks also keep the index
// in range.
uint8_t GammaLookUp(const DeviceGamma& gamma, int channel, uint8_t value)
{
    const std::vector<uint8_t>& table = gamma.tables[static_cast<size_t>(channel)];
    switch (gamma.format) {
    case 2:
    case 128:
    case 129:
        return table.size() >= 256 ? table[value] : value;
    case 3:
        // 8-bit input picks every 16th entry of the 4096: 255 reads entry 4080.
        return table.size() >= 4096 ? table[size_t(value) * 16] : value;
    case 6:
    case 7:
    case 8:
        // Two bytes per entry, of which the second is used: value 255 reads byte 511, the last of
        // 512.
        return table.size() >= 512 ? table[size_t(value) * 2 + 1] : value;
    default:
        return value;
    }
}

// Gamma of the bytes from byte `position` of a side's stream on.
void ApplyGamma(const SideFormat& f, const DeviceGamma& gamma, int grayChannel, uint8_t* data, size_t length,
                uint64_t position)
{
    if (f.ycc420)
        return;  // the lines went through the tables before the matrix
    if (f.bitsPerPixel == 8) {
        if (gamma.tables[static_cast<size_t>(grayChannel)].empty())
            return;
        for (size_t i = 0; i < length; ++i)
            data[i] = GammaLookUp(gamma, grayChannel, data[i]);
        return;
    }
    // 1-bit and 4-bit data passes unchanged, as does colour when no channel has a table.
    if (f.bitsPerPixel != 24 || (gamma.tables[0].empty() && gamma.tables[1].empty() && gamma.tables[2].empty()))
        return;
    // Length of one channel's run in a planar line. The minimum of 1 avoids dividing by zero for
    // lines under 3 bytes.
    const uint32_t run = std::max<uint32_t>(f.bytesPerLine / 3, 1);
    for (size_t i = 0; i < length; ++i) {
        // A piece may start in the middle of a line, so the channel follows from the place in the
        // line, not from the index in `data`.
        const uint32_t within = static_cast<uint32_t>((position + i) % f.bytesPerLine);
        // The cap at 2 covers bytes left over after three runs: with 3002 bytes per line a run is
        // 1000, and bytes 3000 and 3001 would give channel 3. Interleaved lines start again at
        // channel 0, so padding at a line's end doesn't shift the colours of the next.
        const int channel = f.planar ? static_cast<int>(std::min<uint32_t>(within / run, 2)) : static_cast<int>(within % 3);
        data[i] = GammaLookUp(gamma, channel, data[i]);
    }
}

// The bytes of one READ: `valid` bytes of a side's stream from `start` on
// (lines last first when `reversed`; white paper beyond the image), then
// zero filler up to the READ's length.
struct ReadBytes {
    // Shared pointers keep the image and the tables alive, since the bytes may be written after
    // the page has been replaced.
    std::shared_ptr<const SideImage> image;
    std::shared_ptr<const DeviceGamma> gamma;
    SideFormat format;
    int grayChannel;
    uint64_t start;
    uint64_t total;
    uint32_t valid;
    bool reversed;

    void operator()(uint8_t* out, size_t offset, size_t length) const
    {
        const uint32_t bpl = format.bytesPerLine;
        const uint8_t white = format.bitsPerPixel == 1 ? 0x00 : 0xFF;
        const uint64_t imageBytes = image->Bytes();
        // The part of this piece that is stream data: with 100 valid bytes, a piece of 50 at
        // offset 80 takes 20 from the stream and 30 zeros.
        const size_t inImage = offset < valid ? std::min<size_t>(length, valid - offset) : 0;
        size_t done = 0;
        while (done < inImage) {
            const uint64_t wire = start + offset + done;
            // In scan order the rest of the piece is one contiguous range, so a single pass does
            // it, with white where the image has run out.
            if (!reversed) {
                const size_t fromImage =
                    wire < imageBytes ? static_cast<size_t>(std::min<uint64_t>(inImage - done, imageBytes - wire)) : 0;
                image->Read(wire, out + done, fromImage);
                memset(out + done + fromImage, white, inImage - done - fromImage);
                done = inImage;
                break;
            }
            const uint32_t within = static_cast<uint32_t>(wire % bpl);
            const size_t take = std::min<size_t>(inImage - done, bpl - within);
            image->Read((total / bpl - 1 - wire / bpl) * bpl + within, out + done, take);
            done += take;
        }
        // Covers the white added past the image too, but runs before the filler is written, so the
        // filler stays zero whatever the tables hold.
        ApplyGamma(format, *gamma, grayChannel, out, inImage, start + offset);
        memset(out + inImage, 0, length - inImage);
    }
};

// An answer of zeros (a READ that ends in a condition).
void Zeros(uint8_t* out, size_t, size_t length)
{
    memset(out, 0, length);
}

}  // namespace

PageSender::PageSender(const ModelDescription& model) : m_model(model), m_stack(model.abilities.feeder) {}

// Reads only the window and the constant model, so it needs no lock.
SideFormat PageSender::FormatOf(const ScanWindow& w, bool duplex) const
{
    SideFormat f;
    f.xResolution = w.xResolution;
    f.yResolution = w.yResolution;
    f.bytesPerLine = w.lineWidthBytes;
    // Colour travels with 8 bits per channel in the descriptor: the line
    // width tells it from gray (three bytes per pixel of the window).
    const uint64_t windowPixels = uint64_t(w.width) * w.xResolution / 1200;
    // The limit of two bytes per pixel lies between gray's one and colour's three. A width of
    // 10200 at 300 dpi is 2550 pixels: 7650 bytes per line count as colour, 2550 as gray.
    if (w.imageComposition == 5 || (windowPixels > 0 && w.lineWidthBytes >= 2 * windowPixels))
        f.bitsPerPixel = 24;
    else if (w.bitsPerPixel == 1 || w.bitsPerPixel == 4)
        f.bitsPerPixel = w.bitsPerPixel;
    else
        f.bitsPerPixel = 8;
    f.planar = f.bitsPerPixel == 24 && (m_model.inquiry.abilityEx5 & kPlanarColour);
    // Derived from the line's bytes, so padding counts as pixels: a 1-bit line of 319 bytes has
    // 2552.
    f.pixels = f.bitsPerPixel == 24 ? f.bytesPerLine / 3 : f.bytesPerLine * 8 / f.bitsPerPixel;
    f.lines = w.lineCount;
    if (duplex && !(m_model.inquiry.abilityEx7 & kThreePass))
        f.lines /= 2;  // the window counts both sides' lines
    return f;
}

// Marks the outcome as not good even for an end of page, whose read still carries valid data.
// Callers that leave out the key get the hardware error.
PageSender::Outcome PageSender::Condition(uint16_t ascq, uint8_t key)
{
    Outcome outcome;
    outcome.good = false;
    outcome.senseKey = key;
    outcome.ascq = ascq;
    return outcome;
}

// Removes the first fault planned for this page and read, whatever its kind, so it strikes once. A
// second one for the same read stays in the list.
bool PageSender::TakeFault(int page, int read, PageFaultKind* kind)
{
    for (auto it = m_faults.begin(); it != m_faults.end(); ++it) {
        if (it->page == page && it->read == read) {
            *kind = it->kind;
            m_faults.erase(it);
            return true;
        }
    }
    return false;
}

PageSender::Outcome PageSender::StartPage(const ScanWindow& window, const DeviceGamma& gamma,
                                          const ColourMatrix* matrix)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Every early return below leaves this blank, inactive page, so later reads get a sequence
    // error. m_pendingRear lies outside the page and survives until the rear's pass.
    m_page = Page();
    // Without a window, or with one of no lines, there is nothing to scan;
    // the command itself is taken.
    if (window.data.empty() || window.lineWidthBytes == 0 || window.lineCount == 0)
        return Outcome();

    const bool feeder = window.adf & kAdfFeeder;
    const bool duplex = feeder && (window.setCapEx1 & kCapEx1Duplex);
    const bool threePass = duplex && (m_model.inquiry.abilityEx7 & kThreePass);
    const bool ycc = AsksForYCbCr(window.imageComposition, window.compressionType);
    // YCbCr is made with the host's matrix: without one there is none.
    if (ycc && !matrix)
        return Condition(kSequenceError, kKeyIllegalRequest);
    // Counted after the refusals above, so an empty window or a missing matrix doesn't shift the
    // pages that faults were planned for. A scan that fails below still uses up its number.
    const int number = ++m_pagesStarted;

    PageFaultKind kind;
    uint16_t ascq = 0;
    // Comes before any sheet is fed, so a scan that fails here leaves the stack as it was.
    if (TakeFault(number, 0, &kind) && IsSenseFault(kind, &ascq))
        return Condition(ascq);

    // Two formats are kept: one to render and record the lines, one to count and send bytes. They
    // differ only for YCbCr.
    m_page.scanFormat = FormatOf(window, duplex);
    m_page.format = m_page.scanFormat;
    if (ycc) {
        m_page.scanFormat.planar = false;
        m_page.format.planar = false;
        m_page.format.ycc420 = true;
        // The bytes per line stay the same while the rows halve, rounded up: 3301 scanned lines
        // travel as 1651 rows.
        m_page.format.lines = (m_page.scanFormat.lines + 1) / 2;  // rows of groups
        m_page.matrix = *matrix;
    }
    m_page.gamma = std::make_shared<const DeviceGamma>(gamma);
    // A gray scan goes through the table of its colour filter (descriptor
    // ADF bits 3-5: red, green or blue), green without one.
    const uint8_t filter = window.adf & 0x38;
    m_page.grayChannel = filter == 0x08 ? 0 : filter == 0x18 ? 2 : 1;
    m_page.continuous = feeder && (window.setCapEx1 & kCapEx1Continuous);
    // Needs a duplex scan in one pass. When false, NextSides cuts the sheet down to its front.
    m_page.separateRear = duplex && !threePass && (m_model.inquiry.abilityEx5 != 0 || m_model.sidesInBlocks);
    // With no page length to read to, a continuous scan sends the sides of
    // a sheet in blocks too: no READ is the rear's alone.
    if (m_page.separateRear && (m_model.sidesInBlocks || m_page.continuous)) {
        m_page.layout = m_model.inquiry.abilityEx5 != 0 ? Page::Layout::Interlaced : Page::Layout::FrontThenRear;
        // At least 1, because a block of 0 bytes would make ReadInterlaced send no image data at
        // all. With 16 lines of 2550 bytes a side's block is 40800 bytes.
        const uint32_t lines = std::max<uint32_t>(m_model.inquiry.interlaceLineNumber, 1);
        m_page.sideBlock = lines * window.lineWidthBytes;
    }
    // These fields must be set before NextSides and BeginStreams run, which read them to choose
    // the sides and to label recordings.
    m_page.duplex = duplex;
    m_page.threePass = threePass;
    m_page.number = number;
    // Page-wide kinds leave the list here, whichever read they name. Otherwise TakeFault, which
    // doesn't look at the kind, would hand them to a read that does nothing with them.
    m_page.multiFeedAtEnd = TakePageFault(number, PageFaultKind::MultiFeedAtEnd);
    m_page.endCountBeyondRead = TakePageFault(number, PageFaultKind::EndCountBeyondRead);
    m_page.endCountMidLine = TakePageFault(number, PageFaultKind::EndCountMidLine);

    std::vector<SideSource> sides;
    bool reversed = false;
    if (!feeder)
        sides.push_back(m_stack.FlatbedSheet());
    else if (!NextSides(&sides, &reversed))
        return Condition(kNoPaper);
    BeginStreams(sides, feeder, reversed);
    m_page.active = true;
    return Outcome();
}

// Removes all matches, so the same fault planned twice for a page acts once.
bool PageSender::TakePageFault(int page, PageFaultKind kind)
{
    bool found = false;
    for (auto it = m_faults.begin(); it != m_faults.end();) {
        if (it->page == page && it->kind == kind) {
            found = true;
            it = m_faults.erase(it);
        } else {
            ++it;
        }
    }
    return found;
}

// In three passes two sheets need four calls: front 1, rear 1 reversed, front 2, rear 2 reversed.
// The stack is asked only when no rear waits.
bool PageSender::NextSides(std::vector<SideSource>* sides, bool* reversed)
{
    *reversed = false;
    if (m_page.threePass && !m_pendingRear.empty()) {
        // Both callers pass an empty vector, so the swap also empties m_pendingRear and the rear
        // is sent once.
        sides->swap(m_pendingRear);
        *reversed = true;
        return true;
    }
    *sides = m_stack.Feed(m_page.duplex);
    if (sides->empty())
        return false;
    // Must come before the resize below, which drops the rear from `sides`.
    if (m_page.threePass)
        m_pendingRear.assign(sides->begin() + 1, sides->end());
    if (!m_page.separateRear)
        sides->resize(1);  // the rear waits for its pass, or is not sent in an interleaved stream
    return true;
}

// Keeps the window's formats, gamma and layout and renews only what belongs to a sheet. With no
// paper left nothing changes, so a later read tries again and succeeds once sheets are loaded.
bool PageSender::ContinueWithNextSheet()
{
    std::vector<SideSource> sides;
    bool reversed = false;
    if (!NextSides(&sides, &reversed))
        return false;
    m_page.number = ++m_pagesStarted;
    // Back to 0 so that planned reads count from this sheet's start and alternating reads begin
    // with its front.
    m_page.reads = 0;
    m_page.multiFeedAtEnd = TakePageFault(m_page.number, PageFaultKind::MultiFeedAtEnd);
    m_page.endCountBeyondRead = TakePageFault(m_page.number, PageFaultKind::EndCountBeyondRead);
    m_page.endCountMidLine = TakePageFault(m_page.number, PageFaultKind::EndCountMidLine);
    m_page.streams.clear();
    BeginStreams(sides, true, reversed);
    return true;
}

// Renders each side and sets how far its stream runs: the flatbed to the window's byte count, a
// feeder side to what its image holds.
void PageSender::BeginStreams(const std::vector<SideSource>& sides, bool feeder, bool reversed)
{
    const uint32_t sheetLength = feeder ? m_stack.SheetLength() : 0;
    const uint64_t windowBytes = uint64_t(m_page.format.lines) * m_page.format.bytesPerLine;
    const SideFormat& scanFormat = m_page.scanFormat;
    // A continuous scan knows no page length: it scans a sheet to its end,
    // also past the window.
    SideFormat sheetFormat = scanFormat;
    // Sheet length is in 300ths of an inch: 3300 at 600 dpi gives 6600 lines. A length of 0 keeps
    // the window's line count.
    if (m_page.continuous && sheetLength != 0)
        sheetFormat.lines = static_cast<uint32_t>(uint64_t(sheetLength) * scanFormat.yResolution / 300);
    for (const SideSource& source : sides) {
        std::shared_ptr<const SideImage> scanned = RenderSide(source, sheetFormat, sheetLength);
        Stream stream;
        stream.image = scanned;
        stream.reversed = reversed;
        // Gamma and line order are worked into the converted image here. That is why `reversed` is
        // cleared afterwards and ApplyGamma skips YCbCr data; doing either again on the wire would
        // spoil it.
        if (m_page.format.ycc420) {
            // The device pairs the lines in the order it scans them.
            auto gamma = m_page.gamma;
            const int grayChannel = m_page.grayChannel;
            auto applyGamma = [scanFormat, gamma, grayChannel](uint8_t* line, size_t length) {
                ApplyGamma(scanFormat, *gamma, grayChannel, line, length, 0);
            };
            const uint32_t lines = feeder ? scanned->Lines() : scanFormat.lines;
            stream.image = MakeYcc420Side(scanned, scanFormat, m_page.format, lines, m_page.matrix, applyGamma, reversed);
            stream.reversed = false;
        }
        // The flatbed is read to the window, the paper beyond the image white.
        stream.total = feeder ? stream.image->Bytes() : windowBytes;
        // A continuous scan knows no page length: every sheet ends with its
        // condition.
        stream.endsEarly = feeder && (scanned->Lines() < scanFormat.lines || m_page.continuous);
        // Recorded when the side is rendered, so it appears even if the host never reads it, and
        // from the scanned lines rather than the converted ones.
        if (m_record)
            Record(source, reversed ? 1 : source.side, *scanned, feeder, reversed);
        m_page.streams.push_back(std::move(stream));
    }
}

void PageSender::Record(const SideSource& source, int side, const SideImage& scanned, bool feeder, bool reversed)
{
    const SideFormat& f = m_page.scanFormat;
    SentSide sent;
    sent.page = m_page.number;
    sent.side = side;
    sent.source = source;
    sent.bytesPerLine = f.bytesPerLine;
    sent.windowLines = f.lines;
    sent.lines = feeder ? scanned.Lines() : f.lines;
    sent.lastLineFirst = reversed;
    sent.ycc420 = m_page.format.ycc420;
    const uint8_t white = f.bitsPerPixel == 1 ? 0x00 : 0xFF;
    // Filled with white first, since a flatbed window may be longer than the image. Gamma follows
    // the fill because it maps that white on the wire too.
    sent.bytes.assign(uint64_t(sent.lines) * f.bytesPerLine, white);
    scanned.Read(0, sent.bytes.data(), std::min<uint64_t>(sent.bytes.size(), scanned.Bytes()));
    ApplyGamma(f, *m_page.gamma, m_page.grayChannel, sent.bytes.data(), sent.bytes.size(), 0);
    m_sent.push_back(std::move(sent));
}

PageSender::Outcome PageSender::ReadImage(uint32_t length, BulkInQueue::Producer* produce)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // A condition still sends the length asked for (zeros).
    *produce = Zeros;
    if (!m_page.active || m_page.streams.empty())
        return Condition(kSequenceError, kKeyIllegalRequest);
    // A sense fault sticks: each further read repeats it until EndPage or a new scan replaces the
    // page.
    if (m_page.failure != 0)
        return Condition(m_page.failure);
    // The next sheet is fed by the read after the one that reported the end, so the host sees each
    // sheet's end condition first.
    const bool sheetDone = std::all_of(m_page.streams.begin(), m_page.streams.end(),
                                       [](const Stream& stream) { return stream.ended; });
    if (m_page.continuous && sheetDone && !ContinueWithNextSheet())
        return Condition(kNoPaper);

    // ReadInterlaced needs both streams and counts the read itself, hence the branch before the
    // counter. A sheet with one side goes on below.
    if (m_page.layout == Page::Layout::Interlaced && m_page.streams.size() == 2)
        return ReadInterlaced(length, produce);
    const int read = ++m_page.reads;
    size_t index = 0;
    // The position is tested as well as `ended` because a front as long as the window can be sent
    // in full without an end condition, and the rear must still follow.
    if (m_page.layout == Page::Layout::FrontThenRear)
        index = m_page.streams.size() > 1 &&
                        (m_page.streams[0].ended || m_page.streams[0].position >= m_page.streams[0].total)
                    ? 1
                    : 0;
    else if (m_page.separateRear)
        index = static_cast<size_t>((read - 1) % 2);
    Stream& stream = m_page.streams[index];

    // Asked before the position moves: a condition that stops the scan uses up no image data, and
    // `produce` stays at zeros. A multi-feed leaves `failure` at 0 and goes on to send its data.
    const Outcome outcome = ReadFault(read);
    if (m_page.failure != 0)
        return outcome;

    // The side from its position on, in the order the device sends its lines.
    const uint64_t available = stream.total > stream.position ? stream.total - stream.position : 0;
    // With 10000 bytes left, a read of 65536 has 10000 valid bytes and 55536 of filler.
    const uint32_t valid = static_cast<uint32_t>(std::min<uint64_t>(length, available));
    *produce = ReadBytes{stream.image, m_page.gamma, m_page.format, m_page.grayChannel,
                         stream.position, stream.total, valid, stream.reversed};
    // The producer already holds a copy of the old position.
    stream.position += valid;

    // A side shorter than the window ends with the read that takes its last byte; others end only
    // when asked for more than is left. With 300000 bytes read in steps of 100000, that is the
    // third read, or the fourth with a count of 0. `ended` makes the condition come once.
    if (!stream.ended && (valid < length || (stream.endsEarly && stream.position >= stream.total))) {
        stream.ended = true;
        Outcome end = Condition(m_page.multiFeedAtEnd ? kEndOfPageMultiFeed : kEndOfPage, kKeyNone);
        end.information = EndCount(valid, length);
        // The end condition replaces this read's outcome, so its transfer fault is copied over or
        // it would be lost.
        end.hasFault = outcome.hasFault;
        end.fault = outcome.fault;
        return end;
    }
    return outcome;
}

// Callers tell a stopped scan by m_page.failure, not by `good`, because a multi-feed is also not
// good yet keeps its data.
PageSender::Outcome PageSender::ReadFault(int read)
{
    Outcome outcome;
    PageFaultKind kind;
    if (!TakeFault(m_page.number, read, &kind))
        return outcome;
    uint16_t ascq = 0;
    if (IsSenseFault(kind, &ascq)) {
        m_page.failure = ascq;
        return Condition(ascq);
    }
    if (IsTransferFault(kind, &outcome.fault))
        outcome.hasFault = true;
    else if (kind == PageFaultKind::MultiFeed)
        outcome = Condition(kMultiFeed, kKeyNone);
    return outcome;
}

namespace {

// The bytes of one interlaced READ: the front's part from byte 0, the rear's
// from `rearAt`, zeros between and after.
struct InterlacedBytes {
    ReadBytes front;
    ReadBytes rear;
    uint32_t half;
    uint32_t rearAt;

    void operator()(uint8_t* out, size_t offset, size_t length) const
    {
        size_t done = 0;
        // One request may cross from one part to the next: with `half` and `rearAt` at 1000, 300
        // bytes from offset 900 take 100 from the front and 200 from the rear's byte 0.
        while (done < length) {
            const size_t at = offset + done;
            size_t take;
            if (at < half) {
                take = std::min<size_t>(length - done, half - at);
                front(out + done, at, take);
            } else if (at >= rearAt && at < size_t(rearAt) + half) {
                take = std::min<size_t>(length - done, rearAt + half - at);
                rear(out + done, at - rearAt, take);
            } else {
                // Past the rear there is no next part, so the rest becomes zeros in one step.
                const size_t next = at < rearAt ? rearAt : SIZE_MAX;
                take = std::min<size_t>(length - done, next - at);
                memset(out + done, 0, take);
            }
            done += take;
        }
    }
};

}  // namespace

PageSender::Outcome PageSender::ReadInterlaced(uint32_t length, BulkInQueue::Producer* produce)
{
    const Outcome outcome = ReadFault(++m_page.reads);
    if (m_page.failure != 0)
        return outcome;
    // A read carries at most one block per side. With blocks of 40800, a read of 50000 holds 25000
    // of each side, and one of 100000 holds 40800 of each and 18400 zeros.
    const bool fullBlock = length >= 2 * m_page.sideBlock;
    const uint32_t half = fullBlock ? m_page.sideBlock : length / 2;
    const uint32_t rearAt = fullBlock ? m_page.sideBlock : half;
    Stream& front = m_page.streams[0];
    Stream& rear = m_page.streams[1];
    // The inner minimum keeps the unsigned subtraction from wrapping below zero.
    const uint32_t f = static_cast<uint32_t>(std::min<uint64_t>(half, front.total - std::min(front.total, front.position)));
    const uint32_t r = static_cast<uint32_t>(std::min<uint64_t>(half, rear.total - std::min(rear.total, rear.position)));
    // Copies the positions, so it has to be called before they move on.
    auto bytesOf = [&](const Stream& stream, uint32_t valid) {
        return ReadBytes{stream.image, m_page.gamma, m_page.format, m_page.grayChannel,
                         stream.position, stream.total, valid, stream.reversed};
    };
    *produce = InterlacedBytes{bytesOf(front, f), bytesOf(rear, r), half, rearAt};
    front.position += f;
    rear.position += r;
    // The front alone decides the end for both sides. Both are marked ended together, which
    // ReadImage needs to see before it feeds the next sheet of a continuous scan.
    const bool ends = f < half || (front.endsEarly && front.position >= front.total);
    if (!front.ended && ends) {
        front.ended = rear.ended = true;
        Outcome end = Condition(m_page.multiFeedAtEnd ? kEndOfPageMultiFeed : kEndOfPage, kKeyNone);
        // Counts both halves, taking the rear's valid bytes to equal the front's: 500 in front
        // report 1000.
        end.information = EndCount(2 * f, length);
        end.hasFault = outcome.hasFault;
        end.fault = outcome.fault;
        return end;
    }
    return outcome;
}

uint32_t PageSender::EndCount(uint32_t valid, uint32_t length) const
{
    if (m_page.endCountBeyondRead)
        return 2 * length;
    // 10000 valid bytes with lines of 2550 report 8725. The minimum stops a short count at 0. If
    // both end-count faults are planned, the one above wins.
    if (m_page.endCountMidLine)
        return valid - std::min(valid, m_page.format.bytesPerLine / 2);
    return valid;
}

// Leaves m_pendingRear alone, so a three-pass rear can still follow in the next scan.
void PageSender::EndPage()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_page = Page();
}

bool PageSender::PaperInFeeder() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The sheet of a three-pass scan stays in the device until its rear pass.
    return m_stack.HasPaper() || !m_pendingRear.empty();
}

// ---- Test API ----

void PageSender::LoadFeeder(int sheets)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stack.Load(sheets);
}

void PageSender::SetPaperInFeeder(bool paper)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stack.SetPaper(paper);
    // Without this a waiting rear would keep PaperInFeeder true and be sent by the next three-pass
    // scan.
    if (!paper)
        m_pendingRear.clear();
}

void PageSender::SetPageFolder(const std::string& folder)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stack.SetFolder(folder);
}

// Read again for each sheet fed, so sides already rendered keep their length.
void PageSender::SetSheetLength(uint32_t length)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stack.SetSheetLength(length);
}

void PageSender::PlanFault(const PageFault& fault)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    PageFault planned = fault;
    // Makes the page absolute: after 3 started pages, page 1 becomes 4. Values below 1 count as 1.
    planned.page = m_pagesStarted + std::max(fault.page, 1);
    m_faults.push_back(planned);
}

// Switching on affects sides rendered from then on, and switching off discards what was recorded.
void PageSender::RecordSentSides(bool record)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_record = record;
    if (!record)
        m_sent.clear();
}

std::vector<SentSide> PageSender::SentSides() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_sent;
}

// Includes scans that ended in a planned condition or found no paper, and each further sheet of a
// continuous scan.
int PageSender::PagesStarted() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_pagesStarted;
}

}  // namespace qmsim
