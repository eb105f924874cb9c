// The small modal window of a running scan job, warm-up wait or page
// recognition: a page label, a page counter, a progress bar and one Cancel
// button. Cancel (or Escape, or closing the window) only raises `cancelled`,
// which the scan thread and the main window's transfer loop read; the dialog
// stays open until its owner deletes it.
#pragma once

#include "ui_dlgscan.h"

#include <QDialog>
#include <QString>
#include <QTimer>

#include <atomic>

class ScanDialog : public QDialog, public Ui::dlgScanStatus {
    Q_OBJECT
public:
    explicit ScanDialog(QWidget* parent = nullptr);
    ~ScanDialog() override;

    // Busy state while the recognition runs: on starts a 500 ms timer that
    // keeps the dialog responsive, shows `title` and the busy cursor; off
    // stops the timer and restores the cursor. Each on must be paired with
    // an off.
    void processingOCR(bool on, QString title);

    // Set once, from false to true, on the GUI thread; read by the scan thread.
    std::atomic<bool> cancelled{false};
    QTimer progressTimer;
    QString progressTitle;

public slots:
    void reject() override;

private slots:
    void updateProgressTitle();
};
