#include "inifilewriter.h"

#include "plainfiles.h"

#include <QFile>
#include <QHash>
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
    // Keys are kept from a regular file only; what else has the name (a
    // link, a FIFO) is replaced, not read through.
    QByteArray original;
    const PlainFileRead read = readPlainFile(path, kMaxTextFileBytes, &original);
    if (read == PlainFileRead::Failed || read == PlainFileRead::TooLarge)
        return fail(reason, QStringLiteral("%1 cannot be read").arg(path));
    if (!original.isEmpty() && !writeBytes(copy, original))
        return fail(reason, QStringLiteral("the settings could not be put together"));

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
    return buildContents(path, values, &contents, reason) && replacePlainFile(path, contents, reason);
}
