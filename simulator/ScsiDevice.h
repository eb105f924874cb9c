// The SCSI-style command set on the bulk pipes: a 10-byte command block on
// bulk-out, an optional data phase, then one status byte on bulk-in. Status 2
// (check condition) leaves sense data for REQUEST SENSE.
#pragma once

#include "BulkFunction.h"
#include "DeviceImages.h"
#include "ModelCatalog.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <vector>

namespace qmsim {

using Cdb = std::array<uint8_t, 10>;
using SenseBytes = std::array<uint8_t, 32>;

// Fixed-format sense data: response code 0x70, the sense key, the
// information field (bytes 3-6) and ASC/ASCQ (bytes 12-13).
SenseBytes MakeSense(uint8_t key, uint8_t asc, uint8_t ascq, uint32_t information = 0);

// Operation codes and data type codes this device model knows.
namespace scsi {
inline constexpr uint8_t kTestUnitReady = 0x00;
inline constexpr uint8_t kRequestSense = 0x03;
inline constexpr uint8_t kInquiry = 0x12;
inline constexpr uint8_t kRead10 = 0x28;
inline constexpr uint8_t kSend10 = 0x2A;
inline constexpr uint8_t kStatusGood = 0x00;
inline constexpr uint8_t kStatusCheckCondition = 0x02;
inline constexpr uint8_t kDataTypeNvram = 0x69;       // READ(10)
inline constexpr uint8_t kDataTypeNvramWrite = 0x85;  // SEND(10)
}  // namespace scsi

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
    std::vector<CommandRecord> CommandLog() const;
    void ClearCommandLog();
    // Control byte of the last TEST UNIT READY (-1: none yet).
    int LastTestUnitReadyControl() const;
    InquiryImage Inquiry() const;
    void SetInquiry(const InquiryImage& image);
    NvramImage Nvram() const;
    void SetNvram(const NvramImage& image);
    const ModelDescription& Model() const { return m_model; }

protected:
    // What a command answers: its data phase and its status.
    struct Reply {
        std::vector<uint8_t> data;
        uint8_t status = scsi::kStatusGood;
    };
    using Handler = Reply (ScsiDevice::*)(const Cdb& cdb, const std::vector<uint8_t>& dataOut);
    // One row per operation code: how long its data phases are, and who answers.
    struct CommandSpec {
        uint8_t opcode;
        uint32_t (*dataInLength)(const Cdb& cdb);
        uint32_t (*dataOutLength)(const Cdb& cdb);
        Handler handler;
    };
    using ReadHandler = Reply (ScsiDevice::*)(const Cdb& cdb, uint32_t length);
    using SendHandler = Reply (ScsiDevice::*)(const Cdb& cdb, const std::vector<uint8_t>& data);
    // One row per READ(10)/SEND(10) data type code.
    struct DataTypeSpec {
        uint8_t dataType;
        ReadHandler read;  // null: READ of this type is refused
        SendHandler send;  // null: SEND of this type is refused
    };

    static const CommandSpec* FindCommand(uint8_t opcode);
    static const DataTypeSpec* FindDataType(uint8_t dataType);

    Reply CheckCondition(uint8_t key, uint8_t asc, uint8_t ascq);

    Reply TestUnitReady(const Cdb& cdb, const std::vector<uint8_t>& dataOut);
    Reply RequestSense(const Cdb& cdb, const std::vector<uint8_t>& dataOut);
    Reply InquiryCommand(const Cdb& cdb, const std::vector<uint8_t>& dataOut);
    Reply Read10(const Cdb& cdb, const std::vector<uint8_t>& dataOut);
    Reply Send10(const Cdb& cdb, const std::vector<uint8_t>& dataOut);
    Reply ReadNvram(const Cdb& cdb, uint32_t length);
    Reply SendNvram(const Cdb& cdb, const std::vector<uint8_t>& data);

private:
    struct Scripted {
        uint8_t status;
        SenseBytes sense;
    };

    void Execute(BulkInQueue& in);

    mutable std::mutex m_mutex;
    const ModelDescription m_model;
    InquiryImage m_inquiry;
    NvramImage m_nvram;
    SenseBytes m_sense;
    int m_lastTestUnitReadyControl = -1;

    // Framing: the command block being received, then its data-out phase.
    std::vector<uint8_t> m_cdbBytes;
    Cdb m_cdb{};
    std::vector<uint8_t> m_dataOut;
    uint32_t m_dataOutExpected = 0;
    bool m_inDataOut = false;

    std::map<uint8_t, std::deque<Scripted>> m_scripted;
    std::vector<CommandRecord> m_log;
};

}  // namespace qmsim
