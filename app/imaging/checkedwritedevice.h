// A device in front of a file that remembers every write that did not go
// through whole. Qt's image writers and PDF output do not all look at the
// result of their writes, and a later successful seek clears the file's own
// error, so a file cut short by a full disk could pass for a good one. The
// file's reason for the first failure is kept too: the writers' own error
// texts say nothing of the disk ("Unknown error").
//
// A failed write is reported to the writer as done, and nothing more is
// written after it: the writer finishes its image and never takes its own
// error path (where Qt's PNG writer loses its row table); the caller learns
// of the failure from failed().
#pragma once

#include <QIODevice>
#include <QString>

class QFileDevice;

class CheckedWriteDevice : public QIODevice {
public:
    // Opens itself for writing when the target is open for writing.
    explicit CheckedWriteDevice(QFileDevice* target);

    // A write or seek failed, in whole or in part.
    bool failed() const { return m_failed; }
    // Why the first failed write or seek failed ("No space left on device").
    QString failureReason() const { return m_reason; }

    bool isSequential() const override { return false; }
    bool seek(qint64 position) override;
    qint64 size() const override;

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char* data, qint64 size) override;

private:
    void fail();

    QFileDevice* m_target;
    bool m_failed = false;
    QString m_reason;
};
