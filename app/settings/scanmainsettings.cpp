/*
 * Holds the current, profile and baseline settings and moves them between INI files, the form and
 * the profiles. Reading goes through loadUISetting, which fills the current or the profile set by
 * way of storeSettingSet; saving builds a list of values and hands it to writeSettingsFile. The
 * current record is the one that saves write, the profile record feeds the summary, and the
 * baseline is kept for comparison. appFolder has to be set before profiles or the message table
 * are used, and setModel has to run before a model group is loaded, because the group name and the
 * button count depend on it.
 */
#include "scanmainsettings.h"

#include "appglobals.h"
#include "buttonmodels.h"
#include "inifilereader.h"
#include "messagetable.h"
#include "plainfiles.h"
#include "profilefiles.h"
#include "profilesummary.h"

#include <QDir>
#include <QFile>

namespace {

// The row of listImage selected when a model group names none.
constexpr int kDefaultImageRow = 4;

QString profileGroup()
{
    return QLatin1String(kProfileGroup);
}

} // namespace

ScanMainSettings::ScanMainSettings()
    : currentSetting(defaultUISetting()),
      profileSetting(defaultUISetting()),
      baselineSetting(defaultUISetting())
{
}

// --- The bound model ---

void ScanMainSettings::setModel(const QString& name)
{
    // Only the name and the flags change here; buttonCount and buttonProfiles keep the former
    // model's values until the next model group is loaded.
    modelName = name;
    sixButtonModel = isSixButtonModel(name);
    oneButtonModel = isOneButtonModel(name);
}

QString ScanMainSettings::modelGroup() const
{
    return modelGroupName(modelName);
}

// --- Message table ---

void ScanMainSettings::getSystemInfo(CCommonFun& log, const QLocale& locale)
{
    isMac = 1;
    const LoadedMessageTable table = loadSystemMessageTable(appFolder, locale, log);
    languageName = table.languageName;
    // The lines are appended and the lookup takes the first match, so lines already in the list
    // win over those added here.
    languageStrings.append(table.lines);
}

QString ScanMainSettings::getLocalizaionString(const QString& key) const
{
    return lookupMessage(languageStrings, key);
}

QString ScanMainSettings::localizedText(const QString& key) const
{
    return messageOrKey(languageStrings, key);
}

// --- Settings groups ---

void ScanMainSettings::storeSettingSet(const UISETTING& setting, const SettingTexts& texts,
                                       bool toCurrent)
{
    // A record and its three texts are replaced together, so they always come from the same group.
    // profileName is not part of the set and is left to the callers.
    if (toCurrent) {
        currentSetting = setting;
        fileName = texts.fileName;
        fileDir = texts.fileDir;
        alarmPath = texts.alarmPath;
    } else {
        profileSetting = setting;
        profileFileName = texts.fileName;
        profileFileDir = texts.fileDir;
        profileAlarmPath = texts.alarmPath;
    }
}

void ScanMainSettings::loadUISetting(QSettings* settings, const QString& group, bool toCurrent)
{
    settings->beginGroup(group);
    const UISETTING setting = readSettingRecord(*settings, ScannerAbilityEx.ScanMethod);
    // Skipped for the profile set, so that loading a profile for its summary does not change which
    // profile counts as current.
    if (toCurrent)
        profileName = settings->value(QStringLiteral("Profile")).toString();
    storeSettingSet(setting, readSettingTexts(*settings, appFolder), toCurrent);
    // Has to come before endGroup, because keys such as "Button1" are looked up relative to the
    // open group.
    if (group != profileGroup())
        loadModelGroupKeys(*settings);
    settings->endGroup();
}

std::optional<ScanMainSettings::DamagedSettingsFile> ScanMainSettings::loadModelSettings(const QString& path)
{
    DamagedSettingsFile damaged;
    SettingValues readable;
    {
        // The block ends the snapshot's life before the file is set aside and a new one is written
        // at the same path. The settings are loaded before the damage test, so the current set is
        // filled in either case.
        IniFileSnapshot file(path);
        loadUISetting(file.settings(), modelGroup(), true);
        if (!file.damaged())
            return std::nullopt;
        readable = storedSettings(*file.settings());
        if (!readable.isEmpty())
            damaged.unreadableLine = file.unreadableLine();
    }
    damaged.setAside = setAsideDamagedFile(path);
    // What could be read stays in the settings file; where the damaged file
    // stays, nothing is saved over it.
    if (!readable.isEmpty() && !damaged.setAside.keptAs.isEmpty())
        writeSettingsFile(path, readable, nullptr);
    return damaged;
}

void ScanMainSettings::loadModelGroupKeys(QSettings& settings)
{
    // The list is rebuilt with one entry per button, an empty one where nothing is bound, so that
    // position and button number stay in step: "Button3" is always entry 2.
    buttonCount = buttonCountOf(oneButtonModel, sixButtonModel, modelName);
    buttonProfiles.clear();
    buttonLabels.clear();
    for (int button = 1; button <= buttonCount; ++button) {
        QString bound = settings.value(QStringLiteral("Button%1").arg(button)).toString();
        // A binding to a profile that is gone (or could never be a file) is dropped.
        if (!bound.isEmpty() && !profileExists(bound))
            bound.clear();
        buttonProfiles.append(bound);
    }
    // No row is written as -1; the form always needs one.
    currentImageRow = settings.value(QStringLiteral("CurrentRow"), kDefaultImageRow).toInt();
    if (currentImageRow < 0)
        currentImageRow = kDefaultImageRow;
    // Only a stored 1 counts as used; any other number, or text that is no number, reads as false.
    profileUsed = settings.value(QStringLiteral("ProfileUsed"), 0).toInt() == 1;
}

bool ScanMainSettings::saveUISetting(const QString& path, const QString& group,
                                     const FormState& form, QString* reason) const
{
    // Reported as success, so the caller has no failure to show.
    if (group == QLatin1String(kTestSampleModel))
        return true;
    // The folder comes from the member fileDir because FormState carries none; the file name and
    // the alarm path are taken as the form shows them, which may differ from the members.
    SettingValues values = settingSetValues(group, currentSetting,
                                            {form.fileName, fileDir, form.alarmPath},
                                            form.profileChoice);
    // The bindings, the row and the used flag belong to the model, so a group written as a profile
    // does not get them.
    if (group != profileGroup())
        values += modelGroupValues(group, buttonProfiles, form.imageRow, profileUsed);
    return writeSettingsFile(path, values, reason);
}

// --- Profiles ---

void ScanMainSettings::listExistedProfile(QStringList& names) const
{
    ::listExistedProfile(appFolder, names);
}

bool ScanMainSettings::profileExists(const QString& name) const
{
    return ::profileExists(appFolder, name);
}

void ScanMainSettings::renameProfile()
{
    QStringList aliasLines;
    // Without a readable alias file the list stays empty; the pass below still clears the factory
    // marks but renames nothing. languageName selects the section, so getSystemInfo has to run
    // first.
    setStringList(QDir(appFolder).absoluteFilePath(QLatin1String(kAliasFileName)), aliasLines);
    const auto renamed = renameFactoryProfiles(appFolder, aliasNames(aliasLines, languageName));
    // The pairs are applied in the order the files were renamed. After A became C and then B
    // became A, a binding to A has moved on to C before B's binding takes the name A. The bindings
    // change in memory only, until the model group is saved.
    for (const auto& rename : renamed) {
        for (QString& bound : buttonProfiles) {
            if (bound == rename.first)
                bound = rename.second;
        }
        if (profileName == rename.first)
            profileName = rename.second;
    }
}

ScanMainSettings::ProfileResult ScanMainSettings::updateSetting(const QString& path,
                                                                const QString& name)
{
    const bool isDefault = isDefaultProfileName(name);
    if (!isPlainFile(path) && !name.isEmpty() && !isDefault)
        return {ProfileStatus::NotFound, QString()};
    {
        // The snapshot is gone before the file is rewritten below. Loading the profile group
        // leaves the button bindings alone, but sets profileName from the stored "Profile" key.
        IniFileSnapshot profile(path);
        loadUISetting(profile.settings(), profileGroup(), true);
    }
    // The defaults file is only read, never completed, and profileName stays as its "Profile" key
    // gave it, empty when there is none.
    if (isDefault)
        return {};
    // The profile's file is completed with every key, keeping its own texts and name.
    profileName = name;
    ProfileResult result;
    const SettingValues values =
        settingSetValues(profileGroup(), currentSetting, {fileName, fileDir, alarmPath}, name);
    // A failure here concerns the rewrite alone: the settings are loaded and profileName is set
    // all the same.
    if (!writeSettingsFile(path, values, &result.reason))
        result.status = ProfileStatus::Failed;
    return result;
}

ScanMainSettings::ProfileResult ScanMainSettings::applyProfile(const QString& name)
{
    // This is also the answer for an unusable name, which never gets as far as a path.
    ProfileResult result{ProfileStatus::NotFound, QString()};
    if (isUsableProfileName(name))
        result = updateSetting(profileFilePath(appFolder, name), name);
    takeBaseline();
    return result;
}

ScanMainSettings::ProfileResult ScanMainSettings::restoreDefaults()
{
    const QString name = QLatin1String(kDefaultProfileName);
    // Unlike applyProfile, this leaves the baseline alone, so restored defaults that differ from
    // it still compare as a change.
    return updateSetting(profileFilePath(appFolder, name), name);
}

bool ScanMainSettings::loadProfileSetting(const QString& name)
{
    if (!profileExists(name)) {
        // The profile set is refilled with defaults, so that a following summary does not show the
        // profile loaded before.
        storeSettingSet(defaultSettingRecord(ScannerAbilityEx.ScanMethod),
                        defaultSettingTexts(appFolder), false);
        return false;
    }
    IniFileSnapshot profile(profileFilePath(appFolder, name));
    loadUISetting(profile.settings(), profileGroup(), false);
    return true;
}

QString ScanMainSettings::profileDescription(const QString& paperSizeText,
                                             const QDateTime& now) const
{
    return ::profileDescription(profileSetting, {profileFileName, profileFileDir, profileAlarmPath},
                                paperSizeText, languageStrings, now);
}

ScanMainSettings::ProfileResult ScanMainSettings::saveProfile(const QString& name,
                                                              const FormState& form) const
{
    if (!isUsableProfileName(name) || isDefaultProfileName(name))
        return {ProfileStatus::Refused, QStringLiteral("\"%1\" cannot be a profile name").arg(name)};
    ProfileResult result;
    const SettingTexts texts{form.fileName, fileDir, form.alarmPath};
    // The record is the current one, not profileSetting. Saving leaves profileName and the
    // bindings as they are, so a caller that wants the new profile to be current has to select it.
    const SettingValues values = settingSetValues(profileGroup(), currentSetting, texts, name);
    if (!writeSettingsFile(profileFilePath(appFolder, name), values, &result.reason))
        result.status = ProfileStatus::Failed;
    return result;
}

ScanMainSettings::ProfileResult ScanMainSettings::deleteProfile(const QString& name)
{
    // "default" gets the same answer as a missing profile even when its file exists.
    if (!profileExists(name) || isDefaultProfileName(name))
        return {ProfileStatus::NotFound, QString()};
    QFile file(profileFilePath(appFolder, name));
    if (!file.remove())
        return {ProfileStatus::Failed, file.errorString()};
    // Comes after the removal, so that a file that could not be removed keeps its buttons.
    unbindProfile(buttonProfiles, name);
    return {};
}

// --- Baseline ---

void ScanMainSettings::takeBaseline()
{
    // Covers the record only; the two baseline texts are taken separately by assignAllString.
    baselineSetting = currentSetting;
}

void ScanMainSettings::assignAllString(const QString& shownFullPath)
{
    baselineFullPath = shownFullPath;
    baselineAlarmPath = alarmPath;
}

bool ScanMainSettings::compareAllSettings(const UISETTING& a, const UISETTING& b,
                                          const QString& shownFullPath,
                                          const QString& shownAlarmPath) const
{
    // Only the baseline texts come from the members. The records are the caller's choice, so
    // baselineSetting is compared only when it is passed in.
    return ::compareAllSettings(a, b, baselineFullPath, shownFullPath, baselineAlarmPath,
                                shownAlarmPath);
}

// --- Scanner buttons ---

ButtonChoice ScanMainSettings::setButtonEvent(bool haveProfiles, const QString& selectedProfile)
{
    if (!haveProfiles) {
        // Labels from an earlier call would no longer match the choice. The single entry returned
        // here also keeps chooseButton idle, since it ignores a choice of one entry.
        buttonLabels.clear();
        return {{localizedText(QStringLiteral("None"))}, 0};
    }
    return buildButtonChoice(buttonProfiles, buttonLabels, selectedProfile, languageStrings);
}

void ScanMainSettings::chooseButton(int index, int entryCount, const QString& label,
                                    const QString& selectedProfile)
{
    if (entryCount <= 1)
        return;
    // Entry 0 is passed on as an empty label instead of its shown text, which differs from
    // language to language.
    bindProfileToButton(buttonProfiles, buttonLabels, index == 0 ? QString() : label,
                        selectedProfile);
}

void ScanMainSettings::resetButtons()
{
    // buttonLabels keeps its old texts until setButtonEvent is called again.
    unbindAllButtons(buttonProfiles);
}

QString ScanMainSettings::buttonProfile(int functionNumber) const
{
    // Function numbers start at 1 and the list at 0: with nine entries, 9 reads entry 8, while 0
    // and 10 give an empty name. Before a model group is loaded the list is empty, so every number
    // does.
    if (functionNumber < 1 || functionNumber > buttonProfiles.size())
        return QString();
    return buttonProfiles.at(functionNumber - 1);
}
