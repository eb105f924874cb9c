/*
 * Writes a file under a temporary name and renames it into place. A caller runs open(), writes,
 * then commit(); writeData() remembers the first failure, and commit() refuses the file if there
 * was one. m_partPath ties the steps together: it is set while a temporary file is owed a rename
 * or a removal, and commit() and discard() empty it. After that the object can be opened again,
 * with the earlier cancellation and failure forgotten.
 */
#include "replacingfile.h"

#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Tries with fresh names before giving up on a folder full of them.
constexpr int kNameTries = 16;
constexpr mode_t kNewFileMode = 0666;

// The longest name the folder of `path` takes, in bytes.
long nameMaxBeside(const QByteArray& path)
{
    const qsizetype slash = path.lastIndexOf('/');
    // A slash at position 0 is handled apart because left(0) would give an empty folder for
    // "/a.tif".
    const QByteArray folder = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : path.left(slash);
    const long max = ::pathconf(folder.constData(), _PC_NAME_MAX);
    // pathconf gives -1 both on an error and when there is no limit; NAME_MAX serves for either.
    return max > 0 ? max : NAME_MAX;
}

qsizetype lastComponentLength(const QByteArray& path)
{
    // With no slash lastIndexOf gives -1 and the sum is the full size. "/a/bc.tif" has 9 bytes and
    // its last slash at 2, so 6 remain.
    return path.size() - path.lastIndexOf('/') - 1;
}

} // namespace

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QString ReplacingFile::partPathFor(const QString& finalPath, quint32 random, long nameMax, long pathMax)
{
    const QByteArray path = QFile::encodeName(finalPath);
    const QByteArray suffix = ".part-" + QByteArray::number(random, 16).rightJustified(8, '0');
    const qsizetype nameStart = path.size() - lastComponentLength(path);
    // What the name may grow by; the path's limit counts its closing zero.
    const qsizetype room = std::max<qsizetype>(
        std::min<qsizetype>(nameMax - lastComponentLength(path), pathMax - 1 - path.size()), 0);
    // The suffix takes 14 bytes. A 250-byte name under a limit of 255, in a short path, has room
    // for 5, so 9 bytes are cut and 241 + 14 makes 255. The cut stops at `nameStart`, so the
    // folder part stays whole.
    qsizetype keep = path.size();
    if (room < suffix.size()) {
        keep = std::max(nameStart, path.size() - (suffix.size() - room));
        // Never inside a character of several bytes.
        while (keep > nameStart && (static_cast<uchar>(path[keep]) & 0xC0) == 0x80)
            --keep;
    }
    return QFile::decodeName(path.left(keep) + suffix);
}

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
    // m_partPath is tested as well as isOpen(): a file that was closed but not committed still has
    // its temporary file, and a second open would lose track of it.
    if (isOpen() || !m_partPath.isEmpty() || (mode & ~(WriteOnly | Truncate | Unbuffered)) != 0
        || !(mode & WriteOnly)) {
        setErrorString(QStringLiteral("the file can only be opened once, for writing"));
        return false;
    }
    m_cancelled = false;
    m_leftBehind.clear();
    forgetWriteFailure();
    const QByteArray finalName = QFile::encodeName(m_finalPath);
    const long nameMax = nameMaxBeside(finalName);
    // A name that cannot be put in place is refused before any byte is written.
    if (lastComponentLength(finalName) > nameMax || finalName.size() >= PATH_MAX) {
        setErrorString(systemError(ENAMETOOLONG));
        return false;
    }
    int fd = -1;
    int error = 0;
    for (int attempt = 0; attempt < kNameTries && fd < 0; ++attempt) {
        m_partPath = partPathFor(m_finalPath, QRandomGenerator::global()->generate(), nameMax, PATH_MAX);
        fd = ::open(QFile::encodeName(m_partPath).constData(),
                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kNewFileMode);
        error = errno;
        // Only a taken name is worth another random number; other errors end the loop and are
        // reported.
        if (fd < 0 && error != EEXIST)
            break;
    }
    if (fd < 0) {
        // No file was made under this name, and after EEXIST it belongs to something else, so
        // discard() must not find it and unlink it.
        m_partPath.clear();
        setErrorString(systemError(error));
        return false;
    }
    // A regular file that this one replaces keeps its permission bits.
    struct stat existing {};
    // lstat keeps a link's target from lending its bits. fchmod is not subject to the umask, so a
    // file with 0664 is followed by one with 0664 even under umask 022.
    if (::lstat(QFile::encodeName(m_finalPath).constData(), &existing) == 0 && S_ISREG(existing.st_mode))
        ::fchmod(fd, existing.st_mode & 07777);
    // Unbuffered: every write reaches the file at once and keeps its reason.
    if (!QFile::open(fd, mode | WriteOnly | Unbuffered, AutoCloseHandle)) {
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
    // A file with a failed write cannot be committed.
    bool good = !m_cancelled && isOpen() && !writeFailed() && flush() && error() == NoError;
    // Read before close(), which can clear the error text.
    QString reason = failureReason();
    // The bytes must be on the disk before the rename, or a crash could leave the final name on
    // incomplete contents.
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
    // The rename comes last: until it succeeds, the final name still has its earlier contents.
    if (good && std::rename(QFile::encodeName(m_partPath).constData(),
                            QFile::encodeName(m_finalPath).constData()) != 0) {
        reason = systemError(errno);
        good = false;
    }
    if (!good) {
        discard();
        // Set after discard() so that the text survives the clean-up; a cancellation takes
        // precedence over any other reason.
        setErrorString(m_cancelled ? QStringLiteral("writing was cancelled") : reason);
        return false;
    }
    m_partPath.clear();
    return true;
}

qint64 ReasonKeepingFile::writeData(const char* data, qint64 length)
{
    qint64 done = 0;
    while (done < length) {
        // If 4096 of 8192 bytes fit, the loop tries the rest, meets the error, records it and
        // returns 4096. The caller sees a short write, and writeFailed() makes commit() refuse the
        // file.
        const ssize_t written = ::write(handle(), data + done, static_cast<size_t>(length - done));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            // A return of 0 sets no errno, so a full disk is given as the reason.
            if (m_writeError.isEmpty())
                m_writeError = systemError(written < 0 ? errno : ENOSPC);
            setErrorString(m_writeError);
            return done > 0 ? done : -1;
        }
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
        if (::unlink(QFile::encodeName(m_partPath).constData()) != 0 && errno != ENOENT)
            m_leftBehind = m_partPath;
        // Emptied even when the removal failed: it is tried once, and m_leftBehind carries the
        // name from then on.
        m_partPath.clear();
    }
}
