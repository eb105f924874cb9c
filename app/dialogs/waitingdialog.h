// The window a scan job shows while it waits for more paper: a countdown
// line ("Time Remaining", the seconds left, "seconds"), the instruction and
// a Cancel button. The dialog only shows texts and records a cancel; the
// countdown, the feeder polling and the answer belong to the main window's
// showWaitingDialog, which shows the dialog with show() and turns the event
// loop itself.
#pragma once

#include "ui_dlgWaiting.h"

#include <QDialog>

class WaitingDialog : public QDialog, public Ui::dlgWaiting {
    Q_OBJECT
public:
    explicit WaitingDialog(QWidget* parent = nullptr);

    // Set once the dialog was rejected (Cancel, Escape, the close button);
    // never reset.
    bool cancelled = false;

public slots:
    void reject() override;

private:
    // Lies over the dialogs of its parent that are shown (the scan's
    // progress dialog), as large as each and centred on it, so that none of
    // them shows around it.
    void coverOtherDialogs();
};
