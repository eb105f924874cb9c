// The pages of a one-file searchable PDF: the collection the OCR engine
// calls back while it writes the document (CRecognizedPages), and the
// private temporary folder that holds each recognised page as a prepared
// image file and a saved layout file until the document is written.
#pragma once

#include "frengineglue.h"

#include <QString>

// The application's collection of recognised pages: page i is image file i
// with layout file i of the two string lists.
class CRecognizedPages : public IRecognizedPages {
public:
    // Needs a loaded engine; a list the engine cannot make stays missing
    // (no entries; adding to it fails).
    CRecognizedPages();

    HRESULT QueryInterface(REFIID iid, void** object) override;
    uint32_t AddRef() override;
    uint32_t Release() override;
    HRESULT get_Count(int32_t* count) override;
    HRESULT get_Layout(int32_t index, ILayout** layout) override;
    HRESULT get_ImageDocument(int32_t index, IImageDocument** document) override;
    HRESULT ReleasePage(int32_t index) override;
    virtual ~CRecognizedPages();

    IStringsCollection* ImageFiles() const { return imageFiles.get(); }
    IStringsCollection* LayoutFiles() const { return layoutFiles.get(); }

private:
    int32_t referenceCount = 0;
    ComRef<IStringsCollection> imageFiles;
    ComRef<IStringsCollection> layoutFiles;
};

// Process-wide state of the one-file output.
extern ComRef<CRecognizedPages> recognizedPages;
extern ComRef<IDocumentInfo> documentInfo;
extern ComRef<IStringsCollection> temporaryFiles;
extern BSTR tempFilesFolder;
extern const wchar_t* const tmpDirPrefix;
extern int32_t CountOfRecognitionFiles;

// The private temporary folder (mode 0700, "FR8." and a random part, in the
// system's temporary folder), made on first use; null when it cannot be made.
BSTR getTmpDir();
// A new engine string with a path in `folder` that does not exist yet, its
// name beginning with `prefix` (a default one when null); the caller frees it.
BSTR GenerateTemporaryFilePath(const wchar_t* folder, const wchar_t* prefix);
// Makes a folder that only its owner may enter.
bool CreateFolder(const wchar_t* path);
// A new path in the temporary folder, recorded in temporaryFiles.
BSTR createTmpFileName(const wchar_t* prefix);
bool registerTmpFile(const wchar_t* path);
int registerTmpFiles(IStringsCollection* list);

// Removes every file recorded in temporaryFiles and empties the list.
void removeTemporaryFiles();
// Releases what one load of the engine made (page collection, document
// information, the temporary list) and removes the temporary folder.
void releaseEngineObjects();
