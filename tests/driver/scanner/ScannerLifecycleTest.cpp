// Making, opening and closing the scanner object: which device a selected
// name chooses, the family class of its chip type, and what opening makes
// and closing frees, over a device list and a transport of the test's own.
#include "480KPlusG.h"
#include "DeviceChoice.h"
#include "DriverDeviceList.h"
#include "FakeScsiScanner.h"
#include "InquiryFields.h"
#include "MainAPI.h"
#include "Q3.h"
#include "RX61.h"
#include "TZ2200.h"
#include "TZ4400.h"
#include "TransportTable.h"
#include "VNT.h"
#include "Z8.h"

#include <cstdio>
#include <functional>
#include <string>
#include <typeinfo>
#include <vector>

using namespace qmtest;

namespace {

// Makes a USB list entry whose device name has the form that a selection uses. The defaults give a
// Q3 chip, a neutral model and no serial number.
GetDeviceStruct UsbEntry(uint16_t vendorId, uint16_t productId, const char* serial = "", int32_t chip = QM_ASIC_Q3,
                         const char* model = "PM-TEST")
{
    GetDeviceStruct entry{};
    entry.DevInfo.LinkType = QM_LINK_USB;
    entry.DevInfo.wVendorID = vendorId;
    entry.DevInfo.wProductID = productId;
    // The serial and its colon appear only when there is one: 0x3f2a, 0x0101 and "A0001" give
    // "usb:0x3f2a:0x0101:A0001", while an empty serial gives "usb:0x3f2a:0x0101".
    snprintf(entry.DevInfo.szDeviceName, sizeof entry.DevInfo.szDeviceName, "usb:0x%04x:0x%04x%s%s", vendorId,
             productId, serial[0] ? ":" : "", serial);
    snprintf(entry.DevInfo.szSerialNumber, sizeof entry.DevInfo.szSerialNumber, "%s", serial);
    snprintf(entry.DevInfo.szModelName, sizeof entry.DevInfo.szModelName, "%s", model);
    entry.ASICtype = chip;
    return entry;
}

// Makes a SCSI list entry. Its vendor and product ids stay 0 and its serial is not part of the
// device name; the choice tests below depend on the zero ids.
GetDeviceStruct ScsiEntry(const char* model, const char* serial = "")
{
    GetDeviceStruct entry{};
    entry.DevInfo.LinkType = QM_LINK_SCSI;
    snprintf(entry.DevInfo.szDeviceName, sizeof entry.DevInfo.szDeviceName, "scsi:PAGEMOOR:%s", model);
    snprintf(entry.DevInfo.szModelName, sizeof entry.DevInfo.szModelName, "%s", model);
    snprintf(entry.DevInfo.szSerialNumber, sizeof entry.DevInfo.szSerialNumber, "%s", serial);
    entry.ASICtype = QM_ASIC_Q3;
    return entry;
}

// ---- Choosing a device by name ----

struct ChoiceCase {
    const char* name;
    const char* selected;
    // Tied to the order of ChoiceList(), so an entry inserted there shifts the expected values of
    // the cases.
    int expected;  // index in ChoiceList(), -1: none
};

void PrintTo(const ChoiceCase& c, std::ostream* out) { *out << c.name; }

// The order matters because the first match wins. Entries 1 and 2 share their ids and differ in
// serial, and entries 3 and 4 share their model and differ in link type.
std::vector<GetDeviceStruct> ChoiceList()
{
    return {
        UsbEntry(0x3f2a, 0x0102, "FLAT1"),    // 0
        UsbEntry(0x3f2a, 0x0101, "A0001"),    // 1
        UsbEntry(0x3f2a, 0x0101, "A0002"),    // 2
        ScsiEntry("PM-9100X", "S1"),          // 3
        UsbEntry(0x3f2a, 0x0110, "", QM_ASIC_Q3, "PM-9100X"),  // 4: the same model on USB
    };
}

class SelectedName : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(SelectedName, ChoosesTheFirstMatchingEntry)
{
    const std::vector<GetDeviceStruct> list = ChoiceList();
    EXPECT_EQ(FindSelectedDevice(GetParam().selected, list.data(), static_cast<uint32_t>(list.size())),
              GetParam().expected);
}

// The form and the hex digits ignore case, but a serial does not: "A0002" finds entry 2 and
// "a0002" finds nothing. Zero ids would fit SCSI entry 3, yet the usb form accepts only USB
// entries. The scsi form ignores the vendor, so "ANY" finds a PAGEMOOR entry. The usbscsi form
// tries ids as well as the model: 0x1111:0x2222 fits no entry, so PM-9100X decides and gives SCSI
// entry 3, not USB entry 4.
INSTANTIATE_TEST_SUITE_P(
    Forms, SelectedName,
    ::testing::Values(ChoiceCase{"UsbWithoutSerial", "usb:0x3f2a:0x0101", 1},
                      ChoiceCase{"UsbWithSerial", "usb:0x3f2a:0x0101:A0002", 2},
                      ChoiceCase{"UsbWithAbsentSerial", "usb:0x3f2a:0x0101:A0003", -1},
                      ChoiceCase{"SerialIsExact", "usb:0x3f2a:0x0101:a0002", -1},
                      ChoiceCase{"FormInCapitals", "USB:0x3F2A:0x0101", 1},
                      ChoiceCase{"UsbNeedsUsbEntry", "usb:0x0000:0x0000", -1},
                      ChoiceCase{"ShortIdSelectsNothing", "usb:1:0x0101", -1},
                      ChoiceCase{"MissingIdSelectsNothing", "usb:0x3f2a", -1},
                      ChoiceCase{"IdWithOtherCharacters", "usb:0x3f2a:0x01zz", -1},
                      ChoiceCase{"ScsiByModelInAnyCase", "scsi:ANY:pm-9100x", 3},
                      ChoiceCase{"ScsiWithSerial", "scsi:ANY:PM-9100X:S1", 3},
                      ChoiceCase{"ScsiWithOtherSerial", "scsi:ANY:PM-9100X:S2", -1},
                      ChoiceCase{"UsbScsiByIds", "usbscsi:0x3f2a:0x0102:PAGEMOOR:NONE", 0},
                      ChoiceCase{"UsbScsiByModel", "usbscsi:0x1111:0x2222:PAGEMOOR:PM-9100X", 3},
                      ChoiceCase{"TcpIpSelectsNothing", "tcpip:10.0.0.1", -1},
                      ChoiceCase{"VirtualSelectsNothing", "virtual:PM-9100X", -1},
                      ChoiceCase{"DualUsbSelectsNothing", "dualusb:0x3f2a:0x0101:0x3f2a:0x0101", -1},
                      ChoiceCase{"UnknownForm", "firewire:0x3f2a:0x0101", -1},
                      ChoiceCase{"Empty", "", -1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DefaultDevice, IsTheDefaultModelOrAnEntryWithoutIds)
{
    // The default model stands last, so finding it at index 2 shows that position alone does not
    // decide. The SCSI entry has zero ids too but is passed over because it names a model.
    std::vector<GetDeviceStruct> list = {UsbEntry(0x3f2a, 0x0102), ScsiEntry("PM-9100X"),
                                         UsbEntry(DefaultDeviceIds.wVendorID, DefaultDeviceIds.wProductID)};
    EXPECT_EQ(FindDefaultDevice(list.data(), 3), 2);
    // Without a model the SCSI entry counts as one without ids. It comes before the default model
    // and wins, so the first fitting entry is taken.
    list[1] = ScsiEntry("");
    EXPECT_EQ(FindDefaultDevice(list.data(), 3), 1);
    // For a USB entry zero ids are enough, even though this one carries the model "PM-TEST".
    list[0] = UsbEntry(0, 0);
    EXPECT_EQ(FindDefaultDevice(list.data(), 3), 0);
    // There is no fallback to just any device: a single entry with other ids gives -1.
    list = {UsbEntry(0x3f2a, 0x0102)};
    EXPECT_EQ(FindDefaultDevice(list.data(), 1), -1);
}

// ---- Making the object ----

class ScannerObjectMaking : public ::testing::Test {
protected:
    // Replaces the search for devices by the fixture's own list. The lambda reads `devices` at the
    // time of each request, so a test can fill or change the list after SetUp and between two
    // calls.
    void SetUp() override
    {
        gErrorCode = 0;
        memset(gSelectedDevice, 0, sizeof gSelectedDevice);
        SetDeviceListSourceForTesting([this](GetDeviceStruct** entries, uint32_t* count, uint32_t flag) {
            // Kept so that a test can check both the flag and the number of requests.
            flags.push_back(flag);
            *count = static_cast<uint32_t>(devices.size());
            // An empty list reports a count of 0 and leaves the entries pointer as the caller set
            // it.
            if (devices.empty())
                return;
            *entries = new GetDeviceStruct[devices.size()];
            // Each request gets a new array that is handed over to the caller; the fixture keeps
            // no pointer to it.
            std::copy(devices.begin(), devices.end(), *entries);
        });
    }

    // The object goes first, while everything it was made with is still in place. The list source
    // must then be replaced because its lambda holds `this`, and the globals are cleared so that
    // the next test starts with no name, device or error.
    void TearDown() override
    {
        CScanner::DestroyScannerObject();
        SetDeviceListSourceForTesting(nullptr);
        memset(gSelectedDevice, 0, sizeof gSelectedDevice);
        memset(&CScanner::m_CurDevInfo, 0, sizeof CScanner::m_CurDevInfo);
        gErrorCode = 0;
    }

    void Select(const char* name)
    {
        // The whole buffer is cleared first, so nothing of a longer earlier name remains behind
        // the terminator.
        memset(gSelectedDevice, 0, sizeof gSelectedDevice);
        snprintf(gSelectedDevice, sizeof gSelectedDevice, "%s", name);
    }

    std::vector<GetDeviceStruct> devices;
    std::vector<uint32_t> flags;
};

struct FamilyCase {
    const char* name;
    GetDeviceStruct entry;
    // A pointer, because std::type_info cannot be copied. The objects that typeid yields live
    // until the program ends.
    const std::type_info* family;
};

void PrintTo(const FamilyCase& c, std::ostream* out) { *out << c.name; }

// Uses WithParamInterface because the fixture already derives from ::testing::Test; TestWithParam
// would bring in a second Test base.
class FamilyOfTheDevice : public ScannerObjectMaking, public ::testing::WithParamInterface<FamilyCase> {};

TEST_P(FamilyOfTheDevice, FollowsTheChipTypeAndTheModel)
{
    devices = {GetParam().entry};
    Select(GetParam().entry.DevInfo.szDeviceName);
    CScanner* scanner = CScanner::GetScannerObject();
    ASSERT_NE(scanner, nullptr);
    // typeid on the dereferenced pointer gives the dynamic type and compares it exactly, so a
    // class derived from the expected family would not pass.
    EXPECT_EQ(typeid(*scanner), *GetParam().family);
    EXPECT_EQ(CScanner::m_CurDevInfo.ASICtype, GetParam().entry.ASICtype);
    EXPECT_EQ(flags, std::vector<uint32_t>{0xFFFFFFFF});  // every device, no placeholders
}

// The chip type decides first. Only within QM_ASIC_Q3 do the model prefix or the ids lead to a
// special class: product 0x0140 gives C480KPlusG although its model is "PM-TEST", and 0x0146 gives
// CVNT. The same prefix on a Z8 chip stays CZ8, and the unknown chip type 9 falls back to the
// plain CScanner.
INSTANTIATE_TEST_SUITE_P(
    ChipTypes, FamilyOfTheDevice,
    ::testing::Values(
        FamilyCase{"Q3", UsbEntry(0x3f2a, 0x0101, "", QM_ASIC_Q3), &typeid(CQ3)},
        FamilyCase{"SeriesByPrefixInAnyCase", UsbEntry(0x3f2a, 0x0101, "", QM_ASIC_Q3, "qm480k plus G2"),
                   &typeid(C480KPlusG)},
        FamilyCase{"SeriesByIds", UsbEntry(0x3f2a, 0x0140, "", QM_ASIC_Q3), &typeid(C480KPlusG)},
        FamilyCase{"OemByIds", UsbEntry(0x3f2a, 0x0146, "", QM_ASIC_Q3), &typeid(CVNT)},
        FamilyCase{"SeriesPrefixNeedsChipType1", UsbEntry(0x3f2a, 0x0101, "", QM_ASIC_Z8, "QM480K Plus"),
                   &typeid(CZ8)},
        FamilyCase{"RX61", UsbEntry(0x3f2a, 0x0107, "", QM_ASIC_RX61), &typeid(CRX61)},
        FamilyCase{"TZ4400", UsbEntry(0x3f2a, 0x0120, "", QM_ASIC_TZ4400), &typeid(CTZ4400)},
        FamilyCase{"TZ2200", UsbEntry(0x3f2a, 0x0130, "", QM_ASIC_TZ2200), &typeid(CTZ2200)},
        FamilyCase{"UnknownChip", UsbEntry(0x3f2a, 0x0101, "", 9), &typeid(CScanner)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ScannerObjectMaking, WithoutADeviceAPlainObjectIsMadeAndCannotOpen)
{
    // Having no device is not reported here: the caller still gets an object, and the failure
    // appears only at Initialize_Driver.
    CScanner* scanner = CScanner::GetScannerObject();
    ASSERT_NE(scanner, nullptr);
    EXPECT_EQ(typeid(*scanner), typeid(CScanner));
    EXPECT_EQ(scanner->Initialize_Driver(), 0);
    EXPECT_EQ(gErrorCode, QM_ERR_NOT_FOUND);
}

TEST_F(ScannerObjectMaking, ANameThatSelectsNothingMakesAPlainObject)
{
    // This is the device an empty name would choose, so the test shows that a name that matches
    // nothing does not fall back to the default.
    devices = {UsbEntry(0x3f2a, 0x0101)};
    Select("virtual:anything");
    CScanner* scanner = CScanner::GetScannerObject();
    ASSERT_NE(scanner, nullptr);
    EXPECT_EQ(typeid(*scanner), typeid(CScanner));
    // A zero link type marks the chosen device as empty, while the name the user selected is left
    // as it was.
    EXPECT_EQ(CScanner::m_CurDevInfo.DevInfo.LinkType, 0);
    EXPECT_EQ(std::string(gSelectedDevice), "virtual:anything");
}

TEST_F(ScannerObjectMaking, WithoutANameTheDefaultModelIsChosenAndNamed)
{
    devices = {UsbEntry(0x3f2a, 0x0102), UsbEntry(0x3f2a, 0x0101, "A0001")};
    CScanner::GetScannerObject();
    EXPECT_EQ(std::string(CScanner::m_CurDevInfo.DevInfo.szSerialNumber), "A0001");
    // The name of the chosen device is written back, including its serial, so later calls select
    // this very unit.
    EXPECT_EQ(std::string(gSelectedDevice), "usb:0x3f2a:0x0101:A0001");
}

TEST_F(ScannerObjectMaking, ASecondCallKeepsTheObjectAndChoosesAfresh)
{
    devices = {UsbEntry(0x3f2a, 0x0101, "A0001")};
    CScanner* first = CScanner::GetScannerObject();
    devices = {UsbEntry(0x3f2a, 0x0107, "", QM_ASIC_RX61)};
    Select("usb:0x3f2a:0x0107");
    // The object is kept but m_CurDevInfo is replaced, so the two can disagree: here the device is
    // an RX61 while the object is still a CQ3. The class follows a new choice only once the old
    // object has been destroyed.
    EXPECT_EQ(CScanner::GetScannerObject(), first);
    EXPECT_EQ(CScanner::m_CurDevInfo.DevInfo.wProductID, 0x0107);
    EXPECT_EQ(typeid(*first), typeid(CQ3));
}

// ---- Opening and closing ----

// The generic USB transport slot answers with fake devices of `inquiry`.
class OpeningTheDevice : public ScannerObjectMaking {
protected:
    // The base SetUp must run first because it clears the selected name that Select fills in here.
    // s_self is set before the transport is installed, since the static OpenFake reaches the
    // fixture only through it.
    void SetUp() override
    {
        ScannerObjectMaking::SetUp();
        s_self = this;
        SetTransportForTesting(kTransportGenericUsb, {nullptr, &OpenFake, nullptr, nullptr, nullptr});
        devices = {UsbEntry(0x3f2a, 0x0f00, "A0001")};
        // Selected without its serial, so that a test can see opening complete the name.
        Select("usb:0x3f2a:0x0f00");
        inquiry = PlainInquiry();
    }

    // The base TearDown destroys the scanner and with it the fake transport, which still writes to
    // the `destroyed` counter. Only after that are the real transports restored and s_self
    // cleared.
    void TearDown() override
    {
        ScannerObjectMaking::TearDown();
        RestoreTransportsForTesting();
        s_self = nullptr;
    }

    // Like the real transports, one instance that every opening reuses.
    static CIoObject* OpenFake(GetDeviceStruct*)
    {
        // Leaves before the counter, so `openings` counts successful openings only.
        if (s_self->refuseOpening)
            return nullptr;
        // The inquiry image is built at the first opening. A test has to change `inquiry` before
        // that, as later changes no longer reach the fake.
        if (s_self->opened.empty()) {
            auto* transport = new FakeScsiTransport(&s_self->destroyed);
            transport->inquiry = qmsim::BuildInquiryImage(s_self->inquiry);
            s_self->opened.push_back(transport);
        }
        ++s_self->openings;
        snprintf(CIoObject::chCurrentIOString, sizeof CIoObject::chCurrentIOString, "fake device");
        return s_self->opened.back();
    }

    // Only makes the object; the transport is opened by Initialize_Driver, which each test calls
    // itself so that it can prepare errors in between. EXPECT is used because ASSERT cannot stand
    // in a function that returns a value.
    CScanner* Open()
    {
        CScanner* scanner = CScanner::GetScannerObject();
        EXPECT_NE(scanner, nullptr);
        return scanner;
    }

    static OpeningTheDevice* s_self;
    qmsim::InquiryFields inquiry;
    // Observes the transports without owning them: they are deleted from the driver's side, which
    // `destroyed` records.
    std::vector<FakeScsiTransport*> opened;
    int openings = 0;
    int destroyed = 0;
    bool refuseOpening = false;
};

OpeningTheDevice* OpeningTheDevice::s_self = nullptr;

TEST_F(OpeningTheDevice, MakesTheLockTheConfigurationAndTheWorkBuffers)
{
    // Needed for the concern area, which is made only when the device reports ultrasonic sensors.
    // It is set before opening so that it gets into the inquiry image.
    inquiry.ultrasonicSensorCount = 3;
    CScanner* scanner = Open();
    ASSERT_EQ(scanner->Initialize_Driver(), 1);
    EXPECT_EQ(scanner->pIoObject, opened.at(0));
    ASSERT_NE(scanner->pAccCtrl, nullptr);
    EXPECT_EQ(std::string(gSelectedDevice), "usb:0x3f2a:0x0f00:A0001");
    EXPECT_EQ(scanner->InquiryCopy[inq::kUltrasonicSensorCount], 3);
    EXPECT_TRUE(scanner->HasQuirk(QUIRK_FORCE_NO_BATCH_SCAN));
    EXPECT_NE(scanner->pAPGamma, nullptr);
    EXPECT_EQ(scanner->ScanLengthTune[0].dataType, 0x96);
    EXPECT_EQ(scanner->ScanLengthTune[1].dataType, 0x95);
    ASSERT_NE(scanner->pAPparam, nullptr);
    ASSERT_NE(scanner->pFWparam, nullptr);
    const SCANPARAMETER zero{};
    EXPECT_EQ(0, memcmp(scanner->pAPparam, &zero, sizeof zero));
    EXPECT_EQ(0, memcmp(scanner->pFWparam, &zero, sizeof zero));
    ASSERT_NE(scanner->pConcernArea, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(scanner->pConcernArea, scanner->pConcernArea + 24), std::vector<uint8_t>(24, 0));
    // Only the first nine of the twelve YCC_601 entries are compared with the scanner's matrix.
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(scanner->YCCMatrix[i], YCC_601[i]);

    // Closing frees what opening made and sets the pointers to null, but the scanner object itself
    // stays until TearDown.
    EXPECT_EQ(scanner->Terminate_Driver(), 1);
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(scanner->pIoObject, nullptr);
    EXPECT_EQ(scanner->pAccCtrl, nullptr);
    EXPECT_EQ(scanner->pAPGamma, nullptr);
    EXPECT_EQ(scanner->pDefaultGamma, nullptr);
    EXPECT_EQ(scanner->pConcernArea, nullptr);
}

TEST_F(OpeningTheDevice, WithoutUltrasonicSensorsNoConcernArea)
{
    CScanner* scanner = Open();
    ASSERT_EQ(scanner->Initialize_Driver(), 1);
    EXPECT_EQ(scanner->pConcernArea, nullptr);
}

// Opening again reuses the transport and frees the first lock instead of
// losing it (LeakSanitizer would see it).
TEST_F(OpeningTheDevice, ASecondOpeningReplacesTheLock)
{
    CScanner* scanner = Open();
    ASSERT_EQ(scanner->Initialize_Driver(), 1);
    ASSERT_EQ(scanner->Initialize_Driver(), 1);
    // Two openings and no destruction: the transport is shared by both, so the second opening must
    // not delete the first one's pointer.
    EXPECT_EQ(openings, 2);
    EXPECT_EQ(destroyed, 0);
    EXPECT_EQ(scanner->pIoObject, opened.at(0));
    ASSERT_NE(scanner->pAccCtrl, nullptr);
    // Checks that the new lock can actually be used, not merely that it exists. The idle call
    // after it leaves the lock at rest before TearDown closes the device.
    EXPECT_EQ(scanner->pAccCtrl->DoAccessCtrl("test", CTRL_COMMAND, 0), 1);
    scanner->pAccCtrl->DoAccessCtrl("test", CTRL_IDLE, 1);
}

TEST_F(OpeningTheDevice, ATransportThatDoesNotOpenFailsWithNotFound)
{
    refuseOpening = true;
    CScanner* scanner = Open();
    // Unlike the case where no device is chosen, which keeps an earlier code, a transport that
    // refuses to open replaces QM_ERR_BUSY by QM_ERR_NOT_FOUND.
    gErrorCode = QM_ERR_BUSY;
    EXPECT_EQ(scanner->Initialize_Driver(), 0);
    EXPECT_EQ(gErrorCode, QM_ERR_NOT_FOUND);
    EXPECT_EQ(scanner->pAccCtrl, nullptr);
}

TEST_F(OpeningTheDevice, AFailedConfigurationKeepsItsCode)
{
    CScanner* scanner = Open();
    // The inquiry fails as soon as the transport exists.
    SetTransportForTesting(kTransportGenericUsb, {nullptr, [](GetDeviceStruct* entry) {
                                                      // The failure is armed before the transport is
                                                      // returned, because the driver sends its inquiry
                                                      // within the same Initialize_Driver call. The cast
                                                      // holds because OpenFake makes nothing but
                                                      // FakeScsiTransport objects, and a null result
                                                      // cannot occur as refuseOpening stays false.
                                                      CIoObject* t = OpenFake(entry);
                                                      static_cast<FakeScsiTransport*>(t)->FailOnce(
                                                          kOpInquiry, -1, QM_ERR_SCANNER_BUSY);
                                                      return t;
                                                  },
                                                  nullptr, nullptr, nullptr});
    EXPECT_EQ(scanner->Initialize_Driver(), 0);
    // The transport's own code survives and is not turned into QM_ERR_NOT_FOUND.
    EXPECT_EQ(gErrorCode, QM_ERR_SCANNER_BUSY);
    // The gamma buffer is made only after the configuration has succeeded, so a failed inquiry
    // leaves none behind.
    EXPECT_EQ(scanner->pAPGamma, nullptr);
}

TEST_F(OpeningTheDevice, ClearingAJobKeepsTheDevice)
{
    CScanner* scanner = Open();
    ASSERT_EQ(scanner->Initialize_Driver(), 1);
    TempFolder folder;
    const std::string spool = folder / "front.raw";
    WriteWholeFile(spool, "data");
    // Names the file by hand, as though a scan had spooled into it, and the next two lines change
    // values so that a reset can be seen.
    snprintf(scanner->SpoolFileFront, sizeof scanner->SpoolFileFront, "%s", spool.c_str());
    scanner->dwAPPage = 4;
    scanner->ScanLengthTune[0].Lines = 7;

    // Clears what belongs to the job: the spool file is deleted and its name emptied, and the page
    // returns to -2. The transport and the lock belong to the open device and stay.
    scanner->ClearResources(0);
    EXPECT_FALSE(Exists(spool));
    EXPECT_EQ(scanner->SpoolFileFront[0], '\0');
    EXPECT_EQ(scanner->dwAPPage, -2);
    // The unary plus passes a copy of the value. EXPECT_EQ takes references, which cannot bind to
    // a packed member or a bit-field.
    EXPECT_EQ(+scanner->ScanLengthTune[0].Lines, 0);
    // The line count is reset but the data type is still 0x96, so the structure is ready for the
    // next job without another opening.
    EXPECT_EQ(scanner->ScanLengthTune[0].dataType, 0x96);
    EXPECT_NE(scanner->pIoObject, nullptr);
    EXPECT_NE(scanner->pAccCtrl, nullptr);
    EXPECT_EQ(destroyed, 0);
}

}  // namespace
