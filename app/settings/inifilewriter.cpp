#include "inifilewriter.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QHash>
#include <QSaveFile>
#include <QSettings>
#include <QTemporaryDir>

namespace {

bool fail(QString* reason, const QString& text)
{
    if (reason != nullptr)
        *reason = text;
    return false;
}

bool writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) && file.write(bytes) == bytes.size();
}

// Every key of `settings` with its value as text: the form in which a value
// comes back from the file.
QHash<QString, QString> keysAndTexts(QSettings& settings)
{
    QHash<QString, QString> all;
    for (const QString& key : settings.allKeys())
        all.insert(key, settings.value(key).toString());
    return all;
}

// The bytes of the file `path` once `values` are stored over its keys,
// checked by reading them back.
bool buildContents(const QString& path, const SettingValues& values, QByteArray* contents,
                   QString* reason)
{
    QTemporaryDir scratch;
    if (!scratch.isValid())
        return fail(reason, QStringLiteral("no temporary folder: %1").arg(scratch.errorString()));
    const QString copy = scratch.filePath(QStringLiteral("settings.ini"));
    if (QFile::exists(path)) {
        QFile original(path);
        if (!original.open(QIODevice::ReadOnly))
            return fail(reason,
                        QStringLiteral("%1 cannot be read: %2").arg(path, original.errorString()));
        if (!writeBytes(copy, original.readAll()))
            return fail(reason, QStringLiteral("the settings could not be put together"));
    }

    QHash<QString, QString> expected;
    {
        QSettings settings(copy, QSettings::IniFormat);
        for (const auto& value : values)
            settings.setValue(value.first, value.second);
        settings.sync();
        if (settings.status() != QSettings::NoError)
            return fail(reason, QStringLiteral("the settings could not be put together"));
        expected = keysAndTexts(settings);
    }
    QFile file(copy);
    if (!file.open(QIODevice::ReadOnly))
        return fail(reason, QStringLiteral("the settings could not be put together"));
    *contents = file.readAll();
    file.close();

    // QSettings keeps what it last wrote or read of a path in memory and
    // trusts it while the file's size and time look unchanged, so the check
    // reads the bytes under a name it has never seen.
    const QString check = scratch.filePath(QStringLiteral("check.ini"));
    if (!writeBytes(check, *contents))
        return fail(reason, QStringLiteral("the settings could not be put together"));
    QSettings written(check, QSettings::IniFormat);
    if (written.status() != QSettings::NoError || keysAndTexts(written) != expected)
        return fail(reason, QStringLiteral("the settings could not be put together"));
    return true;
}

} // namespace

bool writeSettingsFile(const QString& path, const SettingValues& values, QString* reason)
{
    QByteArray contents;
    if (!buildContents(path, values, &contents, reason))
        return false;
    // Unbuffered, so that a failing write shows at once and nothing is committed.
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return fail(reason, QStringLiteral("%1 cannot be written: %2").arg(path, out.errorString()));
    if (out.write(contents) != contents.size()) {
        const QString error = out.errorString();
        out.cancelWriting();
        return fail(reason, QStringLiteral("%1 cannot be written: %2").arg(path, error));
    }
    // QSettings objects reading the file trust what they hold of it while its
    // size and time (to the millisecond) look unchanged: a file of the same
    // size must not carry the time of the one it replaces.
    const QDateTime previous = QFileInfo(path).lastModified();
    QDateTime stamp = QDateTime::currentDateTime();
    if (previous.isValid() && stamp <= previous)
        stamp = previous.addMSecs(1);
    out.setFileTime(stamp, QFileDevice::FileModificationTime);
    if (!out.commit())
        return fail(reason, QStringLiteral("%1 cannot be written: %2").arg(path, out.errorString()));
    return true;
}
