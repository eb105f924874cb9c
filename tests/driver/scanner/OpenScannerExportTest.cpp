// Opening a scanner through the exports, over the driver's real transports
// and the simulated scanner: which device a start or a selected name opens,
// both ability records of every simulated model, and the NVRAM services as
// the device's bytes show them.
#include "DriverInterfaceFixture.h"

#include "480KPlusG.h"
#include "MacPlatform.h"
#include "NvmRecord.h"
#include "Q3.h"
#include "SupportedDevices.h"
#include "USBobject.h"
#include "VNT.h"

#include "ModelCatalog.h"
#include "ScsiDevice.h"
#include "SimHost.h"
#include "TaggedDevice.h"
#include "support/GateSteps.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

using namespace qmsim;

namespace qmtest {
namespace {

class OpenScannerExportTest : public DriverInterfaceTest {
protected:
    void SetUp() override
    {
        DriverInterfaceTest::SetUp();
        host = std::make_shared<SimHost>();
        CMacPlatform::SetUsbHostForTesting(host);
    }
    void TearDown() override
    {
        DriverInterfaceTest::TearDown();
        CMacPlatform::SetUsbHostForTesting(nullptr);
        SetNvmDateForTesting(nullptr);
    }

    std::shared_ptr<ScsiDevice> Attach(const std::string& model)
    {
        std::shared_ptr<SimDevice> device = host->AttachModel(model);
        EXPECT_TRUE(device) << model;
        return device ? device->FunctionAs<ScsiDevice>() : nullptr;
    }

    std::string OperatingName()
    {
        char name[kSelectedDeviceSize] = {};
        GetOperatingDeviceName(name, sizeof name);
        return name;
    }

    NVMDATA ReadRecord()
    {
        NVMDATA record;
        EXPECT_EQ(ReadNVMData(&record), 1);
        return record;
    }

    static std::vector<CommandRecord> NvramWrites(const ScsiDevice& device)
    {
        std::vector<CommandRecord> writes;
        for (const CommandRecord& c : device.CommandsWith(scsi::kSend10))
            if (c.cdb[2] == scsi::kDataTypeNvramWrite)
                writes.push_back(c);
        return writes;
    }

    static uint16_t Qualifier(const CommandRecord& c) { return static_cast<uint16_t>(c.cdb[4] << 8 | c.cdb[5]); }

    std::shared_ptr<SimHost> host;
};

std::string Field(const char* text, size_t size)
{
    return std::string(text, strnlen(text, size));
}

// ---- Opening ----

TEST_F(OpenScannerExportTest, InitializeDriverOpensTheDefaultModel)
{
    Attach("flatbed");
    std::shared_ptr<ScsiDevice> device = Attach("default");
    ASSERT_EQ(InitializeDriver(), 1);
    ASSERT_NE(ScannerInst, nullptr);
    EXPECT_EQ(typeid(*ScannerInst), typeid(CQ3));
    EXPECT_EQ(OperatingName(), "usb:0x3f2a:0x0101:PMD61000001");
    // Opening read the inquiry of this device once more after the probe.
    EXPECT_EQ(device->CommandsWith(scsi::kInquiry).size(), 4u);
    EXPECT_EQ(InitializeScanner(), 1);
}

TEST_F(OpenScannerExportTest, WithoutASupportedDeviceTheStartFailsWithNotFound)
{
    gErrorCode = 0;
    EXPECT_EQ(InitializeDriver(), 0);
    EXPECT_EQ(gErrorCode, QM_ERR_NOT_FOUND);
    SCANNERABILITYEX ability{};
    EXPECT_EQ(GetScannerAbilityEx(&ability), 0);
    EXPECT_EQ(TerminateDriver(), 1);

    // Devices of other models are not opened without a selected name.
    Attach("flatbed");
    gErrorCode = 0;
    EXPECT_EQ(InitializeDriver(), 0);
    EXPECT_EQ(gErrorCode, QM_ERR_NOT_FOUND);
}

TEST_F(OpenScannerExportTest, ASelectedNameWithoutSerialOpensTheFirstDeviceOfItsIds)
{
    Attach("default");
    Attach("flatbed");
    Attach("default");
    char name[] = "usb:0x3f2a:0x0102";
    ASSERT_EQ(SelectDevice(name), 1);
    ASSERT_EQ(InitializeDriver(), 1);
    SCANNERABILITYEX ability{};
    ASSERT_EQ(GetScannerAbilityEx(&ability), 1);
    EXPECT_STREQ(ability.ModelName, "PM-2400F");

    char defaultName[] = "usb:0x3f2a:0x0101";
    ASSERT_EQ(SelectDevice(defaultName), 1);
    EXPECT_EQ(Field(ReadRecord().SN, 24), "PMD61000001");
}

TEST_F(OpenScannerExportTest, ASelectedNameWithSerialOpensThatDevice)
{
    Attach("default");
    std::shared_ptr<ScsiDevice> second = Attach("default");
    char name[] = "usb:0x3f2a:0x0101:PMD61000002";
    ASSERT_EQ(SelectDevice(name), 1);
    ASSERT_EQ(InitializeDriver(), 1);
    EXPECT_EQ(OperatingName(), name);
    second->ClearCommandLog();
    EXPECT_EQ(Field(ReadRecord().SN, 24), "PMD61000002");
    EXPECT_EQ(second->CommandsWith(scsi::kRead10).size(), 1u);

    // A serial number no device has opens nothing; the device that ran stays.
    char absent[] = "usb:0x3f2a:0x0101:PMD61000009";
    EXPECT_EQ(SelectDevice(absent), 0);
    EXPECT_EQ(OperatingName(), name);
    EXPECT_EQ(Field(ReadRecord().SN, 24), "PMD61000002");
}

TEST_F(OpenScannerExportTest, TheFamilyFollowsTheModel)
{
    Attach("series");
    Attach("oem");
    char series[] = "usb:0x3f2a:0x0140";
    ASSERT_EQ(SelectDevice(series), 1);
    ASSERT_EQ(InitializeDriver(), 1);
    EXPECT_EQ(typeid(*ScannerInst), typeid(C480KPlusG));
    char oem[] = "usb:0x3f2a:0x0146";
    ASSERT_EQ(SelectDevice(oem), 1);
    EXPECT_EQ(typeid(*ScannerInst), typeid(CVNT));
}

TEST_F(OpenScannerExportTest, ASecondStartOpensTheDeviceAgain)
{
    Attach("default");
    ASSERT_EQ(InitializeDriver(), 1);
    CScanner* first = ScannerInst;
    ASSERT_EQ(InitializeDriver(), 1);
    EXPECT_EQ(ScannerInst, first);
    SCANNERABILITYEX ability{};
    ASSERT_EQ(GetScannerAbilityEx(&ability), 1);
    EXPECT_STREQ(ability.ModelName, "PM-6100D");
    EXPECT_EQ(Field(ReadRecord().SN, 24), "PMD61000001");
}

TEST_F(OpenScannerExportTest, TheDriverStartsAgainAfterItsEnd)
{
    std::shared_ptr<ScsiDevice> device = Attach("default");
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(InitializeDriver(), 1);
        SCANNERABILITYEX ability{};
        ASSERT_EQ(GetScannerAbilityEx(&ability), 1);
        EXPECT_STREQ(ability.ModelName, "PM-6100D");
        EXPECT_EQ(TerminateDriver(), 1);
        EXPECT_EQ(ScannerInst, nullptr);
        EXPECT_EQ(OperatingName(), "");
    }
}

// ---- Selecting a device while one is started ----

// The empty name selects the build's default device, whichever device is
// started: the one started, or another attached.
TEST_F(OpenScannerExportTest, TheEmptyNameWhileStartedSelectsTheDefaultDevice)
{
    Attach("flatbed");
    Attach("default");
    char flatbed[] = "usb:0x3f2a:0x0102";
    ASSERT_EQ(SelectDevice(flatbed), 1);
    ASSERT_EQ(InitializeDriver(), 1);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        char empty[] = "";
        EXPECT_EQ(SelectDevice(empty), 1);
        EXPECT_EQ(OperatingName(), "usb:0x3f2a:0x0101:PMD61000001");
        EXPECT_EQ(Field(ReadRecord().SN, 24), "PMD61000001");
    }
}

// A device that is not attached is refused; a code already in the word
// stays, as when a start finds no device.
TEST_F(OpenScannerExportTest, ADeviceNotAttachedKeepsAnEarlierCode)
{
    Attach("default");
    ASSERT_EQ(InitializeDriver(), 1);
    const struct {
        uint32_t earlier;
        uint32_t expected;
    } cases[] = {{QM_ERR_NONE, QM_ERR_NOT_FOUND}, {QM_ERR_WARMING_UP, QM_ERR_WARMING_UP}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.earlier);
        gErrorCode = c.earlier;
        char absent[] = "usb:0x3f2a:0x0bad";
        EXPECT_EQ(SelectDevice(absent), 0);
        uint32_t code = 0;
        GetScannerStatusEx(nullptr, nullptr, nullptr, &code);
        EXPECT_EQ(code, c.expected);
        EXPECT_EQ(OperatingName(), "usb:0x3f2a:0x0101:PMD61000001");
    }
}

// A device of the started one's family attached after the start is found
// by the name of each form: its ids without and with its serial number, in
// capitals, and in the form of a model with both connections.
enum class NameForm { Ids, Capitals, WithSerial, UsbScsi };

struct LaterDeviceCase {
    const char* name;
    const char* model;
    NameForm form;
};

void PrintTo(const LaterDeviceCase& c, std::ostream* out) { *out << c.name; }

// The probe's wake-up pause of some models is not waited out.
class WithoutWakeUpPauses : public OpenScannerExportTest {
protected:
    void SetUp() override
    {
        OpenScannerExportTest::SetUp();
        CUSBobject::SetPreambleWaitForTesting([](uint32_t) {});
    }
    void TearDown() override
    {
        OpenScannerExportTest::TearDown();
        CUSBobject::SetPreambleWaitForTesting(nullptr);
    }
};

class DeviceAttachedAfterTheStart : public WithoutWakeUpPauses, public ::testing::WithParamInterface<LaterDeviceCase> {
protected:
    static std::string Trimmed(const std::string& padded)
    {
        return padded.substr(0, padded.find_last_not_of(' ') + 1);
    }

    static std::string NameOf(const ModelDescription& model, NameForm form, const std::string& serial)
    {
        char name[kSelectedDeviceSize];
        if (form == NameForm::Capitals)
            snprintf(name, sizeof name, "USB:0X%04X:0X%04X", model.vendorId, model.productId);
        else if (form == NameForm::UsbScsi)
            snprintf(name, sizeof name, "usbscsi:0x%04x:0x%04x:%s:%s", model.vendorId, model.productId,
                     Trimmed(model.inquiry.vendor).c_str(), Trimmed(model.inquiry.product).c_str());
        else
            snprintf(name, sizeof name, "usb:0x%04x:0x%04x", model.vendorId, model.productId);
        return form == NameForm::WithSerial ? name + (":" + serial) : name;
    }
};

TEST_P(DeviceAttachedAfterTheStart, IsSelectedByEveryNameForm)
{
    const LaterDeviceCase& c = GetParam();
    Attach("default");
    ASSERT_EQ(InitializeDriver(), 1);
    std::shared_ptr<ScsiDevice> later = Attach(c.model);
    const ModelDescription& model = *FindModel(c.model);
    const std::string serial = model.serialPrefix + "000001";
    std::string name = NameOf(model, c.form, serial);

    EXPECT_EQ(SelectDevice(name.data()), 1);

    EXPECT_EQ(OperatingName(), NameOf(model, NameForm::WithSerial, serial));
    later->ClearCommandLog();
    EXPECT_EQ(Field(ReadRecord().SN, 24), serial);
    EXPECT_FALSE(later->CommandsWith(scsi::kRead10).empty()) << "the record came from another device";
}

const LaterDeviceCase kLaterDevices[] = {
    {"sheetfed", "sheetfed", NameForm::Ids},
    {"sheetfed_in_capitals", "sheetfed", NameForm::Capitals},
    {"sheetfed_with_serial", "sheetfed", NameForm::WithSerial},
    {"sheetfed_usbscsi", "sheetfed", NameForm::UsbScsi},
    {"oem", "oem", NameForm::Ids},
    {"oem_in_capitals", "oem", NameForm::Capitals},
    {"oem_with_serial", "oem", NameForm::WithSerial},
    {"oem_usbscsi", "oem", NameForm::UsbScsi},
    {"cz8", "cz8", NameForm::Ids},
    {"cz8_in_capitals", "cz8", NameForm::Capitals},
    {"cz8_with_serial", "cz8", NameForm::WithSerial},
    {"cz8_usbscsi", "cz8", NameForm::UsbScsi},
};

INSTANTIATE_TEST_SUITE_P(StartedFamily, DeviceAttachedAfterTheStart, ::testing::ValuesIn(kLaterDevices),
                         [](const auto& info) { return std::string(info.param.name); });

// A second device of a model whose transport listed the first at the start,
// while a device of another transport is started: the selection opens the
// device its check found, though that transport's list was made before.
TEST_F(OpenScannerExportTest, ASecondDeviceOfAnotherTransportAttachedLaterIsSelected)
{
    for (const char* model : {"tagged", "tz2200"}) {
        SCOPED_TRACE(model);
        const ModelDescription& description = *FindModel(model);
        host->AttachModel("default");
        host->AttachModel(model);
        ASSERT_EQ(InitializeDriver(), 1);
        host->AttachModel(model);
        char name[kSelectedDeviceSize];
        snprintf(name, sizeof name, "usb:0x%04x:0x%04x:%s000002", description.vendorId, description.productId,
                 description.serialPrefix.c_str());

        EXPECT_EQ(SelectDevice(name), 1);

        EXPECT_EQ(OperatingName(), name);
        SCANNERABILITYEX ability{};
        EXPECT_EQ(GetScannerAbilityEx(&ability), 1);
        EXPECT_EQ(TerminateDriver(), 1);
        host = std::make_shared<SimHost>();
        CMacPlatform::SetUsbHostForTesting(host);
    }
}

// ---- The probes of a selection ----

// What befalls a device during a selection's row.
enum class Meanwhile {
    Nothing,
    // `alsoAttached` is pulled out after the start listed it and before the
    // selection: its transport's devices are all gone.
    AlsoAttachedPulled,
    // The selected sheet-fed device, once the selection's check has found
    // it, is pulled out, or refuses the TEST UNIT READY of its start (which
    // has opened its transport by then): the start fails, and the device in
    // use starts again.
    SelectedPulled,
    SelectedRefusesItsStart,
};

// One selection while the U-shaped feeder is started, beside the two other
// models that are woken before their probe (sheetfed, ycbcr) and, for some
// rows, a device to select. `probes`: how often each of the three is probed
// during the selection (the wake-up before the probe is its mark).
struct SelectionProbes {
    const char* name;
    const char* alsoAttached;  // null: none
    const char* selected;
    int32_t result;
    const char* operatingPrefix;
    int probes[3];  // ushape, sheetfed, ycbcr
    Meanwhile meanwhile = Meanwhile::Nothing;
};

void PrintTo(const SelectionProbes& c, std::ostream* out) { *out << c.name; }

class SelectionProbeCount : public WithoutWakeUpPauses, public ::testing::WithParamInterface<SelectionProbes> {
protected:
    // TEST UNIT READY with control byte 1: the wake-up that begins a probe
    // of these models, and nothing else sends it.
    static int WakeUps(const ScsiDevice& device)
    {
        int count = 0;
        for (const CommandRecord& c : device.CommandsWith(scsi::kTestUnitReady))
            count += c.cdb[5] == 1 ? 1 : 0;
        return count;
    }
};

TEST_P(SelectionProbeCount, ProbesEachAttachedDeviceOnceAtMost)
{
    const SelectionProbes& c = GetParam();
    const std::shared_ptr<ScsiDevice> woken[] = {Attach("ushape"), Attach("sheetfed"), Attach("ycbcr")};
    std::shared_ptr<SimDevice> also;
    if (c.alsoAttached) {
        also = host->AttachModel(c.alsoAttached);
        ASSERT_TRUE(also);
    }
    char started[] = "usb:0x3f2a:0x0104";
    ASSERT_EQ(SelectDevice(started), 1);
    ASSERT_EQ(InitializeDriver(), 1);
    for (const std::shared_ptr<ScsiDevice>& device : woken)
        device->ClearCommandLog();
    if (c.meanwhile == Meanwhile::AlsoAttachedPulled)
        host->Detach(also);
    // The selection's check is over when it asks for its turn to replace
    // the scanner object.
    const std::shared_ptr<SimDevice> sheetfed = host->Devices()[1];
    GateSteps steps;
    steps.PauseOnce(GateSteps::Step::ReplacementAsking, [&] {
        if (c.meanwhile == Meanwhile::SelectedPulled)
            host->Detach(sheetfed);
        else if (c.meanwhile == Meanwhile::SelectedRefusesItsStart)
            woken[1]->ScriptStatus(scsi::kTestUnitReady, scsi::kStatusCheckCondition, MakeSense(0x04, 0x44, 0x00));
    }, std::this_thread::get_id());

    std::string selected = c.selected;
    EXPECT_EQ(SelectDevice(selected.data()), c.result);

    const char* models[] = {"ushape", "sheetfed", "ycbcr"};
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(WakeUps(*woken[i]), c.probes[i]) << models[i];
    EXPECT_EQ(OperatingName().rfind(c.operatingPrefix, 0), 0u) << OperatingName();
    SCANNERABILITYEX ability{};
    EXPECT_EQ(GetScannerAbilityEx(&ability), 1);
}

const SelectionProbes kSelectionProbes[] = {
    {"another_device_of_its_transport", nullptr, "usb:0x3f2a:0x0105", 1, "usb:0x3f2a:0x0105:", {0, 1, 1}},
    {"the_empty_name", "default", "", 1, "usb:0x3f2a:0x0101:", {0, 1, 1}},
    {"a_tagged_device", "tagged", "usb:0x3f2a:0x0120", 1, "usb:0x3f2a:0x0120:", {0, 1, 1}},
    {"a_tz2200_device", "tz2200", "usb:0x3f2a:0x0130", 1, "usb:0x3f2a:0x0130:", {0, 1, 1}},
    {"an_absent_device", nullptr, "usb:0x3f2a:0x0bad", 0, "usb:0x3f2a:0x0104:", {0, 1, 1}},
    // The device in use is opened again: its transport lists its devices anew.
    {"the_device_in_use", nullptr, "usb:0x3f2a:0x0104", 1, "usb:0x3f2a:0x0104:", {1, 1, 1}},
    // The other transport's list is kept empty, and the starts read it so.
    {"beside_pulled_tagged_devices", "tagged", "usb:0x3f2a:0x0105", 1, "usb:0x3f2a:0x0105:", {0, 1, 1},
     Meanwhile::AlsoAttachedPulled},
    {"beside_pulled_tz2200_devices", "tz2200", "usb:0x3f2a:0x0105", 1, "usb:0x3f2a:0x0105:", {0, 1, 1},
     Meanwhile::AlsoAttachedPulled},
    // The start again on the device in use opens from the check's lists too.
    {"a_device_pulled_before_its_start", nullptr, "usb:0x3f2a:0x0105", 0, "usb:0x3f2a:0x0104:", {0, 1, 1},
     Meanwhile::SelectedPulled},
    {"a_device_refusing_its_start", nullptr, "usb:0x3f2a:0x0105", 0, "usb:0x3f2a:0x0104:", {0, 1, 1},
     Meanwhile::SelectedRefusesItsStart},
};

INSTANTIATE_TEST_SUITE_P(StartedUShape, SelectionProbeCount, ::testing::ValuesIn(kSelectionProbes),
                         [](const auto& info) { return std::string(info.param.name); });

// The device in use selected again while the other transports keep a
// device each in their lists: the selection's check lists none, and the
// other transports keep their lists, so that the driver started anew probes
// none of their devices again; one of them is then selected and opened.
TEST_F(WithoutWakeUpPauses, TheDeviceInUseSelectedLeavesTheOtherTransportsListsAlone)
{
    Attach("default");
    const std::shared_ptr<TaggedDevice> tagged = host->AttachModel("tagged")->FunctionAs<TaggedDevice>();
    const std::shared_ptr<ScsiDevice> tz2200 = Attach("tz2200");
    ASSERT_TRUE(tagged && tz2200);
    ASSERT_EQ(InitializeDriver(), 1);
    auto probes = [&] {
        return tagged->CommandsWith(vexo::kTestUnitReady).size() + tz2200->CommandsWith(scsi::kTestUnitReady).size();
    };
    tagged->ClearCommandLog();
    tz2200->ClearCommandLog();

    char inUse[kSelectedDeviceSize];
    snprintf(inUse, sizeof inUse, "%s", OperatingName().c_str());
    ASSERT_EQ(std::string(inUse).rfind("usb:0x3f2a:0x0101", 0), 0u) << inUse;
    EXPECT_EQ(SelectDevice(inUse), 1);
    EXPECT_EQ(probes(), 0u) << "the selection probed a device of another transport";

    const ModelDescription& model = *FindModel("tagged");
    char other[kSelectedDeviceSize];
    snprintf(other, sizeof other, "usb:0x%04x:0x%04x", model.vendorId, model.productId);
    EXPECT_EQ(SelectDevice(other), 1);
    EXPECT_EQ(OperatingName().rfind(other, 0), 0u) << OperatingName();
}

// ---- Abilities of every simulated model ----

// What the records show beyond the fields copied from the inquiry: the names,
// the words, the scan method after the accessory query, the bounds offered
// and the fields the driver corrects for the model.
struct ModelAbilities {
    const char* model;
    const char* vendorName;
    const char* modelName;   // extended record
    const char* shortModel;  // short record, 8 characters
    uint16_t imageType;
    uint16_t scanMethod;
    uint8_t shortScanMethod;
    uint32_t cap, cap2, cap3, dfs, dfs2;
    uint8_t lineart, gray, color, halftone, diffusion;
    uint8_t channels;
    uint8_t errorDiffusionNum;
    uint8_t buttons;
    uint8_t sensors;
    uint16_t transparencyWidth, transparencyLength;
    uint8_t dataWidth;
    uint8_t highShadow;
    const char* shortRevision = nullptr;  // short record; null: the inquiry's
};

void PrintTo(const ModelAbilities& m, std::ostream* out) { *out << m.model; }

class SimulatedModelAbilities : public OpenScannerExportTest, public ::testing::WithParamInterface<ModelAbilities> {};

TEST_P(SimulatedModelAbilities, MatchTheModelsInquiryFieldByField)
{
    const ModelAbilities& e = GetParam();
    const ModelDescription& model = *FindModel(e.model);
    const InquiryFields& q = model.inquiry;
    Attach(e.model);
    char name[32];
    snprintf(name, sizeof name, "usb:0x%04x:0x%04x", model.vendorId, model.productId);
    ASSERT_EQ(SelectDevice(name), 1);
    ASSERT_EQ(InitializeDriver(), 1);

    SCANNERABILITYEX x;
    memset(&x, 0xCC, sizeof x);
    ASSERT_EQ(GetScannerAbilityEx(&x), 1);
    EXPECT_EQ(Field(x.VendorName, sizeof x.VendorName), e.vendorName);
    EXPECT_EQ(Field(x.ModelName, sizeof x.ModelName), e.modelName);
    std::string revision = q.revision;
    revision.erase(revision.find_last_not_of(' ') + 1);
    EXPECT_EQ(Field(x.FirmwareVersion, sizeof x.FirmwareVersion), revision);
    EXPECT_EQ(Field(x.PortType, sizeof x.PortType), "USB");
    EXPECT_EQ(Field(x.PortAddress, sizeof x.PortAddress), "USB");
    EXPECT_EQ(std::vector<uint8_t>(x.HalftoneIndex, x.HalftoneIndex + 8),
              std::vector<uint8_t>(q.halftoneIndex.begin(), q.halftoneIndex.begin() + 8));
    EXPECT_EQ(+x.ScannerCapability, e.cap);
    EXPECT_EQ(+x.DriverFunctionSupport, e.dfs);
    EXPECT_EQ(+x.ReserveA, 0u);
    EXPECT_EQ(+x.FlatbedMaxWidth, q.flatbedMaxWidth);
    EXPECT_EQ(+x.FlatbedMaxLength, q.flatbedMaxLength);
    EXPECT_EQ(+x.ADFMaxWidth, q.adfMaxWidth);
    EXPECT_EQ(+x.ADFMaxLength, q.adfMaxLength);
    EXPECT_EQ(+x.OpticalRes, q.opticalResEx);
    const bool words = (q.extendedAbility & 0x20) != 0;
    const uint16_t hundreds = static_cast<uint16_t>(q.maxRes * 100);
    EXPECT_EQ(+x.MaxGrayXRes, words ? q.maxGrayXRes : hundreds);
    EXPECT_EQ(+x.MaxGrayYRes, words ? q.maxGrayYRes : hundreds);
    EXPECT_EQ(+x.MaxColorXRes, words ? q.maxColorXRes : hundreds);
    EXPECT_EQ(+x.MaxColorYRes, words ? q.maxColorYRes : hundreds);
    EXPECT_EQ(+x.ImageType, e.imageType);
    EXPECT_EQ(+x.ScanMethod, e.scanMethod);
    EXPECT_EQ(+x.ReserveB, 0);
    EXPECT_EQ(x.ChannelsPerPixel, e.channels);
    EXPECT_EQ(x.BitsPerChannel, q.bitsPerChannel);
    EXPECT_EQ(x.HalftoneNum, q.halftoneNum);
    EXPECT_EQ(x.ErrorDiffusionNum, e.errorDiffusionNum);
    EXPECT_EQ(x.LineartPixelBound, e.lineart);
    EXPECT_EQ(x.GrayPixelBound, e.gray);
    EXPECT_EQ(x.ColorPixelBound, e.color);
    EXPECT_EQ(x.HalftonePixelBound, e.halftone);
    EXPECT_EQ(x.ErrorDiffusionPixelBound, e.diffusion);
    EXPECT_EQ(x.Gray4bitsPixelBound, q.gray4BitsPixelBound);
    EXPECT_EQ(+x.ScannerCapability2, e.cap2);
    EXPECT_EQ(+x.DriverFunctionSupport2, e.dfs2);
    EXPECT_EQ(+x.TransparencyMaxWidth, e.transparencyWidth);
    EXPECT_EQ(+x.TransparencyMaxLength, e.transparencyLength);
    EXPECT_EQ(+x.MaxShadingTarget, q.maxShadingTarget);
    EXPECT_EQ(x.ButtonNumber, e.buttons);
    EXPECT_EQ(+x.ExtIndex, 0);
    EXPECT_EQ(x.YCbCrCapability, q.yCbCrCapability);
    EXPECT_EQ(x.UltraSonicSensorCount, e.sensors);
    EXPECT_EQ(+x.ScannerCapability3, e.cap3);
    for (uint8_t byte : {x.Reserve1, x.bBackgroundColor, x.Reserve2[0], x.Reserve2[1], x.Reserve2[2]})
        EXPECT_EQ(byte, 0);

    SCANNERABILITY a;
    memset(&a, 0xCC, sizeof a);
    ASSERT_EQ(GetScannerAbility(&a), 1);
    EXPECT_EQ(Field(a.Model, sizeof a.Model), e.shortModel);
    EXPECT_EQ(Field(a.FWversion, sizeof a.FWversion), e.shortRevision ? e.shortRevision : revision);
    EXPECT_EQ(+a.OpticalRes, q.opticalResEx);
    EXPECT_EQ(+a.MaxXRes, words ? q.maxColorXRes : hundreds);
    EXPECT_EQ(+a.MaxYRes, words ? q.maxColorYRes : hundreds);
    EXPECT_EQ(a.DataWidth, e.dataWidth);
    EXPECT_EQ(a.HasExtendAbility, 1);
    EXPECT_EQ(a.ImageType, e.imageType);
    EXPECT_EQ(a.ScanMethod, e.shortScanMethod);
    EXPECT_EQ(+a.FlatbedMaxWidth, q.flatbedMaxWidth);
    EXPECT_EQ(+a.FlatbedMaxLength, q.flatbedMaxLength);
    EXPECT_EQ(+a.ADFMaxWidth, q.adfMaxWidth);
    EXPECT_EQ(+a.ADFMaxLength, q.adfMaxLength);
    EXPECT_EQ(a.Reserved1, 0);
    EXPECT_EQ(a.HalftoneNum, q.halftoneNum + e.errorDiffusionNum);
    EXPECT_EQ(a.HighShadow, e.highShadow);
    EXPECT_EQ(a.Invert, e.highShadow);
    EXPECT_EQ(+a.TransparencyMaxWidth, q.transparencyMaxWidth);
    EXPECT_EQ(+a.TransparencyMaxLength, q.transparencyMaxLength);
    EXPECT_EQ(a.ButtonNumber, 0);
    EXPECT_EQ(std::vector<uint8_t>(a.Reserved2, a.Reserved2 + 5), std::vector<uint8_t>(5, 0));

    // The logical forms give the same records whatever the index.
    SCANNERABILITYEX logical;
    ASSERT_EQ(GetLogicalScannerAbilityEx(&logical, 3), 1);
    EXPECT_EQ(0, memcmp(&logical, &x, sizeof x));
}

constexpr uint32_t kBase = 0x03210000;  // capabilities every device has
constexpr uint32_t kPush = 0x00800000;  // push buttons
constexpr uint32_t kHighShadow = 0x004C0000;
constexpr uint32_t kBaseFunctions = 0x82418BF7;
constexpr uint32_t kButtonFunctions = 0x78000000;

const ModelAbilities kModelAbilities[] = {
        // Feeder with duplex and flatbed, NVRAM name, buttons, attached feeder.
        ModelAbilities{"default", "Pagemoor", "PM-6100D", "PM-6100D", 0x80, 0xA4, 0xA4,
                       kBase | kPush | kHighShadow | 0x4000, 0x000822B3, 0,
                       kBaseFunctions | kButtonFunctions | 0x2008, 0x800C, 8, 1, 1, 8, 8, 3, 1, 3, 0, 0, 0, 0x88, 1},
        // The U-shaped feeder: as the default model with gray and colour
        // bounds of 8 and a background, its accessory query corrected away.
        ModelAbilities{"ushape", "Pagemoor", "PM-6100S", "PM-6100S", 0x80, 0xA4, 0xA4,
                       kBase | kPush | kHighShadow | 0x4000, 0x000C2293, 0,
                       kBaseFunctions | kButtonFunctions | 0x2008, 0x8004, 8, 8, 8, 8, 8, 3, 1, 3, 0, 0, 0, 0x88, 1},
        // The default model that also sends YCbCr: the YCbCr image type,
        // channel flag, capability and function bits, and the colour bound
        // doubled to whole 4:2:0 groups.
        ModelAbilities{"ycbcr", "Pagemoor", "PM-6300D", "PM-6300D", 0x90, 0xA4, 0xA4,
                       kBase | kPush | kHighShadow | 0x4000, 0x008822B3, 0,
                       kBaseFunctions | kButtonFunctions | 0x2008, 0x800D, 8, 1, 2, 8, 8, 0x13, 1, 3, 0, 0, 0, 0x88, 1},
        // A flatbed without NVRAM: the name is the inquiry's.
        ModelAbilities{"flatbed", "Pagemoor", "PM-2400F", "PM-2400F", 0x80, 0x80, 0x80,
                       kBase | kPush | kHighShadow, 0x00000211, 0, kBaseFunctions | kButtonFunctions, 0x8000, 8, 1,
                       1, 8, 8, 3, 1, 1, 0, 0, 0, 0x88, 1},
        // The partner brand: brand name, lowered lineart and colour bounds,
        // the corrected halftone bound, YCbCr, no accessory query and no
        // functions the brand does not offer.
        ModelAbilities{"quirky", "ZENTRABOX", "ZX-9000 Q", "ZX-9000", 0xB0, 0xA0, 0xA0, 0x07ED0410, 0x0C880081,
                       0x8, 0xFA410BDF, 0x0005, 8, 4, 2, 16, 8, 0x53, 0, 18, 0, 0, 0, 0x89, 1},
        // Nearly every bit, bounds kept as the device gives them, the strip
        // switch and the background reading corrected away, the accessory
        // query forced, the name kept from the inquiry.
        ModelAbilities{"sheetfed", "Pagemoor", "PM-6200D", "PM-6200D", 0xA0, 0xA4, 0xA4, 0x777DFFBF, 0x3F7AFFDA,
                       0x1F, 0x8371ABFF, 0xDC85, 32, 16, 16, 16, 16, 3, 2, 0, 2, 2400, 3000, 0x88, 1},
        // The series: brand before the series name, repaired NVRAM name,
        // resolutions in hundreds, doubled odd colour bound, corrected error
        // diffusion.
        ModelAbilities{"series", "Pagemoor", "Pagemoor PM-5100 2G", "PM-5100", 0xB0, 0xA0, 0xA0, kBase | kPush,
                       0x008800A1, 0, kBaseFunctions | kButtonFunctions | 0x8, 0x808D, 8, 1, 6, 4, 8, 0x13, 1, 2,
                       0, 0, 0, 0x88, 0},
        // The OEM model: no NVRAM name, no accessory query, buttons corrected away.
        ModelAbilities{"oem", "Pagemoor", "PM-4100D", "PM-4100D", 0xA0, 0x14, 0x14, kBase | kPush | kHighShadow | 0x4000,
                       0x00082281, 0, kBaseFunctions | kButtonFunctions | 0x8, 0x8004, 8, 1, 1, 8, 8, 3, 1, 0, 0, 0,
                       0, 0x88, 1},
        // The second chip type's flatbed: as the flatbed, with an NVRAM.
        ModelAbilities{"crx61", "Pagemoor", "PM-2600F", "PM-2600F", 0x80, 0x80, 0x80,
                       kBase | kPush | kHighShadow | 0x4000, 0x00000291, 0, kBaseFunctions | kButtonFunctions, 0x8004,
                       8, 1,
                       1, 8, 8, 3, 1, 1, 0, 0, 0, 0x88, 1},
        // The fifth chip type's duplex feeder: as the default model, its
        // sides in interlaced blocks.
        ModelAbilities{"cz8", "Pagemoor", "PM-8100D", "PM-8100D", 0x80, 0xA4, 0xA4,
                       kBase | kPush | kHighShadow | 0x4000, 0x000822B3, 0,
                       kBaseFunctions | kButtonFunctions | 0x2008, 0x800C, 8, 1, 1, 8, 8, 3, 1, 3, 0, 0, 0, 0x88, 1},
        // The TZ2200 multi-function model: a 96-byte inquiry, no buttons.
        // Its family cuts the short record's texts and changes a few
        // function and capability bits.
        ModelAbilities{"tz2200", "Pagemoor", "PM-M2200", "PM-M220", 0x80, 0xA0, 0xA0,
                       kBase | kHighShadow | 0x4000, 0x00080280, 0, (kBaseFunctions | 0x8 | 0x04000000) & ~0x8000u,
                       0xBC, 8, 1, 1, 8, 8, 3, 1, 0, 0, 0, 0, 0x88, 1, "2.0"},
};

INSTANTIATE_TEST_SUITE_P(EveryModel, SimulatedModelAbilities, ::testing::ValuesIn(kModelAbilities),
                         [](const auto& info) { return std::string(info.param.model); });

TEST(SimulatedModels, EveryModelHasARowInTheAbilityTable)
{
    for (const ModelDescription& model : Models()) {
        // A tagged model has no inquiry of its own to compare with: its
        // records are checked against its streams (MultiFunctionExportTest).
        if (model.protocol == DeviceProtocol::Tagged)
            continue;
        bool found = false;
        for (const ModelAbilities& row : kModelAbilities)
            found = found || model.name == row.model;
        EXPECT_TRUE(found) << model.name;
    }
}

TEST_F(OpenScannerExportTest, ADetachedFeederLeavesTheFlatbed)
{
    std::shared_ptr<ScsiDevice> device = Attach("default");
    device->SetAccessories(BuildAccessoryImage(false, false));
    ASSERT_EQ(InitializeDriver(), 1);
    SCANNERABILITYEX x{};
    ASSERT_EQ(GetScannerAbilityEx(&x), 1);
    EXPECT_EQ(+x.ScanMethod, 0x80);
    EXPECT_EQ(x.DriverFunctionSupport & 0x8u, 0u);  // no feeder status
    SCANNERABILITY a{};
    ASSERT_EQ(GetScannerAbility(&a), 1);
    EXPECT_EQ(a.ScanMethod, 0x80);
}

TEST_F(OpenScannerExportTest, TheSeriesUnsetNvramNameIsRepairedOnTheDevice)
{
    std::shared_ptr<ScsiDevice> device = Attach("series");
    char name[] = "usb:0x3f2a:0x0140";
    ASSERT_EQ(SelectDevice(name), 1);
    ASSERT_EQ(InitializeDriver(), 1);
    const NvramImage before = device->Nvram();
    SCANNERABILITYEX x{};
    ASSERT_EQ(GetScannerAbilityEx(&x), 1);
    const std::vector<CommandRecord> writes = NvramWrites(*device);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(Qualifier(writes[0]), 0);
    NvramImage expected = before;
    std::fill(expected.begin() + 102, expected.begin() + 118, 0);
    EXPECT_EQ(device->Nvram(), expected);
}

// ---- NVRAM ----

TEST_F(OpenScannerExportTest, ReadAndWriteNvmDataRoundTripOnTheDevice)
{
    std::shared_ptr<ScsiDevice> device = Attach("default");
    ASSERT_EQ(InitializeDriver(), 1);
    NVMDATA record = ReadRecord();
    NvramFields fields = FindModel("default")->nvram;
    fields.serialNumber = "PMD61000001";
    EXPECT_EQ(+record.PadScanCount, fields.padScanCount);
    EXPECT_EQ(+record.BornYear, fields.bornYear);
    EXPECT_EQ(Field(record.FormalName, 16), fields.formalName);

    record.PowerSavingTime = 45;
    record.RollerCount = 123456;
    record.LeadingEdgeFlatbed = -7;
    memcpy(record.IdentifyInfo, "WRITTEN BACK", 13);
    ASSERT_EQ(WriteNVMData(&record), 1);
    EXPECT_EQ(+record.PowerSavingTime, 45);  // the caller's record stays in host order

    fields.powerSavingTime = 45;
    fields.rollerCount = 123456;
    fields.edgeOffsets[0] = -7;
    fields.identifyInfo = "WRITTEN BACK";
    EXPECT_EQ(device->Nvram(), BuildNvramImage(fields));
    const std::vector<CommandRecord> writes = NvramWrites(*device);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(Qualifier(writes[0]), 0);

    const NVMDATA again = ReadRecord();
    EXPECT_EQ(0, memcmp(&again, &record, sizeof record));
}

TEST_F(OpenScannerExportTest, SetNvramValueChangesOneFieldOnTheDevice)
{
    std::shared_ptr<ScsiDevice> device = Attach("default");
    ASSERT_EQ(InitializeDriver(), 1);
    const NvramImage before = device->Nvram();
    uint16_t minutes = 30;
    ASSERT_EQ(SetNVRAMValue(&minutes, sizeof minutes, 10), 1);
    NvramImage expected = before;
    expected[70] = 0x00;
    expected[71] = 0x1E;
    EXPECT_EQ(device->Nvram(), expected);
    EXPECT_EQ(Qualifier(NvramWrites(*device).back()), 17);
}

TEST_F(OpenScannerExportTest, InitializeNvmStampsTodayAndKeepsTheEdgeOffsets)
{
    SetNvmDateForTesting([] { return NvmDate{2, 29, 2028}; });
    std::shared_ptr<ScsiDevice> device = Attach("default");
    NvramFields old = FindModel("default")->nvram;
    old.edgeOffsets = {10, -20, 30, -40, 50, -60};
    device->SetNvram(BuildNvramImage(old));
    ASSERT_EQ(InitializeDriver(), 1);

    InitNVMData init{};
    init.DataSize = sizeof init;
    memcpy(init.SN, "FACTORY-SN-1", 12);
    init.CCDType = 5;
    init.FunctionCode = 7;
    ASSERT_EQ(InitializeNVM(&init), 1);

    NvramFields expected;
    expected.edgeOffsets = old.edgeOffsets;
    expected.bornMonth = 2;
    expected.bornDay = 29;
    expected.bornYear = 2028;
    expected.serialNumber = "FACTORY-SN-1";
    expected.ccdType = 5;
    expected.powerSavingTime = 15;
    expected.functionCode = 7;
    expected.formalName = std::string(16, '\0');
    EXPECT_EQ(device->Nvram(), BuildNvramImage(expected));
    EXPECT_EQ(Qualifier(NvramWrites(*device).back()), 20);
}

TEST_F(OpenScannerExportTest, TestNvmWritesTheTestDatesAndRestoresTheRecord)
{
    std::shared_ptr<ScsiDevice> device = Attach("default");
    ASSERT_EQ(InitializeDriver(), 1);
    const NvramImage before = device->Nvram();
    device->ClearCommandLog();
    ASSERT_EQ(TestNVM(), 1);
    const std::vector<CommandRecord> writes = NvramWrites(*device);
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(Qualifier(writes[0]), 20);
    EXPECT_EQ(Qualifier(writes[1]), 20);
    // The test record: the six dates, everything else as read.
    NvramImage test = before;
    const uint8_t dates[] = {0, 2, 0, 1, 0, 3, 0, 5, 0, 4, 0, 6};
    std::copy(dates, dates + sizeof dates, test.begin() + 28);
    EXPECT_TRUE(std::equal(test.begin(), test.end(), writes[0].dataOut.begin()));
    EXPECT_EQ(device->Nvram(), before);
}

// The read-back of the self-test fails: the device must not keep the test dates.
TEST_F(OpenScannerExportTest, TestNvmRestoresTheRecordWhenItsReadBackFails)
{
    std::shared_ptr<ScsiDevice> device = Attach("default");
    ASSERT_EQ(InitializeDriver(), 1);
    const NvramImage before = device->Nvram();
    device->ScriptStatus(scsi::kRead10, scsi::kStatusGood);
    device->ScriptStatus(scsi::kRead10, scsi::kStatusCheckCondition, MakeSense(0x04, 0x44, 0x00));
    gErrorCode = 0;
    EXPECT_EQ(TestNVM(), 0);
    EXPECT_EQ(gErrorCode, QM_ERR_SCANNER_INTERNAL);
    EXPECT_EQ(NvramWrites(*device).size(), 2u);
    EXPECT_EQ(device->Nvram(), before);
}

TEST_F(OpenScannerExportTest, AModelWithoutNvramAnswersZerosAndWritesNothing)
{
    std::shared_ptr<ScsiDevice> device = Attach("flatbed");
    char name[] = "usb:0x3f2a:0x0102";
    ASSERT_EQ(SelectDevice(name), 1);
    ASSERT_EQ(InitializeDriver(), 1);
    device->ClearCommandLog();
    NVMDATA record = ReadRecord();
    EXPECT_EQ(std::vector<uint8_t>(reinterpret_cast<uint8_t*>(&record), reinterpret_cast<uint8_t*>(&record) + 128),
              std::vector<uint8_t>(128, 0));
    EXPECT_EQ(WriteNVMData(&record), 1);
    EXPECT_EQ(TestNVM(), 1);
    EXPECT_TRUE(device->CommandLog().empty());
}

}  // namespace
}  // namespace qmtest
