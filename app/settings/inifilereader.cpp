#include "inifilereader.h"

#include "plainfiles.h"

#include <QFile>

IniFileSnapshot::IniFileSnapshot(const QString& path, DamagedFile damagedFile)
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
    // error only then: every group is parsed here, as a save would.
    copy->allKeys();
    refused = refused || copy->status() == QSettings::FormatError;
    // A name in the private folder that nothing has: no keys.
    if (refused && damagedFile == DamagedFile::ReadNothing)
        copy = std::make_unique<QSettings>(scratch.isValid() ? scratch.filePath(QStringLiteral("none.ini")) : QString(),
                                           QSettings::IniFormat);
}
