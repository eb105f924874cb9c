// Start-up and shut-down of the main window: the driver search and its box,
// Test Sample mode, the image library, the button timer, the first tab, and
// what closing the window saves and sends to the scanner.
#include "WindowFixture.h"

#include "DeviceImages.h"
#include "appglobals.h"
#include "qmscan.h"

#include <QFileInfo>
#include <QPushButton>

namespace {

using Bundle = BundleParts;

// Runs the main window against a simulated scanner and checks what the user would see. A test
// first attaches a device model or leaves it out and writes qmscan.ini, because start() acts on
// both, and then calls start(). After that it reads widgets through ui(), inner state through
// ScanMainAccess, and the message boxes recorded in answers->seen. The shutdown tests call close()
// before they read the ini file and the device's NVRAM.
class StartupTest : public WindowTest {};

TEST_F(StartupTest, BoundScannerOpensTheImageTabWithItsName)
{
    attach("default");
    ASSERT_TRUE(start());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("PM-6100D"));
    EXPECT_TRUE(ScanMainAccess::scannerFound(*window));
    EXPECT_EQ(ui().tabWidget->currentIndex(), 1);
    // A fatal check, since the next two lines dereference the pointer.
    ASSERT_NE(ScanMainAccess::buttonPollTimer(*window), nullptr);
    EXPECT_TRUE(ScanMainAccess::buttonPollTimer(*window)->isActive());
    EXPECT_EQ(ScanMainAccess::buttonPollTimer(*window)->interval(), 1000);
    EXPECT_TRUE(ui().buttonScan->isEnabled());
    EXPECT_TRUE(ui().buttonPreview->isEnabled());
    EXPECT_TRUE(answers->seen.empty());
    // The largest area is the larger of feeder and flatbed.
    EXPECT_EQ(ScanMainAccess::maxScanWidth(*window), 2550u);
    EXPECT_EQ(ScanMainAccess::maxScanLength(*window), 4200u);
    // Five halftone patterns: dynamic, fixed, five, diffusion.
    EXPECT_EQ(ui().comboBinarization->count(), 8);

    ui().tabWidget->setCurrentIndex(5);
    EXPECT_EQ(ui().labelScannerModelValue->text(), QStringLiteral("PM-6100D"));
    EXPECT_TRUE(ui().labelSerialNumberValue->text().startsWith(QStringLiteral("PMD61")));
    EXPECT_EQ(ui().labelFWVersionValue->text(), QStringLiteral("1.00"));
    EXPECT_FALSE(ui().buttonScan->isVisible() || ui().buttonDefault->isVisible());
}

TEST_F(StartupTest, StoredProfileTabAndModelWithoutButtons)
{
    // The button count appears in three places of the model, so all three are zeroed to keep the
    // simulated device consistent.
    attachDefault([](qmsim::ModelDescription& model) {
        model.abilities.buttons = 0;
        model.inquiry.buttonNumber = 0;
        model.nvram.buttonNumber = 0;
    });
    // The group name is the model name, and the file must exist before start() for the stored tab
    // to win over tab 1.
    writeAppFile(QStringLiteral("qmscan.ini"), "[PM-6100D]\nProfileUsed=1\n");
    ASSERT_TRUE(start());
    EXPECT_EQ(ui().tabWidget->currentIndex(), 0);
    EXPECT_EQ(ScanMainAccess::buttonPollTimer(*window), nullptr);
    EXPECT_FALSE(ui().comboButton->isEnabled());
    // No profile yet: the Profile tab cannot scan.
    EXPECT_FALSE(ui().buttonScan->isEnabled());
    // isHidden() looks at the button's own state, so unlike !isVisible() it cannot pass merely
    // because a parent is not shown.
    EXPECT_TRUE(ui().buttonDefault->isHidden());
}

TEST_F(StartupTest, WithoutAResourcesFolderTheApplicationFolderServes)
{
    attach("default");
    // The flags stand for the resources folder, the image library and the scanner library, in that
    // order.
    ASSERT_TRUE(start(Bundle{false, true, true}));
    EXPECT_TRUE(answers->seen.empty());
    EXPECT_TRUE(ui().buttonScan->isEnabled());
}

TEST_F(StartupTest, MissingImageLibraryKeepsScanOffForTheWholeRun)
{
    attach("default");
    ASSERT_TRUE(start(Bundle{true, false, true}));
    ASSERT_EQ(answers->seen.size(), 1u);
    EXPECT_EQ(answers->seen[0].title, QStringLiteral("Message"));
    EXPECT_EQ(answers->seen[0].text, QStringLiteral("ImgRefine library failed"));
    // Tab 1 comes last so that it is reached by a real change; setting the index that is already
    // current emits no signal.
    for (int tab : {0, 2, 1}) {
        ui().tabWidget->setCurrentIndex(tab);
        EXPECT_FALSE(ui().buttonScan->isEnabled()) << tab;
    }
    EXPECT_TRUE(ui().buttonPreview->isEnabled());
    // A scanner button bound to a profile starts nothing either.
    writeAppFile(QStringLiteral("P.qm2"), "[Scanner]\nImageType=1\n");
    ScanMainAccess::buttonProfiles(*window)[1] = QStringLiteral("P");
    // The report is queued first, then the handler is called directly, so the test does not wait
    // for the 1000 ms timer.
    usbDevice->PushReport({0x80, 3, 0, 0, 0, 0, 2, 0});
    window->buttonClicked();
    EXPECT_FALSE(ScanMainAccess::jobRunning(*window));
    // Still the one box from start-up: the button press added none.
    EXPECT_EQ(answers->seen.size(), 1u);
}

struct NoScannerCase {
    // Becomes the test name suffix, so it must be unique and hold only characters valid in a test
    // name.
    const char* name;
    int showUI;
    // How often Reconnect is clicked before Exit.
    int reconnects;
    bool expectStarted;
};

class NoScannerTest : public WindowTest, public ::testing::WithParamInterface<NoScannerCase> {};

TEST_P(NoScannerTest, ExitOrGoOnWithoutAScanner)
{
    const NoScannerCase& c = GetParam();
    writeAppFile(QStringLiteral("qmscan.ini"), QByteArray("[Data]\nShowUI=") + QByteArray::number(c.showUI) + "\n");
    const QByteArray iniBefore = readAppFile(QStringLiteral("qmscan.ini"));
    // A counter the handler can change, captured by reference, so it must outlive every box.
    int reconnects = c.reconnects;
    answers->on(QStringLiteral("QMessageBox"), [&reconnects](QWidget* box) {
        if (qobject_cast<QMessageBox*>(box)->text() != QStringLiteral("Can not find the scanner."))
            return false;
        // With reconnects at 1, the first box sees 1 and gets Reconnect, the second sees 0 and
        // gets Exit.
        return ModalAnswerer::click(box, reconnects-- > 0 ? QStringLiteral("Reconnect")
                                                          : QStringLiteral("Exit"));
    });
    EXPECT_EQ(start(Bundle{true, true, false}), c.expectStarted);
    // Each search finds no library first.
    QStringList expected;
    // The bound is inclusive because the first search needs no click: one reconnect means two
    // searches and four texts.
    for (int i = 0; i <= c.reconnects; ++i)
        expected << QStringLiteral("Scanner library not found")
                 << QStringLiteral("Can not find the scanner.");
    EXPECT_EQ(answers->boxTexts(), expected);
    if (c.expectStarted) {
        EXPECT_EQ(window->windowTitle(), QStringLiteral("Pagemoor"));
        EXPECT_FALSE(ui().buttonScan->isEnabled());
        EXPECT_FALSE(ui().buttonPreview->isEnabled());
        EXPECT_FALSE(ScanMainAccess::scannerFound(*window));
        EXPECT_EQ(ScanMainAccess::buttonPollTimer(*window), nullptr);
        ui().tabWidget->setCurrentIndex(3);
        EXPECT_FALSE(ui().buttonScan->isEnabled());
    }
    // Runs for the rows that did not start too, so the file comparison covers every outcome.
    close();
    // Without a scanner nothing is saved.
    EXPECT_EQ(readAppFile(QStringLiteral("qmscan.ini")), iniBefore);
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, NoScannerTest,
    ::testing::Values(NoScannerCase{"ExitEnds", 0, 0, false}, NoScannerCase{"ShowUI2Ends", 2, 0, false},
                      NoScannerCase{"ReconnectThenExit", 0, 1, false},
                      NoScannerCase{"TestSample", 1, 0, true}),
    [](const ::testing::TestParamInfo<NoScannerCase>& info) { return info.param.name; });

class ShutdownTest : public WindowTest {};

TEST_F(ShutdownTest, ClosingSavesTheModelGroupAndSendsAChangedEnergySaver)
{
    attach("default");
    ASSERT_TRUE(start());
    // Differs from the 15 that an untouched window saves, so the new value can be told apart.
    ui().spinEnergySaver->setValue(30);
    // The tab open at closing decides ProfileUsed: 0 stores 1, while tab 4 in the next test stores
    // 0.
    ui().tabWidget->setCurrentIndex(0);
    close();
    EXPECT_EQ(iniValue(QStringLiteral("PM-6100D/EnergySaver")).toInt(), 30);
    EXPECT_EQ(iniValue(QStringLiteral("PM-6100D/ProfileUsed")).toInt(), 1);
    const qmsim::NvramImage nvram = device->Nvram();
    // The value takes two bytes, high byte first, so 30 is 0x00 at offset 70 and 0x1E at 71.
    EXPECT_EQ(qmsim::GetBigEndian(&nvram[70], 2), 30u);
}

TEST_F(ShutdownTest, ClosingOnAnotherTabStoresThatTheProfileTabWasNotUsed)
{
    attach("default");
    ASSERT_TRUE(start());
    ui().tabWidget->setCurrentIndex(4);
    close();
    EXPECT_EQ(iniValue(QStringLiteral("PM-6100D/ProfileUsed")).toInt(), 0);
    // The untouched value is written to the ini file as well, and it matches the NVRAM.
    EXPECT_EQ(iniValue(QStringLiteral("PM-6100D/EnergySaver")).toInt(), 15);
    const qmsim::NvramImage nvram = device->Nvram();
    EXPECT_EQ(qmsim::GetBigEndian(&nvram[70], 2), 15u);
}

} // namespace
