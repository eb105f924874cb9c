// Every text of the window and of the dialogs it opens, at the platform's
// default font, over the real driver and the simulated scanner: each tab page
// with the preview area closed and open, the naming, profile and ability
// dialogs (every ability tab), the progress dialog of a scan and the
// paper-waiting dialog over it. Each label, button, tab title, list choice
// and table cell has the room its text needs, no widget is cut off by its
// parent or overlaps another, the naming dialog has no empty band, and the
// paper-waiting dialog hides the progress dialog beneath it.
#include "WidgetFit.h"
#include "WindowFixture.h"

#include "abilityexdialog.h"
#include "dlgscan.h"
#include "formatdialog.h"
#include "profiledialog.h"
#include "waitingdialog.h"

#include "PageSender.h"

#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

namespace {

class TextFitTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        ASSERT_TRUE(outFolder.isValid());
        attach("default");
        // A short output folder, so that the full path shown fits as the
        // form's own example does; a paper wait of three seconds.
        writeAppFile(QStringLiteral("qmscan.ini"),
                     "[PM-6100D]\nImageType=16\nColorRes=100\nScanSource=1\nTransportTimeout=3\nFileDir="
                         + outFolder.path().toUtf8() + "\n");
        ASSERT_TRUE(start());
        window->show();
    }

    // The faults of `shown`, one per line, after the texts `where`.
    static std::string faults(QWidget* shown, const QString& where)
    {
        const QStringList problems = widgetFitProblems(shown);
        return problems.isEmpty() ? std::string() : (where + QStringLiteral(":\n  ") + problems.join(QStringLiteral("\n  "))).toStdString();
    }

    QTemporaryDir outFolder{QStringLiteral("/tmp/fit-XXXXXX")};
};

TEST_F(TextFitTest, EveryTabPageShowsItsTextsWhole)
{
    for (const bool previewOpen : {false, true}) {
        for (int tab = 0; tab < ui().tabWidget->count(); ++tab) {
            ui().tabWidget->setCurrentIndex(tab);
            settle();
            EXPECT_EQ(faults(window.get(), ui().tabWidget->tabText(tab) + (previewOpen ? " (preview open)" : "")), "");
        }
        if (!previewOpen)
            ui().buttonPreviewOpen->click();
    }
}

TEST_F(TextFitTest, NamingAndProfileDialogsShowTheirTextsWholeWithoutAnEmptyBand)
{
    bool named = false;
    answers->on(QStringLiteral("FormatDialog"), [&named](QWidget* dialog) {
        EXPECT_EQ(faults(dialog, QStringLiteral("naming dialog")), "");
        // No room left over above the buttons: as tall as its rows need.
        EXPECT_LE(dialog->height(), dialog->sizeHint().height());
        named = true;
        qobject_cast<QDialog*>(dialog)->reject();
        return true;
    });
    ui().tabWidget->setCurrentIndex(1);
    ui().buttonMore->click();
    EXPECT_TRUE(named);

    bool added = false;
    answers->on(QStringLiteral("ProfileDialog"), [&added](QWidget* dialog) {
        EXPECT_EQ(faults(dialog, QStringLiteral("profile dialog")), "");
        added = true;
        qobject_cast<QDialog*>(dialog)->reject();
        return true;
    });
    ui().buttonAddProfile->click();
    EXPECT_TRUE(added);
}

TEST_F(TextFitTest, AbilityDialogShowsEveryTabTitleAndCellWhole)
{
    int tabsSeen = 0;
    answers->on(QStringLiteral("AbilityExDialog"), [&tabsSeen](QWidget* dialog) {
        auto* ability = qobject_cast<AbilityExDialog*>(dialog);
        for (int tab = 0; tab < ability->tabWidget->count(); ++tab, ++tabsSeen) {
            ability->tabWidget->setCurrentIndex(tab);
            EXPECT_EQ(faults(ability, ability->tabWidget->tabText(tab)), "");
        }
        ability->reject();
        return true;
    });
    QTest::keyPress(window.get(), Qt::Key_Control);
    ui().buttonDefault->click();
    QTest::keyRelease(window.get(), Qt::Key_Control);
    EXPECT_EQ(tabsSeen, 7);
}

TEST_F(TextFitTest, PaperWaitHidesTheProgressDialogBeneathIt)
{
    device->Pages().LoadFeeder(1);
    bool progressSeen = false;
    answers->on(QStringLiteral("ScanDialog"), [&progressSeen](QWidget* dialog) {
        if (!progressSeen) {
            EXPECT_EQ(faults(dialog, QStringLiteral("progress dialog")), "");
        }
        progressSeen = true;
        return false;
    });
    bool waitSeen = false;
    answers->on(QStringLiteral("WaitingDialog"), [this, &waitSeen](QWidget* dialog) {
        EXPECT_EQ(faults(dialog, QStringLiteral("paper-waiting dialog")), "");
        const QList<ScanDialog*> progress = window->findChildren<ScanDialog*>();
        EXPECT_EQ(progress.size(), 1);
        for (ScanDialog* beneath : progress) {
            EXPECT_TRUE(beneath->isVisible());
            EXPECT_TRUE(dialog->frameGeometry().contains(beneath->frameGeometry()))
                << "the progress dialog shows around the paper-waiting dialog";
        }
        waitSeen = true;
        return ModalAnswerer::click(dialog, QStringLiteral("Cancel"));
    });
    ui().buttonScan->click();
    EXPECT_TRUE(progressSeen);
    EXPECT_TRUE(waitSeen);
}

} // namespace
