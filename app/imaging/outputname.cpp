/*
 * Settles where a scan job's files go, tells whether a name is free, and clears old page dumps.
 * The folder check runs from checkedOutputFolder through usableFolder to folderTakesNewFiles,
 * which writes its probe through ReplacingFile. One `leftBehind` list is handed down the whole
 * way, so it can gather names from both the chosen folder and the fall-back. No result is
 * remembered between calls: each answer holds for the disk as it was at that moment.
 */
#include "outputname.h"

#include "commonfun.h"
#include "profilesummary.h"
#include "replacingfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

QString firstFileName(const QString& nameTemplate, int digitsIndex, const QDateTime& now)
{
    QString name = nameTemplate;
    CCommonFun::updateExample(name, 1, digitsIndex + 1, now);
    return name;
}

QString fullImagePath(const QString& folder, const QString& name, int fileFormat)
{
    const QFileInfo file(QDir(folder), name + fileFormatExtension(fileFormat));
    return QDir::toNativeSeparators(file.absoluteFilePath());
}

QString fallbackOutputFolder()
{
    return QDir::homePath() + QStringLiteral("/Documents");
}

namespace {

// Tries with fresh names before giving up on a folder full of them.
constexpr int kProbeNameTries = 16;

// A name in `folder` that nothing has.
QString freeProbeName(const QDir& folder)
{
    // The random number is padded to eight hex digits, so 0x2a gives ".probe-0000002a". When all
    // tries hit taken names the result is an empty text, which folderTakesNewFiles takes as a
    // refusal.
    for (int attempt = 0; attempt < kProbeNameTries; ++attempt) {
        const QString name = folder.absoluteFilePath(
            QStringLiteral(".probe-%1").arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0')));
        if (!nameTaken(name))
            return name;
    }
    return QString();
}

// Writes a byte to `name` as a page's file is written; false when any step
// failed, a temporary file that stayed added to `leftBehind`.
bool writeProbe(const QString& name, QStringList* leftBehind)
{
    ReplacingFile probe(name);
    const bool written = probe.open(QIODevice::WriteOnly) && probe.write("x", 1) == 1 && probe.commit();
    // A failed open or write skips commit(), so the temporary file is given up here, before
    // leftBehind() is read; the destructor would come too late for that. After a successful commit
    // this does nothing.
    probe.discard();
    if (!probe.leftBehind().isEmpty() && leftBehind != nullptr)
        leftBehind->append(probe.leftBehind());
    return written;
}

// The folder as an absolute path when it is, or can be made, a folder
// that takes a job's files; else an empty text.
QString usableFolder(const QString& folder, QStringList* leftBehind)
{
    if (folder.isEmpty())
        return QString();
    QDir dir(folder);
    // mkpath(".") makes the folder itself along with its parents. A folder made here stays even
    // when the probe then fails.
    if (!dir.exists() && !dir.mkpath(QStringLiteral(".")))
        return QString();
    return folderTakesNewFiles(dir.absolutePath(), leftBehind) ? dir.absolutePath() : QString();
}

} // namespace

bool folderTakesNewFiles(const QString& folder, QStringList* leftBehind)
{
    const QString name = freeProbeName(QDir(folder));
    // Onto the free name, then over the file now there.
    if (name.isEmpty() || !writeProbe(name, leftBehind))
        return false;
    // Kept rather than returned at once, because the probe file exists by now and has to be
    // removed whatever the second write gives.
    bool usable = writeProbe(name, leftBehind);
    // ENOENT means that the probe has already gone: the folder still fails the check, but there is
    // no file to report.
    if (::unlink(QFile::encodeName(name).constData()) != 0) {
        usable = false;
        if (errno != ENOENT && leftBehind != nullptr)
            leftBehind->append(name);
    }
    return usable;
}

QString checkedOutputFolder(const QString& folder, bool* replaced, QStringList* leftBehind)
{
    *replaced = false;
    const QString chosen = usableFolder(folder, leftBehind);
    if (!chosen.isEmpty())
        return chosen;
    *replaced = true;
    // `replaced` stays true when the fall-back fails as well, so a caller has to test the returned
    // text first.
    return usableFolder(fallbackOutputFolder(), leftBehind);
}

QString readablePath(const QString& path, const QFontMetrics& metrics, int width)
{
    if (metrics.horizontalAdvance(path) <= width)
        return path;
    const qsizetype slash = path.lastIndexOf(QDir::separator());
    // Without a separator `slash` is -1 and the name is the whole path; the test on `slash` below
    // then leaves it to the last return.
    const QString name = path.mid(slash + 1);
    const int nameWidth = metrics.horizontalAdvance(name);
    const int shortestFolder = metrics.horizontalAdvance(QChar(0x2026)) + metrics.horizontalAdvance(QDir::separator());
    // The folder part is shortened only if an ellipsis and a separator still fit beside the name.
    // With a width of 200, a name of 120 and 15 for those two, 135 fits and the folder gets 80.
    if (slash >= 0 && nameWidth + shortestFolder <= width)
        return metrics.elidedText(path.left(slash + 1), Qt::ElideMiddle, width - nameWidth) + name;
    return metrics.elidedText(path, Qt::ElideMiddle, width);
}

bool nameTaken(const QString& path)
{
    struct stat entry {};
    return ::lstat(QFile::encodeName(path).constData(), &entry) == 0;
}

QString rawDumpName(int pageNumber)
{
    // Four is the least width, not a limit: page 7 gives "0007_raw.tif", page 12345 gives
    // "12345_raw.tif".
    return QStringLiteral("%1_raw.tif").arg(pageNumber, 4, 10, QLatin1Char('0'));
}

bool isDebugDumpName(const QString& fileName)
{
    static const QRegularExpression dump(QStringLiteral("^[0-9]{4}_(raw|cropped|out)\\.tif$"),
                                         QRegularExpression::CaseInsensitiveOption);
    return dump.match(fileName).hasMatch();
}

int removeDebugDumps(const QString& folder)
{
    int removed = 0;
    // QDir::Files also lists links that lead to files, hence the link test in the loop. A folder
    // that does not exist gives an empty list and a count of 0.
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::Files | QDir::Hidden);
    for (const QFileInfo& entry : entries) {
        if (entry.isSymLink() || !entry.isFile() || !isDebugDumpName(entry.fileName()))
            continue;
        if (QFile::remove(entry.absoluteFilePath()))
            ++removed;
    }
    return removed;
}
