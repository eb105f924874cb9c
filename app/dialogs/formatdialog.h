// The image-name format dialog: the output folder, the file-name template,
// the number of sequence digits and what to do when a file of the name
// exists, with the first file's name as an example and a legend of the
// template's tokens with today's values. It stores and checks nothing; the
// opener sets its texts, fills comboExist, calls initialize, runs it and on
// OK reads the five values with getResult.
//
// The example is the same expansion that names the output files during a
// scan (CCommonFun::updateExample).
#pragma once

#include "commonfun.h"
#include "ui_dlgNameFormat.h"

#include <QDateTime>
#include <QDialog>
#include <QString>

#include <functional>

class FormatDialog : public QDialog, public Ui::dlgNameFormat {
    Q_OBJECT
public:
    explicit FormatDialog(QWidget* parent = nullptr);

    // The output folder, the template, the digits index (0..5 for 1..6
    // digits) and the existing-file index (0 increase the number, 1
    // overwrite, 2 ask; the opener has added the three entries).
    void initialize(QString folder, QString nameTemplate, int digitsIndex, int existIndex);
    // What the widgets show: folder, template, example, digits index,
    // existing-file index.
    void getResult(QString* folder, QString* nameTemplate, QString* example, int* digitsIndex,
                   int* existIndex);
    // Refreshes the token legend's values from the clock.
    void getCurrentDateTime();

    // The legend's two value columns for the moment `now` and `digits`
    // sequence digits: the date values in the order of labelDate's names
    // (no line break after the last), and the time values with the sequence
    // example (each followed by a line break).
    struct Legend {
        QString dateValues;
        QString timeValues;
    };
    static Legend legendValues(const QDateTime& now, int digits);

    // The clock of the example and the legend; the current local time
    // unless a test sets another.
    void setClock(std::function<QDateTime()> clock);

private slots:
    void updateExample();
    void onBrowser();

private:
    int digitsCount() const { return comboDigitals->currentIndex() + 1; }

    CCommonFun commonFun;
    std::function<QDateTime()> now;
};
