// The tagged protocol on the bulk pipes, as the multi-function scanners of
// chip type 3 speak it: a 64-byte command block on bulk-out ("#VEXO123", data
// length, check code, command code, parameter), a 32-byte status block on
// bulk-in ("VEXO", status code, data size, the command's check code), then
// the data phase whose length the status announced and a second status.
// Multi-byte fields are little-endian. Streamed reads (device information,
// capability, NVRAM) answer their byte count to parameter 1 and the stream to
// parameter 0.
#pragma once

#include "BulkFunction.h"
#include "ModelCatalog.h"
#include "PageSender.h"
#include "PaperStack.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace qmsim {

namespace vexo {
inline constexpr size_t kCommandBlockSize = 64;
inline constexpr size_t kStatusBlockSize = 32;
inline constexpr uint16_t kTestUnitReady = 0x0000;
inline constexpr uint16_t kReserveUnit = 0x0016;
inline constexpr uint16_t kReleaseUnit = 0x0017;
inline constexpr uint16_t kReserveUnitJob = 0x0018;
inline constexpr uint16_t kReleaseUnitJob = 0x0019;
inline constexpr uint16_t kEndOfJob = 0x001A;
inline constexpr uint16_t kScan = 0x001B;
inline constexpr uint16_t kSetWindow = 0x0024;
inline constexpr uint16_t kSendGamma = 0x0025;
inline constexpr uint16_t kSendData = 0x0026;
inline constexpr uint16_t kWriteNvram = 0x0050;
inline constexpr uint16_t kReadImage = 0x1000;
inline constexpr uint16_t kReadDeviceInformation = 0x1001;
inline constexpr uint16_t kReadCapability = 0x1002;
inline constexpr uint16_t kReadData = 0x1003;
inline constexpr uint16_t kMediaCheck = 0x1004;
inline constexpr uint16_t kReadNvram = 0x1050;
inline constexpr uint16_t kFirstReadCode = 0x1000;  // this code and above send data to the host
// Services of the multi-function device (TaggedDeviceServices.cpp).
inline constexpr uint16_t kRawRequest = 0x0027;
inline constexpr uint16_t kRawWrite = 0x0028;
inline constexpr uint16_t kFlashOperation = 0x0029;
inline constexpr uint16_t kFinish = 0x002A;
inline constexpr uint16_t kReserveMfp = 0x0030;
inline constexpr uint16_t kReleaseMfp = 0x0031;
inline constexpr uint16_t kApplicationList = 0x0040;
inline constexpr uint16_t kBackupFinished = 0x0044;
inline constexpr uint16_t kWriteFlash = 0x0051;
inline constexpr uint16_t kFaxBoardData = 0x0052;
inline constexpr uint16_t kRawFormat = 0x1005;
inline constexpr uint16_t kRawData = 0x1006;
inline constexpr uint16_t kFlashTypes = 0x1007;
inline constexpr uint16_t kReadPanel = 0x1040;
inline constexpr uint16_t kReadBackup = 0x1044;
inline constexpr uint16_t kReadFlash = 0x1051;

inline constexpr uint32_t kStatusGood = 0;
inline constexpr uint32_t kStatusMultiFeed = 2;
inline constexpr uint32_t kStatusEndOfPage = 3;
inline constexpr uint32_t kStatusLampNotReady = 4;
inline constexpr uint32_t kStatusUnknownCommand = 2001;  // a code this device does not know
inline constexpr uint32_t kStatusBadBlock = 2002;        // a block without the signature
inline constexpr uint32_t kStatusNoPaper = 2003;         // SCAN of the feeder without paper
inline constexpr uint32_t kStatusBadWindow = 2004;       // SCAN of a window the device cannot scan
inline constexpr uint32_t kStatusBadAddress = 2005;      // flash bytes outside the memory
inline constexpr uint32_t kStatusNotReserved = 2006;     // a flash write without the reserve
}  // namespace vexo

// One command as the device saw it.
struct TaggedCommandRecord {
    std::chrono::steady_clock::time_point time;
    std::array<uint8_t, vexo::kCommandBlockSize> block{};
    uint16_t code = 0;
    uint16_t parameter = 0;
    uint64_t dataLength = 0;  // what the host offered or accepted
    uint32_t checkCode = 0;
    std::vector<uint8_t> dataOut;  // what the host sent
    uint64_t dataInLength = 0;     // what the device sent
    uint32_t status = 0;           // code of the command status
    std::array<uint8_t, vexo::kStatusBlockSize> commandStatus{};
};

// One flash memory the device lists (its 32-byte record on the wire).
struct TaggedFlashArea {
    uint32_t type = 0;
    uint32_t address = 0;
    uint32_t totalSize = 0;
    uint32_t usedSize = 0;
    uint8_t flag = 0;
};

// The raw-data format's nineteen words (pixels per line, line count, bits per
// pixel, first and last effective pixel, side edge, ability, then shading
// values and gains).
using TaggedRawFormat = std::array<uint16_t, 19>;

// How the device answers the next command with a code, in place of its own answer.
struct TaggedScript {
    uint32_t status = vexo::kStatusGood;  // code of the command status
    // Data size to announce (and send); image bytes scanned beyond it stay for the next read.
    std::optional<uint64_t> announce;
    uint32_t dataStatus = vexo::kStatusGood;
    bool staleCheckCode = false;      // the command status echoes the previous command's code
    bool wrongId = false;             // the command status does not begin with "VEXO"
    bool wrongDataCheckCode = false;  // the data status carries another check code
    bool wrongDataId = false;
    std::optional<uint64_t> streamSize;  // a size query answers this byte count
};

// The part of a command's answer that a planned transfer fault hits.
enum class TaggedPhase { CommandStatus, Data };

class TaggedDevice : public BulkFunction {
public:
    // `nvram` is the NVRAM tag stream of this device (with its serial number).
    TaggedDevice(const ModelDescription& model, std::vector<uint8_t> nvram);

    void OnBulkOut(const uint8_t* data, size_t length, BulkInQueue& in) override;
    void OnReset() override;

    // ---- Test API ----
    void Script(uint16_t code, const TaggedScript& script);
    // The `nth` command of `code` from now (1: the next) is carried out, but
    // the bulk-in transfer that would take `phase` of its answer fails with
    // `fault` (a data phase only for a read code that sends data).
    void FailAnswer(uint16_t code, int nth, TransferFault fault, TaggedPhase phase);
    // The data of the `read`-th image read of the `page`-th page scanned from
    // now (1: the next) is held until the test lets it go (SimDevice::LetGo).
    void HoldImageRead(int page, int read);
    std::vector<TaggedCommandRecord> CommandLog() const;
    std::vector<TaggedCommandRecord> CommandsWith(uint16_t code) const;
    void ClearCommandLog();
    const ModelDescription& Model() const { return m_model; }

    std::vector<uint8_t> DeviceInformation() const;
    void SetDeviceInformation(std::vector<uint8_t> stream);
    std::vector<uint8_t> Capability() const;
    void SetCapability(std::vector<uint8_t> bytes);
    std::vector<uint8_t> Nvram() const;
    void SetNvram(std::vector<uint8_t> stream);

    // The last scan window (64 bytes; empty before the first).
    std::vector<uint8_t> Window() const;
    // What the last data command of `code` and `parameter` sent (gamma tables
    // by channel, data, ...); empty when none came.
    std::vector<uint8_t> Stored(uint16_t code, uint16_t parameter) const;
    // Image data for the next image reads, a block at a time, each read
    // ending with `status`. Without a block an image read reports the end
    // of the page with no data.
    void QueueImage(std::vector<uint8_t> block, uint32_t status = vexo::kStatusGood);
    // Byte 0 of the media check: paper in the feeder (at first: the model has a feeder).
    void SetPaperInFeeder(bool paper);
    // Between reserving and releasing the unit.
    bool Reserved() const;

    // ---- Pages ----
    // SCAN takes the flatbed's sheet or the next sheet of the feeder (both
    // sides for the duplex source) and scans it in the window's format with
    // the gamma tables the device was sent (256 little-endian 16-bit
    // entries each). Image reads then send the page: a feeder sheet ends in
    // the read that reaches its end, with the end-of-page status and that
    // read's byte count; a flatbed page is exactly the window's lines. A
    // duplex sheet goes line by line, a front line then a rear line. Blocks
    // queued with QueueImage go first.
    // The feeder holds `sheets` sheets.
    void LoadFeeder(int sheets);
    // Length of the synthetic sheets in 1/300 inch (0: as long as the window).
    void SetSheetLength(uint32_t length);
    // The sides scanned so far, in order, as the device sent them.
    std::vector<SentSide> SentSides() const;
    // The lamp status the lamp read answers (0 off, 1 ready, 2 warming up);
    // a one-byte send of data switches the lamp on (ready) or off.
    void SetLampStatus(uint8_t status);
    // ---- Test API of the multi-function services (TaggedDeviceServices.cpp) ----
    std::vector<TaggedFlashArea> FlashAreas() const;
    // The listed flash memories; `reportedCount` is the count the device
    // answers when it is not the list's own.
    void SetFlashAreas(std::vector<TaggedFlashArea> areas, std::optional<uint32_t> reportedCount = std::nullopt);
    // The flash memory, by byte address.
    std::vector<uint8_t> Flash() const;
    void SetFlash(std::vector<uint8_t> bytes);
    // Between the flash write's reserve and release.
    bool MfpReserved() const;
    void SetRawFormat(const TaggedRawFormat& format);
    // The raw bytes of a raw-data read parameter (0 all channels, 1 to 3 one
    // channel), read from their start on; without them the device makes a
    // pattern (RawPattern).
    void SetRawData(uint16_t parameter, std::vector<uint8_t> bytes);
    static uint8_t RawPattern(uint16_t parameter, uint64_t position);
    // The stored job's type (0 copy, 1 print) and bytes.
    void SetBackup(uint32_t type, std::vector<uint8_t> bytes);
    void SetPanelWords(const std::array<uint32_t, 10>& words);

protected:
    struct Command {
        uint16_t code = 0;
        uint16_t parameter = 0;
        uint64_t dataLength = 0;
        uint32_t checkCode = 0;
    };
    // A read code's data and status; a write code's status after its data.
    struct Reply {
        std::vector<uint8_t> data;
        uint32_t status = vexo::kStatusGood;
    };
    using Handler = Reply (TaggedDevice::*)(const Command& command, const std::vector<uint8_t>& dataOut);
    // One row per command code; write codes with `takesData` accept the data
    // the host offers.
    struct CommandRow {
        uint16_t code;
        Handler handler;
        bool takesData;
    };
    static const CommandRow* FindCommand(uint16_t code);

    Reply Accept(const Command&, const std::vector<uint8_t>&);
    Reply ReserveUnit(const Command&, const std::vector<uint8_t>&);
    Reply ReleaseUnit(const Command&, const std::vector<uint8_t>&);
    Reply SetWindow(const Command&, const std::vector<uint8_t>& dataOut);
    Reply StoreData(const Command& command, const std::vector<uint8_t>& dataOut);
    Reply WriteNvram(const Command&, const std::vector<uint8_t>& dataOut);
    Reply ReadImage(const Command& command, const std::vector<uint8_t>&);
    Reply ReadDeviceInformation(const Command& command, const std::vector<uint8_t>&);
    Reply ReadCapability(const Command& command, const std::vector<uint8_t>&);
    Reply ReadData(const Command& command, const std::vector<uint8_t>&);
    Reply MediaCheck(const Command& command, const std::vector<uint8_t>&);
    Reply ReadNvram(const Command& command, const std::vector<uint8_t>&);
    Reply Scan(const Command&, const std::vector<uint8_t>&);
    // The next bytes of the scanned page, at most `length`.
    Reply ReadPage(uint64_t length);
    // The device's gamma tables on scanned bytes of image mode `mode`.
    void ApplyGamma(std::vector<uint8_t>* bytes, uint16_t mode) const;
    // A streamed read: the byte count to parameter 1, the stream to 0.
    Reply Stream(const Command& command, const std::vector<uint8_t>& stream);
    // Multi-function services (TaggedDeviceServices.cpp).
    Reply FlashTypes(const Command& command, const std::vector<uint8_t>&);
    Reply FlashOperation(const Command&, const std::vector<uint8_t>& dataOut);
    Reply ReadFlash(const Command& command, const std::vector<uint8_t>&);
    Reply WriteFlash(const Command&, const std::vector<uint8_t>& dataOut);
    Reply ReserveMfp(const Command&, const std::vector<uint8_t>&);
    Reply ReleaseMfp(const Command&, const std::vector<uint8_t>&);
    Reply RawFormat(const Command&, const std::vector<uint8_t>&);
    Reply RawData(const Command& command, const std::vector<uint8_t>&);
    Reply ReadBackup(const Command& command, const std::vector<uint8_t>&);
    Reply ReadPanel(const Command&, const std::vector<uint8_t>&);

private:
    void Receive(BulkInQueue& in);
    void Finish(BulkInQueue& in);
    std::array<uint8_t, vexo::kStatusBlockSize> StatusBlock(uint32_t code, uint64_t dataSize, uint32_t checkCode,
                                                            bool wrongId) const;

    mutable std::mutex m_mutex;
    const ModelDescription m_model;
    std::vector<uint8_t> m_deviceInformation;
    std::vector<uint8_t> m_capability;
    std::vector<uint8_t> m_nvram;
    std::vector<uint8_t> m_window;
    std::map<std::pair<uint16_t, uint16_t>, std::vector<uint8_t>> m_stored;
    std::deque<Reply> m_image;
    PaperStack m_stack;
    std::vector<uint8_t> m_page;  // the scanned page as it is sent
    uint64_t m_pagePosition = 0;
    bool m_pageActive = false;
    bool m_pageFromFeeder = false;
    int m_pagesScanned = 0;
    int m_pageReads = 0;  // image reads of the page being sent
    struct HeldRead {
        int page;  // counted from the first page scanned
        int read;
    };
    std::vector<HeldRead> m_heldReads;
    bool m_holdAnswer = false;  // the data of the command being answered
    uint8_t m_lampStatus = 1;
    std::vector<SentSide> m_sent;
    bool m_reserved = false;
    // Multi-function services.
    std::vector<TaggedFlashArea> m_flashAreas = DefaultFlashAreas();
    std::optional<uint32_t> m_reportedFlashCount;
    std::vector<uint8_t> m_flash = DefaultFlash();
    uint32_t m_flashAddress = 0;
    bool m_mfpReserved = false;
    TaggedRawFormat m_rawFormat = DefaultRawFormat();
    std::array<std::vector<uint8_t>, 4> m_rawData;
    std::array<uint64_t, 4> m_rawPosition{};
    uint32_t m_backupType = 0;
    std::vector<uint8_t> m_backup = DefaultBackup();
    std::array<uint32_t, 10> m_panelWords{{1, 2, 3, 4, 5, 6, 0, 0, 0, 0}};
    static std::vector<TaggedFlashArea> DefaultFlashAreas();
    static std::vector<uint8_t> DefaultFlash();
    static TaggedRawFormat DefaultRawFormat();
    static std::vector<uint8_t> DefaultBackup();

    // Framing: the command block being received, then its data-out phase.
    std::vector<uint8_t> m_blockBytes;
    Command m_command;
    TaggedScript m_script;  // of the command being received
    uint64_t m_dataOutExpected = 0;
    std::vector<uint8_t> m_dataOut;
    bool m_inDataOut = false;
    uint32_t m_previousCheckCode = 0;

    std::map<uint16_t, std::deque<TaggedScript>> m_scripts;
    struct AnswerFault {
        uint16_t code;
        int remaining;  // commands of the code still to pass
        TransferFault fault;
        TaggedPhase phase;
    };
    std::vector<AnswerFault> m_answerFaults;
    // The fault planned for this command of `code`, if one is due.
    std::optional<AnswerFault> DueAnswerFault(uint16_t code);
    std::vector<TaggedCommandRecord> m_log;
};

}  // namespace qmsim
