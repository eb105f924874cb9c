// The settings file "qmscan.ini" and the profile files, both INI files of
// QSettings: how a settings record and the texts that travel with it are
// read from a group and which keys and values store them.
//
// "qmscan.ini" holds the start-up switches in the group Data and, per
// scanner model, that model's current settings with its button assignments;
// a profile file holds one settings set in the group Scanner.
#pragma once

#include "inifilewriter.h"
#include "uisetting.h"

#include <QSettings>
#include <QString>
#include <QStringList>

#include <cstdint>

extern const char* const kSettingsFileName;   // "qmscan.ini"
extern const char* const kDataGroup;          // "Data"
extern const char* const kProfileGroup;       // "Scanner": the group of a profile file
extern const char* const kTestSampleModel;    // "Test Sample": no scanner bound, nothing saved

// The three texts stored beside a settings record.
struct SettingTexts {
    QString fileName;    // "FileName": the file-name template
    QString fileDir;     // "FileDir": the output folder
    QString alarmPath;   // "AlarmPath": the multi-feed alarm sound
};

// The alarm sound that ships in the bundle's resources folder.
extern const char* const kAlarmSoundFile;     // "Alarm.wav"

// Defaults of the texts; they apply to a missing key and to an empty value.
QString defaultFileDir();     // the home folder + "/Documents", native separators
// The bundle's alarm sound: kAlarmSoundFile in the resources folder of the
// application folder `appFolder` (resourcesFolderOf), native separators.
QString defaultAlarmPath(const QString& appFolder);

// The switches of the group Data, read once at start-up and never written.
struct StartupSwitches {
    int32_t debugLevel = 0;   // "DebugLevel"
    int32_t spdfExport = 0;   // "SPDFExport"
    int32_t showUI = 0;       // "ShowUI": 1 goes on without a scanner
};
StartupSwitches readStartupSwitches(QSettings& settings);

// The keys of `settings` that this program reads, with their values: the
// switches of the group Data and, in any other group, the keys of a
// settings set (settingSetValues) and of a model group (modelGroupValues).
SettingValues storedSettings(QSettings& settings);

// Reads every field of the record from the current group of `settings`, each
// with its default when the key is missing. A value is taken as toInt()
// takes it (not a number: 0) and brought into the range the form offers for
// it (clampToFieldRange). An ImageType naming no image becomes 1, and the
// source follows what the scanner offers (correctScanSource).
UISETTING readSettingRecord(QSettings& settings, uint16_t scanMethod);

// A scanner without the choice of feeder and flatbed (ScanMethod bit 0x20)
// scans from the one it has: flatbed (bit 0x80) or feeder.
void correctScanSource(UISETTING& setting, uint16_t scanMethod);

// The texts of the current group with their defaults (those of the
// application folder `appFolder`). A stored alarm sound that names the
// Mac system sound of earlier versions' default, which no Linux machine
// has, reads as the default too.
SettingTexts readSettingTexts(QSettings& settings, const QString& appFolder);

// What a group without any key reads as.
UISETTING defaultSettingRecord(uint16_t scanMethod);
SettingTexts defaultSettingTexts(const QString& appFolder);

// The keys of a settings set in `group`: every record field, "FileName",
// "FileDir" (native separators), "AlarmPath" and "Profile".
SettingValues settingSetValues(const QString& group, const UISETTING& setting,
                               const SettingTexts& texts, const QString& profile);

// The keys that only a model group has: "Button1" to "Button<n>" with the
// bound profile names, "CurrentRow" and "ProfileUsed".
SettingValues modelGroupValues(const QString& group, const QStringList& buttonProfiles,
                               int currentRow, bool profileUsed);

// The group of a model in "qmscan.ini": the model name, except for names
// that would meet another group or no group at all (empty, "Data",
// "Scanner", or holding QSettings' group separators), which get a group
// longer than any model name a scanner reports.
QString modelGroupName(const QString& modelName);
