/*
 * Failures from the constructor, seek() and writeData() all end in fail(), whose flag writeData()
 * checks before touching the target again.
 */
#include "checkedwritedevice.h"

#include <QFileDevice>

CheckedWriteDevice::CheckedWriteDevice(QFileDevice* target)
    : m_target(target)
{
    if (m_target->isWritable())
        open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    else
        fail();
}

void CheckedWriteDevice::fail()
{
    if (!m_failed)
        m_reason = m_target->errorString();
    m_failed = true;
}

bool CheckedWriteDevice::seek(qint64 position)
{
    // The base call moves this device's own pos(), which must stay in step with the target's.
    if (!QIODevice::seek(position) || !m_target->seek(position)) {
        fail();
        return false;
    }
    return true;
}

qint64 CheckedWriteDevice::size() const
{
    return m_target->size();
}

qint64 CheckedWriteDevice::readData(char* /*data*/, qint64 /*maxSize*/)
{
    return -1;   // write-only
}

qint64 CheckedWriteDevice::writeData(const char* data, qint64 size)
{
    // A short write counts as failed: 1000 of 4096 bytes taken sets the flag, yet 4096 is
    // returned.
    if (!m_failed && m_target->write(data, size) != size)
        fail();
    return size;
}
