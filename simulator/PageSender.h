// The scan engine of a simulated SCSI-style scanner: SCAN feeds a sheet (or
// takes the flatbed's), READ of image data sends its sides in the window's
// format, RELEASE UNIT ends the page, MEDIA CHECK asks the stack.
//
// How a page travels, as the device's abilities say:
// - flatbed: exactly the window's lines, no end-of-page condition;
// - feeder: the sheet's lines; when the sheet is shorter than the window, the
//   READ in which it ends still sends its whole length (valid bytes, then
//   filler) and ends with sense 0x80/0x04 whose information field holds the
//   valid count;
// - one-pass duplex with separate rear reads (inquiry AbilityEx5 not 0):
//   READs alternate front, rear, front, ... each side with its own end;
// - one-pass duplex of a model that sends its sides in blocks: front lines,
//   then rear lines, InterlaceLineNumber of each per block (a READ shorter
//   than a block has its rear half right after its front half), or the whole
//   front side and then the whole rear side (AbilityEx5 0);
// - three-pass duplex (AbilityEx7 bit 5): each side is a page of its own,
//   the rear sent last line first, as the sheet passes back;
// - continuous feeding (window SetCapEx1 bit 2 on a feeder scan): one SCAN,
//   then sheet after sheet, each ending with its own end-of-page condition;
//   a READ after a sheet's end feeds the next one (or, in three passes,
//   sends the sheet's rear); a one-pass duplex sheet travels in blocks of
//   its sides, as a model that sends them in blocks sends them;
// - colour lines interleaved, or planar per line with AbilityEx5 bit 6;
// - colour as YCbCr 4:2:0 when the window asks for it (a model that offers
//   it), made with the colour matrix the device was sent (YCbCrTransfer.h);
//   a SCAN for it before any matrix is refused;
// - the gamma tables the device was sent are applied to gray and colour.
//
// Faults are planned per page (the n-th SCAN from now) and per image READ
// within it: sense conditions, transfer faults of that READ's data, or its
// data held back until the test lets it go.
#pragma once

#include "BulkFunction.h"
#include "ModelCatalog.h"
#include "PaperStack.h"
#include "YCbCrTransfer.h"

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace qmsim {

struct ScanWindow;

enum class PageFaultKind {
    MultiFeed,       // sense 0x80/0x05 on the READ; its data is kept
    MultiFeedAtEnd,  // the sheet's end comes with sense 0x80/0x15
    EndCountBeyondRead,  // the sheet's end counts twice the READ's length as valid
    EndCountMidLine,     // the sheet's end counts half a line fewer than it sent: the page ends inside a line
    Jam,             // sense 0x80/0x01
    CoverOpen,       // sense 0x80/0x02
    NoPaper,         // sense 0x80/0x03
    Busy,            // sense 0x90/0x00
    Stall,           // transfer faults of the READ's data phase
    ShortRead,
    Disconnect,
    Timeout,
    TransferError,
    HeldAnswer,  // the READ's data comes once the test lets it go (SimDevice::LetGo)
};

struct PageFault {
    int page = 1;  // the n-th page started from when it was planned (1: the next)
    int read = 1;  // the n-th image READ of that page, front and rear counted; 0: its SCAN
    PageFaultKind kind = PageFaultKind::Jam;
};

// One side as the device scanned it (the page's own line order), recorded
// when a test asks for it.
struct SentSide {
    int page = 0;      // number of the SCAN that sent it, from 1
    int side = 0;      // 0 front, 1 rear
    SideSource source;
    uint32_t lines = 0;  // of the sheet (a feeder sheet may end before the window)
    uint32_t windowLines = 0;
    uint32_t bytesPerLine = 0;
    bool lastLineFirst = false;  // sent bottom up (three-pass rear)
    bool ycc420 = false;         // sent as YCbCr 4:2:0; `bytes` are the RGB lines it was made of
    std::vector<uint8_t> bytes;  // lines x bytesPerLine, top line first, gamma applied
};

// The device's gamma tables as SENDs left them (empty: none), per channel.
struct DeviceGamma {
    std::array<std::vector<uint8_t>, 3> tables;
    uint8_t format = 2;  // the inquiry's table type: 256, 4096 or 512 bytes
};

class PageSender {
public:
    // What a command answers: good, or a check condition with sense.
    struct Outcome {
        bool good = true;
        uint8_t senseKey = 0;
        uint16_t ascq = 0;  // ASC << 8 | ASCQ
        uint32_t information = 0;
        bool hasFault = false;
        TransferFault fault = TransferFault::Error;
    };

    explicit PageSender(const ModelDescription& model);

    // ---- Commands ----
    // `matrix`: the colour matrix the device holds (null: none sent yet).
    Outcome StartPage(const ScanWindow& window, const DeviceGamma& gamma, const ColourMatrix* matrix = nullptr);
    // The next `length` image bytes: `produce` writes them as the host takes
    // them (the data is decided here; it is written only once, into the
    // host's buffer).
    Outcome ReadImage(uint32_t length, BulkInQueue::Producer* produce);
    void EndPage();
    bool PaperInFeeder() const;
    // The pixel format of a window's lines.
    SideFormat FormatOf(const ScanWindow& window, bool duplex) const;

    // ---- Test API ----
    void LoadFeeder(int sheets);
    void SetPaperInFeeder(bool paper);
    void SetPageFolder(const std::string& folder);
    void SetSheetLength(uint32_t length);
    void PlanFault(const PageFault& fault);
    void RecordSentSides(bool record);
    std::vector<SentSide> SentSides() const;
    int PagesStarted() const;

private:
    struct Stream {
        std::shared_ptr<const SideImage> image;
        uint64_t position = 0;
        uint64_t total = 0;  // bytes the device sends before the sheet ends
        bool endsEarly = false;  // the sheet ends before the window
        bool reversed = false;
        bool ended = false;
    };
    struct Page {
        bool active = false;
        uint16_t failure = 0;  // the sense condition that stopped the scan (0: none)
        bool multiFeedAtEnd = false;
        bool endCountBeyondRead = false;
        bool endCountMidLine = false;
        bool separateRear = false;
        enum class Layout { Alternating, Interlaced, FrontThenRear } layout = Layout::Alternating;
        uint32_t sideBlock = 0;  // interlaced: bytes of one side in a block
        bool continuous = false;
        bool duplex = false;
        bool threePass = false;
        int number = 0;
        int reads = 0;
        std::vector<Stream> streams;  // front, then rear when the READs alternate
        SideFormat format;      // as the lines travel
        SideFormat scanFormat;  // as the lines are scanned (differs for YCbCr)
        ColourMatrix matrix;
        std::shared_ptr<const DeviceGamma> gamma;
        int grayChannel = 1;
    };

    void BeginStreams(const std::vector<SideSource>& sides, bool feeder, bool reversed);
    // The sides of the feeder's next page (`reversed`: a three-pass rear,
    // which comes first when its sheet waits for it); false when none is left.
    bool NextSides(std::vector<SideSource>* sides, bool* reversed);
    // A continuous scan: the page's sheet has ended, the next one comes.
    bool ContinueWithNextSheet();
    void Record(const SideSource& source, int side, const SideImage& scanned, bool feeder, bool reversed);
    bool TakeFault(int page, int read, PageFaultKind* kind);
    // Takes the faults of `kind` planned for `page` (at any of its READs).
    bool TakePageFault(int page, PageFaultKind kind);
    // The sense information of the READ that ends a sheet: its valid bytes.
    uint32_t EndCount(uint32_t valid, uint32_t length) const;
    Outcome ReadInterlaced(uint32_t length, BulkInQueue::Producer* produce);
    // What the planned fault of this READ of the page makes of its answer:
    // a condition that stops the scan (m_page.failure set), a multi-feed
    // reported with its data, or a fault of the data's transfer.
    Outcome ReadFault(int read);
    Outcome Condition(uint16_t ascq, uint8_t key = 0x04);

    mutable std::mutex m_mutex;
    const ModelDescription m_model;
    PaperStack m_stack;
    Page m_page;
    int m_pagesStarted = 0;
    std::vector<SideSource> m_pendingRear;  // three-pass: the sheet's rear waits for its pass
    std::vector<PageFault> m_faults;        // pages counted absolutely
    bool m_record = false;
    std::vector<SentSide> m_sent;
};

}  // namespace qmsim
