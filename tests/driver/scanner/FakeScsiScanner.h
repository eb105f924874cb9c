// A scanner object on a transport that plays a SCSI-style scanner in memory:
// the inquiry answer, the NVRAM record and the accessory block, with
// failures on chosen commands. The scanner's own operations run unchanged
// above it, without USB.
#pragma once

#include "../platform/PlatformTestSupport.h"
#include "AccessCtrl.h"
#include "DeviceImages.h"
#include "DriverGlobals.h"
#include "IoObject.h"
#include "ModelConfiguration.h"
#include "ScannerObject.h"
#include "SupportedDevices.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <vector>

namespace qmtest {

constexpr uint8_t kOpTestUnitReady = 0x00;
constexpr uint8_t kOpInquiry = 0x12;
constexpr uint8_t kOpRead = 0x28;
constexpr uint8_t kOpSend = 0x2A;
constexpr uint8_t kNvmRead = 0x69;
constexpr uint8_t kNvmWrite = 0x85;
constexpr uint8_t kAccessories = 0x64;

struct FakeCommand {
    std::vector<uint8_t> cdb;
    std::vector<uint8_t> written;
    uint8_t Opcode() const { return cdb[0]; }
    uint8_t DataType() const { return cdb.size() > 2 ? cdb[2] : 0; }
    uint16_t Qualifier() const { return cdb.size() > 5 ? uint16_t(cdb[4] << 8 | cdb[5]) : 0; }
};

class FakeScsiTransport : public CIoObject {
public:
    struct Fault {
        uint8_t opcode;
        int dataType;  // -1: any
        int skip;      // matching commands that still succeed first
        uint32_t error;
    };

    explicit FakeScsiTransport(int* destroyed = nullptr) : m_destroyed(destroyed) {}

    const char* GetPortName() const override { return "USB"; }
    const char* GetPortAddress() const override { return "USB"; }
    int GetButtonState(unsigned char* buffer, uint32_t length) override
    {
        memset(buffer, 0, length);
        return 1;
    }
    void DestroyIOobject() override
    {
        if (m_pIO == this)
            m_pIO = nullptr;
        if (m_destroyed)
            ++*m_destroyed;
        delete this;
    }

    int DoIo(unsigned char* cdb, uint32_t cdbLength, unsigned char* data, uint32_t readLength, uint32_t writeLength,
             uint32_t) override
    {
        FakeCommand command;
        command.cdb.assign(cdb, cdb + cdbLength);
        if (writeLength)
            command.written.assign(data, data + writeLength);
        commands.push_back(command);
        if (readLength)
            memset(data, 0, readLength);
        if (FailsNow(command))
            return 0;
        switch (command.Opcode()) {
        case kOpInquiry:
            memcpy(data, inquiry.data(), std::min<size_t>(readLength, inquiry.size()));
            return 1;
        case kOpRead:
            if (command.DataType() == kNvmRead)
                memcpy(data, nvram.data(), std::min<size_t>(readLength, nvram.size()));
            else if (command.DataType() == kAccessories)
                memcpy(data, accessories.data(), std::min<size_t>(readLength, accessories.size()));
            return 1;
        case kOpSend:
            if (command.DataType() == kNvmWrite && !nvramIgnoresWrites)
                memcpy(nvram.data(), data, std::min<size_t>(writeLength, nvram.size()));
            return 1;
        default:
            return 1;
        }
    }

    // The next matching command after `skip` successful ones fails with `error`.
    void FailOnce(uint8_t opcode, int dataType, uint32_t error, int skip = 0)
    {
        faults.push_back({opcode, dataType, skip, error});
    }

    std::vector<FakeCommand> CommandsOf(uint8_t opcode, int dataType = -1) const
    {
        std::vector<FakeCommand> found;
        for (const FakeCommand& c : commands)
            if (c.Opcode() == opcode && (dataType < 0 || c.DataType() == dataType))
                found.push_back(c);
        return found;
    }

    qmsim::InquiryImage inquiry{};
    qmsim::NvramImage nvram{};
    std::array<uint8_t, 8> accessories{{0x01}};  // feeder attached
    std::vector<FakeCommand> commands;
    std::vector<Fault> faults;
    bool nvramIgnoresWrites = false;  // a worn-out memory: writes succeed, nothing changes

private:
    bool FailsNow(const FakeCommand& command)
    {
        for (auto it = faults.begin(); it != faults.end(); ++it) {
            if (it->opcode != command.Opcode() || (it->dataType >= 0 && it->dataType != command.DataType()))
                continue;
            if (it->skip-- > 0)
                return false;
            gErrorCode = it->error;
            faults.erase(it);
            return true;
        }
        return false;
    }

    int* m_destroyed;
};

// Inquiry fields of an ordinary device: flatbed with feeder, NVRAM, no quirks needed.
inline qmsim::InquiryFields PlainInquiry()
{
    qmsim::InquiryFields q;
    q.vendor = "PAGEMOOR";
    q.product = "PM-TEST";
    q.revision = "1.00";
    q.ability = 0x20;
    q.extendedAbility = 0x20;
    q.maxGrayXRes = q.maxGrayYRes = q.maxColorXRes = q.maxColorYRes = 600;
    q.abilityEx3 = 0x01;
    q.scannerType = 0xA0;
    q.asicShadingTableType = 2;
    q.opticalResEx = 600;
    return q;
}

// A scanner object whose device is the fake transport, opened as the
// device-list entry of the given ids (or model name), with a log at level 6.
class FakeScannerTest : public ::testing::Test {
protected:
    void SetUp() override { gErrorCode = 0; }

    void TearDown() override
    {
        scanner.reset();
        SetModelConfigurationForTesting(nullptr);
        memset(&CScanner::m_CurDevInfo, 0, sizeof CScanner::m_CurDevInfo);
        gCtrlState = CTRL_IDLE;
        gErrorCode = 0;
    }

    void Attach(uint16_t vendorId, uint16_t productId, int32_t linkType = QM_LINK_USB, const char* model = "PM-TEST")
    {
        GetDeviceStruct& entry = CScanner::m_CurDevInfo;
        memset(&entry, 0, sizeof entry);
        entry.DevInfo.LinkType = linkType;
        entry.DevInfo.wVendorID = vendorId;
        entry.DevInfo.wProductID = productId;
        strncpy(entry.DevInfo.szModelName, model, sizeof entry.DevInfo.szModelName - 1);
        entry.ASICtype = QM_ASIC_Q3;

        scanner = std::make_unique<CScanner>();
        device = new FakeScsiTransport();
        CIoObject::m_pIO = device;
        scanner->pIoObject = device;
        scanner->pAccCtrl = new CAccessCtrl();
        ASSERT_EQ(scanner->pAccCtrl->InitialAccessCtrl("fake"), 1);
    }

    void SetInquiry(const qmsim::InquiryFields& fields) { device->inquiry = qmsim::BuildInquiryImage(fields); }
    void SetNvram(const qmsim::NvramFields& fields) { device->nvram = qmsim::BuildNvramImage(fields); }

    // Runs the per-model configuration over the fake device's inquiry.
    int32_t Configure() { return scanner->SetMachineConfiguration(); }

    // Attaches an ordinary device with `fields` and configures it.
    void OpenWith(const qmsim::InquiryFields& fields, uint16_t productId = 0x0f00)
    {
        Attach(0x3f2a, productId);
        SetInquiry(fields);
        ASSERT_EQ(Configure(), 1);
        device->commands.clear();
    }

    TempFolder m_folder;
    ScopedDriverLog m_log{m_folder, "6"};
    std::unique_ptr<CScanner> scanner;
    FakeScsiTransport* device = nullptr;  // owned by the scanner
};

}  // namespace qmtest
