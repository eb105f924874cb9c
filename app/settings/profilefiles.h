// Profile files: one named settings set per file "<name>.qm2" in the
// application folder (group Scanner). Index: names that may become file
// names, the listing, finding an entry, and the one-time pass that gives
// factory-made profiles their names in the chosen language.
#pragma once

#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

extern const char* const kProfileSuffix;       // ".qm2"
extern const char* const kDefaultProfileName;  // "default": the Defaults button's file, never listed
extern const char* const kAliasFileName;       // "Alias.txt"

// The questions and the message of the profile actions.
extern const char* const kReplaceProfileTitle;   // "Confirm Profile Replace"
extern const char* const kDeleteProfileTitle;    // "Confirm Profile Delete"
extern const char* const kDeleteProfileText;     // "Are you sure you want to delete this profile?"
extern const char* const kProfileNotFoundText;   // "File not found"
// "A profile named '<name>' is already existed." and, on a second line,
// "Would you like to replace the profile?".
QString replaceProfileQuestion(const QString& name);

// A profile name that stays a plain file name in the application folder:
// not empty, no "/", no control character, and no leading "." (which would
// name "." or "..", or a hidden file that the listing never shows).
bool isUsableProfileName(const QString& name);

// "default" in any letter case.
bool isDefaultProfileName(const QString& name);

// The absolute path of the profile file of `name` in `appFolder`.
QString profileFilePath(const QString& appFolder, const QString& name);

// A usable name whose file is a regular file (not a link to one).
bool profileExists(const QString& appFolder, const QString& name);

// Appends the names of the profiles in `appFolder` to `names`: the regular
// files (links left out) whose name ends in ".qm2" (in this letter case, the case in which
// the program opens them), sorted by name with upper case first, without
// "default.qm2" in any case; each name is the file name without its one
// ".qm2" suffix ("My.QM2.qm2" is the profile "My.QM2").
void listExistedProfile(const QString& appFolder, QStringList& names);

// The first of `entries` that equals `name` ignoring letter case, or -1.
int profileEntryIgnoringCase(const QStringList& entries, const QString& name);

// The localised profile names of "Alias.txt" for one language: the lines
// "<profile name>=<localised name>" below the section line "[<language>]"
// up to the next section line.
QHash<QString, QString> aliasNames(const QStringList& aliasLines, const QString& languageName);

// The factory-profile pass: every profile whose key "Alias" reads 1 gets
// "Alias" 0 and, when `aliases` names it and the new name is usable and
// free, the localised name (its file is renamed). Returns the renamed
// profiles as (old name, new name).
QList<QPair<QString, QString>> renameFactoryProfiles(const QString& appFolder,
                                                     const QHash<QString, QString>& aliases);
