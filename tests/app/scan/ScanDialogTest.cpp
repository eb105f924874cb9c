// The progress dialog as a user meets it: its form, Cancel and Escape that
// only raise the flag, and the busy state during recognition.
#include "dlgscan.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Checks the progress dialog without a scanner: the state it starts in, the ways a user can try to
// leave it, and the switch into and out of the recognition state. Leaving only sets cancelled and
// disables the button, so the dialog stays visible for its owner to close.
TEST(ScanDialogTest, TheFormHasItsTextsAndOneCancelButton)
{
    ScanDialog dialog;
    EXPECT_EQ(dialog.objectName(), "dlgScanStatus");
    EXPECT_EQ(dialog.windowTitle(), "Dialog");
    EXPECT_EQ(dialog.labelScanPage->text(), "Scanning Page");
    EXPECT_EQ(dialog.labelPageCount->text(), "1");
    EXPECT_EQ(dialog.progressScan->value(), 0);
    EXPECT_EQ(dialog.buttonCancel->buttons().size(), 1);
    EXPECT_NE(dialog.buttonCancel->button(QDialogButtonBox::Cancel), nullptr);
    EXPECT_TRUE(dialog.buttonCancel->centerButtons());
    EXPECT_EQ(dialog.size(), QSize(319, 124));
    EXPECT_FALSE(dialog.cancelled);
}

TEST(ScanDialogTest, CancelAndEscapeRaiseTheFlagAndLeaveTheDialogOpen)
{
    const struct {
        const char* name;
        void (*act)(ScanDialog&);
    } cases[] = {
        {"Cancel", [](ScanDialog& d) { d.buttonCancel->button(QDialogButtonBox::Cancel)->click(); }},
        {"Escape", [](ScanDialog& d) { QTest::keyClick(&d, Qt::Key_Escape); }},
        {"closing", [](ScanDialog& d) { d.close(); }},
    };
    for (const auto& c : cases) {
        // A fresh dialog for each case, since the raised flag and the disabled button would carry
        // over and let the next case pass without doing anything.
        ScanDialog dialog;
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog, 20000)) << c.name;
        c.act(dialog);
        EXPECT_TRUE(dialog.cancelled) << c.name;
        EXPECT_FALSE(dialog.buttonCancel->isEnabled()) << c.name;
        EXPECT_TRUE(dialog.isVisible()) << c.name;
    }
}

TEST(ScanDialogTest, TheBusyStateHoldsOneCursorAndKeepsTheDialogAlive)
{
    ScanDialog dialog;
    // The override cursor belongs to the whole application, so one left by an earlier test would
    // spoil the checks below.
    ASSERT_EQ(QApplication::overrideCursor(), nullptr);
    dialog.processingOCR(true, "Processing document");
    EXPECT_EQ(dialog.windowTitle(), "Processing document");
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::BusyCursor);
    EXPECT_TRUE(dialog.progressTimer.isActive());
    EXPECT_EQ(dialog.progressTimer.interval(), 500);
    dialog.processingOCR(false, QString());
    EXPECT_FALSE(dialog.progressTimer.isActive());
    // Qt stacks override cursors. A null result after a single switch back shows that just one had
    // been pushed.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

}  // namespace
