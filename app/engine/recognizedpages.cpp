/*
 * Keeps what a job gathers for its one-file document: recognised pages as two parallel lists of
 * file paths, and a temporary folder with a list of files to delete. The exporter receives
 * CRecognizedPages and asks it for pages by index, and each request opens the image or loads the
 * layout from disk. getTmpDir makes the folder and the deletion list on first use, and
 * removeTemporaryFiles empties that list between documents. releaseEngineObjects drops everything
 * and has to run while the engine is still loaded. The globals have no lock, so the folder must
 * exist before workers ask for it.
 */
#include "recognizedpages.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>

ComRef<CRecognizedPages> recognizedPages;
ComRef<IDocumentInfo> documentInfo;
ComRef<IStringsCollection> temporaryFiles;
// Owned here as an engine string; null means that no folder exists yet.
BSTR tempFilesFolder = nullptr;
const wchar_t* const tmpDirPrefix = L"FR8.";
int32_t CountOfRecognitionFiles = 0;

namespace {

// A fetched entry of an engine string list, freed when it goes.
class ListEntry {
public:
    ~ListEntry()
    {
        if (value != nullptr)
            engineEntries()->SysFreeString(value);
    }
    // Fetching again into the same object would lose the first string unfreed, so the loops below
    // declare a new entry in each pass.
    BSTR* out() { return &value; }
    BSTR get() const { return value; }

private:
    BSTR value = nullptr;
};

} // namespace

// --- The collection ---

CRecognizedPages::CRecognizedPages()
{
    // A constructor cannot return an error, so a failure is only printed and users of the lists
    // test them for null.
    for (ComRef<IStringsCollection>* list : {&imageFiles, &layoutFiles}) {
        if (g_FREngine == nullptr || FAILED(g_FREngine->CreateStringsCollection(list->out())))
            printConsoleMessage("[CreateStringsCollection] CreateStringsCollection Failed\n");
    }
}

CRecognizedPages::~CRecognizedPages()
{
    layoutFiles.reset();
    imageFiles.reset();
}

HRESULT CRecognizedPages::QueryInterface(REFIID iid, void** object)
{
    if (object == nullptr)
        return E_INVALIDARG;
    if (iid == IID_IRecognizedPages || iid == IID_IUnknown) {
        *object = static_cast<IRecognizedPages*>(this);
        // By COM's rules the pointer handed out carries its own reference, which the caller
        // releases.
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

uint32_t CRecognizedPages::AddRef()
{
    return static_cast<uint32_t>(++referenceCount);
}

uint32_t CRecognizedPages::Release()
{
    // The count is kept in a local because the members are gone after the delete.
    const int32_t count = --referenceCount;
    if (count == 0)
        delete this;
    return static_cast<uint32_t>(count);
}

HRESULT CRecognizedPages::get_Count(int32_t* count)
{
    if (count == nullptr)
        return E_INVALIDARG;
    *count = 0;
    return imageFiles ? imageFiles->get_Count(count) : S_OK;
}

HRESULT CRecognizedPages::get_ImageDocument(int32_t index, IImageDocument** document)
{
    ListEntry path;
    if (!imageFiles || FAILED(imageFiles->Item(index, path.out()))) {
        printConsoleMessage("[imageFiles->Item] imageFiles->Item Failed\n");
        return S_OK;
    }
    if (g_FREngine == nullptr || FAILED(g_FREngine->OpenImage(path.get(), nullptr, document)))
        printConsoleMessage("[OpenImage] OpenImage Failed\n");
    return S_OK;
}

// A layout is created even when its path cannot be fetched; it then stays as created, with nothing
// loaded into it.
HRESULT CRecognizedPages::get_Layout(int32_t index, ILayout** layout)
{
    ListEntry path;
    const bool havePath = layoutFiles && SUCCEEDED(layoutFiles->Item(index, path.out()));
    if (!havePath)
        printConsoleMessage("[layoutFiles->Item] layoutFiles->Item Failed\n");
    if (g_FREngine == nullptr || layout == nullptr || FAILED(g_FREngine->CreateLayout(layout))) {
        printConsoleMessage("[CreateLayout] CreateLayout Failed\n");
        return S_OK;
    }
    if (havePath && *layout != nullptr && FAILED((*layout)->LoadFromFile(path.get())))
        printConsoleMessage("[LoadFromFile] LoadFromFile Failed\n");
    return S_OK;
}

// Nothing to do: the collection keeps no reference to the documents and layouts it hands out.
HRESULT CRecognizedPages::ReleasePage(int32_t)
{
    return S_OK;
}

// --- Temporary folder and files ---

bool CreateFolder(const wchar_t* path)
{
    if (path == nullptr || ::mkdir(QFile::encodeName(fromWide(path)).constData(), 0700) != 0) {
        printConsoleMessage("[CreateFolder] error\n");
        return false;
    }
    return true;
}

// Returns a name without making the file, or null without a folder or after 1000 taken names. The
// caller frees the string. The random part is 24 bits in base 36, so at most five characters: 35
// gives "z", 16777215 gives "9zldr".
BSTR GenerateTemporaryFilePath(const wchar_t* folder, const wchar_t* prefix)
{
    if (folder == nullptr)
        return nullptr;
    const QDir dir(fromWide(folder));
    const QString stem = prefix != nullptr ? fromWide(prefix) : QStringLiteral("fre");
    // The folder is private, so a name that is free now stays free until
    // its file is made.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const QString name = stem + QString::number(QRandomGenerator::global()->generate() & 0xFFFFFF, 36);
        const QString path = dir.absoluteFilePath(name);
        if (!QFileInfo::exists(path))
            return engineEntries()->SysAllocString(toWide(path).c_str());
    }
    return nullptr;
}

// The returned string still belongs to the global, so callers must not free it. After a failure
// the global stays null and the next call tries again.
BSTR getTmpDir()
{
    if (tempFilesFolder != nullptr)
        return tempFilesFolder;
    if (g_FREngine == nullptr || FAILED(g_FREngine->CreateStringsCollection(temporaryFiles.out()))) {
        printConsoleMessage("[getTmpDir] error\n");
        return nullptr;
    }
    // mkdtemp makes the folder under a name nobody held, readable by its
    // owner only: it holds the pages of the user's documents.
    QByteArray pattern = QFile::encodeName(
        QDir(QDir::tempPath()).absoluteFilePath(fromWide(tmpDirPrefix) + QStringLiteral("XXXXXX")));
    // mkdtemp replaces the X characters in this buffer, so afterwards the pattern holds the real
    // folder name.
    if (::mkdtemp(pattern.data()) == nullptr) {
        printConsoleMessage("[CreateFolder] error\n");
        return nullptr;
    }
    tempFilesFolder = engineEntries()->SysAllocString(toWide(QFile::decodeName(pattern)).c_str());
    printConsole("[getTmpDir] ", fromWide(tempFilesFolder));
    return tempFilesFolder;
}

// The path is registered before its file exists, so even a partly written file gets removed later.
// The caller frees the returned string, which is separate from the list's entry.
BSTR createTmpFileName(const wchar_t* prefix)
{
    BSTR path = GenerateTemporaryFilePath(getTmpDir(), prefix);
    if (path != nullptr)
        registerTmpFile(path);
    return path;
}

bool registerTmpFile(const wchar_t* path)
{
    if (!temporaryFiles || FAILED(temporaryFiles->Add(path))) {
        printConsoleMessage("[registerTmpFile] error\n");
        return false;
    }
    return true;
}

// Returns the full count or, after any failure, 0, though paths added by then stay registered. If
// the second of three cannot be added, the first and third are still listed for deletion and the
// result is 0.
int registerTmpFiles(IStringsCollection* list)
{
    int32_t count = 0;
    if (list == nullptr || FAILED(list->get_Count(&count))) {
        printConsoleMessage("[registerTmpFiles] error\n");
        return 0;
    }
    printConsole("[CCommandLineProcessor::registerTmpFiles] ", QString::number(count));
    if (count <= 0)
        return count;
    bool allAdded = true;
    for (int32_t i = 0; i < count; ++i) {
        ListEntry entry;
        if (FAILED(list->Item(i, entry.out()))) {
            printConsoleMessage("[CCommandLineProcessor] CCommandLineProcessor error\n");
            return 0;
        }
        printConsole("[CCommandLineProcessor::registerTmpFiles] ", fromWide(entry.get()));
        // The call stands left of && so that it runs even after an earlier path failed.
        allAdded = registerTmpFile(entry.get()) && allAdded;
    }
    return allAdded ? count : 0;
}

// Must follow the export, which reads these images and layouts. The folder and the emptied list
// stay in use for the next document.
void removeTemporaryFiles()
{
    if (!temporaryFiles)
        return;
    int32_t count = 0;
    if (FAILED(temporaryFiles->get_Count(&count)))
        return;
    for (int32_t i = 0; i < count; ++i) {
        ListEntry entry;
        if (SUCCEEDED(temporaryFiles->Item(i, entry.out())))
            QFile::remove(fromWide(entry.get()));
    }
    temporaryFiles->Clear();
}

// The files go first because their paths are in a list released further down. Removing the folder
// recursively also takes files that were never registered, and the null pointer makes the next
// getTmpDir start a new folder and list.
void releaseEngineObjects()
{
    removeTemporaryFiles();
    recognizedPages.reset();
    documentInfo.reset();
    temporaryFiles.reset();
    if (tempFilesFolder != nullptr) {
        QDir(fromWide(tempFilesFolder)).removeRecursively();
        engineEntries()->SysFreeString(tempFilesFolder);
        tempFilesFolder = nullptr;
    }
}
