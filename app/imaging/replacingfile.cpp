#include "replacingfile.h"

#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Tries with fresh names before giving up on a folder full of them.
constexpr int kNameTries = 16;
constexpr mode_t kNewFileMode = 0666;

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QString partName(const QString& finalPath)
{
    return finalPath + QStringLiteral(".part-%1").arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
}

} // namespace

ReplacingFile::ReplacingFile(const QString& finalPath)
    : m_finalPath(finalPath)
{
}

ReplacingFile::~ReplacingFile()
{
    discard();
}

bool ReplacingFile::open(OpenMode mode)
{
    if (isOpen() || !m_partPath.isEmpty() || (mode & ~(WriteOnly | Truncate | Unbuffered)) != 0
        || !(mode & WriteOnly)) {
        setErrorString(QStringLiteral("the file can only be opened once, for writing"));
        return false;
    }
    m_cancelled = false;
    int fd = -1;
    int error = 0;
    for (int attempt = 0; attempt < kNameTries && fd < 0; ++attempt) {
        m_partPath = partName(m_finalPath);
        fd = ::open(QFile::encodeName(m_partPath).constData(),
                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kNewFileMode);
        error = errno;
        if (fd < 0 && error != EEXIST)
            break;
    }
    if (fd < 0) {
        m_partPath.clear();
        setErrorString(systemError(error));
        return false;
    }
    // A regular file that this one replaces keeps its permission bits.
    struct stat existing {};
    if (::lstat(QFile::encodeName(m_finalPath).constData(), &existing) == 0 && S_ISREG(existing.st_mode))
        ::fchmod(fd, existing.st_mode & 07777);
    if (!QFile::open(fd, mode | WriteOnly, AutoCloseHandle)) {
        ::close(fd);
        discard();
        return false;
    }
    return true;
}

bool ReplacingFile::commit()
{
    if (m_partPath.isEmpty())
        return false;
    bool good = !m_cancelled && isOpen() && flush() && error() == NoError;
    QString reason = errorString();
    if (good && ::fsync(handle()) != 0) {
        reason = systemError(errno);
        good = false;
    }
    if (isOpen())
        close();
    if (good && error() != NoError) {
        reason = errorString();
        good = false;
    }
    if (good && std::rename(QFile::encodeName(m_partPath).constData(),
                            QFile::encodeName(m_finalPath).constData()) != 0) {
        reason = systemError(errno);
        good = false;
    }
    if (!good) {
        discard();
        setErrorString(m_cancelled ? QStringLiteral("writing was cancelled") : reason);
        return false;
    }
    m_partPath.clear();
    return true;
}

qint64 ReplacingFile::writeData(const char* data, qint64 length)
{
    qint64 done = 0;
    while (done < length) {
        const qint64 written = QFile::writeData(data + done, length - done);
        if (written <= 0)
            return done > 0 ? done : written;
        done += written;
    }
    return done;
}

void ReplacingFile::cancelWriting()
{
    m_cancelled = true;
}

void ReplacingFile::discard()
{
    if (isOpen())
        close();
    if (!m_partPath.isEmpty()) {
        ::unlink(QFile::encodeName(m_partPath).constData());
        m_partPath.clear();
    }
}
