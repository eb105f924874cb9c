// A device in front of a file that remembers every write that did not go
// through whole. Qt's image writers and PDF output do not all look at the
// result of their writes, and a later successful seek clears the file's own
// error, so a file cut short by a full disk could pass for a good one.
#pragma once

#include <QIODevice>

class QFileDevice;

class CheckedWriteDevice : public QIODevice {
public:
    // Opens itself for writing when the target is open for writing.
    explicit CheckedWriteDevice(QFileDevice* target);

    // A write or seek failed, in whole or in part.
    bool failed() const { return m_failed; }

    bool isSequential() const override { return false; }
    bool seek(qint64 position) override;
    qint64 size() const override;

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char* data, qint64 size) override;

private:
    QFileDevice* m_target;
    bool m_failed = false;
};
