// The message table: a UTF-8 text file of "key=text" lines from which the
// main window and its dialogs take the texts they show, one file per
// language, and the choice of that file at start-up.
//
// Index: reading a table (setStringList), the lookup (lookupMessage,
// messageOrKey and tableText), the text of the no-scanner box, the language
// choice from the locale and the environment library, loading the chosen
// table with its fall-backs down to the built-in English copy, and the
// start-up pass that does all of it (loadSystemMessageTable).
#pragma once

#include <QLocale>
#include <QString>
#include <QStringList>

class CCommonFun;

// The English table in the resources folder and its built-in copy, which is
// always present.
extern const char* const kEnglishMessageFile;     // "lan_en.txt"
extern const char* const kBuiltInMessageTable;    // ":/resource/lan_en.txt"
extern const char* const kEnglishLanguageName;    // "English"

// Appends every non-empty line of the UTF-8 text file `path` to `list`, in
// file order and unchanged: a byte-order mark and the line ends (LF or CR LF)
// are not part of a line, blanks are. The list is not cleared first. False
// when the file cannot be read (missing, larger than kMaxTextFileBytes, or
// not a regular file: a link, a FIFO and a folder are not opened through);
// `list` is then unchanged. A ":/" path names a file of the program's
// resources.
bool setStringList(const QString& path, QStringList& list);

// The text of `key`: the first line that begins with the key followed by "="
// (case-sensitive), with every occurrence of that key-and-equals text
// removed from it and white space trimmed at both ends. A null string when
// no line begins so; a key with nothing but blanks after "=" gives an empty,
// not null, string.
QString lookupMessage(const QStringList& lines, const QString& key);

// The text of `key` for a text that is shown whatever the table holds: the
// key itself when the table lacks it, so that nothing shows up empty.
QString messageOrKey(const QStringList& lines, const QString& key);

// The text of `key`, or the built-in English text `builtIn` (UTF-8) when
// the table has none.
QString tableText(const QStringList& lines, const char* key, const char* builtIn);

// The text of the box shown when no scanner can be bound: from the first
// line that contains "Err2019=" anywhere, every occurrence of it removed and
// nothing trimmed; the key "Err2019" when no line holds it.
QString noScannerText(const QStringList& lines);

// A message-table file and the name of its language.
struct LanguageChoice {
    QString file;   // "lan_de.txt"
    QString name;   // "German"
};

// The table of the locale's language ("lan_en.txt", "English" for every
// language without a table of its own).
LanguageChoice chooseLanguage(QLocale::Language language, QLocale::Territory territory);

// The environment library reports the language 2 for traditional Chinese;
// that answer picks "lan_tw.txt" whatever the locale chose. Other answers
// change nothing.
LanguageChoice applyEnvironmentLanguage(const LanguageChoice& choice, int environmentLanguage);

// The resources folder: "../Resources/" below the application folder as an
// absolute path, or the application folder itself when that does not exist.
QString resourcesFolderOf(const QString& appFolder);

// A loaded table: its lines, the language they are in and where they came from.
struct LoadedMessageTable {
    QStringList lines;
    QString languageName;
    QString source;   // the file read
};

// Reads the chosen table from the resources folder. A table that is missing,
// cannot be read or holds no line gives way to "lan_en.txt" there (language
// "English"), and that in turn to the built-in copy.
LoadedMessageTable loadMessageTable(const QString& resourcesFolder, const LanguageChoice& choice);

// What the environment library "QmCocoa.dylib" in the resources folder
// reports; `loaded` is false when the library does not load (a file that
// does not hold what its headers say is not even tried) or lacks
// getMacEnvironment, and nothing else is then known.
struct EnvironmentInfo {
    bool loaded = false;
    int language = 0;
    int processor = 0;
    int version = 0;
};
EnvironmentInfo queryEnvironmentLibrary(const QString& resourcesFolder);

// The log value of an environment answer: "Language=%1, CPU=%2, Ver=0x%3",
// the version in lower-case hexadecimal right-aligned in four places.
QString environmentLogText(const EnvironmentInfo& info);

// The start-up choice of the table: logs the system's version, the locale's
// name, language and territory, the environment library's answer and the
// chosen file through `log` ("scanlog.txt"), then loads the table from the
// resources folder of `appFolder`. Always gives a table (the built-in one at
// worst).
LoadedMessageTable loadSystemMessageTable(const QString& appFolder, const QLocale& locale,
                                          CCommonFun& log);
