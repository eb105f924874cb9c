// The OCR engine library "libFREngine.dylib": a COM-style interface over
// Tesseract. It opens and prepares page images, recognises a page into a
// layout of word boxes, saves and loads layouts, and exports pages as
// searchable PDF (the page image with an invisible text layer on the words).
//
// Conventions:
// - Every operation returns an HRESULT: 0 (S_OK) or a positive value is
//   success, a negative value is failure. After a failure, GetErrorInfo gives
//   a readable description of it (per thread).
// - Objects are reference counted. An object handed out through an out
//   parameter carries one reference for the caller, who releases it.
// - Engine strings (BSTR) are wide strings of wchar_t, made with
//   SysAllocString and freed with SysFreeString. String arguments are read
//   only and copied when kept. Paths are passed as Unicode and used as UTF-8.
// - Every object may be used and released after DeinitializeEngine.
#ifndef FRENGINE_H
#define FRENGINE_H

#include <cstdint>

#if defined(FRENGINE_BUILD)
#define FRENGINE_API __attribute__((visibility("default")))
#else
#define FRENGINE_API
#endif

using HRESULT = int32_t;
using BSTR = wchar_t*;
using VARIANT_BOOL = int32_t;

constexpr VARIANT_BOOL VARIANT_TRUE = -1;
constexpr VARIANT_BOOL VARIANT_FALSE = 0;

// Result codes.
constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80000001u);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x80000002u);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80000003u);
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80000004u);
constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80000005u);
constexpr HRESULT E_HANDLE = static_cast<HRESULT>(0x80000006u);
constexpr HRESULT E_ABORT = static_cast<HRESULT>(0x80000007u);
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80000008u);
constexpr HRESULT E_ACCESSDENIED = static_cast<HRESULT>(0x80000009u);
// Engine failures.
constexpr HRESULT FRE_E_FILE_NOT_FOUND = static_cast<HRESULT>(0x80040001u);
constexpr HRESULT FRE_E_BAD_IMAGE = static_cast<HRESULT>(0x80040002u);  // unreadable or unsupported
constexpr HRESULT FRE_E_IMAGE_TOO_LARGE = static_cast<HRESULT>(0x80040003u);
constexpr HRESULT FRE_E_BAD_LAYOUT = static_cast<HRESULT>(0x80040004u);  // a layout file that cannot be read
constexpr HRESULT FRE_E_WRITE = static_cast<HRESULT>(0x80040005u);       // a file could not be written
constexpr HRESULT FRE_E_NO_ENGINE_DATA = static_cast<HRESULT>(0x80040006u);
constexpr HRESULT FRE_E_RECOGNITION = static_cast<HRESULT>(0x80040007u);
constexpr HRESULT FRE_E_NOTHING_TO_EXPORT = static_cast<HRESULT>(0x80040008u);
constexpr HRESULT FRE_E_ENGINE_IN_USE = static_cast<HRESULT>(0x80040009u);

inline bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
inline bool FAILED(HRESULT hr) { return hr < 0; }

// Export file formats.
constexpr int32_t FEF_PDF = 3;

// PDF export modes (IPDFExportParams::put_ExportMode).
constexpr int32_t PDF_EXPORT_IMAGE_ONLY = 0;             // the page image, no text
constexpr int32_t PDF_EXPORT_TEXT_ONLY = 1;              // the recognised text, visible, no image
constexpr int32_t PDF_EXPORT_IMAGE_ON_TEXT = 2;          // the page image over an invisible text layer (default)
constexpr int32_t PDF_EXPORT_IMAGE_ON_TEXT_COMPACT = 3;  // as 2, gray and colour images stored as JPEG

struct IID {
  uint32_t data1;
  uint16_t data2;
  uint16_t data3;
  uint8_t data4[8];
};
using REFIID = const IID&;

inline bool operator==(REFIID a, REFIID b) {
  if (a.data1 != b.data1 || a.data2 != b.data2 || a.data3 != b.data3) return false;
  for (int i = 0; i < 8; ++i) {
    if (a.data4[i] != b.data4[i]) return false;
  }
  return true;
}
inline bool operator!=(REFIID a, REFIID b) { return !(a == b); }

#define FRENGINE_IID(name, n) \
  inline constexpr IID name = {0x5a6d0000u + (n), 0x7f31, 0x4c2e, {0x9a, 0x41, 0x50, 0x61, 0x67, 0x65, 0x6d, 0x72}}

FRENGINE_IID(IID_IUnknown, 0x00);
FRENGINE_IID(IID_IErrorInfo, 0x01);
FRENGINE_IID(IID_IStringsCollection, 0x02);
FRENGINE_IID(IID_IDocumentInfo, 0x03);
FRENGINE_IID(IID_IImageDocument, 0x04);
FRENGINE_IID(IID_ILayout, 0x05);
FRENGINE_IID(IID_IPageAnalysisParams, 0x06);
FRENGINE_IID(IID_IPageProcessingParams, 0x07);
FRENGINE_IID(IID_IPDFExportParams, 0x08);
FRENGINE_IID(IID_IRecognizedPages, 0x09);
FRENGINE_IID(IID_IExportResult, 0x0a);
FRENGINE_IID(IID_IDocumentExporter, 0x0b);
FRENGINE_IID(IID_IEngine, 0x0c);
FRENGINE_IID(IID_IRecognitionThreads, 0x0d);

#undef FRENGINE_IID

// Base of every interface. The destructor is protected: objects go away
// through Release only.
class IUnknown {
 public:
  static const IID& iid() { return IID_IUnknown; }
  // Null object: E_INVALIDARG. An identifier the object does not implement:
  // *object = null and E_NOINTERFACE. Otherwise one reference is added.
  virtual HRESULT QueryInterface(REFIID iid, void** object) = 0;
  // Both return the new reference count.
  virtual uint32_t AddRef() = 0;
  virtual uint32_t Release() = 0;

 protected:
  ~IUnknown() = default;
};

// Description of the last failure, from GetErrorInfo.
class IErrorInfo : public IUnknown {
 public:
  static const IID& iid() { return IID_IErrorInfo; }
  virtual HRESULT GetDescription(BSTR* description) = 0;  // the caller frees it
  virtual HRESULT GetResultCode(HRESULT* code) = 0;       // the failing call's result

 protected:
  ~IErrorInfo() = default;
};

// An ordered list of strings.
class IStringsCollection : public IUnknown {
 public:
  static const IID& iid() { return IID_IStringsCollection; }
  virtual HRESULT get_Count(int32_t* count) = 0;
  virtual HRESULT Item(int32_t index, BSTR* value) = 0;  // index from 0; the caller frees the value
  virtual HRESULT Add(const wchar_t* value) = 0;         // copied
  virtual HRESULT Clear() = 0;

 protected:
  ~IStringsCollection() = default;
};

// What preparing an image found out about its source file.
class IDocumentInfo : public IUnknown {
 public:
  static const IID& iid() { return IID_IDocumentInfo; }
  virtual HRESULT get_PageCount(int32_t* count) = 0;  // pages in the source file
  virtual HRESULT get_XResolution(int32_t* dpi) = 0;  // of the first page
  virtual HRESULT get_YResolution(int32_t* dpi) = 0;
  virtual HRESULT get_SourceFile(BSTR* path) = 0;

 protected:
  ~IDocumentInfo() = default;
};

// One opened page image: 1-bit, 8-bit gray or 24-bit colour.
class IImageDocument : public IUnknown {
 public:
  static const IID& iid() { return IID_IImageDocument; }
  virtual HRESULT get_Width(int32_t* pixels) = 0;
  virtual HRESULT get_Height(int32_t* pixels) = 0;
  virtual HRESULT get_XResolution(int32_t* dpi) = 0;
  virtual HRESULT get_YResolution(int32_t* dpi) = 0;
  virtual HRESULT get_BitsPerPixel(int32_t* bits) = 0;  // 1, 8 or 24
  virtual HRESULT get_SourceFile(BSTR* path) = 0;
  // Frees the working data that the engine keeps after recognising this
  // page; the page image itself stays usable. Call once after recognition.
  virtual HRESULT ReleaseRecognitionData() = 0;

 protected:
  ~IImageDocument() = default;
};

// A word of a layout: its text and its box in page pixels (right and bottom
// exclusive).
struct FRE_WORD_BOX {
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;
  int32_t confidence;  // 0 to 100
};

// The recognised page: text lines of word boxes.
class ILayout : public IUnknown {
 public:
  static const IID& iid() { return IID_ILayout; }
  virtual HRESULT get_WordCount(int32_t* count) = 0;
  virtual HRESULT GetWord(int32_t index, BSTR* text, FRE_WORD_BOX* box) = 0;  // either out may be null
  virtual HRESULT get_Text(BSTR* text) = 0;  // words joined by blanks, lines by line feeds
  virtual HRESULT SaveToFile(const wchar_t* path) = 0;
  virtual HRESULT LoadFromFile(const wchar_t* path) = 0;  // replaces the content

 protected:
  ~ILayout() = default;
};

// Page analysis options, set into the page-processing parameters.
class IPageAnalysisParams : public IUnknown {
 public:
  static const IID& iid() { return IID_IPageAnalysisParams; }
  // Detect pages fed sideways or upside down and read them the right way
  // (off by default).
  virtual HRESULT get_DetectOrientation(VARIANT_BOOL* value) = 0;
  virtual HRESULT put_DetectOrientation(VARIANT_BOOL value) = 0;

 protected:
  ~IPageAnalysisParams() = default;
};

class IPageProcessingParams : public IUnknown {
 public:
  static const IID& iid() { return IID_IPageProcessingParams; }
  virtual HRESULT get_PageAnalysisParams(IPageAnalysisParams** params) = 0;  // null when none set
  virtual HRESULT put_PageAnalysisParams(IPageAnalysisParams* params) = 0;   // kept by reference

 protected:
  ~IPageProcessingParams() = default;
};

class IPDFExportParams : public IUnknown {
 public:
  static const IID& iid() { return IID_IPDFExportParams; }
  virtual HRESULT get_ExportMode(int32_t* mode) = 0;
  virtual HRESULT put_ExportMode(int32_t mode) = 0;  // PDF_EXPORT_*
  virtual HRESULT get_Producer(BSTR* producer) = 0;
  virtual HRESULT put_Producer(const wchar_t* producer) = 0;  // the document's Producer entry

 protected:
  ~IPDFExportParams() = default;
};

// The caller's collection of recognised pages, called back by
// IDocumentExporter::Export. For each page the exporter asks for the image
// document and the layout (an out value left null means there is none: a page
// without an image is left out, a page without a layout gets no text), and
// then calls ReleasePage.
class IRecognizedPages : public IUnknown {
 public:
  static const IID& iid() { return IID_IRecognizedPages; }
  virtual HRESULT get_Count(int32_t* count) = 0;
  virtual HRESULT get_Layout(int32_t index, ILayout** layout) = 0;
  virtual HRESULT get_ImageDocument(int32_t index, IImageDocument** document) = 0;
  virtual HRESULT ReleasePage(int32_t index) = 0;

 protected:
  ~IRecognizedPages() = default;
};

class IExportResult : public IUnknown {
 public:
  static const IID& iid() { return IID_IExportResult; }
  virtual HRESULT get_PageCount(int32_t* count) = 0;         // pages written
  virtual HRESULT get_SkippedPageCount(int32_t* count) = 0;  // pages left out (no image)

 protected:
  ~IExportResult() = default;
};

// Writes one document from a whole collection of pages.
class IDocumentExporter : public IUnknown {
 public:
  static const IID& iid() { return IID_IDocumentExporter; }
  // format FEF_PDF; flags 0. The file is replaced only when the export
  // succeeds; a collection without any page that can be written is an error
  // and leaves any existing file alone. result may be null.
  virtual HRESULT Export(int32_t format, const wchar_t* path, int32_t flags, IRecognizedPages* pages,
                         IPDFExportParams* params, IExportResult** result) = 0;

 protected:
  ~IDocumentExporter() = default;
};

class IEngine : public IUnknown {
 public:
  static const IID& iid() { return IID_IEngine; }
  virtual HRESULT CreateStringsCollection(IStringsCollection** list) = 0;
  virtual HRESULT CreateLayout(ILayout** layout) = 0;
  virtual HRESULT CreatePageProcessingParams(IPageProcessingParams** params) = 0;
  virtual HRESULT CreatePageAnalysisParams(IPageAnalysisParams** params) = 0;
  virtual HRESULT CreatePDFExportParams(IPDFExportParams** params) = 0;
  virtual HRESULT CreateDocumentExporter(IDocumentExporter** exporter) = 0;

  // Opens the first page of an image file. info, when given, supplies the
  // resolution of a page whose file has none.
  virtual HRESULT OpenImage(const wchar_t* path, IDocumentInfo* info, IImageDocument** document) = 0;
  // Splits an image file into single-page image files written into folder
  // (pages firstPage .. firstPage + pageCount - 1; pageCount -1 = to the end;
  // flags 0) and lists their paths. The caller removes the files.
  virtual HRESULT PrepareImage(const wchar_t* path, const wchar_t* folder, int32_t firstPage, int32_t pageCount,
                               int32_t flags, IDocumentInfo** info, IStringsCollection** files) = 0;
  // Prepares page pageIndex of an image file in memory and opens it
  // (info may be null; flags 0).
  virtual HRESULT PrepareAndOpenImage(const wchar_t* path, IDocumentInfo* info, int32_t pageIndex, int32_t flags,
                                      IImageDocument** document) = 0;

  // Recognises the page into layout (its content is replaced). params and
  // info may be null. A page without text gives an empty layout.
  virtual HRESULT AnalyzeAndRecognizePage(IImageDocument* document, IPageProcessingParams* params, ILayout* layout,
                                          IDocumentInfo* info) = 0;
  // Writes one page (layout may be null: no text; params may be null:
  // defaults). The file is replaced only when the export succeeds.
  virtual HRESULT ExportPage(int32_t format, const wchar_t* path, IImageDocument* document, ILayout* layout,
                             IPDFExportParams* params) = 0;

 protected:
  ~IEngine() = default;
};

// Optional interface of the engine object, asked for with QueryInterface:
// how many pages the engine recognises side by side, each on a thread of
// the caller's. An engine object without it recognises one page at a time
// (calls from several threads then take turns).
class IRecognitionThreads : public IUnknown {
 public:
  static const IID& iid() { return IID_IRecognitionThreads; }
  virtual HRESULT get_MaxThreads(int32_t* count) = 0;  // 1 or more

 protected:
  ~IRecognitionThreads() = default;
};

extern "C" {
// Folder of the engine data: used when it (or its "tessdata" subfolder)
// holds the English data, else Tesseract's default data is used. Takes
// effect for the next GetEngineObject.
FRENGINE_API HRESULT SetEngineFolder(const wchar_t* folder);
// The engine object (one per process; a second call while it is alive gives
// the same object with one more reference).
FRENGINE_API HRESULT GetEngineObject(IEngine** engine);
// Ends the engine after its last reference was released. S_OK also when no
// engine was made; FRE_E_ENGINE_IN_USE while the engine object is still held.
FRENGINE_API HRESULT DeinitializeEngine();
// The calling thread's last failure (reserved must be 0). S_FALSE and a null
// object when there is none. Fetching clears it.
FRENGINE_API HRESULT GetErrorInfo(uint32_t reserved, IErrorInfo** info);
FRENGINE_API BSTR SysAllocString(const wchar_t* text);  // null text gives null
FRENGINE_API void SysFreeString(BSTR text);             // null is allowed
}

// Types of the entry points, for loading the library at run time.
using SetEngineFolderFunc = HRESULT (*)(const wchar_t*);
using GetEngineObjectFunc = HRESULT (*)(IEngine**);
using DeinitializeEngineFunc = HRESULT (*)();
using GetErrorInfoFunc = HRESULT (*)(uint32_t, IErrorInfo**);
using SysAllocStringFunc = BSTR (*)(const wchar_t*);
using SysFreeStringFunc = void (*)(BSTR);

#endif  // FRENGINE_H
