// The image-name format dialog: output folder, file-name template, sequence
// digits and the existing-file action, with the example name of the first
// file. The opener sets the texts, fills comboExist, calls initialize, runs
// the dialog and on OK reads the results with getResult.
//
// The widgets are built here in code; they carry the object names and texts
// of the dialog's form "dlgNameFormat" (its token legend is not shown here).
#pragma once

#include "commonfun.h"

#include <QDialog>
#include <QString>

class QComboBox;
class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QPushButton;

class FormatDialog : public QDialog {
    Q_OBJECT
public:
    explicit FormatDialog(QWidget* parent = nullptr);

    void initialize(QString path, QString nameFormat, int digitsIndex, int existIndex);
    void getResult(QString* path, QString* nameFormat, QString* example, int* digitsIndex,
                   int* existIndex);

    QLabel* labelPath;
    QLineEdit* editPath;
    QPushButton* buttonBrowse;
    QLabel* labelNameFormat;
    QLineEdit* editName;
    QLabel* labelSequenceDigitals;
    QComboBox* comboDigitals;
    QLabel* labelExample;
    QLabel* labelText;
    QLabel* labelExisted;
    QComboBox* comboExist;
    QDialogButtonBox* buttonBox;

private slots:
    void updateExample();
    void onBrowser();

private:
    CCommonFun commonFun;
};
