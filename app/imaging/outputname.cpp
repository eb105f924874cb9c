#include "outputname.h"

#include "commonfun.h"
#include "profilesummary.h"
#include "replacingfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <sys/stat.h>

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

bool folderTakesNewFiles(const QString& folder)
{
    ReplacingFile probe(QDir(folder).absoluteFilePath(QStringLiteral(".probe")));
    const bool made = probe.open(QIODevice::WriteOnly);
    probe.discard();
    return made;
}

namespace {

// The folder as an absolute path when it is, or can be made, a folder
// that takes new files; else an empty text.
QString usableFolder(const QString& folder)
{
    if (folder.isEmpty())
        return QString();
    QDir dir(folder);
    if (!dir.exists() && !dir.mkpath(QStringLiteral(".")))
        return QString();
    return folderTakesNewFiles(dir.absolutePath()) ? dir.absolutePath() : QString();
}

} // namespace

QString checkedOutputFolder(const QString& folder, bool* replaced)
{
    *replaced = false;
    const QString chosen = usableFolder(folder);
    if (!chosen.isEmpty())
        return chosen;
    *replaced = true;
    return usableFolder(fallbackOutputFolder());
}

bool nameTaken(const QString& path)
{
    struct stat entry {};
    return ::lstat(QFile::encodeName(path).constData(), &entry) == 0;
}

QString rawDumpName(int pageNumber)
{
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
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::Files | QDir::Hidden);
    for (const QFileInfo& entry : entries) {
        if (entry.isSymLink() || !entry.isFile() || !isDebugDumpName(entry.fileName()))
            continue;
        if (QFile::remove(entry.absoluteFilePath()))
            ++removed;
    }
    return removed;
}
