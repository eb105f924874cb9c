/*
 * Reaches the OCR engine through a table of six entry points, which is either a replacement set by
 * the program or the library bound on first request. LoadFREngine fills the shared g_FREngine, the
 * parameter and thread-count helpers use it, and UnloadFREngine clears it. Error texts go either
 * into the shared errorDescription or into a string of the caller's own. The remaining functions
 * convert strings, print console lines and derive the PDF mode and name.
 */
#include "frengineglue.h"

#include "libraryfile.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibrary>
#include <QStringDecoder>

#include <algorithm>
#include <cstdio>
#include <new>

IEngine* g_FREngine = nullptr;
// Owned by this code: the next successful fetch in GetErrorMessage frees it, so a pointer handed
// out earlier is valid only until then.
BSTR errorDescription = nullptr;

namespace {

QString& libraryPathSetting()
{
    static QString path;
    return path;
}

// Looked at on each engineEntries call, so a change takes effect at once. It must not change while
// an EngineString lives, or the string would be freed through a different table than the one that
// made it.
const FREngineEntries* replacementEntries = nullptr;

template <class F>
bool resolveEntry(QLibrary& library, const char* name, F* entry)
{
    *entry = reinterpret_cast<F>(library.resolve(name));
    return *entry != nullptr;
}

// Binds the library once. It stays loaded for the whole process: its
// recognition libraries keep threads and data that outlive an unload.
const FREngineEntries* boundLibrary()
{
    // The static initializer runs once even when several threads arrive together. A failure is
    // kept as well: after a null result, setting another path has no effect.
    static const FREngineEntries* const bound = []() -> const FREngineEntries* {
        QString path = libraryPathSetting();
        if (path.isEmpty())
            path = QDir(QCoreApplication::applicationDirPath())
                       .absoluteFilePath(QStringLiteral("../Frameworks/libFREngine.dylib"));
        path = QDir::cleanPath(path);
        static QLibrary library;
        library.setFileName(path);
        static FREngineEntries entries;
        // A file cut short would kill the program inside the loader.
        const bool complete = isWholeLibraryFile(path) && library.load()
            && resolveEntry(library, "SetEngineFolder", &entries.SetEngineFolder)
            && resolveEntry(library, "GetEngineObject", &entries.GetEngineObject)
            && resolveEntry(library, "DeinitializeEngine", &entries.DeinitializeEngine)
            && resolveEntry(library, "GetErrorInfo", &entries.GetErrorInfo)
            && resolveEntry(library, "SysAllocString", &entries.SysAllocString)
            && resolveEntry(library, "SysFreeString", &entries.SysFreeString);
        // One missing entry point makes the whole table unusable, so callers need to test only the
        // table, not its members.
        return complete ? &entries : nullptr;
    }();
    return bound;
}

} // namespace

const FREngineEntries* engineEntries()
{
    return replacementEntries != nullptr ? replacementEntries : boundLibrary();
}

void setFREngineLibraryPath(const QString& path)
{
    libraryPathSetting() = path;
}

void useFREngineEntries(const FREngineEntries* entries)
{
    replacementEntries = entries;
}

std::wstring toWide(const QString& text)
{
    return text.toStdWString();
}

QString fromWide(const wchar_t* text)
{
    return text != nullptr ? QString::fromWCharArray(text) : QString();
}

void printConsole(const QString& text)
{
    printConsole("", text);
}

void printConsole(const char* prefix, const QString& value)
{
    // One write, so that lines of the recognition workers never mix.
    const QByteArray line = QByteArray(prefix) + value.toUtf8() + '\n';
    std::fputs(line.constData(), stdout);
    // Flushed at once so that the text also appears promptly when standard output is a pipe or a
    // file.
    std::fflush(stdout);
}

void printConsoleMessage(const char* message)
{
    std::fputs(message, stdout);
    std::fflush(stdout);
}

EngineString::EngineString(const QString& text)
{
    // Without an engine library the value stays null, and the destructor then has nothing to free.
    if (const FREngineEntries* entries = engineEntries())
        value = entries->SysAllocString(toWide(text).c_str());
}

EngineString::~EngineString()
{
    if (value != nullptr)
        engineEntries()->SysFreeString(value);
}

// --- Text conversion ---

namespace {

bool isUtf8LocaleName(const QString& name)
{
    // Takes what lies between the dot and any "@": "en_US.UTF-8@euro" gives "UTF-8". A name
    // without a dot, such as "C", gives an empty codeset and is refused.
    const QString codeset = name.section(QLatin1Char('.'), 1).section(QLatin1Char('@'), 0, 0);
    return codeset.compare(QLatin1String("UTF-8"), Qt::CaseInsensitive) == 0
        || codeset.compare(QLatin1String("utf8"), Qt::CaseInsensitive) == 0;
}

} // namespace

wchar_t* char_string_to_wchar_t(const char* text, const char* localeName)
{
    // Decoded here rather than through the C library's locale: setting a
    // locale changes it for every thread, and a named locale need not be
    // installed at all.
    if (text == nullptr || localeName == nullptr || !isUtf8LocaleName(QString::fromLatin1(localeName))) {
        std::fputs("requested encoding unavailable\n", stderr);
        return nullptr;
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = decoder.decode(QByteArrayView(text));
    if (decoder.hasError()) {
        std::fputs("conversion failed\n", stderr);
        return nullptr;
    }
    const std::wstring wide = toWide(decoded);
    // One element more than the text for the terminating zero, which the copy below includes: "ab"
    // takes three. The non-throwing new lets short memory end in a null result like the other
    // failures.
    auto* buffer = new (std::nothrow) wchar_t[wide.size() + 1];
    if (buffer == nullptr) {
        std::fputs("memory allocation failed\n", stderr);
        return nullptr;
    }
    std::copy(wide.c_str(), wide.c_str() + wide.size() + 1, buffer);
    return buffer;
}

wchar_t* char_string_to_wchar_t_(const char* text, const char* localeName)
{
    return char_string_to_wchar_t(text, localeName);
}

// --- Engine ---

void GetErrorMessage(wchar_t** text)
{
    const FREngineEntries* entries = engineEntries();
    if (entries == nullptr)
        return;
    IErrorInfo* info = nullptr;
    // With no error information, both `text` and the earlier errorDescription stay untouched, so
    // callers set their pointer to null first.
    if (entries->GetErrorInfo(0, &info) != S_OK || info == nullptr)
        return;
    if (errorDescription != nullptr) {
        entries->SysFreeString(errorDescription);
        errorDescription = nullptr;
    }
    info->GetDescription(&errorDescription);
    if (text != nullptr)
        *text = errorDescription;
    info->Release();
}

QString takeEngineError()
{
    const FREngineEntries* entries = engineEntries();
    IErrorInfo* info = nullptr;
    if (entries == nullptr || entries->GetErrorInfo(0, &info) != S_OK || info == nullptr)
        return QString();
    BSTR description = nullptr;
    info->GetDescription(&description);
    // Copied into a QString before the engine's string is freed, so the result does not depend on
    // it.
    const QString text = fromWide(description);
    if (description != nullptr)
        entries->SysFreeString(description);
    info->Release();
    return text;
}

int engineRecognitionThreads()
{
    if (g_FREngine == nullptr)
        return 1;
    ComRef<IRecognitionThreads> threads;
    int32_t count = 1;
    if (FAILED(g_FREngine->QueryInterface(IID_IRecognitionThreads, reinterpret_cast<void**>(threads.out())))
        || !threads || FAILED(threads->get_MaxThreads(&count)))
        return 1;
    // A reported count of zero or less becomes 1, so callers get at least one.
    return std::max(count, int32_t{1});
}

bool LoadFREngine(QString folder)
{
    // A second load is refused, since it would overwrite the only pointer to the held engine and
    // lose its reference.
    if (g_FREngine != nullptr)
        return false;
    const FREngineEntries* entries = engineEntries();
    if (entries == nullptr)
        return false;
    {
        // The inner block frees this string as soon as the folder is set; a folder "/data" is
        // passed as "/data/i386".
        const EngineString engineFolder(folder + QStringLiteral("/i386"));
        entries->SetEngineFolder(engineFolder.get());
    }
    printConsole(QStringLiteral("GetEngineObject..."));
    const HRESULT result = entries->GetEngineObject(&g_FREngine);
    printConsole(QStringLiteral("GetEngineObject..."));
    if (result == S_OK && g_FREngine != nullptr)
        return true;
    // An object may arrive together with a result other than S_OK. It is released so that
    // g_FREngine is non-null only after a successful load.
    if (g_FREngine != nullptr) {
        g_FREngine->Release();
        g_FREngine = nullptr;
    }
    // Stays null when there is no description. Otherwise it points to errorDescription and must
    // not be freed here.
    wchar_t* description = nullptr;
    GetErrorMessage(&description);
    if (description != nullptr)
        printConsole(fromWide(description));
    return false;
}

bool UnloadFREngine()
{
    if (g_FREngine == nullptr)
        return false;
    // The object is released before the engine is ended. The pointer is cleared whatever
    // DeinitializeEngine returns, so a second call just returns false.
    g_FREngine->Release();
    g_FREngine = nullptr;
    return engineEntries()->DeinitializeEngine() == S_OK;
}

ComRef<IPageProcessingParams> createPageProcessingParams()
{
    const auto failed = [] {
        printConsoleMessage("[createPageProcessingParams] createPageProcessingParams\n");
        return ComRef<IPageProcessingParams>();
    };
    // The ComRef holders release whatever was made so far on each early return.
    ComRef<IPageProcessingParams> params;
    if (g_FREngine == nullptr || FAILED(g_FREngine->CreatePageProcessingParams(params.out())) || !params)
        return failed();
    ComRef<IPageAnalysisParams> analysis;
    // The order counts: the analysis parameters are made, get orientation detection, and are then
    // attached to the page parameters. The first failure skips the rest.
    if (FAILED(g_FREngine->CreatePageAnalysisParams(analysis.out())) || !analysis
        || FAILED(analysis->put_DetectOrientation(VARIANT_TRUE))
        || FAILED(params->put_PageAnalysisParams(analysis.get())))
        return failed();
    return params;
}

int32_t pdfExportMode(int32_t spdfExport)
{
    // Not a straight copy: 1 and 3 keep their number, 2 becomes 0, and everything else, 0
    // included, becomes 2.
    switch (spdfExport) {
    case 1:
        return 1;
    case 2:
        return 0;
    case 3:
        return 3;
    default:
        return 2;
    }
}

QString pdfOutputName(const QString& output)
{
    // Expects a three-letter extension and does not look for the dot: "scan.tif" becomes
    // "scan.pdf". A name shorter than three characters becomes just "pdf".
    return output.size() >= 3 ? output.chopped(3) + QStringLiteral("pdf") : QStringLiteral("pdf");
}
