// What the page pipeline asks of the user interface during a scan job. The
// pipeline knows no widgets: the main window supplies these.
#pragma once

#include <QObject>
#include <QString>

#include <functional>

// The job's progress dialog as the pipeline uses it. The main window wraps
// its ScanDialog in a subclass that it makes a child of the dialog, so that
// the pipeline's reference ends with the dialog.
class PipelineUi : public QObject {
public:
    using QObject::QObject;
    virtual QString title() const = 0;
    virtual void setTitle(const QString& title) = 0;
    // Busy state while the OCR engine works (the dialog's processingOCR).
    virtual void processingOCR(bool on, const QString& title) = 0;
};

// Questions and warnings for the user. They outlive any one job.
struct PipelinePrompts {
    // A file of this name exists and the settings say ask: the name to use
    // (any path), or an empty text to write no file. `filter` is the file
    // dialog's filter, such as "Images (*.jpg)".
    std::function<QString(const QString& existingPath, const QString& filter)> askFileName;
    // Called at the first file of a job that could not be written, with the
    // reason when it is known (else an empty text) and the temporary file
    // that could not be removed (else an empty text).
    std::function<void(const QString& path, const QString& reason, const QString& leftBehind)> warnWriteFailure;
};
