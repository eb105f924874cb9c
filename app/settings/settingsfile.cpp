/*
 * Moves settings between INI groups and the packed UISETTING record with its three texts. The
 * record and text readers work relative to the group the caller has opened, fill gaps with
 * defaults and bring numbers into the form's range before correcting image type and scan source.
 * In the other direction, settingSetValues and modelGroupValues only build lists of full
 * "group/key" names and values; writing them is left to the caller. Both directions walk the field
 * table of uisetting, so a new field needs no change here. The recognised keys in storedSettings
 * must stay in step with the keys these builders produce.
 */
#include "settingsfile.h"

#include "messagetable.h"

#include <QDir>

#include <cstring>

const char* const kSettingsFileName = "qmscan.ini";
const char* const kDataGroup = "Data";
const char* const kProfileGroup = "Scanner";
const char* const kTestSampleModel = "Test Sample";
const char* const kAlarmSoundFile = "Alarm.wav";

namespace {

// The default sound of earlier versions, below the file-system root.
const char* const kMacAlarmSound = "System/Library/Sounds/Sosumi.aiff";

// The switches of the group Data.
const char* const kDebugLevelKey = "DebugLevel";
const char* const kSPDFExportKey = "SPDFExport";
const char* const kShowUIKey = "ShowUI";
const char* const kSwitchKeys[] = {kDebugLevelKey, kSPDFExportKey, kShowUIKey};

// ScanMethod bits of the ability record.
constexpr uint16_t kScanMethodFeederAndFlatbed = 0x20;
constexpr uint16_t kScanMethodFlatbed = 0x80;

// ScanSource values.
constexpr uint8_t kSourceFeeder = 1;
constexpr uint8_t kSourceFlatbed = 2;

QString key(const QString& group, const char* name)
{
    return group + QLatin1Char('/') + QLatin1String(name);
}

// A text key: its stored value, or the default when it is missing or empty.
QString textOr(QSettings& settings, const char* name, const QString& fallback)
{
    // A missing key gives an invalid QVariant, whose text is empty, so both cases meet in the one
    // test below.
    const QString text = settings.value(QLatin1String(name)).toString();
    return text.isEmpty() ? fallback : text;
}

// Keys of a group beside the record's fields.
const char* const kTextKeys[] = {"FileName", "FileDir", "AlarmPath", "Profile"};
const char* const kModelGroupKeys[] = {"CurrentRow", "ProfileUsed"};
const char* const kButtonKeyPrefix = "Button";

template <size_t N>
bool isOneOf(const QString& name, const char* const (&names)[N])
{
    for (const char* known : names) {
        if (name == QLatin1String(known))
            return true;
    }
    return false;
}

// "Button1", "Button2" and so on.
bool isButtonKey(const QString& name)
{
    if (!name.startsWith(QLatin1String(kButtonKeyPrefix)))
        return false;
    bool number = false;
    // "Button" alone leaves an empty text, which is not a number, and "Button0" fails the lower
    // bound: numbering starts at 1, as in modelGroupValues.
    const int button = name.mid(static_cast<qsizetype>(std::strlen(kButtonKeyPrefix))).toInt(&number);
    return number && button >= 1;
}

bool isSettingKey(const QString& group, const QString& name)
{
    if (group == QLatin1String(kDataGroup))
        return isOneOf(name, kSwitchKeys);
    // Any group but Data is accepted, because a model group can bear nearly any name. A character
    // outside Latin-1 cannot turn into part of a field key, so such names find no field.
    return findUISettingField(name.toLatin1().constData()) != nullptr || isOneOf(name, kTextKeys)
           || isOneOf(name, kModelGroupKeys) || isButtonKey(name);
}

} // namespace

QString defaultFileDir()
{
    return QDir::toNativeSeparators(QDir::homePath() + QStringLiteral("/Documents"));
}

QString defaultAlarmPath(const QString& appFolder)
{
    return QDir::toNativeSeparators(
        QDir(resourcesFolderOf(appFolder)).absoluteFilePath(QLatin1String(kAlarmSoundFile)));
}

StartupSwitches readStartupSwitches(QSettings& settings)
{
    StartupSwitches switches;
    // The group is opened relative to the current one, so no other group may be open here. Without
    // the matching endGroup the caller's next reads would land below Data.
    settings.beginGroup(QLatin1String(kDataGroup));
    switches.debugLevel = settings.value(QLatin1String(kDebugLevelKey), 0).toInt();
    switches.spdfExport = settings.value(QLatin1String(kSPDFExportKey), 0).toInt();
    switches.showUI = settings.value(QLatin1String(kShowUIKey), 0).toInt();
    settings.endGroup();
    return switches;
}

SettingValues storedSettings(QSettings& settings)
{
    SettingValues values;
    // allKeys() is relative to the open group, so the two-part test below holds only when called
    // at the root. "Scanner/BWRes" passes; "BWRes" and "A/Scanner/BWRes" do not.
    for (const QString& key : settings.allKeys()) {
        const QStringList parts = key.split(QLatin1Char('/'));
        // Keys outside any group, and groups within groups, are no one's.
        if (parts.size() == 2 && isSettingKey(parts.at(0), parts.at(1)))
            values.append({key, settings.value(key)});
    }
    return values;
}

void correctScanSource(UISETTING& setting, uint16_t scanMethod)
{
    // With both sources present the stored choice stands. Bit 0x20 wins over 0x80: 0xA0 changes
    // nothing, 0x80 alone gives 2, and neither bit gives 1.
    if (scanMethod & kScanMethodFeederAndFlatbed)
        return;
    setting.ScanSource = (scanMethod & kScanMethodFlatbed) ? kSourceFlatbed : kSourceFeeder;
}

UISETTING readSettingRecord(QSettings& settings, uint16_t scanMethod)
{
    UISETTING setting = defaultUISetting();
    for (int i = 0; i < uiSettingFieldCount(); ++i) {
        const UISettingField& field = uiSettingFields()[i];
        // The default covers only a missing key. For BWRes, a missing key gives 200, "1200" is
        // brought down to 600, and "abc" reads as 0 and so becomes 75, the lower limit.
        const int value = settings.value(QLatin1String(field.key), field.defaultValue).toInt();
        setUISettingValue(setting, field, clampToFieldRange(field, value));
    }
    // Needed after the loop, since ImageType has no narrower range in the table: 64 passes the
    // clamp and becomes 1 only here.
    fixImageType(setting);
    correctScanSource(setting, scanMethod);
    return setting;
}

UISETTING defaultSettingRecord(uint16_t scanMethod)
{
    // The default ScanSource of 0 survives only with bit 0x20 set; otherwise the correction makes
    // it 1 or 2, just as when reading an empty group.
    UISETTING setting = defaultUISetting();
    correctScanSource(setting, scanMethod);
    return setting;
}

SettingTexts defaultSettingTexts(const QString& appFolder)
{
    return {QLatin1String(kDefaultFileName), defaultFileDir(), defaultAlarmPath(appFolder)};
}

SettingTexts readSettingTexts(QSettings& settings, const QString& appFolder)
{
    QString alarm = textOr(settings, "AlarmPath", defaultAlarmPath(appFolder));
    // Both sides must have native separators for this exact comparison to match; only this one
    // path is replaced, other stored paths stay even if the file is gone.
    if (alarm == QDir::toNativeSeparators(QDir::rootPath() + QLatin1String(kMacAlarmSound)))
        alarm = defaultAlarmPath(appFolder);
    return {textOr(settings, "FileName", QLatin1String(kDefaultFileName)),
            textOr(settings, "FileDir", defaultFileDir()), alarm};
}

SettingValues settingSetValues(const QString& group, const UISETTING& setting,
                               const SettingTexts& texts, const QString& profile)
{
    SettingValues values;
    for (int i = 0; i < uiSettingFieldCount(); ++i) {
        const UISettingField& field = uiSettingFields()[i];
        values.append({key(group, field.key), uiSettingValue(setting, field)});
    }
    values.append({key(group, "FileName"), texts.fileName});
    values.append({key(group, "FileDir"), QDir::toNativeSeparators(texts.fileDir)});
    values.append({key(group, "AlarmPath"), texts.alarmPath});
    values.append({key(group, "Profile"), profile});
    return values;
}

SettingValues modelGroupValues(const QString& group, const QStringList& buttonProfiles,
                               int currentRow, bool profileUsed)
{
    SettingValues values;
    // List index 0 becomes "Button1". A shorter list yields no entries for the higher numbers, so
    // it does not by itself clear their old keys.
    for (int i = 0; i < buttonProfiles.size(); ++i)
        values.append({group + QStringLiteral("/Button%1").arg(i + 1), buttonProfiles.at(i)});
    values.append({key(group, "CurrentRow"), currentRow});
    // Stored as a number, because QSettings would write a bool as "true" or "false".
    values.append({key(group, "ProfileUsed"), profileUsed ? 1 : 0});
    return values;
}

QString modelGroupName(const QString& modelName)
{
    if (modelName.isEmpty())
        return QStringLiteral("Scanner without a model name");
    const bool reserved = modelName == QLatin1String(kDataGroup)
                          || modelName == QLatin1String(kProfileGroup)
                          || modelName.contains(QLatin1Char('/'))
                          || modelName.contains(QLatin1Char('\\'));
    if (!reserved)
        return modelName;
    // The separators spelt out, so that no two names share a group.
    QString plain = modelName;
    // The percent sign has to go first, or the ones brought in by the next two steps would be
    // escaped again. "A/B" becomes "A%2FB", while "A%2F/B" becomes "A%252F%2FB".
    plain.replace(QLatin1Char('%'), QLatin1String("%25"))
        .replace(QLatin1Char('/'), QLatin1String("%2F"))
        .replace(QLatin1Char('\\'), QLatin1String("%5C"));
    return QStringLiteral("Scanner model named ") + plain;
}
