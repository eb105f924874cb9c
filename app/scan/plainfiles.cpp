#include "plainfiles.h"

#include "replacingfile.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdio>
#include <ctime>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Flags of every open here: no link at the name, no wait on a FIFO.
constexpr int kPlainOpenFlags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;

class Descriptor {
public:
    explicit Descriptor(int fd) : fd(fd) {}
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd; }
    // Closes now, reporting a failed close (the last chance to see a write error).
    bool close()
    {
        const int closing = fd;
        fd = -1;
        return ::close(closing) == 0;
    }

private:
    int fd;
};

QByteArray encoded(const QString& path)
{
    return QFile::encodeName(path);
}

bool writeAll(int fd, const char* data, qint64 size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, static_cast<size_t>(size));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        size -= written;
    }
    return true;
}

bool fail(QString* reason, const QString& path, const QString& why)
{
    if (reason != nullptr)
        *reason = QStringLiteral("%1 cannot be written: %2").arg(path, why);
    return false;
}

// Gives `file` up; false with `why` and the temporary file that the folder
// refused to remove, if any.
bool failReplacing(ReplacingFile& file, QString* reason, const QString& path, const QString& why)
{
    file.discard();
    if (file.leftBehind().isEmpty())
        return fail(reason, path, why);
    return fail(reason, path,
                QStringLiteral("%1; its temporary file %2 could not be removed").arg(why, file.leftBehind()));
}

// A modification time later than `previous` (and no earlier than now).
timespec timeAfter(const timespec& previous)
{
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const bool later = now.tv_sec > previous.tv_sec
                       || (now.tv_sec == previous.tv_sec && now.tv_nsec >= previous.tv_nsec + 1000000);
    if (later)
        return now;
    timespec stamp = previous;
    stamp.tv_nsec += 1000000;   // readers compare to the millisecond
    if (stamp.tv_nsec >= 1000000000) {
        stamp.tv_nsec -= 1000000000;
        ++stamp.tv_sec;
    }
    return stamp;
}

} // namespace

PlainFileRead readPlainFile(const QString& path, qint64 maxBytes, QByteArray* bytes)
{
    bytes->clear();
    struct stat named {};
    if (::lstat(encoded(path).constData(), &named) != 0)
        return errno == ENOENT || errno == ENOTDIR ? PlainFileRead::Missing : PlainFileRead::Failed;
    // Nothing but a regular file is even opened: opening a device can do things.
    if (!S_ISREG(named.st_mode))
        return PlainFileRead::Refused;
    Descriptor fd(::open(encoded(path).constData(), O_RDONLY | kPlainOpenFlags));
    struct stat opened {};
    if (fd.get() < 0)
        return errno == ENOENT ? PlainFileRead::Missing
               : errno == ELOOP ? PlainFileRead::Refused
                                : PlainFileRead::Failed;
    if (::fstat(fd.get(), &opened) != 0)
        return PlainFileRead::Failed;
    if (!S_ISREG(opened.st_mode))
        return PlainFileRead::Refused;   // put in its place meanwhile
    if (opened.st_size > maxBytes)
        return PlainFileRead::TooLarge;

    // The file may grow while it is read: never more than the bound.
    QByteArray read(static_cast<qsizetype>(opened.st_size) + 1, Qt::Uninitialized);
    qint64 total = 0;
    for (;;) {
        if (total == read.size()) {
            if (total > maxBytes)
                return PlainFileRead::TooLarge;
            read.resize(std::min<qint64>(maxBytes + 1, total * 2 + 4096));
        }
        const ssize_t got = ::read(fd.get(), read.data() + total, static_cast<size_t>(read.size() - total));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return PlainFileRead::Failed;
        if (got == 0)
            break;
        total += got;
    }
    if (total > maxBytes)
        return PlainFileRead::TooLarge;
    read.truncate(static_cast<qsizetype>(total));
    *bytes = read;
    return PlainFileRead::Read;
}

bool isPlainFile(const QString& path)
{
    struct stat named {};
    return ::lstat(encoded(path).constData(), &named) == 0 && S_ISREG(named.st_mode);
}

bool appendToPlainFile(const QString& path, const QByteArray& bytes)
{
    struct stat named {};
    if (::lstat(encoded(path).constData(), &named) == 0 && !S_ISREG(named.st_mode))
        return false;
    Descriptor fd(::open(encoded(path).constData(), O_WRONLY | O_APPEND | O_CREAT | kPlainOpenFlags, 0666));
    struct stat opened {};
    // A second name would make this write into a file that is not the log.
    if (fd.get() < 0 || ::fstat(fd.get(), &opened) != 0 || !S_ISREG(opened.st_mode)
        || opened.st_uid != ::geteuid() || opened.st_nlink != 1)
        return false;
    return writeAll(fd.get(), bytes.constData(), bytes.size()) && fd.close();
}

bool replacePlainFile(const QString& path, const QByteArray& bytes, QString* reason)
{
    struct stat old {};
    const bool named = ::lstat(encoded(path).constData(), &old) == 0;
    if (named && S_ISDIR(old.st_mode))
        return fail(reason, path, QStringLiteral("a folder has its name"));
    const bool replacesFile = named && S_ISREG(old.st_mode);

    ReplacingFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return fail(reason, path, file.errorString());
    if (file.write(bytes) != bytes.size() || !file.flush())
        return failReplacing(file, reason, path, file.errorString());
    const timespec times[2] = {{0, UTIME_OMIT}, timeAfter(replacesFile ? old.st_mtim : timespec{})};
    if (::futimens(file.handle(), times) != 0)
        return failReplacing(file, reason, path, systemError(errno));
    if (!file.commit())
        return failReplacing(file, reason, path, file.errorString());
    return true;
}

bool renameToFreeName(const QString& from, const QString& to)
{
    const QByteArray source = encoded(from);
    const QByteArray target = encoded(to);
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0)
        return true;
    // A file system without the flag: a second name fails the same way on a taken name.
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    if (::link(source.constData(), target.constData()) != 0)
        return false;
    ::unlink(source.constData());
    return true;
}
