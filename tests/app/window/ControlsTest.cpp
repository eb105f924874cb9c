// The settings tabs over a bound scanner: the Image tab's row refresh and
// resolution lock, the Paper tab's paper choice and units, the Options
// tab's image count, the output name and format, and the scan source.
#include "WindowFixture.h"

#include "qmscan.h"

#include <QDialogButtonBox>
#include <QFileInfo>
#include <QListWidget>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTest>

namespace {

class ControlsTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        attach("default");
        ASSERT_TRUE(start());
    }
    // A click on a row's tick box, as the list reports it.
    void clickRow(QListWidget* list, int row, bool ticked)
    {
        list->setCurrentRow(row);
        list->item(row)->setCheckState(ticked ? Qt::Checked : Qt::Unchecked);
        emit list->itemClicked(list->item(row));
    }
    // A user's click on a row's tick box, which leaves the selection alone.
    static void clickTickBox(QListWidget* list, int row)
    {
        QStyleOptionViewItem option;
        option.initFrom(list->viewport());
        option.rect = list->visualItemRect(list->item(row));
        option.features = QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay;
        option.text = list->item(row)->text();
        const QRect box = list->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, list);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, box.center());
    }
    // A user's click on a row's text, which selects the row.
    static void clickRowText(QListWidget* list, int row)
    {
        const QRect rect = list->visualItemRect(list->item(row));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier,
                          QPoint(rect.right() - 10, rect.center().y()));
    }
};

TEST_F(ControlsTest, ImageRowRefreshShowsTheRowsOwnFields)
{
    UISETTING& s = current();
    s.ImageType = 0x15;
    s.ColorRes = 150;
    s.RCBrightness = 3;
    s.GrayRes = 250;
    s.FGrayQuality = 2;
    s.FGBrightness = 10;
    s.FGContrast = -5;
    s.BWRes = 300;
    s.FBinaryProcess = 0;
    s.FDTSensitivity = 40;
    s.RBinaryProcess = 1;
    s.RBThreshold = 90;
    s.RBBrightness = 7;

    struct Row {
        int row;
        bool method, sensitivity, brightness, contrast;
        int methods;          // entries of the method list (-1: not looked at)
        int methodIndex;
        int sensitivityMax, sensitivityValue;
        int brightnessValue;
        const char* resolutionEntry;
        int resolution;
    };
    const Row rows[] = {
        {1, false, false, true, true, -1, -1, -1, -1, 3, "150", 150},
        {2, true, false, true, true, 3, 2, -1, -1, 10, "Custom", 250},
        {4, true, true, false, false, 8, 0, 30, 30, -1, "300", 300},
        {5, true, true, true, false, 8, 1, 255, 90, 7, "300", 300},
    };
    for (const Row& r : rows) {
        ui().listImage->setCurrentRow(r.row);
        EXPECT_EQ(ui().comboBinarization->isEnabled(), r.method) << r.row;
        EXPECT_EQ(ui().sliderSensitivity->isEnabled(), r.sensitivity) << r.row;
        EXPECT_EQ(ui().sliderBrightness->isEnabled(), r.brightness) << r.row;
        EXPECT_EQ(ui().sliderContrast->isEnabled(), r.contrast) << r.row;
        if (r.methods >= 0) {
            EXPECT_EQ(ui().comboBinarization->count(), r.methods) << r.row;
            EXPECT_EQ(ui().comboBinarization->currentIndex(), r.methodIndex) << r.row;
        }
        if (r.sensitivityMax >= 0) {
            EXPECT_EQ(ui().sliderSensitivity->maximum(), r.sensitivityMax) << r.row;
            EXPECT_EQ(ui().sliderSensitivity->value(), r.sensitivityValue) << r.row;
        }
        if (r.brightnessValue >= 0) {
            EXPECT_EQ(ui().sliderBrightness->value(), r.brightnessValue) << r.row;
        }
        EXPECT_EQ(ui().comboResolution->currentText(), QString::fromLatin1(r.resolutionEntry)) << r.row;
        EXPECT_EQ(ui().spinResoultion->value(), r.resolution) << r.row;
        EXPECT_EQ(ui().listImageColorDrop->currentRow(), r.row);
    }
    // The front row's halftones have a blank, the rear row's none.
    EXPECT_EQ(ui().comboBinarization->itemText(2), QStringLiteral("Halftone1"));
    EXPECT_EQ(ui().labelSensitivity->text(), QStringLiteral("Threshold:"));
    // A dynamic sensitivity above 30 was shown as 30, and stored so.
    EXPECT_EQ(s.FDTSensitivity, 30);
    // Mask 0x15 ticks the front rows.
    for (int row = 0; row < 6; ++row)
        EXPECT_EQ(ui().listImage->item(row)->checkState(), row % 2 == 0 ? Qt::Checked : Qt::Unchecked);
}

TEST_F(ControlsTest, StreamTicksAndTheSharedResolution)
{
    clickRow(ui().listImage, 0, true);
    EXPECT_EQ(current().ImageType & 0x10, 0x10);
    EXPECT_TRUE(ui().comboResolution->isEnabled());
    clickRow(ui().listImage, 1, true);   // both colour sides: edited on the front row
    EXPECT_EQ(current().ImageType & 0x30, 0x30);
    EXPECT_FALSE(ui().comboResolution->isEnabled());
    EXPECT_FALSE(ui().spinResoultion->isEnabled());
    clickRow(ui().listImage, 1, false);
    EXPECT_TRUE(ui().comboResolution->isEnabled());
    EXPECT_EQ(current().ImageType & 0x20, 0);
    // The change made the settings custom.
    EXPECT_EQ(ui().comboProfile->currentIndex(), ui().comboProfile->count() - 1);

    // Typing a resolution picks its entry; choosing from the list sets the box.
    ui().listImage->setCurrentRow(2);
    ui().spinResoultion->setValue(300);
    EXPECT_EQ(ui().comboResolution->currentText(), QStringLiteral("300"));
    EXPECT_EQ(current().GrayRes, 300);
    ui().comboResolution->setCurrentIndex(1);
    emit ui().comboResolution->activated(1);
    EXPECT_EQ(ui().spinResoultion->value(), 100);
    EXPECT_EQ(current().GrayRes, 100);
}

TEST_F(ControlsTest, TheResolutionLockFollowsTheSelectedRowNotTheClickedBox)
{
    window->show();
    UISETTING& s = current();
    s.ImageType = 0x10;   // front colour
    ui().tabWidget->setCurrentIndex(1);
    QListWidget* list = ui().listImage;
    list->setCurrentRow(2);
    list->setCurrentRow(0);   // the row refresh ticks the boxes
    ASSERT_EQ(list->item(0)->checkState(), Qt::Checked);
    ASSERT_EQ(list->item(1)->checkState(), Qt::Unchecked);

    // Front Color selected, Rear Color ticked by its box: the front row's
    // resolution stays editable.
    clickTickBox(list, 1);
    EXPECT_EQ(s.ImageType & 0x30, 0x30);
    EXPECT_EQ(list->currentRow(), 0);
    EXPECT_TRUE(ui().comboResolution->isEnabled());
    EXPECT_TRUE(ui().spinResoultion->isEnabled());

    // Rear Color selected with both sides on: edited on the front row.
    clickRowText(list, 1);
    EXPECT_EQ(list->currentRow(), 1);
    EXPECT_FALSE(ui().comboResolution->isEnabled());
    EXPECT_FALSE(ui().spinResoultion->isEnabled());
    // A box of another mode leaves the rear row locked.
    clickTickBox(list, 5);
    EXPECT_EQ(s.ImageType & 0x02, 0x02);
    EXPECT_EQ(list->currentRow(), 1);
    EXPECT_FALSE(ui().comboResolution->isEnabled());
    // Its own front side off: the rear row edits the resolution.
    clickTickBox(list, 0);
    EXPECT_EQ(s.ImageType & 0x30, 0x20);
    EXPECT_TRUE(ui().comboResolution->isEnabled());
    EXPECT_TRUE(ui().spinResoultion->isEnabled());

    // The Color Dropout tab's list does the same for the Image tab's list.
    clickTickBox(list, 0);
    ui().tabWidget->setCurrentIndex(2);
    QListWidget* drop = ui().listImageColorDrop;
    ASSERT_EQ(drop->currentRow(), 1);
    clickTickBox(drop, 4);
    EXPECT_EQ(s.ImageType & 0x01, 0x01);
    EXPECT_EQ(drop->currentRow(), 1);
    EXPECT_FALSE(ui().comboResolution->isEnabled());
}

TEST_F(ControlsTest, PaperChoiceInMillimetresKeepsTheTableSize)
{
    ui().tabWidget->setCurrentIndex(3);
    ui().comboUnit->setCurrentIndex(1);
    emit ui().comboUnit->activated(1);
    const int a4 = ui().comboPaperSizePaper->findText(QStringLiteral("ISO A4 - 21.0 x 29.7 cm"));
    ASSERT_GE(a4, 0);
    ui().comboPaperSizePaper->setCurrentIndex(a4);
    emit ui().comboPaperSizePaper->activated(a4);
    // Shown as 209.97 x 297.01 mm, stored as the table size, centred.
    EXPECT_EQ(current().PaperSize, 6);
    EXPECT_EQ(current().XPos, 35);
    EXPECT_EQ(current().Width, 2480);
    EXPECT_EQ(current().Length, 3508);
    EXPECT_DOUBLE_EQ(ui().spinWidth->value(), 209.97);
    EXPECT_TRUE(ui().spinWidth->isEnabled());
    EXPECT_FALSE(ui().radioLandscape->isEnabled());   // 3508 is longer than the 2550 width

    // Typed: 210 mm is 2480.
    ui().spinWidth->setValue(210.0);
    EXPECT_EQ(current().Width, 2480);
    // A first offset in this unit only moves the area; moving the top edge
    // again keeps the bottom edge and makes the paper custom.
    ui().spinYOffset->setValue(25.4);
    EXPECT_EQ(current().YPos, 300);
    EXPECT_EQ(current().Length, 3508);
    ui().spinYOffset->setValue(50.8);
    EXPECT_EQ(current().YPos, 600);
    EXPECT_EQ(current().Length, 3208);
    EXPECT_EQ(ui().comboPaperSizePaper->currentIndex(), ui().comboPaperSizePaper->count() - 1);
    EXPECT_EQ(current().PaperSize, 255);

    // Back to automatic: the largest area, the fields locked.
    ui().comboPaperSizePaper->setCurrentIndex(0);
    emit ui().comboPaperSizePaper->activated(0);
    EXPECT_EQ(current().Width, 2550);
    EXPECT_EQ(current().Length, 4200);
    EXPECT_FALSE(ui().spinWidth->isEnabled());
}

TEST_F(ControlsTest, PreviewAreaOpensAndClosesAndTheProfileTabClosesIt)
{
    ui().buttonPreviewOpen->click();
    EXPECT_EQ(window->size(), QSize(925, 524));
    EXPECT_TRUE(ui().buttonPreviewOpen->text().endsWith(QStringLiteral("<<")));
    ui().buttonPreviewOpen->click();
    EXPECT_EQ(window->size(), QSize(544, 524));
    EXPECT_TRUE(ui().buttonPreviewOpen->text().endsWith(QStringLiteral(">>")));
    ui().buttonPreviewOpen->click();
    ui().tabWidget->setCurrentIndex(0);
    EXPECT_EQ(window->size(), QSize(544, 524));
    EXPECT_TRUE(ui().buttonPreviewOpen->text().endsWith(QStringLiteral(">>")));
    EXPECT_TRUE(ui().buttonPreviewOpen->isHidden());
    // Inches on a 2550 x 4200 area: 32 pixels per tick.
    EXPECT_EQ(ui().HorizontalRuler->pixelsPerTick, 32);
}

TEST_F(ControlsTest, ImageCountSkipsZeroAndFormatChangesThePath)
{
    ui().tabWidget->setCurrentIndex(4);
    ui().spinImageCount->stepUp();
    EXPECT_EQ(ui().spinImageCount->value(), 1);
    EXPECT_EQ(current().ImageCount, 1);
    ui().spinImageCount->stepDown();
    EXPECT_EQ(ui().spinImageCount->value(), -1);
    EXPECT_EQ(current().ImageCount, -1);
    ui().sliderImageCount->setValue(0);
    EXPECT_EQ(current().ImageCount, -1);

    ui().tabWidget->setCurrentIndex(1);
    ui().comboFileFormat->setCurrentIndex(1);
    emit ui().comboFileFormat->activated(1);
    EXPECT_TRUE(ui().labelFullPath->text().endsWith(QStringLiteral("Image-001.tif")));
    EXPECT_TRUE(ui().checkMultiPageOneFile->isEnabled());
    ui().comboFileFormat->setCurrentIndex(2);
    emit ui().comboFileFormat->activated(2);
    EXPECT_TRUE(ui().labelFullPath->text().endsWith(QStringLiteral("Image-001.bmp")));
    EXPECT_FALSE(ui().checkMultiPageOneFile->isEnabled());
    // A typed template is kept when the tab is shown again.
    ui().editName->setText(QStringLiteral("Scan-%Seq"));
    ui().tabWidget->setCurrentIndex(2);
    ui().tabWidget->setCurrentIndex(1);
    EXPECT_EQ(ui().editName->text(), QStringLiteral("Scan-%Seq"));
    EXPECT_TRUE(ui().labelFullPath->text().endsWith(QStringLiteral("Scan-001.bmp")));
}

TEST_F(ControlsTest, FlatbedSourceHidesTheRearRows)
{
    current().ImageType = 0x08;   // rear gray only
    ui().tabWidget->setCurrentIndex(2);
    ui().tabWidget->setCurrentIndex(1);
    const int flatbed = ui().comboScanSource->findText(QStringLiteral("Flatbed"));
    ASSERT_GE(flatbed, 0);
    ui().comboScanSource->setCurrentIndex(flatbed);
    emit ui().comboScanSource->activated(flatbed);
    EXPECT_EQ(current().ScanSource, 2);
    for (int row = 1; row < 6; row += 2) {
        EXPECT_TRUE(ui().listImage->item(row)->isHidden()) << row;
        EXPECT_TRUE(ui().listImageColorDrop->item(row)->isHidden()) << row;
    }
    // What is shown is what is scanned: the front gray stream comes in.
    EXPECT_EQ(ui().listImage->item(2)->checkState(), Qt::Checked);
    EXPECT_EQ(ui().listImageColorDrop->item(2)->checkState(), Qt::Checked);
    EXPECT_EQ(current().ImageType & 0x04, 0x04);
    const int feeder = ui().comboScanSource->findText(QStringLiteral("Auto Document Feeder"));
    emit ui().comboScanSource->activated(feeder);
    EXPECT_FALSE(ui().listImage->item(3)->isHidden());
}

TEST_F(ControlsTest, DropOutChannelStates)
{
    UISETTING& s = current();
    s.RGColorDropOut = 2;
    s.RGAdvanceProcess = 1;
    s.FGAdvanceProcess = 0;
    s.RGFilterThresholdG = 33;
    s.RGBackgroundLevelG = 200;
    ui().tabWidget->setCurrentIndex(2);
    ui().listImageColorDrop->setCurrentRow(3);
    EXPECT_TRUE(ui().sliderFilterThreshold->isEnabled());
    EXPECT_TRUE(ui().sliderBackgroundLevel->isEnabled());
    EXPECT_EQ(ui().sliderFilterThreshold->value(), 33);
    EXPECT_EQ(ui().sliderBackgroundLevel->value(), 200);
    EXPECT_FALSE(ui().sliderRed->isEnabled());

    // The custom colour on the front B&W row sets only that row's flag.
    ui().listImageColorDrop->setCurrentRow(4);
    ui().comboColorDrop->setCurrentIndex(4);
    emit ui().comboColorDrop->activated(4);
    EXPECT_EQ(s.FBColorDropOut, 4);
    EXPECT_EQ(s.FBAdvanceProcess, 1);
    EXPECT_EQ(s.FGAdvanceProcess, 0);
    EXPECT_FALSE(ui().checkAdvanceProcessiing->isEnabled());
    EXPECT_FALSE(ui().sliderBackgroundLevel->isEnabled());
    EXPECT_TRUE(ui().sliderRed->isEnabled());
    EXPECT_EQ(ui().sliderFilterThreshold->maximum(), 100);

    // Colour rows have no drop-out.
    ui().listImageColorDrop->setCurrentRow(0);
    EXPECT_FALSE(ui().comboColorDrop->isEnabled());
    EXPECT_FALSE(ui().checkAdvanceProcessiing->isEnabled());
    EXPECT_FALSE(ui().sliderFilterThreshold->isEnabled());
    EXPECT_EQ(ui().listImage->currentRow(), 0);
}

} // namespace
