// The settings side of the main window, without widgets: the three settings
// records with their texts and the baseline, the message table, the settings
// file's model group, the profiles and the scanner-button assignment.
//
// The members carry the main window's own member names, so that the window
// can take them over as they are (derived privately, or as a member it
// forwards to). The window's slots stay thin: they read their widgets into a
// FormState, call an operation here and show what comes back.
#pragma once

#include "buttonassignment.h"
#include "damagedfile.h"
#include "settingsfile.h"
#include "uisetting.h"

#include <QDateTime>
#include <QLocale>
#include <QSettings>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

class CCommonFun;

class ScanMainSettings {
public:
    // What the form shows of the values a settings group stores.
    struct FormState {
        QString fileName;        // text of editName
        QString alarmPath;       // text of editAlarm
        QString profileChoice;   // current text of comboProfile; empty on its custom entry
        int imageRow = -1;       // current row of listImage; -1 without one
    };

    enum class ProfileStatus {
        Done,        // loaded, saved or removed
        NotFound,    // no such profile file ("File not found" when loading)
        Refused,     // a name that cannot be a profile file
        Failed,      // the file could not be written or removed; `reason` says why
    };
    struct ProfileResult {
        ProfileStatus status = ProfileStatus::Done;
        QString reason;
    };

    ScanMainSettings();

    // --- The bound model ---

    // Sets modelName and the button-list flags of the model.
    void setModel(const QString& name);
    // The model's group in the settings file (modelGroupName).
    QString modelGroup() const;

    // --- Message table ---

    // Logs the system's version, language and territory through `log`, asks
    // the environment library in the resources folder, chooses and loads the
    // message table into languageStrings and sets languageName and isMac.
    // Needs appFolder. Always ends with a table (the built-in one at worst).
    void getSystemInfo(CCommonFun& log, const QLocale& locale = QLocale::system());
    // The text of `key`; a null string when the table lacks it.
    QString getLocalizaionString(const QString& key) const;
    // The text of `key` for a text shown whatever the table holds: the key
    // itself when the table lacks it.
    QString localizedText(const QString& key) const;

    // --- Settings groups ---

    // Reads `group` of `settings` into currentSetting and the current texts
    // with profileName (toCurrent), or into profileSetting and the profile
    // texts. A group other than Scanner is a model group: it also gives
    // buttonCount, buttonProfiles (bindings to missing profiles dropped),
    // buttonLabels (emptied), currentImageRow and profileUsed.
    void loadUISetting(QSettings* settings, const QString& group, bool toCurrent);
    // What became of a damaged settings file.
    struct DamagedSettingsFile {
        // The first line that could not be read; 0 when no setting could be.
        int unreadableLine = 0;
        SetAsideFile setAside;
    };
    // Loads the model group of the settings file `path` into the current
    // settings. A damaged file (IniFileSnapshot::damaged) gives the settings
    // of the lines that could be read, the defaults for the rest, and is set
    // aside (setAsideDamagedFile), so that the next save does not meet it;
    // a new file at `path` then holds those settings (storedSettings) and
    // no others. What became of the damaged file comes back, nothing for a
    // file that was read.
    std::optional<DamagedSettingsFile> loadModelSettings(const QString& path);
    // Writes currentSetting with the texts of `form` and fileDir into
    // `group` of the INI file `path`, and for a model group the button
    // bindings, "CurrentRow" and "ProfileUsed". Writes nothing for the group
    // "Test Sample". The file is replaced whole or not at all (never written
    // through a link at its name); false with the reason when it could not
    // be written.
    bool saveUISetting(const QString& path, const QString& group, const FormState& form,
                       QString* reason = nullptr) const;

    // --- Profiles ---

    void listExistedProfile(QStringList& names) const;
    bool profileExists(const QString& name) const;
    // Gives factory profiles their names in languageName (from "Alias.txt"),
    // keeping button bindings and profileName on the renamed profiles.
    void renameProfile();
    // Loads the profile file `path` into the current settings. A file that
    // is missing, or not a regular file (a link, a FIFO), is NotFound unless
    // `name` is "default" (any case) or empty, which read as defaults. A
    // profile other than "default" becomes profileName and its file is
    // rewritten with every key and the values and texts just loaded.
    ProfileResult updateSetting(const QString& path, const QString& name);
    // A profile picked in comboProfile: updateSetting on its file, then the
    // current settings become the baseline (also when nothing was loaded).
    // alarmPath is the picked profile's own.
    ProfileResult applyProfile(const QString& name);
    // The Defaults button: "default.qm2", or the built-in defaults without it.
    ProfileResult restoreDefaults();
    // Loads the profile `name` into profileSetting and the profile texts
    // (the defaults when its file is missing). False when there is no file.
    bool loadProfileSetting(const QString& name);
    // The summary of profileSetting (profilesummary.h).
    QString profileDescription(const QString& paperSizeText,
                               const QDateTime& now = QDateTime::currentDateTime()) const;
    // Saves currentSetting with the texts of `form` as the profile `name`,
    // replacing its keys when the file exists. Refused for names that cannot
    // be a profile file and for "default".
    ProfileResult saveProfile(const QString& name, const FormState& form) const;
    // Removes the profile's file and then its button bindings.
    ProfileResult deleteProfile(const QString& name);

    // --- Baseline ---

    void takeBaseline();
    // baselineFullPath := the text of labelFullPath; baselineAlarmPath := alarmPath.
    void assignAllString(const QString& shownFullPath);
    // True ("unchanged") when the records are equal byte for byte and the
    // form shows the baseline's full path and alarm file.
    bool compareAllSettings(const UISETTING& a, const UISETTING& b, const QString& shownFullPath,
                            const QString& shownAlarmPath) const;

    // --- Scanner buttons ---

    // Rebuilds buttonLabels and the choice of comboButton for the profile
    // selected in listProfile; without profiles the choice is "None" alone.
    ButtonChoice setButtonEvent(bool haveProfiles, const QString& selectedProfile);
    // comboButton's entry `index` (of `entryCount`, labelled `label`) chosen
    // for the selected profile: entry 0 unbinds it. Nothing happens while
    // the choice holds one entry or none.
    void chooseButton(int index, int entryCount, const QString& label,
                      const QString& selectedProfile);
    void resetButtons();
    // The profile bound to the button with function number `functionNumber`
    // (from 1); empty for none and for numbers the model does not have.
    QString buttonProfile(int functionNumber) const;

    // --- Members of the main window ---

    QString appFolder;
    QString modelName;
    bool sixButtonModel = false;
    bool oneButtonModel = false;
    int32_t isMac = 1;

    QStringList languageStrings;
    QString languageName;

    UISETTING currentSetting;
    UISETTING profileSetting;
    UISETTING baselineSetting;
    QString fileName;
    QString fileDir;
    QString alarmPath;
    QString profileName;
    QString profileFileName;
    QString profileFileDir;
    QString profileAlarmPath;
    QString baselineFullPath;
    QString baselineAlarmPath;

    QStringList buttonProfiles;
    QStringList buttonLabels;
    int32_t buttonCount = 9;
    int32_t currentImageRow = 0;
    bool profileUsed = false;

private:
    void storeSettingSet(const UISETTING& setting, const SettingTexts& texts, bool toCurrent);
    void loadModelGroupKeys(QSettings& settings);
};
