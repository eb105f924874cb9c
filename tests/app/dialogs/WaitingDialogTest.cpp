// The paper-waiting dialog: its form's texts, and the cancelled flag that
// Cancel, Escape and the close button set while an accept leaves it clear.
#include "waitingdialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

namespace {

TEST(WaitingDialog, FormTexts)
{
    WaitingDialog dialog(nullptr);
    EXPECT_EQ(dialog.objectName(), QStringLiteral("dlgWaiting"));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Paper detection"));
    EXPECT_EQ(dialog.labelScanPage->text(), QStringLiteral("Time Remaining"));
    EXPECT_EQ(dialog.labelTime->text(), QStringLiteral("30"));
    EXPECT_EQ(dialog.labelSecond->text(), QStringLiteral("seconds"));
    EXPECT_EQ(dialog.labelPutPaper->text(), QStringLiteral("Put paper on document feeder."));
    // An assertion rather than an expectation, because the next check calls first(), which needs a
    // list that is not empty.
    ASSERT_EQ(dialog.buttonCancel->buttons().size(), 1);
    EXPECT_EQ(dialog.buttonCancel->standardButton(dialog.buttonCancel->buttons().first()),
              QDialogButtonBox::Cancel);
    EXPECT_FALSE(dialog.cancelled);
}

TEST(WaitingDialog, EveryWayOutSetsCancelledAndHidesWithoutDeleting)
{
    struct Case {
        const char* name;
        std::function<void(WaitingDialog&)> act;
        bool cancelled;
    };
    const Case cases[] = {
        {"Cancel", [](WaitingDialog& d) { d.buttonCancel->buttons().first()->click(); }, true},
        {"Escape", [](WaitingDialog& d) { QTest::keyClick(&d, Qt::Key_Escape); }, true},
        {"close button", [](WaitingDialog& d) { d.close(); }, true},
        {"accept", [](WaitingDialog& d) { d.accept(); }, false},
    };
    for (const Case& c : cases) {
        // Created on the heap so that the dialog can be watched after it closes. Each case gets a
        // new one, since a cancelled flag set by an earlier case would carry over.
        auto* dialog = new WaitingDialog(nullptr);
        QPointer<WaitingDialog> alive(dialog);
        dialog->setModal(true);
        // show() returns at once, where exec() would block until the dialog closes, so the way out
        // can be called directly. Without it the dialog would never be visible and the isVisible()
        // check below would prove nothing.
        dialog->show();
        c.act(*dialog);
        EXPECT_EQ(dialog->cancelled, c.cancelled) << c.name;
        EXPECT_FALSE(dialog->isVisible()) << c.name;
        QCoreApplication::processEvents();
        // QPointer becomes null when its object is destroyed, so a pointer still set shows that
        // closing only hid the dialog. The delete that follows is therefore the test's to make.
        EXPECT_FALSE(alive.isNull()) << c.name;
        delete dialog;
    }
}

} // namespace
