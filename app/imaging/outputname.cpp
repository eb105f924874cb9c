#include "outputname.h"

#include "commonfun.h"
#include "profilesummary.h"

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

QString checkedOutputFolder(const QString& folder, bool* replaced)
{
    *replaced = false;
    QDir dir(folder);
    if (!folder.isEmpty() && (dir.exists() || dir.mkpath(QStringLiteral("."))))
        return dir.absolutePath();
    *replaced = true;
    return fallbackOutputFolder();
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
