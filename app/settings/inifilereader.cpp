#include "inifilereader.h"

#include "plainfiles.h"

#include <QFile>

IniFileSnapshot::IniFileSnapshot(const QString& path)
{
    QByteArray bytes;
    readPlainFile(path, kMaxTextFileBytes, &bytes);
    // Without a whole copy nothing is read: QSettings on no file name reads
    // no keys.
    QString copyPath;
    if (scratch.isValid()) {
        QFile file(scratch.filePath(QStringLiteral("settings.ini")));
        if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.flush())
            copyPath = file.fileName();
    }
    copy = std::make_unique<QSettings>(copyPath, QSettings::IniFormat);
}
