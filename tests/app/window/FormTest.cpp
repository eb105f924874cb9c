// The main window's form as the window builds it: every slot named after a
// form object finds its signal, and the controls start as the form sets them.
#include "scanmain.h"
#include "ui_scanmain.h"

#include <QCheckBox>
#include <QListWidget>
#include <QMenuBar>
#include <QMetaMethod>
#include <QSlider>
#include <QSpinBox>
#include <QStringList>

#include <gtest/gtest.h>

namespace {

// Both tests construct a real ScanMain and inspect it before any user action. The first gathers
// the Qt messages emitted during construction into this list and walks the window's meta-object
// for slots; the second reads the widgets through the window's form pointer. The list is global
// because a Qt message handler is a plain function that cannot capture state, so it has to be
// cleared before each use.
QStringList messages;

void collect(QtMsgType, const QMessageLogContext&, const QString& message)
{
    messages << message;
}

TEST(FormTest, EverySlotNamedAfterAFormObjectIsConnected)
{
    messages.clear();
    // Must be installed before the window exists, because Qt reports unmatched slot names while
    // the constructor connects them.
    const QtMessageHandler previous = qInstallMessageHandler(collect);
    {
        ScanMain window;
        // Restored at once, so messages from the checks below or from the window's destruction are
        // not counted.
        qInstallMessageHandler(previous);
        // Each on_<object>_<signal> slot has an object with that signal.
        const QMetaObject* meta = window.metaObject();
        int named = 0;
        // Starting at methodOffset() leaves out methods inherited from the base classes.
        for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
            const QString name = QString::fromLatin1(meta->method(i).name());
            if (!name.startsWith(QLatin1String("on_")))
                continue;
            ++named;
            // Drops "on_" and keeps the text up to the next underscore: on_buttonScan_clicked
            // gives buttonScan. An object name containing an underscore would be cut short.
            const QString object = name.mid(3).section(QLatin1Char('_'), 0, 0);
            // This proves only that the object exists; a wrong signal name shows up in the
            // collected messages.
            EXPECT_NE(window.findChild<QObject*>(object), nullptr) << name.toStdString();
        }
        // Keeps the loop from passing with nothing checked; adding or removing an on_ slot changes
        // this number.
        EXPECT_EQ(named, 69);
    }
    qInstallMessageHandler(previous);
    for (const QString& message : messages)
        ADD_FAILURE() << message.toStdString();   // "No matching signal for ..."
}

TEST(FormTest, ControlsStartAsTheFormSetsThem)
{
    ScanMain window;
    Ui_ScanMain& ui = *window.form;
    EXPECT_EQ(window.size(), QSize(544, 524));
    EXPECT_EQ(ui.tabWidget->currentIndex(), 1);
    EXPECT_EQ(ui.comboResolution->currentText(), QStringLiteral("200"));
    EXPECT_EQ(ui.comboResolution->count(), 8);
    EXPECT_EQ(ui.comboFileFormat->currentIndex(), -1);
    EXPECT_EQ(ui.comboProfile->currentIndex(), -1);
    EXPECT_EQ(ui.preveiwView->scene(), nullptr);
    EXPECT_TRUE(ui.menuBar->actions().isEmpty());
    EXPECT_TRUE(ui.editDescription->isReadOnly());
    EXPECT_EQ(ui.listImage->item(4)->text(), QStringLiteral("Front  B&W"));
    for (QListWidget* list : {ui.listImage, ui.listImageColorDrop}) {
        // Stops here on a wrong count, since item(row) returns null past the end.
        ASSERT_EQ(list->count(), 6);
        for (int row = 0; row < 6; ++row)
            EXPECT_EQ(list->item(row)->checkState(), Qt::Unchecked);
    }

    struct Range {
        QSlider* slider;
        int minimum, maximum, value;
        bool enabled;
    };
    const Range sliders[] = {
        {ui.sliderSensitivity, 0, 255, 20, true},   {ui.sliderBrightness, -100, 100, 0, true},
        {ui.sliderFilterThreshold, 0, 40, 20, true}, {ui.sliderBackgroundLevel, 0, 255, 247, true},
        {ui.sliderRed, 0, 255, 128, false},         {ui.sliderBlue, 0, 255, 128, false},
        {ui.sliderBlankPage, 0, 100, 50, true},     {ui.sliderEnergySaver, 1, 240, 15, true},
        {ui.sliderImageCount, -1, 32767, -1, true}, {ui.sliderTransport, 0, 30, 0, true},
    };
    // The object name in each failure tells which row failed, as all rows share these lines.
    for (const Range& r : sliders) {
        EXPECT_EQ(r.slider->minimum(), r.minimum) << r.slider->objectName().toStdString();
        EXPECT_EQ(r.slider->maximum(), r.maximum) << r.slider->objectName().toStdString();
        EXPECT_EQ(r.slider->value(), r.value) << r.slider->objectName().toStdString();
        EXPECT_EQ(r.slider->isEnabled(), r.enabled) << r.slider->objectName().toStdString();
    }
    EXPECT_EQ(ui.spinResoultion->minimum(), 75);
    EXPECT_EQ(ui.spinResoultion->maximum(), 600);
    EXPECT_EQ(ui.spinImageCount->value(), -1);
    EXPECT_EQ(ui.spinLeft->maximum(), 100);
    EXPECT_FALSE(ui.spinXOffset->isEnabled());
    EXPECT_EQ(ui.spinXOffset->maximum(), 100000.0);
    EXPECT_EQ(ui.spinLength->decimals(), 2);
    // Passes only when neither button is checked.
    EXPECT_FALSE(ui.radioWhite->isChecked() || ui.radioBlack->isChecked());
    EXPECT_EQ(ui.labelEdgeFillUnit->text(), QStringLiteral("milimeters"));
}

} // namespace
