/*
 * Chooses the language of the program's messages, loads the table for it and looks texts up by
 * key. At start-up loadSystemMessageTable runs the whole path: the locale gives a first choice,
 * the environment library may override it, and loadMessageTable reads the first usable table. A
 * table is a plain list of "key=text" lines that callers hold and pass to each lookup. The lookups
 * differ in what they return for a missing key: a null string, the key, or a text given by the
 * caller.
 */
#include "messagetable.h"

#include "QmCocoa.h"
#include "commonfun.h"
#include "libraryfile.h"
#include "logmarks.h"
#include "plainfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibrary>
#include <QSysInfo>
#include <QTextStream>

const char* const kEnglishMessageFile = "lan_en.txt";
// The leading ":" marks a Qt resource path, and readTable relies on it to tell the two kinds of
// table apart.
const char* const kBuiltInMessageTable = ":/resource/lan_en.txt";
const char* const kEnglishLanguageName = "English";

namespace {

// Serves both as the key to search for and as the text noScannerText returns when no line has it.
const char* const kNoScannerKey = "Err2019";
const char* const kEnvironmentLibrary = "QmCocoa.dylib";

// The language the environment library reports for traditional Chinese.
constexpr int kEnvironmentTraditionalChinese = 2;

struct LanguageRow {
    QLocale::Language language;
    const char* file;
    const char* name;
};

// Languages with a table of their own; Chinese and Portuguese also depend on
// the territory (chooseLanguage).
const LanguageRow kLanguages[] = {
    {QLocale::Czech, "lan_cz.txt", "Czech"},
    {QLocale::French, "lan_fr.txt", "French"},
    {QLocale::German, "lan_de.txt", "German"},
    {QLocale::Italian, "lan_it.txt", "Italian"},
    {QLocale::Japanese, "lan_jp.txt", "Japanese"},
    {QLocale::Korean, "lan_kr.txt", "Korean"},
    {QLocale::Russian, "lan_ru.txt", "Russian"},
    {QLocale::Spanish, "lan_es.txt", "Spanish"},
};

LanguageChoice choice(const char* file, const char* name)
{
    return {QString::fromLatin1(file), QString::fromLatin1(name)};
}

// The bytes of a table: a file of the program's resources, or a plain file.
bool readTable(const QString& path, QByteArray* bytes)
{
    // Resources exist only inside the program and are opened with QFile. Paths on disk go through
    // readPlainFile with its size bound.
    if (path.startsWith(QLatin1Char(':'))) {
        QFile resource(path);
        if (!resource.open(QIODevice::ReadOnly))
            return false;
        *bytes = resource.readAll();
        return true;
    }
    return readPlainFile(path, kMaxTextFileBytes, bytes) == PlainFileRead::Read;
}

} // namespace

// Appends to `list` without clearing it, so pass an empty one for a fresh table. On failure the
// list is left untouched.
bool setStringList(const QString& path, QStringList& list)
{
    QByteArray bytes;
    if (!readTable(path, &bytes))
        return false;
    QTextStream stream(bytes);
    stream.setEncoding(QStringConverter::Utf8);   // a byte-order mark is skipped
    QString line;
    while (stream.readLineInto(&line)) {          // CR LF and LF both end a line
        if (!line.isEmpty())
            list.append(line);
    }
    return true;
}

// The key must open the line and be followed directly by "=", in the same case: "Width" does not
// find "MaxWidth=10". If a key occurs twice, the first line wins. A null result means the key is
// missing, and callers depend on telling that from an empty text.
QString lookupMessage(const QStringList& lines, const QString& key)
{
    const QString pattern = key + QLatin1Char('=');
    for (const QString& line : lines) {
        if (!line.startsWith(pattern))
            continue;
        QString text = line;
        text.remove(pattern);
        text = text.trimmed();
        // Present but blank is an empty text, never a null one.
        return text.isNull() ? QString(QLatin1String("")) : text;
    }
    return QString();
}

QString messageOrKey(const QStringList& lines, const QString& key)
{
    const QString text = lookupMessage(lines, key);
    return text.isNull() ? key : text;
}

QString tableText(const QStringList& lines, const char* key, const char* builtIn)
{
    const QString text = lookupMessage(lines, QLatin1String(key));
    return text.isNull() ? QString::fromUtf8(builtIn) : text;
}

// Unlike lookupMessage, this finds the key anywhere in a line and trims nothing, so blanks around
// the text stay in the result.
QString noScannerText(const QStringList& lines)
{
    const QString pattern = QLatin1String(kNoScannerKey) + QLatin1Char('=');
    for (const QString& line : lines) {
        if (line.contains(pattern))
            return QString(line).remove(pattern);
    }
    return QLatin1String(kNoScannerKey);
}

// Chinese outside China gets the traditional table. Both Portuguese tables carry the same language
// name, so only the file name tells them apart. A language without a row gets English.
LanguageChoice chooseLanguage(QLocale::Language language, QLocale::Territory territory)
{
    if (language == QLocale::Chinese) {
        return territory == QLocale::China ? choice("lan_cn.txt", "Simplified")
                                           : choice("lan_tw.txt", "Chinese");
    }
    if (language == QLocale::Portuguese) {
        return territory == QLocale::Brazil ? choice("lan_br.txt", "Portuguese")
                                            : choice("lan_pt.txt", "Portuguese");
    }
    for (const LanguageRow& row : kLanguages) {
        if (row.language == language)
            return choice(row.file, row.name);
    }
    return choice(kEnglishMessageFile, kEnglishLanguageName);
}

LanguageChoice applyEnvironmentLanguage(const LanguageChoice& chosen, int environmentLanguage)
{
    // This value overrides any locale, not just a Chinese one. All other values leave the choice
    // alone.
    if (environmentLanguage == kEnvironmentTraditionalChinese)
        return choice("lan_tw.txt", "Chinese");
    return chosen;
}

// In a macOS bundle the program lies in Contents/MacOS, so "../Resources" leads to
// Contents/Resources. Without such a folder the tables are expected beside the program.
QString resourcesFolderOf(const QString& appFolder)
{
    const QDir resources(QDir(appFolder).filePath(QStringLiteral("../Resources")));
    if (resources.exists())
        return QDir::cleanPath(resources.absolutePath());
    return QDir(appFolder).absolutePath();
}

LoadedMessageTable loadMessageTable(const QString& resourcesFolder, const LanguageChoice& chosen)
{
    const QDir folder(resourcesFolder);
    const QString english = QLatin1String(kEnglishLanguageName);
    // In order of preference: the chosen language, English from the same folder, then the English
    // built into the program.
    const struct {
        QString path;
        QString languageName;
    } candidates[] = {
        {folder.absoluteFilePath(chosen.file), chosen.name},
        {folder.absoluteFilePath(QLatin1String(kEnglishMessageFile)), english},
        {QLatin1String(kBuiltInMessageTable), english},
    };
    for (const auto& candidate : candidates) {
        // A new table for each candidate, so that no lines of a rejected one are carried over. A
        // file that reads well but holds no lines is passed over too.
        LoadedMessageTable table;
        if (setStringList(candidate.path, table.lines) && !table.lines.isEmpty()) {
            table.languageName = candidate.languageName;
            table.source = candidate.path;
            return table;
        }
    }
    return {QStringList(), english, QString()};   // not even the built-in copy: no texts
}

// `loaded` becomes true only once the library's function has been found and called. Until then the
// other fields hold their defaults and should not be used.
EnvironmentInfo queryEnvironmentLibrary(const QString& resourcesFolder)
{
    EnvironmentInfo info;
    const QString path = QDir(resourcesFolder).absoluteFilePath(QLatin1String(kEnvironmentLibrary));
    QLibrary library(path);
    // The file check comes first, so load() is not tried on a file that fails it.
    if (!isWholeLibraryFile(path) || !library.load())
        return info;
    const auto getEnvironment =
        reinterpret_cast<GetMacEnvironmentFunc>(library.resolve("getMacEnvironment"));
    if (getEnvironment != nullptr) {
        getEnvironment(&info.language, &info.processor, &info.version);
        info.loaded = true;
    }
    // The function pointer must not be used after this, as its code may be gone from memory.
    library.unload();
    return info;
}

// The version is written in base 16: 4660 appears as "Ver=0x1234".
QString environmentLogText(const EnvironmentInfo& info)
{
    return QStringLiteral("Language=%1, CPU=%2, Ver=0x%3")
        .arg(info.language)
        .arg(info.processor)
        .arg(info.version, 4, 16);
}

LoadedMessageTable loadSystemMessageTable(const QString& appFolder, const QLocale& locale,
                                          CCommonFun& log)
{
    const QString& file = logmarks::kLogFile;
    const QString& prefix = logmarks::kBlank;
    log.saveDebugLog(file, QStringLiteral("OS version"), prefix, 1, QSysInfo::prettyProductName());
    log.saveDebugLog(file, QStringLiteral("OS Language"), prefix, 1, locale.name());
    log.saveDebugLog(file, QStringLiteral("OS Language ID"), prefix, 1,
                     static_cast<int32_t>(locale.language()));
    log.saveDebugLog(file, QStringLiteral("Country"), prefix, 1,
                     static_cast<int32_t>(locale.territory()));

    // From here on the local variable hides the helper function choice().
    LanguageChoice choice = chooseLanguage(locale.language(), locale.territory());
    const QString resources = resourcesFolderOf(appFolder);
    const EnvironmentInfo environment = queryEnvironmentLibrary(resources);
    if (environment.loaded) {
        log.saveDebugLog(file, QStringLiteral("Get Mac environment from Cocoa library"), prefix, 1);
        log.saveDebugLog(file, QStringLiteral("Environment"), prefix, 1,
                         environmentLogText(environment));
        choice = applyEnvironmentLanguage(choice, environment.language);
    }
    // Logs the file that was chosen, before it is read. If loadMessageTable has to fall back, the
    // table really used is named in the result's `source`.
    log.saveDebugLog(file, QStringLiteral("Language file"), prefix, 1, choice.file);
    return loadMessageTable(resources, choice);
}
