// The preview area of the window over the simulated scanner: a band drawn
// or a rectangle dragged in the scene becomes the Paper tab's offset and
// size fields by the 1/300-inch conversion (from the paper's edges too),
// the rulers' labels in inch and millimetre, and the ability dialog with the
// scanner's own records.
#include "SceneMouse.h"
#include "WindowFixture.h"

#include "abilityexdialog.h"
#include "previewviewscene.h"
#include "rulerlayout.h"

#include <QDoubleSpinBox>
#include <QGraphicsView>
#include <QImage>
#include <QTableWidget>
#include <QTest>

namespace {

class PreviewAreaTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        attach("default");   // 2550 x 4200: a paper of 273 x 450 scene units
        ASSERT_TRUE(start());
        ui().tabWidget->setCurrentIndex(3);
        ui().buttonPreviewOpen->click();
    }
    PreviewViewScene* scene() { return static_cast<PreviewViewScene*>(ui().preveiwView->scene()); }
    void chooseUnit(int unit)
    {
        ui().comboUnit->setCurrentIndex(unit);
        emit ui().comboUnit->activated(unit);
    }
    // The custom paper: the area may be edited with the mouse. The scene's
    // rectangle is put in the paper's bottom-right corner, so that presses
    // elsewhere draw a band instead of dragging it.
    void chooseCustomPaper()
    {
        const int custom = ui().comboPaperSizePaper->count() - 1;
        ui().comboPaperSizePaper->setCurrentIndex(custom);
        emit ui().comboPaperSizePaper->activated(custom);
        scene()->setScanRect(250, 430, 20, 20);
    }
    // Pixels of the view, as the user sees it, in the scan area's red.
    int redPixelsShown()
    {
        const QImage shown = ui().preveiwView->grab().toImage().convertToFormat(QImage::Format_RGB32);
        int red = 0;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x)
                red += shown.pixel(x, y) == qRgb(255, 0, 0) ? 1 : 0;
        return red;
    }
    std::vector<double> fields()
    {
        return {ui().spinXOffset->value(), ui().spinYOffset->value(), ui().spinWidth->value(),
                ui().spinLength->value()};
    }
};

struct EditCase {
    const char* name;
    int unit;
    QPointF from;
    std::initializer_list<QPointF> path;
    // Offset and size in the unit: scene units x 4200 / 450 / 300 inch.
    std::vector<double> shown;
};

TEST_F(PreviewAreaTest, MouseEditsSetTheAreaFieldsByTheConversion)
{
    const EditCase cases[] = {
        {"band in inches", 0, {100, 100}, {{150, 140}, {200, 180}}, {3.11, 3.11, 3.11, 2.49}},
        {"band from the left edge", 0, {0, 100}, {{120, 200}}, {0.0, 3.11, 3.73, 3.11}},
        {"band from the top-left corner", 0, {0, 0}, {{100, 80}}, {0.0, 0.0, 3.11, 2.49}},
        {"band in millimetres", 1, {0, 0}, {{100, 80}}, {0.0, 0.0, 79.02, 63.22}},
        {"band out past the right and bottom", 0, {200, 300}, {{400, 500}}, {6.22, 9.33, 2.27, 4.67}},
    };
    for (const EditCase& c : cases) {
        chooseUnit(c.unit);
        chooseCustomPaper();
        SceneMouse(scene()).drag(c.from, c.path);
        const std::vector<double> shown = fields();
        for (size_t i = 0; i < shown.size(); ++i)
            EXPECT_NEAR(shown[i], c.shown[i], 0.011) << c.name << " field " << i;
        EXPECT_EQ(current().PaperSize, 255) << c.name;
    }
    // The stored area in 1/300 inch: 100 x 80 scene units from the corner.
    chooseUnit(0);
    SceneMouse(scene()).drag({0, 0}, {{100, 80}});
    EXPECT_EQ(current().XPos, 0);
    EXPECT_EQ(current().YPos, 0);
    EXPECT_NEAR(current().Width, 933, 3);
    EXPECT_NEAR(current().Length, 747, 3);
}

TEST_F(PreviewAreaTest, DraggedRectangleKeepsItsSizeAndStopsAtThePaper)
{
    chooseUnit(0);
    chooseCustomPaper();
    SceneMouse(scene()).drag({0, 0}, {{100, 80}});
    const QRect drawn = scene()->getScanRect();
    const double width = ui().spinWidth->value();
    SceneMouse(scene()).drag({50, 40}, {{80, 60}, {1000, 60}});
    EXPECT_EQ(scene()->getScanRect().size(), drawn.size());
    EXPECT_EQ(scene()->getScanRect().right(), scene()->getValidRect().right());
    EXPECT_NEAR(ui().spinWidth->value(), width, 0.011);
}

TEST_F(PreviewAreaTest, ScanAreaFrameStaysVisibleAndDraggableOverThePreviewImage)
{
    chooseUnit(0);
    chooseCustomPaper();
    SceneMouse(scene()).drag({20, 20}, {{120, 100}});
    const QRect drawn = scene()->getScanRect();
    ASSERT_EQ(drawn.size(), QSize(100, 80));
    const int outline = 2 * (drawn.width() + drawn.height());
    ASSERT_GE(redPixelsShown(), outline * 9 / 10);

    ui().buttonPreview->click();
    ASSERT_FALSE(scene()->previewPixmap.isNull());
    EXPECT_GE(redPixelsShown(), outline * 9 / 10) << "the preview image hides the scan area";

    SceneMouse(scene()).drag({60, 60}, {{75, 70}, {90, 90}});
    EXPECT_EQ(scene()->getScanRect(), drawn.translated(30, 30));
    EXPECT_GE(redPixelsShown(), outline * 9 / 10);
}

TEST_F(PreviewAreaTest, AutomaticPaperLeavesTheAreaToTheScanner)
{
    ui().comboPaperSizePaper->setCurrentIndex(0);
    emit ui().comboPaperSizePaper->activated(0);
    const std::vector<double> before = fields();
    SceneMouse(scene()).drag({0, 0}, {{100, 80}});
    EXPECT_EQ(fields(), before);
    EXPECT_EQ(current().PaperSize, 0);
}

TEST_F(PreviewAreaTest, RulersLabelInchesAndMillimetres)
{
    struct Case {
        int unit;
        QStringList across;
        QStringList down;
    };
    // An inch a tick: 32 pixels on a 2550 x 4200 area.
    const Case cases[] = {
        {0, {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"},
         {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "13", "14"}},
        // 20 mm a tick, 25 pixels: every second tick labelled across only.
        {1, {"40", "80", "120", "160", "200", "240"},
         {"20", "40", "60", "80", "100", "120", "140", "160", "180", "200", "220", "240", "260",
          "280", "300", "320", "340", "360"}},
    };
    for (const Case& c : cases) {
        chooseUnit(c.unit);
        for (RulerWidget* ruler : {ui().HorizontalRuler, ui().VerticalRuler}) {
            const bool across = ruler == ui().HorizontalRuler;
            QStringList labels;
            for (const RulerLabel& l :
                 rulerDrawing(across, ruler->width(), ruler->height(),
                              {ruler->pixelsPerTick, ruler->valuePerTick, ruler->labelEvery}).labels)
                labels << l.text;
            EXPECT_EQ(labels, across ? c.across : c.down) << c.unit;
        }
    }
}

TEST_F(PreviewAreaTest, AbilityDialogShowsTheBoundScannersRecords)
{
    QString adfWidth, serial;
    answers->on(QStringLiteral("AbilityExDialog"), [&](QWidget* dialog) {
        auto* ability = qobject_cast<AbilityExDialog*>(dialog);
        adfWidth = ability->tableAbilityEx->item(10, 1)->text();
        serial = ability->tableNvram->item(1, 4)->text();
        ability->reject();
        return true;
    });
    QTest::keyPress(window.get(), Qt::Key_Control);
    ui().buttonDefault->click();
    EXPECT_EQ(adfWidth, QStringLiteral("2550"));
    EXPECT_EQ(serial, QStringLiteral("PMD61000001"));
}

} // namespace
