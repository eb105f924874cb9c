// The gateway bound to the fake driver: what a start, a failed start and a
// failed ability query leave behind, the pseudo-scanner, the driver error
// shown to the user, and the end of the gateway.
#include "GatewayFixture.h"

#include "dlgscan.h"
#include "scannererror.h"

#include <gtest/gtest.h>

namespace qmtest {
namespace {

using GatewayBindTest = GatewayTest;

// The resolver hands the gateway the fake's entry points, so one bindDriver call covers loading,
// both initialisations, the ability query, the alignment read and the NVRAM read. What it leaves
// behind is checked in the gateway's fields, in the global ScannerAbilityEx, in the fake's call
// list and in the log.
TEST_F(GatewayBindTest, AStartedDriverIsBoundWithItsAbilitiesAndNvram)
{
    fake.nvm.PowerSavingTime = 30;
    fake.tagValues[21] = 0;
    ASSERT_TRUE(scan->bindDriver(fake.resolver(), QStringLiteral("/r/fake.dylib")));
    EXPECT_STREQ(ScannerAbilityEx.ModelName, "Fake Duplex");
    EXPECT_EQ(scan->driverPath, QStringLiteral("/r/fake.dylib"));
    EXPECT_EQ(scan->powerSaveTime, 30);
    // The cast makes a temporary, so EXPECT_EQ binds its reference to that and not to the struct's
    // own field.
    EXPECT_EQ(uint16_t(scan->nvmData.PowerSavingTime), 30);
    EXPECT_EQ(scan->paperCentered, 1);
    EXPECT_NE(scan->DriverEntries.ReadScanEx, nullptr);
    EXPECT_EQ(scan->DriverEntries.IsCalibrationDataFileExist, nullptr);  // not offered
    // The comparison is exact, so an extra, missing or reordered driver call fails here.
    // GeneralOperation is the read of the paper alignment tag, and the NVRAM is read last.
    const std::vector<std::string> expected = {"InitializeDriver",    "InitializeScanner",
                                               "GetScannerAbilityEx", "GeneralOperation",
                                               "ReadNVMData"};
    EXPECT_EQ(fake.callsSnapshot(), expected);

    const QStringList log = logLines();
    const QStringList block = {
        "    1: --------------- Scanner AbilityEx ---------------",
        "    1: ModelName : Fake Duplex",
        "    1: FlatbedMaxWidth : 2550",
        "    1: FlatbedMaxLength : 3508",
        "    1: ADFMaxWidth : 2550",
        "    1: ADFMaxLength : 4200",
        "    1: OpticalRes : 600",
        "    1: ScanMethod : 164",
        "    1: ButtonNumber : 0",
        "    1: FirmwareVersion : ",
        "    1: ScannerCapability : 0x00000010",
        "    1: DriverFunctionSupport : 0x00000000",
        "    1: ScannerCapability2 : 0x00000000",
        "    1: DriverFunctionSupport2 : 0x00000000",
        "    1: ScannerCapability3 : 0x00000000",
        "    1: --------------- Scanner AbilityEx ---------------",
    };
    // The block's first and last lines are equal; indexOf finds the opening one, and mid then
    // compares 16 consecutive log lines, so no other line may come between them. ScanMethod is
    // logged in decimal, the capability words as eight hex digits.
    const int start = log.indexOf(block.first());
    ASSERT_GE(start, 0);
    EXPECT_EQ(log.mid(start, block.size()), block);
    EXPECT_TRUE(log.contains("In  1: InitializeDriver"));
    EXPECT_TRUE(log.contains("Out 1: InitializeDriver"));
    EXPECT_TRUE(log.contains("    1: Tag Name : TAG_ADF_PAPER_ALIGNMENT"));
}

TEST_F(GatewayBindTest, PaperAlignmentDecidesWhetherTheAreaIsCentred)
{
    // Only a successful read of the value 1 turns centring off. In the last case the tag also
    // holds 1, but the read fails and the area stays centred.
    const struct {
        int alignment;
        int readResult;
        int centred;
    } cases[] = {{1, 1, 0}, {0, 1, 1}, {2, 1, 1}, {1, 0, 1}};
    for (const auto& c : cases) {
        // A new gateway for each case keeps paperCentered from carrying over from the case before.
        std::unique_ptr<CQmScan> gateway = makeGateway();
        fake.tagValues[21] = static_cast<uint16_t>(c.alignment);
        fake.generalOperationResult = c.readResult;
        ASSERT_TRUE(gateway->bindDriver(fake.resolver(), QString()));
        EXPECT_EQ(gateway->paperCentered, c.centred) << c.alignment << " " << c.readResult;
    }
}

// Even a failed InitializeDriver is followed by TerminateDriver, and InitializeScanner is then
// never tried. The entry table is emptied as well, which the null ReadNVMData shows.
TEST_F(GatewayBindTest, FailedStartsAreStoppedBeforeAnythingElse)
{
    const struct {
        const char* name;
        int driver;
        int scanner;
        std::vector<std::string> calls;
    } cases[] = {
        {"driver", 0, 1, {"InitializeDriver", "TerminateDriver"}},
        {"scanner", 1, 0, {"InitializeDriver", "InitializeScanner", "TerminateDriver"}},
    };
    for (const auto& c : cases) {
        // The same gateway and fake serve both rounds, so the calls of the first must go before
        // the exact comparison of the second.
        fake.calls.clear();
        fake.initializeDriverResult = c.driver;
        fake.initializeScannerResult = c.scanner;
        EXPECT_FALSE(scan->bindDriver(fake.resolver(), QString())) << c.name;
        EXPECT_EQ(fake.callsSnapshot(), c.calls) << c.name;
        EXPECT_EQ(scan->DriverEntries.ReadNVMData, nullptr) << c.name;
    }
    // Nothing is left to stop at the end.
    fake.calls.clear();
    // Destroying the gateway must not stop the driver a second time, since the failed bind has
    // already done so.
    scan.reset();
    EXPECT_EQ(fake.count("TerminateDriver"), 0);
}

TEST_F(GatewayBindTest, AFailedAbilityQueryLeavesThePseudoScannerAndTheDriverError)
{
    fake.abilityResult = 0;
    // ScannerAbilityEx is global, so a value set before the bind shows whether the pseudo-scanner
    // clears the whole structure or writes only its own fields.
    ScannerAbilityEx.HalftoneIndex[0] = 7;  // untouched by the pseudo-scanner
    EXPECT_FALSE(scan->bindDriver(fake.resolver(), QString()));
    EXPECT_STREQ(ScannerAbilityEx.ModelName, "Test Sample");
    EXPECT_EQ(ScannerAbilityEx.HalftoneIndex[0], 7);
    EXPECT_EQ(scan->errorCode, static_cast<int32_t>(QM_ERR_NOT_FOUND));
    // The alignment is still read after the failed query, but the NVRAM is not. The status has to
    // be fetched before TerminateDriver, while the driver can still report its error.
    const std::vector<std::string> expected = {"InitializeDriver", "InitializeScanner",
                                               "GetScannerAbilityEx", "GeneralOperation",
                                               "GetScannerStatusEx", "TerminateDriver"};
    EXPECT_EQ(fake.callsSnapshot(), expected);
}

TEST_F(GatewayBindTest, ADriverWithoutAbilityQueryIsBoundAsItIs)
{
    fake.missing = {"GetScannerAbilityEx"};
    // With the ability query present, a 1 here would give paperCentered 0; without it the gateway
    // keeps 1.
    fake.tagValues[21] = 1;
    ASSERT_TRUE(scan->bindDriver(fake.resolver(), QString()));
    EXPECT_EQ(scan->paperCentered, 1);
    EXPECT_FALSE(logLines().join('\n').contains("Scanner AbilityEx"));
}

TEST_F(GatewayBindTest, TheEndStopsTheDriverOnceAndWritesTheLastLine)
{
    bind();
    scan.reset();
    // The list holds nothing from the start, so this relies on bind() leaving the fake's call list
    // empty.
    EXPECT_EQ(fake.callsSnapshot(), std::vector<std::string>{"TerminateDriver"});
    const QStringList log = logLines();
    ASSERT_GE(log.size(), 3);
    EXPECT_EQ(log.at(log.size() - 3), "In  1: TerminateDriver");
    EXPECT_EQ(log.at(log.size() - 2), "Out 1: TerminateDriver");
    EXPECT_EQ(log.last(), "    1: ------------------- End log ------------------- ");
}

TEST(TestSampleTest, ThePseudoScannerFillsItsFieldsOnly)
{
    ScannerAbilityEx = SCANNERABILITYEX{};
    // "Test Sample" is 11 characters and a terminator, so indexes 0 to 11 are overwritten and
    // index 12 must still hold the filler.
    memset(ScannerAbilityEx.ModelName, 'x', sizeof ScannerAbilityEx.ModelName);
    ScannerAbilityEx.ScannerCapability = 0x1234;
    CQmScan gateway;
    gateway.getTestSampleInfo();
    const SCANNERABILITYEX& a = ScannerAbilityEx;
    EXPECT_STREQ(a.ModelName, "Test Sample");
    EXPECT_EQ(a.ModelName[12], 'x');  // 12 bytes written
    EXPECT_STREQ(a.FirmwareVersion, "9.99");
    EXPECT_STREQ(a.PortType, "None");
    EXPECT_EQ(a.FlatbedMaxLength, 3508);
    EXPECT_EQ(a.ADFMaxLength, 4200);
    EXPECT_EQ(a.TransparencyMaxLength, 3508);
    EXPECT_EQ(a.MaxColorYRes, 300);
    EXPECT_EQ(a.ImageType, 0xA0);
    EXPECT_EQ(a.ScanMethod, 0xE0);
    EXPECT_EQ(a.GrayPixelBound, 8);
    EXPECT_EQ(a.ScannerCapability, 0x1234u);
    // The structure is global and this test has no fixture, so it is reset here for whatever test
    // runs next.
    ScannerAbilityEx = SCANNERABILITYEX{};
}

TEST(ScannerErrorTextTest, TextComesFromTheFirstLineHoldingTheKey)
{
    // Code 164 must pass over "Err16=" and take the first of its two lines. For 2015 the key is
    // found inside the line and each occurrence is cut out, which leaves "xNo paper.". A code
    // without a line still gets the heading, with empty text after it.
    const QStringList lines = {"Err16=Wrong", "Err164=Scanner warms up.", "Err164=Second",
                               "xErr2015=No paper.Err2015=", "Err1=One"};
    const struct {
        int code;
        const char* text;
    } cases[] = {
        {164, "Error code:164\n\nScanner warms up."},
        {2015, "Error code:2015\n\nxNo paper."},
        {150, "Error code:150\n\n"},
        {-5, "Error code:-5\n\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(scannerErrorText(c.code, lines), QString::fromUtf8(c.text)) << c.code;
}

TEST_F(GatewayTest, AnErrorIsShownOnceAsAWarningAndACancelShows2010)
{
    scan->languageStrings = {"Err105=No paper in the feeder.", "Err2010=Cancelled."};
    scan->messageTitle = "PM-6100D";
    scan->errorCode = 0;
    scan->showScannerError();
    EXPECT_TRUE(messages.empty());

    scan->errorCode = 105;
    scan->showScannerError();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].icon, QMessageBox::Warning);
    EXPECT_EQ(messages[0].title, "PM-6100D");
    EXPECT_EQ(messages[0].text, "Error code:105\n\nNo paper in the feeder.");
    EXPECT_EQ(scan->errorCode, 105);  // not reset

    ScanDialog dialog;
    scan->scanDialog = &dialog;
    // A rejected dialog takes precedence: errorCode is still 105, yet the message shown is the one
    // for 2010.
    dialog.reject();
    scan->showScannerError();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[1].text, "Error code:2010\n\nCancelled.");
    // The dialog lives on this function's stack while the gateway belongs to the fixture and
    // outlives it, so the pointer must be cleared before the dialog is destroyed.
    scan->scanDialog = nullptr;
}

TEST_F(GatewayTest, TheDriverErrorIsFetchedOnlyFromABoundEntry)
{
    // Before bind() there is no status entry to call, so the old code 77 must survive. Once bound,
    // the driver's 188 replaces it and is logged with the call's Out line.
    scan->errorCode = 77;
    scan->getScannerError();
    EXPECT_EQ(scan->errorCode, 77);
    bind();
    fake.errorCode = 188;
    scan->getScannerError();
    EXPECT_EQ(scan->errorCode, 188);
    EXPECT_TRUE(logLines().contains("Out 1: GetScannerStatusEx : 188"));
}

}  // namespace
}  // namespace qmtest
