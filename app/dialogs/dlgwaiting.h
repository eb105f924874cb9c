// The paper-detection countdown that a scan job shows while it waits for
// more paper: "Time Remaining", the seconds left, "seconds", the instruction
// and a Cancel button. The countdown itself belongs to the main window
// (showWaitingDialog); the dialog only shows texts and records a cancel.
//
// The widgets are built here in code; they carry the object names and texts
// of the dialog's form "dlgWaiting".
#pragma once

#include <QDialog>

class QDialogButtonBox;
class QLabel;

class WaitingDialog : public QDialog {
    Q_OBJECT
public:
    explicit WaitingDialog(QWidget* parent = nullptr);

    QLabel* labelScanPage;
    QLabel* labelTime;
    QLabel* labelSecond;
    QLabel* labelPutPaper;
    QDialogButtonBox* buttonCancel;

    // Set by Cancel, Escape or closing the window; never reset.
    bool cancelled = false;

public slots:
    void reject() override;
};
