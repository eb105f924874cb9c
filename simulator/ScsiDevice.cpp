#include "ScsiDevice.h"

#include <algorithm>
#include <cstring>

namespace qmsim {

SenseBytes MakeSense(uint8_t key, uint8_t asc, uint8_t ascq, uint32_t information)
{
    SenseBytes sense{};
    sense[0] = 0x70;
    sense[2] = key;
    PutBigEndian32(sense.data() + 3, information);
    sense[7] = static_cast<uint8_t>(sense.size() - 8);
    sense[12] = asc;
    sense[13] = ascq;
    return sense;
}

namespace {

constexpr uint8_t kSenseIllegalRequest = 0x05;
constexpr uint8_t kAscInvalidOpcode = 0x20;
constexpr uint8_t kAscInvalidField = 0x24;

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

const ScsiDevice::CommandSpec* ScsiDevice::FindCommand(uint8_t opcode)
{
    static const CommandSpec commands[] = {
        {scsi::kTestUnitReady, NoData, NoData, &ScsiDevice::TestUnitReady},
        {scsi::kRequestSense, AllocationLength6, NoData, &ScsiDevice::RequestSense},
        {scsi::kInquiry, AllocationLength6, NoData, &ScsiDevice::InquiryCommand},
        {scsi::kRead10, TransferLength10, NoData, &ScsiDevice::Read10},
        {scsi::kSend10, NoData, TransferLength10, &ScsiDevice::Send10},
    };
    for (const CommandSpec& spec : commands)
        if (spec.opcode == opcode)
            return &spec;
    return nullptr;
}

const ScsiDevice::DataTypeSpec* ScsiDevice::FindDataType(uint8_t dataType)
{
    static const DataTypeSpec dataTypes[] = {
        {scsi::kDataTypeNvram, &ScsiDevice::ReadNvram, nullptr},
        {scsi::kDataTypeNvramWrite, nullptr, &ScsiDevice::SendNvram},
    };
    for (const DataTypeSpec& spec : dataTypes)
        if (spec.dataType == dataType)
            return &spec;
    return nullptr;
}

ScsiDevice::ScsiDevice(const ModelDescription& model, const NvramImage& nvram)
    : m_model(model), m_inquiry(BuildInquiryImage(model.inquiry)), m_nvram(nvram), m_sense(MakeSense(0, 0, 0))
{
}

void ScsiDevice::OnBulkOut(const uint8_t* data, size_t length, BulkInQueue& in)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    size_t used = 0;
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
        const CommandSpec* spec = FindCommand(m_cdb[0]);
        m_dataOutExpected = spec ? spec->dataOutLength(m_cdb) : 0;
        if (m_dataOutExpected > 0)
            m_inDataOut = true;
        else
            Execute(in);
    }
}

void ScsiDevice::Execute(BulkInQueue& in)
{
    const CommandSpec* spec = FindCommand(m_cdb[0]);
    Reply reply;
    auto scripted = m_scripted.find(m_cdb[0]);
    if (scripted != m_scripted.end() && !scripted->second.empty()) {
        Scripted script = scripted->second.front();
        scripted->second.pop_front();
        if (script.status == scsi::kStatusCheckCondition) {
            m_sense = script.sense;
        } else if (spec) {
            reply = (this->*spec->handler)(m_cdb, m_dataOut);
        }
        reply.status = script.status;
    } else if (spec) {
        reply = (this->*spec->handler)(m_cdb, m_dataOut);
    } else {
        reply = CheckCondition(kSenseIllegalRequest, kAscInvalidOpcode, 0);
    }
    // A check condition still sends the data phase the host waits for.
    uint32_t dataIn = spec ? spec->dataInLength(m_cdb) : 0;
    if (reply.status == scsi::kStatusCheckCondition)
        reply.data.assign(dataIn, 0);

    CommandRecord record;
    record.time = std::chrono::steady_clock::now();
    record.cdb = m_cdb;
    record.dataOut = m_dataOut;
    record.dataInLength = reply.data.size();
    record.status = reply.status;
    m_log.push_back(std::move(record));

    in.Push(std::move(reply.data));
    in.Push({reply.status});
}

void ScsiDevice::OnReset()
{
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
    size_t length = std::min<size_t>(cdb[4], m_sense.size());
    reply.data.assign(m_sense.begin(), m_sense.begin() + length);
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

ScsiDevice::Reply ScsiDevice::Read10(const Cdb& cdb, const std::vector<uint8_t>&)
{
    const DataTypeSpec* spec = FindDataType(cdb[2]);
    if (!spec || !spec->read)
        return CheckCondition(kSenseIllegalRequest, kAscInvalidField, 0);
    return (this->*spec->read)(cdb, TransferLength10(cdb));
}

ScsiDevice::Reply ScsiDevice::Send10(const Cdb& cdb, const std::vector<uint8_t>& dataOut)
{
    const DataTypeSpec* spec = FindDataType(cdb[2]);
    if (!spec || !spec->send)
        return CheckCondition(kSenseIllegalRequest, kAscInvalidField, 0);
    return (this->*spec->send)(cdb, dataOut);
}

ScsiDevice::Reply ScsiDevice::ReadNvram(const Cdb&, uint32_t length)
{
    if (!m_model.abilities.nvram)
        return CheckCondition(kSenseIllegalRequest, kAscInvalidField, 0);
    Reply reply;
    reply.data.assign(m_nvram.begin(), m_nvram.begin() + std::min<size_t>(length, m_nvram.size()));
    return reply;
}

ScsiDevice::Reply ScsiDevice::SendNvram(const Cdb&, const std::vector<uint8_t>& data)
{
    if (!m_model.abilities.nvram)
        return CheckCondition(kSenseIllegalRequest, kAscInvalidField, 0);
    std::copy(data.begin(), data.begin() + std::min(data.size(), m_nvram.size()), m_nvram.begin());
    return {};
}

// ---- Test API ----

void ScsiDevice::ScriptStatus(uint8_t opcode, uint8_t status, const SenseBytes& sense)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_scripted[opcode].push_back({status, sense});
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
    m_nvram = image;
}

}  // namespace qmsim
