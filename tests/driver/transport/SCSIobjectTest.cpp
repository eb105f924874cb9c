// The SCSI transport on a system without SCSI access.
#include "SupportedDevices.h"
#include "DriverGlobals.h"
#include "PlatformTestSupport.h"
#include "Platform.h"
#include "SCSIobject.h"

#include <gtest/gtest.h>

using namespace qmtest;

namespace {

class SCSIobjectTest : public ::testing::Test {
protected:
    SCSIobjectTest() : log(folder, "12") { gErrorCode = 0; }
    // The opened transport and the platform are process-wide, so they are cleared for the next
    // test. This body runs before the members are destroyed, so the log and its folder still exist
    // while the platform goes.
    ~SCSIobjectTest() override
    {
        CIoObject::m_pIO = nullptr;
        CPlatform::DestroyPlatform();
    }

    // Declared before the log, which is constructed with it and so must also be destroyed first.
    TempFolder folder;
    ScopedDriverLog log;
};

TEST_F(SCSIobjectTest, TheListIsEmpty)
{
    GetDeviceStruct untouched {};
    // Both outputs start with values that an empty listing must replace, a non-null pointer and 9,
    // so a call that wrote nothing would fail the test.
    GetDeviceStruct* list = &untouched;
    uint32_t count = 9;
    CSCSIobject::GetDeviceList(&list, &count);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(list, nullptr);
    EXPECT_TRUE(HasMessage(log.Messages(), "CSCSIobject::GetDeviceList out, pdwCount = 0"));
}

TEST_F(SCSIobjectTest, APlaceholderOpensNothing)
{
    GetDeviceStruct entry;
    MakePlaceholderEntry(AllDevices[0], &entry);
    entry.DevInfo.LinkType = QM_LINK_SCSI;
    EXPECT_EQ(CSCSIobject::InitializeDevice(&entry), nullptr);
    std::vector<std::string> messages = log.Messages();
    ASSERT_GE(messages.size(), 2u);
    // The last two messages must be the entry and exit lines, so nothing was logged between them.
    // The size check above keeps the index from wrapping below zero.
    EXPECT_EQ(messages[messages.size() - 2], "CSCSIobject::InitializeDevice in");
    EXPECT_EQ(messages.back(), "CSCSIobject::InitializeDevice out");
    EXPECT_EQ(CSCSIobject::m_DeviceCount, 0u);
}

TEST_F(SCSIobjectTest, CommandsFailWithoutTouchingTheErrorCode)
{
    CSCSIobject transport;
    // A recognisable code is set first. Three failing calls, one raw and two through command
    // builders, must leave it as it is, so a caller learns of the failure from the result 0 alone.
    gErrorCode = QM_ERR_PAPER_JAM;
    unsigned char cdb[6] = {};
    EXPECT_EQ(transport.DoIo(cdb, 6, nullptr, 0, 0, 1), 0);
    EXPECT_EQ(transport.TestUnitCmd(0), 0);
    unsigned char data[16];
    EXPECT_EQ(transport.SetReadCmd(0x69, data, sizeof data, 0, 0x0A0D, 0, 0, 1), 0);
    EXPECT_EQ(gErrorCode, QM_ERR_PAPER_JAM);
}

TEST_F(SCSIobjectTest, NoButtonsAndItsPortNames)
{
    CSCSIobject transport;
    unsigned char buttons[16];
    // Filled with a non-zero pattern, so the zeros checked below must have been written by the
    // call.
    memset(buttons, 0xEE, sizeof buttons);
    EXPECT_EQ(transport.GetButtonState(buttons, sizeof buttons), 1);
    for (unsigned char b : buttons)
        EXPECT_EQ(b, 0);
    EXPECT_STREQ(transport.GetPortName(), "SCSI");
    EXPECT_STREQ(transport.GetPortAddress(), "");
    EXPECT_EQ(transport.InitButtonStuff(), 1);
}

TEST_F(SCSIobjectTest, DestroyReleasesTheInstanceAndTheOpenedTransport)
{
    // Both static pointers refer to the same object here. Destroying it through one must null
    // both, and the test does not delete it itself.
    CSCSIobject::m_pSCSIInstance = new CSCSIobject;
    CIoObject::m_pIO = CSCSIobject::m_pSCSIInstance;
    CIoObject::m_pIO->DestroyIOobject();
    EXPECT_EQ(CSCSIobject::m_pSCSIInstance, nullptr);
    EXPECT_EQ(CIoObject::m_pIO, nullptr);
    EXPECT_EQ(CSCSIobject::m_DeviceCount, 0u);
}

}  // namespace
