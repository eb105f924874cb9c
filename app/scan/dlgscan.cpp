/*
 * Keeps a job's window responsive and turns a cancel request into a flag for the running work to
 * read.
 */
#include "dlgscan.h"

#include <QApplication>
#include <QCursor>

namespace {
constexpr int kProgressTitleInterval = 500;
}

ScanDialog::ScanDialog(QWidget* parent)
    : QDialog(parent)
{
    setupUi(this);
    connect(&progressTimer, &QTimer::timeout, this, &ScanDialog::updateProgressTitle);
}

ScanDialog::~ScanDialog() = default;

void ScanDialog::reject()
{
    // QDialog::reject is not called, as it would hide the window while the job still runs.
    cancelled = true;
    buttonCancel->setEnabled(false);
}

void ScanDialog::processingOCR(bool on, QString title)
{
    if (on) {
        progressTitle = title;
        // Qt stacks override cursors, so each one set here needs its own restore.
        QApplication::setOverrideCursor(QCursor(Qt::BusyCursor));
        setWindowTitle(progressTitle);
        progressTimer.start(kProgressTitleInterval);
    } else {
        progressTimer.stop();
        QApplication::restoreOverrideCursor();
    }
    QApplication::processEvents();
}

void ScanDialog::updateProgressTitle()
{
    QApplication::processEvents();
}
