// The SCSI-style command set on the bulk pipes: a 10-byte command block on
// bulk-out, an optional data phase, then one status byte on bulk-in. Status 2
// (check condition) leaves sense data for REQUEST SENSE.
#pragma once

#include "BulkFunction.h"
#include "DeviceImages.h"
#include "DeviceServices.h"
#include "MaintenanceData.h"
#include "ModelCatalog.h"
#include "PageSender.h"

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

using Cdb = std::array<uint8_t, 10>;
using SenseBytes = std::array<uint8_t, 32>;

// Fixed-format sense data: response code 0x70, the sense key, the
// information field (bytes 3-6) and ASC/ASCQ (bytes 12-13).
SenseBytes MakeSense(uint8_t key, uint8_t asc, uint8_t ascq, uint32_t information = 0);

// Every field of the sense data that the driver reads.
struct SenseFields {
    uint8_t responseCode = 0x70;
    uint8_t keyByte = 0;  // byte 2 whole: the sense key in its low 4 bits (0x45: end of image)
    uint8_t asc = 0;
    uint8_t ascq = 0;
    uint32_t information = 0;  // bytes 3-6: valid bytes of a short read
    uint32_t jpegPixels = 0;   // bytes 22-24
    uint32_t jpegLines = 0;    // bytes 25-27
    uint32_t jpegSize = 0;     // bytes 28-31
};
SenseBytes MakeSense(const SenseFields& fields);

// Operation codes and data type codes this device model knows.
namespace scsi {
inline constexpr uint8_t kTestUnitReady = 0x00;
inline constexpr uint8_t kRequestSense = 0x03;
inline constexpr uint8_t kMediaCheck = 0x08;
inline constexpr uint8_t kInquiry = 0x12;
inline constexpr uint8_t kReserveUnit = 0x16;
inline constexpr uint8_t kReleaseUnit = 0x17;
inline constexpr uint8_t kScan = 0x1B;
inline constexpr uint8_t kSetWindow = 0x24;
inline constexpr uint8_t kRead10 = 0x28;
inline constexpr uint8_t kSend10 = 0x2A;
inline constexpr uint8_t kStatusGood = 0x00;
inline constexpr uint8_t kStatusCheckCondition = 0x02;
inline constexpr uint8_t kStatusBusy = 0x08;
inline constexpr uint8_t kDataTypeImage = 0x00;       // READ(10)
inline constexpr uint8_t kDataTypeNvram = 0x69;       // READ(10)
inline constexpr uint8_t kDataTypeNvramWrite = 0x85;  // SEND(10)
inline constexpr uint8_t kDataTypeNvramAddress = 0xD0;  // SEND(10), big-endian address for the next 0x85
inline constexpr uint8_t kDataTypeAccessories = 0x64;  // READ(10)
inline constexpr uint8_t kDataTypeLamp = 0xA0;             // READ status, SEND on/off
inline constexpr uint8_t kDataTypeLedRead = 0xA1;          // READ(10), number at byte 6
inline constexpr uint8_t kDataTypePowerSaving = 0xA2;      // SEND(10), big-endian minutes
inline constexpr uint8_t kDataTypeLedSend = 0xA4;          // SEND(10), number at byte 0
inline constexpr uint8_t kDataTypeMultiFeedData = 0x8D;    // READ and SEND(10)
inline constexpr uint8_t kDataTypeMultiFeedReset = 0xA5;   // SEND(10)
inline constexpr uint8_t kDataTypeGamma = 0x81;            // SEND(10), qualifier = channel
inline constexpr uint8_t kDataTypeConcernAreas = 0x8C;     // SEND(10), 8 bytes per sensor
inline constexpr uint8_t kDataTypeTuneFront = 0x96;        // SEND(10), 4 bytes
inline constexpr uint8_t kDataTypeTuneRear = 0x95;         // SEND(10), 4 bytes
inline constexpr uint8_t kDataTypeRawDataControl = 0x93;   // SEND(10), 16 bytes
inline constexpr uint8_t kDataTypeCalibrationFormat = 0x70;  // READ(10), 32 bytes
inline constexpr uint8_t kDataTypeFirmwareStatus = 0x90;   // READ(10), 8 bytes
inline constexpr uint8_t kDataTypePrnuData = 0x71;         // READ(10), raw white lines
inline constexpr uint8_t kDataTypeOpticalUnit = 0x88;      // SEND(10), 8 bytes
inline constexpr uint8_t kDataTypeFlashInfo = 0x6A;        // READ(10), 40 bytes
inline constexpr uint8_t kDataTypeFlashData = 0x6B;        // READ(10), type in byte 3
inline constexpr uint8_t kDataTypeUltrasonicData = 0x9C;   // READ(10)
inline constexpr uint8_t kDataTypeBackground = 0x9B;       // READ(10), background lines
inline constexpr uint8_t kDataTypeColourMatrix = 0x83;     // SEND(10), 18 bytes (YCbCrTransfer.h)
}  // namespace scsi

// Byte `channel` of a pixel of the background plate: the pixel is
// `fromLineStart` pixels from the end where the side's lines start, on
// line `line` of the side (0 front, 1 rear).
uint8_t BackgroundPlateByte(uint32_t fromLineStart, uint32_t line, uint32_t channel, int side);

// The SET WINDOW data as the device keeps it: the bytes and the window
// descriptor's fields (the descriptor starts after an 8-byte header).
struct ScanWindow {
    std::vector<uint8_t> data;  // header and descriptor as sent
    uint16_t descriptorLength = 0;
    uint16_t xResolution = 0, yResolution = 0;  // dpi
    uint32_t xStart = 0, yStart = 0, width = 0, length = 0;  // 1/1200 inch
    uint8_t brightness = 0, threshold = 0, contrast = 0;
    uint8_t imageComposition = 0, bitsPerPixel = 0;
    uint16_t halftonePattern = 0;
    uint8_t rif = 0;
    uint8_t compressionType = 0, compressionArgument = 0;
    uint16_t paperLength = 0;
    uint8_t adf = 0, highlight = 0, shadow = 0;
    uint32_t lineWidthBytes = 0;  // 24 bits: bytes 45-46 and 59
    uint32_t lineCount = 0;       // 24 bits: bytes 47-48 and 60
    uint8_t useTransparency = 0;
    uint16_t redExposure = 0, greenExposure = 0, blueExposure = 0;
    uint8_t setCapEx1 = 0, backgroundLines = 0, pagesPerJob = 0, setCapEx2 = 0;
    uint8_t ultrasonicIntensity = 0, jpegQuality = 0, multiFeedStyle = 0;

    // Byte `offset` of the descriptor (0 beyond it).
    uint8_t DescriptorByte(size_t offset) const;
};

// One command as the device saw it.
struct CommandRecord {
    std::chrono::steady_clock::time_point time;
    Cdb cdb{};
    std::vector<uint8_t> dataOut;
    size_t dataInLength = 0;
    uint8_t status = 0;
};

class ScsiDevice : public BulkFunction {
public:
    ScsiDevice(const ModelDescription& model, const NvramImage& nvram);

    void OnBulkOut(const uint8_t* data, size_t length, BulkInQueue& in) override;
    void OnReset() override;

    // ---- Test API ----
    // The next command with `opcode` ends with `status`; with status 2 the
    // sense data becomes `sense` (its data phase is sent all the same).
    void ScriptStatus(uint8_t opcode, uint8_t status, const SenseBytes& sense = MakeSense(0, 0, 0));
    // The next command with `opcode` answers as it would, its data phase
    // included, and then ends with a check condition of `sense`.
    void ScriptConditionAfterAnswer(uint8_t opcode, const SenseBytes& sense);
    // The `nth` command with `opcode` from now (1: the next) keeps the host
    // waiting for its answer (its data phase, or its status when it has
    // none) until the test lets it go (SimDevice::LetGo); scripted statuses
    // apply as usual.
    void HoldAnswer(uint8_t opcode, int nth = 1);
    // The `nth` command with `opcode` from now is carried out, but the
    // transfer that would take its answer (its data phase, or its status
    // when it has none) fails with `fault`; scripted statuses apply as usual.
    void FailAnswer(uint8_t opcode, TransferFault fault, int nth = 1);
    std::vector<CommandRecord> CommandLog() const;
    void ClearCommandLog();
    // Control byte of the last TEST UNIT READY (-1: none yet).
    int LastTestUnitReadyControl() const;
    InquiryImage Inquiry() const;
    void SetInquiry(const InquiryImage& image);
    NvramImage Nvram() const;
    void SetNvram(const NvramImage& image);
    const ModelDescription& Model() const { return m_model; }
    // Commands of the log with this operation code.
    std::vector<CommandRecord> CommandsWith(uint8_t opcode) const;
    // The window of the last accepted SET WINDOW (data empty: none yet).
    ScanWindow Window() const;
    // What the last SEND of a data type without a row of its own left for
    // `dataType` and `qualifier` (empty: nothing); READs of it answer this.
    std::vector<uint8_t> StoredData(uint8_t dataType, uint16_t qualifier) const;
    void StoreData(uint8_t dataType, uint16_t qualifier, std::vector<uint8_t> data);
    // MEDIA CHECK byte 0: paper in the feeder (at first: the model has a feeder).
    void SetPaperInFeeder(bool paper);
    // The paper, the pages and their faults (locks itself).
    PageSender& Pages() { return m_pages; }
    // Between RESERVE UNIT and RELEASE UNIT.
    bool Reserved() const;
    // The accessory block READ data type 0x64 answers (at first: the model's).
    AccessoryImage Accessories() const;
    void SetAccessories(const AccessoryImage& image);
    // Lamp, LED number, power saving and multi-feed data.
    DeviceServices& Services() { return m_services; }
    // Calibration format, firmware status, PRNU lines, flash RAM.
    MaintenanceData& Maintenance() { return m_maintenance; }

protected:
    // What a command answers: its data phase and its status.
    struct Reply {
        std::vector<uint8_t> data;
        // Or a data phase of `producedLength` bytes written as the host takes it.
        BulkInQueue::Producer produce;
        size_t producedLength = 0;
        uint8_t status = scsi::kStatusGood;
        bool dataFault = false;  // the transfer of the data phase fails instead
        TransferFault fault = TransferFault::Error;
    };
    using Handler = Reply (ScsiDevice::*)(const Cdb& cdb, const std::vector<uint8_t>& dataOut);
    // One row per operation code: how long its data phases are, and who answers.
    struct CommandRow {
        uint8_t opcode;
        uint32_t (*dataInLength)(const Cdb& cdb);
        uint32_t (*dataOutLength)(const Cdb& cdb);
        Handler handler;
    };
    using ReadHandler = Reply (ScsiDevice::*)(const Cdb& cdb, uint32_t length);
    using SendHandler = Reply (ScsiDevice::*)(const Cdb& cdb, const std::vector<uint8_t>& data);
    // One row per READ(10)/SEND(10) data type code with a behaviour of its
    // own; types without a row go through ReadStored and SendStored.
    struct DataTypeRow {
        uint8_t dataType;
        ReadHandler read;  // null: READ of this type is refused
        SendHandler send;  // null: SEND of this type is refused
    };

    // The row of an operation code; a variant of the command set answers
    // some codes with rows of its own.
    virtual const CommandRow* FindCommand(uint8_t opcode) const;
    static const DataTypeRow* FindDataType(uint8_t dataType);
    // The shortest window descriptor SET WINDOW takes.
    virtual size_t MinimumWindowDescriptor() const;

    Reply CheckCondition(uint8_t key, uint8_t asc, uint8_t ascq);

    Reply TestUnitReady(const Cdb& cdb, const std::vector<uint8_t>& dataOut);
    Reply RequestSense(const Cdb& cdb, const std::vector<uint8_t>& dataOut);
    Reply InquiryCommand(const Cdb& cdb, const std::vector<uint8_t>& dataOut);
    Reply Read10(const Cdb& cdb, const std::vector<uint8_t>& dataOut);
    // READ(10) of `length` bytes, by its data type's row.
    Reply ReadOfLength(const Cdb& cdb, uint32_t length);
    Reply Send10(const Cdb& cdb, const std::vector<uint8_t>& dataOut);
    Reply MediaCheck(const Cdb& cdb, const std::vector<uint8_t>& dataOut);
    Reply ReserveUnit(const Cdb& cdb, const std::vector<uint8_t>& dataOut);
    Reply ReleaseUnit(const Cdb& cdb, const std::vector<uint8_t>& dataOut);
    Reply Scan(const Cdb& cdb, const std::vector<uint8_t>& dataOut);
    Reply SetWindow(const Cdb& cdb, const std::vector<uint8_t>& dataOut);
    Reply ReadNvram(const Cdb& cdb, uint32_t length);
    Reply SendNvram(const Cdb& cdb, const std::vector<uint8_t>& data);
    Reply SendNvramAddress(const Cdb& cdb, const std::vector<uint8_t>& data);
    Reply ReadAccessories(const Cdb& cdb, uint32_t length);
    Reply ReadImage(const Cdb& cdb, uint32_t length);
    // The reply of a page command: good, or a check condition with its sense.
    Reply PageReply(const PageSender::Outcome& outcome);
    DeviceGamma Gamma() const;
    // Data types without a row: SENDs are kept per type and qualifier, READs
    // answer what was kept, zero-filled to the length asked for.
    Reply ReadStored(const Cdb& cdb, uint32_t length);
    Reply SendStored(const Cdb& cdb, const std::vector<uint8_t>& data);
    // Device services (ScsiDeviceServices.cpp).
    Reply ReadLamp(const Cdb& cdb, uint32_t length);
    Reply SendLamp(const Cdb& cdb, const std::vector<uint8_t>& data);
    Reply ReadLed(const Cdb& cdb, uint32_t length);
    Reply SendLed(const Cdb& cdb, const std::vector<uint8_t>& data);
    Reply SendPowerSaving(const Cdb& cdb, const std::vector<uint8_t>& data);
    Reply ReadMultiFeedData(const Cdb& cdb, uint32_t length);
    Reply SendMultiFeedData(const Cdb& cdb, const std::vector<uint8_t>& data);
    Reply SendMultiFeedReset(const Cdb& cdb, const std::vector<uint8_t>& data);
    // Tables kept per qualifier for the next scan (ScsiDeviceServices.cpp).
    Reply SendGamma(const Cdb& cdb, const std::vector<uint8_t>& data);
    Reply SendConcernAreas(const Cdb& cdb, const std::vector<uint8_t>& data);
    Reply SendScanLengthTune(const Cdb& cdb, const std::vector<uint8_t>& data);
    // The colour matrix of the YCbCr transfer, checked and kept.
    Reply SendColourMatrix(const Cdb& cdb, const std::vector<uint8_t>& data);
    // Maintenance data (ScsiDeviceMaintenance.cpp).
    Reply SendRawDataControl(const Cdb& cdb, const std::vector<uint8_t>& data);
    Reply ReadCalibrationFormat(const Cdb& cdb, uint32_t length);
    Reply ReadFirmwareStatus(const Cdb& cdb, uint32_t length);
    Reply ReadPrnuData(const Cdb& cdb, uint32_t length);
    Reply SendOpticalUnit(const Cdb& cdb, const std::vector<uint8_t>& data);
    Reply ReadFlashInformation(const Cdb& cdb, uint32_t length);
    Reply ReadFlashData(const Cdb& cdb, uint32_t length);
    Reply ReadUltrasonicData(const Cdb& cdb, uint32_t length);
    // The stored lines, else the model's background plate.
    Reply ReadBackground(const Cdb& cdb, uint32_t length);
    // The stored block, else the model's shading sensor: its calibration
    // format, or its dark or white lines in the layout of the window's mode.
    Reply ReadShading(const Cdb& cdb, uint32_t length);

private:
    struct Scripted {
        uint8_t status;
        SenseBytes sense;
        bool ownAnswer = false;  // the command's own data phase comes before the condition
    };

    void Execute(BulkInQueue& in);
    // The fault planned for the answer of this command with `opcode`, if
    // any (counts it).
    bool AnswerFault(uint8_t opcode, TransferFault* fault);

    mutable std::mutex m_mutex;
    const ModelDescription m_model;
    InquiryImage m_inquiry;
    NvramImage m_nvram;
    // Address set by SEND 0xD0 for the next NVRAM SEND only (-1: none).
    int m_nvramAddress = -1;
    AccessoryImage m_accessories;
    SenseBytes m_sense;
    int m_lastTestUnitReadyControl = -1;
    ScanWindow m_window;
    // Background bytes sent since the last SET WINDOW.
    uint64_t m_backgroundSent = 0;
    std::map<std::pair<uint8_t, uint16_t>, std::vector<uint8_t>> m_stored;
    std::optional<ColourMatrix> m_colourMatrix;  // none until the host sends one
    bool m_reserved = false;
    DeviceServices m_services;
    MaintenanceData m_maintenance;

    // Framing: the command block being received, then its data-out phase.
    std::vector<uint8_t> m_cdbBytes;
    Cdb m_cdb{};
    std::vector<uint8_t> m_dataOut;
    uint32_t m_dataOutExpected = 0;
    bool m_inDataOut = false;

    PageSender m_pages;
    std::map<uint8_t, std::deque<Scripted>> m_scripted;
    // Per operation code, for each answer to fail or hold: the commands
    // until it, and its fault.
    struct AnswerFaultPlan {
        int commands;
        TransferFault fault;
    };
    std::map<uint8_t, std::vector<AnswerFaultPlan>> m_answerFaults;
    std::vector<CommandRecord> m_log;
};

}  // namespace qmsim
