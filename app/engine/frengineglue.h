// The application's side of the OCR engine "libFREngine.dylib": binding the
// library from the bundle's Frameworks folder, loading and unloading the
// engine object, engine strings, the page-processing parameters and the PDF
// export mode. The engine's own interface is libs/frengine's FREngine.h.
//
// Process-wide state: loading and unloading belong to the GUI thread, while
// no page is being recognised; the page pipeline's recognition workers use
// the loaded engine side by side (each engine call is made for one page).
#pragma once

#include "FREngine.h"

#include <QString>

#include <utility>

// The six entry points of the library.
struct FREngineEntries {
    SetEngineFolderFunc SetEngineFolder = nullptr;
    GetEngineObjectFunc GetEngineObject = nullptr;
    DeinitializeEngineFunc DeinitializeEngine = nullptr;
    GetErrorInfoFunc GetErrorInfo = nullptr;
    SysAllocStringFunc SysAllocString = nullptr;
    SysFreeStringFunc SysFreeString = nullptr;
};

// The entry points, the library bound on first use (and kept for the
// process); null when it cannot be loaded or lacks an entry point.
const FREngineEntries* engineEntries();
// Where the library is looked for: "../Frameworks/libFREngine.dylib" beside
// the executable unless set here before the first use.
void setFREngineLibraryPath(const QString& path);
// Another implementation of the entry points (null: the library again).
void useFREngineEntries(const FREngineEntries* entries);

// The engine object while one is loaded, else null.
extern IEngine* g_FREngine;
// The last error description fetched by GetErrorMessage.
extern BSTR errorDescription;

// Loads the engine with its data in `folder` + "/i386"; false when an
// engine is already held or the engine object cannot be had.
bool LoadFREngine(QString folder);
// Releases the engine object and ends the engine; true when one was held and
// the engine ended cleanly.
bool UnloadFREngine();
// Points `text` at the engine's last error description, when there is one.
void GetErrorMessage(wchar_t** text);
// The calling thread's last engine error description (empty when there is
// none), without touching errorDescription: for the recognition workers.
QString takeEngineError();
// How many pages the loaded engine recognises side by side: what it says
// through IRecognitionThreads, 1 when it does not say or none is loaded.
int engineRecognitionThreads();

// A new wide copy of a text in the encoding of `localeName` (a UTF-8 locale
// name, such as "en_US.UTF-8"), owned by the caller (delete[]); null when the
// encoding is not UTF-8, the memory is short or the text is not valid. Paths
// do not go this way: they are converted from QString directly.
wchar_t* char_string_to_wchar_t(const char* text, const char* localeName);
wchar_t* char_string_to_wchar_t_(const char* text, const char* localeName);

// A QString's text as a wide string (UTF-32 on this platform).
std::wstring toWide(const QString& text);
QString fromWide(const wchar_t* text);
// Console messages on standard output: a line of text; a fixed prefix and a
// value as one line; a message that carries its own line feed.
void printConsole(const QString& text);
void printConsole(const char* prefix, const QString& value);
void printConsoleMessage(const char* message);

// An engine string made for one call and freed after it.
class EngineString {
public:
    explicit EngineString(const QString& text);
    ~EngineString();
    EngineString(const EngineString&) = delete;
    EngineString& operator=(const EngineString&) = delete;
    BSTR get() const { return value; }

private:
    BSTR value = nullptr;
};

// One counted reference of an engine object: assigning releases the old
// object, the holder releases its object when destroyed or cleared.
template <class T>
class ComRef {
public:
    ComRef() = default;
    explicit ComRef(T* adopted) : object(adopted) {}
    ComRef(const ComRef&) = delete;
    ComRef& operator=(const ComRef&) = delete;
    ComRef(ComRef&& other) noexcept : object(std::exchange(other.object, nullptr)) {}
    ComRef& operator=(ComRef&& other) noexcept
    {
        if (this != &other) {
            reset();
            object = std::exchange(other.object, nullptr);
        }
        return *this;
    }
    ~ComRef() { reset(); }

    // Holds `shared` with a reference of its own.
    void assign(T* shared)
    {
        if (shared != nullptr)
            shared->AddRef();
        reset();
        object = shared;
    }
    void reset()
    {
        if (object != nullptr)
            std::exchange(object, nullptr)->Release();
    }
    // For an out parameter that hands over one reference.
    T** out()
    {
        reset();
        return &object;
    }
    T* get() const { return object; }
    T* operator->() const { return object; }
    explicit operator bool() const { return object != nullptr; }

private:
    T* object = nullptr;
};

// New page-processing parameters with orientation detection on; empty (and
// the message printed) when the engine cannot make them.
ComRef<IPageProcessingParams> createPageProcessingParams();
// The PDF export mode for the SPDFExport setting.
int32_t pdfExportMode(int32_t spdfExport);
// The name of a searchable PDF for `output`: its last three characters
// become "pdf".
QString pdfOutputName(const QString& output);
