/*
 * Gives each settings test a temporary application folder and a known scanner ability. The file
 * helpers resolve names against that folder, and makeSettings() returns settings that point to it,
 * so files written by a test are where the settings look. ScannerAbilityEx is global: SetUp()
 * saves its ScanMethod and TearDown() puts it back.
 */
#include "SettingsFixture.h"

#include "appglobals.h"
#include "messagetable.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>

void SettingsFixture::SetUp()
{
    ASSERT_TRUE(dir.isValid());
    // A child without the rights of root must reach the folder.
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    savedScanMethod = ScannerAbilityEx.ScanMethod;
    ScannerAbilityEx.ScanMethod = kFeederAndFlatbed;
}

void SettingsFixture::TearDown()
{
    ScannerAbilityEx.ScanMethod = savedScanMethod;
}

QString SettingsFixture::path(const QString& name) const
{
    return QDir(dir.path()).absoluteFilePath(name);
}

void SettingsFixture::writeFile(const QString& name, const QByteArray& text) const
{
    QFile file(path(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(text), text.size());
}

QByteArray SettingsFixture::readFile(const QString& name) const
{
    // A file that cannot be opened and an empty file both give an empty array.
    QFile file(path(name));
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

void SettingsFixture::writeProfile(const QString& name, const QByteArray& keys) const
{
    // The group header comes first, so `keys` needs no header of its own.
    writeFile(name + QStringLiteral(".qm2"), "[Scanner]\n" + keys);
}

ScanMainSettings SettingsFixture::makeSettings(const QString& model) const
{
    ScanMainSettings settings;
    settings.appFolder = dir.path();
    settings.setModel(model);
    setStringList(QLatin1String(kBuiltInMessageTable), settings.languageStrings);
    settings.languageName = QLatin1String(kEnglishLanguageName);
    return settings;
}
