#include "inifilereader.h"

#include "inilines.h"
#include "plainfiles.h"

#include <QFile>

IniFileSnapshot::IniFileSnapshot(const QString& path)
{
    QByteArray bytes;
    refused = readPlainFile(path, kMaxTextFileBytes, &bytes) == PlainFileRead::TooLarge;
    // Without a whole copy nothing is read: QSettings on no file name reads
    // no keys.
    QString copyPath;
    if (scratch.isValid()) {
        QFile file(scratch.filePath(QStringLiteral("settings.ini")));
        if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.flush())
            copyPath = file.fileName();
    }
    copy = std::make_unique<QSettings>(copyPath, QSettings::IniFormat);
    // QSettings parses a group when it is first used, and tells a format
    // error only then: every group is parsed here, as a save would. It
    // reads on past a line it cannot read.
    copy->allKeys();
    if (copy->status() == QSettings::FormatError) {
        refused = true;
        firstUnreadable = firstUnreadableIniLine(bytes);
    }
}
