/*
 * Ties profile names to files in the application folder and back, and applies the localised names
 * of factory profiles. The name checks are plain string tests, while the listing and the existence
 * test look at the disk on each call, so nothing is cached between calls. The factory pass builds
 * on them: it lists the profiles, reads each file's mark, clears it and then renames the file by a
 * map that aliasNames has parsed beforehand.
 */
#include "profilefiles.h"

#include "inifilereader.h"
#include "inifilewriter.h"
#include "plainfiles.h"

#include <QDir>

const char* const kProfileSuffix = ".qm2";
const char* const kDefaultProfileName = "default";
const char* const kAliasFileName = "Alias.txt";
const char* const kReplaceProfileTitle = "Confirm Profile Replace";
const char* const kDeleteProfileTitle = "Confirm Profile Delete";
const char* const kDeleteProfileText = "Are you sure you want to delete this profile?";
const char* const kProfileNotFoundText = "File not found";

namespace {

const char* const kAliasKey = "Scanner/Alias";

QLatin1String suffix()
{
    return QLatin1String(kProfileSuffix);
}

} // namespace

QString replaceProfileQuestion(const QString& name)
{
    return QStringLiteral("A profile named '%1' is already existed.\n"
                          "Would you like to replace the profile?")
        .arg(name);
}

bool isUsableProfileName(const QString& name)
{
    if (name.isEmpty() || name.startsWith(QLatin1Char('.')) || name.contains(QLatin1Char('/')))
        return false;
    // This category takes in line breaks, tabs and the NUL character; an ordinary space passes.
    for (const QChar c : name) {
        if (c.category() == QChar::Other_Control)
            return false;
    }
    return true;
}

bool isDefaultProfileName(const QString& name)
{
    return name.compare(QLatin1String(kDefaultProfileName), Qt::CaseInsensitive) == 0;
}

// Joins the name unchecked, so a name from outside has to pass isUsableProfileName first: "../x"
// would lead out of the folder, and a name starting with "/" would replace the folder altogether.
QString profileFilePath(const QString& appFolder, const QString& name)
{
    return QDir(appFolder).absoluteFilePath(name + suffix());
}

bool profileExists(const QString& appFolder, const QString& name)
{
    return isUsableProfileName(name) && isPlainFile(profileFilePath(appFolder, name));
}

void listExistedProfile(const QString& appFolder, QStringList& names)
{
    const QStringList files = QDir(appFolder).entryList({QStringLiteral("*") + suffix()},
                                                        QDir::Files | QDir::NoSymLinks, QDir::Name);
    for (const QString& file : files) {
        // QDir's name filters ignore letter case by default, so "a.QM2" gets through entryList and
        // is dropped here.
        if (!file.endsWith(suffix(), Qt::CaseSensitive))
            continue;
        const QString name = file.chopped(suffix().size());
        if (isDefaultProfileName(name) || !isUsableProfileName(name))
            continue;
        names.append(name);
    }
}

int profileEntryIgnoringCase(const QStringList& entries, const QString& name)
{
    for (int i = 0; i < entries.size(); ++i) {
        if (entries.at(i).compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

QHash<QString, QString> aliasNames(const QStringList& aliasLines, const QString& languageName)
{
    QHash<QString, QString> names;
    const QString section = QLatin1Char('[') + languageName + QLatin1Char(']');
    bool inSection = false;
    for (const QString& raw : aliasLines) {
        const QString line = raw.trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            // The whole trimmed line has to match, letter case included, so each other section
            // line ends the wanted section.
            inSection = line == section;
            continue;
        }
        const int equals = line.indexOf(QLatin1Char('='));
        // indexOf gives -1 for a line without "=" and 0 for one with no name before it; both are
        // skipped.
        if (!inSection || equals <= 0)
            continue;
        const QString name = line.left(equals).trimmed();
        // The first line for a name wins. Only the first "=" divides the line: "a = b=c" maps "a"
        // to "b=c".
        if (!names.contains(name))
            names.insert(name, line.mid(equals + 1).trimmed());
    }
    return names;
}

QList<QPair<QString, QString>> renameFactoryProfiles(const QString& appFolder,
                                                     const QHash<QString, QString>& aliases)
{
    QList<QPair<QString, QString>> renamed;
    QStringList names;
    listExistedProfile(appFolder, names);
    for (const QString& name : names) {
        const QString path = profileFilePath(appFolder, name);
        if (IniFileSnapshot(path).settings()->value(QLatin1String(kAliasKey), 0).toInt() != 1)
            continue;
        // The mark goes first: a profile is handled once even when it keeps its name.
        if (!writeSettingsFile(path, {{QLatin1String(kAliasKey), 0}}, nullptr))
            continue;
        // A name without an alias gives a null string, which isUsableProfileName refuses, so that
        // file stays where it is with its mark cleared.
        const QString localised = aliases.value(name);
        // A name that anything has, a dangling link too, is not free.
        if (isUsableProfileName(localised) && !isDefaultProfileName(localised)
            && renameToFreeName(path, profileFilePath(appFolder, localised)))
            renamed.append({name, localised});
    }
    return renamed;
}
