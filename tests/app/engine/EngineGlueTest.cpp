// The OCR engine glue: loading and unloading, console lines, the page
// collection the engine calls back, text conversion and export modes.
#include "ImageReaders.h"
#include "OcrFixture.h"

#include "frengineglue.h"
#include "recognizedpages.h"

#include <QDir>
#include <QFile>

#include <clocale>

namespace {

// An engine that passes every call to the real one except those a test
// makes fail.
class FailingEngine final : public IEngine {
public:
    // Takes over the caller's reference to the real engine without an AddRef. That one reference
    // is given back when the wrapper's own count reaches zero.
    explicit FailingEngine(IEngine* real) : real(real) {}
    bool failProcessingParams = false;
    int processingParamsRequests = 0;

    // Answered by the real engine, so a pointer obtained this way bypasses the wrapper, and its
    // reference is counted on the real object instead of here.
    HRESULT QueryInterface(REFIID iid, void** object) override { return real->QueryInterface(iid, object); }
    uint32_t AddRef() override { return ++references; }
    uint32_t Release() override
    {
        // Kept in a local because the member no longer exists after "delete this", while the new
        // count must still be returned.
        const uint32_t left = --references;
        if (left == 0) {
            real->Release();
            delete this;
        }
        return left;
    }
    HRESULT CreateStringsCollection(IStringsCollection** list) override { return real->CreateStringsCollection(list); }
    HRESULT CreateLayout(ILayout** layout) override { return real->CreateLayout(layout); }
    HRESULT CreatePageProcessingParams(IPageProcessingParams** params) override
    {
        // Counted before the outcome is chosen, so a refused request counts too. On a refusal the
        // real engine is not asked and params is left unwritten.
        ++processingParamsRequests;
        return failProcessingParams ? E_FAIL : real->CreatePageProcessingParams(params);
    }
    HRESULT CreatePageAnalysisParams(IPageAnalysisParams** params) override { return real->CreatePageAnalysisParams(params); }
    HRESULT CreatePDFExportParams(IPDFExportParams** params) override { return real->CreatePDFExportParams(params); }
    HRESULT CreateDocumentExporter(IDocumentExporter** exporter) override { return real->CreateDocumentExporter(exporter); }
    HRESULT OpenImage(const wchar_t* path, IDocumentInfo* info, IImageDocument** document) override
    {
        return real->OpenImage(path, info, document);
    }
    HRESULT PrepareImage(const wchar_t* path, const wchar_t* folder, int32_t firstPage, int32_t pageCount,
                         int32_t flags, IDocumentInfo** info, IStringsCollection** files) override
    {
        return real->PrepareImage(path, folder, firstPage, pageCount, flags, info, files);
    }
    HRESULT PrepareAndOpenImage(const wchar_t* path, IDocumentInfo* info, int32_t pageIndex, int32_t flags,
                                IImageDocument** document) override
    {
        return real->PrepareAndOpenImage(path, info, pageIndex, flags, document);
    }
    HRESULT AnalyzeAndRecognizePage(IImageDocument* document, IPageProcessingParams* params, ILayout* layout,
                                    IDocumentInfo* info) override
    {
        return real->AnalyzeAndRecognizePage(document, params, layout, info);
    }
    HRESULT ExportPage(int32_t format, const wchar_t* path, IImageDocument* document, ILayout* layout,
                       IPDFExportParams* params) override
    {
        return real->ExportPage(format, path, document, layout, params);
    }

private:
    IEngine* real;
    // Starts at one: the reference that wrappedGetEngineObject hands to its caller.
    uint32_t references = 1;
};

// Entry points around the real library's: the engine object comes wrapped,
// or not at all.
FREngineEntries wrappedEntries;
// Must be set before the wrapped entry is used, since wrappedGetEngineObject dereferences it
// without a check. wrapEngine does this.
const FREngineEntries* realEntries = nullptr;
// Borrowed: it holds no reference, so it may be used only while the loaded engine is alive. Each
// successful wrapped call replaces it.
FailingEngine* lastWrapped = nullptr;
bool refuseEngine = false;

// Stands in for the library's entry. A refusal returns before the real library is asked, a real
// failure is passed on unchanged, and in both cases *engine is not written. Only a success is
// wrapped.
HRESULT wrappedGetEngineObject(IEngine** engine)
{
    if (refuseEngine)
        return FRE_E_NO_ENGINE_DATA;
    IEngine* real = nullptr;
    const HRESULT result = realEntries->GetEngineObject(&real);
    if (FAILED(result))
        return result;
    lastWrapped = new FailingEngine(real);
    *engine = lastWrapped;
    return result;
}

// Describes the refusal as the library's error object would. It is a static object, so its
// reference calls change nothing and answer a constant 1; Release must not delete it.
class RefusingErrorInfo final : public IErrorInfo {
public:
    HRESULT QueryInterface(REFIID, void** object) override
    {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    uint32_t AddRef() override { return 1; }
    uint32_t Release() override { return 1; }
    HRESULT GetDescription(BSTR* description) override
    {
        *description = engineEntries()->SysAllocString(L"no recognition data in the engine folder");
        return S_OK;
    }
    HRESULT GetResultCode(HRESULT* code) override
    {
        *code = FRE_E_NO_ENGINE_DATA;
        return S_OK;
    }
};

HRESULT refusingGetErrorInfo(uint32_t, IErrorInfo** info)
{
    // Static so that the pointer handed out stays valid after the return.
    static RefusingErrorInfo error;
    *info = &error;
    return S_OK;
}

} // namespace

class EngineGlue : public OcrTest {
protected:
    void TearDown() override
    {
        // The entries in use and the refusal flag are globals that outlive the fixture, so both
        // are put back here or they would reach the next test in the process.
        useFREngineEntries(nullptr);
        refuseEngine = false;
        OcrTest::TearDown();
    }
    // The real library's entry points with the engine object wrapped.
    void wrapEngine(bool refuse = false)
    {
        // Read before the wrapped table is put to use, so that wrappedGetEngineObject calls the
        // library's entry and not itself.
        realEntries = engineEntries();
        ASSERT_NE(realEntries, nullptr);
        // Copying the whole table keeps the other entries real; only the ones assigned below are
        // replaced.
        wrappedEntries = *realEntries;
        wrappedEntries.GetEngineObject = wrappedGetEngineObject;
        if (refuse)
            wrappedEntries.GetErrorInfo = refusingGetErrorInfo;
        refuseEngine = refuse;
        useFREngineEntries(&wrappedEntries);
    }
};

TEST_F(EngineGlue, TheEngineIsCheckedLoadedOnceAndUnloaded)
{
    {
        CapturedOutput out;
        EXPECT_EQ(CImageProcessing::Recognize_CheckEngineExist(), 0);
        EXPECT_EQ(out.text(), "Loading Engine...\nGetEngineObject...\nGetEngineObject...\n");
    }
    // The check obtains an engine for itself and leaves nothing loaded, so the load that follows
    // starts from an empty state.
    EXPECT_EQ(g_FREngine, nullptr);

    ASSERT_TRUE(processing->Recognize_LoadEngine());
    // Raw pointers kept for comparison only. After the refused second load they show that neither
    // the engine nor the collection was replaced.
    IEngine* const engine = g_FREngine;
    CRecognizedPages* const pages = recognizedPages.get();
    ASSERT_NE(pages, nullptr);
    {
        // A second load keeps the first engine and its collection.
        CapturedOutput out;
        EXPECT_FALSE(processing->Recognize_LoadEngine());
        EXPECT_EQ(out.text(), "Loading Engine...\nCannot initialize Engine\n");
    }
    EXPECT_EQ(g_FREngine, engine);
    EXPECT_EQ(recognizedPages.get(), pages);

    {
        CapturedOutput out;
        processing->Recognize_UnloadEngine();
        EXPECT_EQ(out.text(), "Done.\n");
    }
    EXPECT_EQ(g_FREngine, nullptr);
    EXPECT_FALSE(recognizedPages);
    {
        // Nothing to unload: "Done." all the same.
        CapturedOutput out;
        processing->Recognize_UnloadEngine();
        EXPECT_EQ(out.text(), "Done.\n");
    }
}

TEST_F(EngineGlue, AnEngineThatCannotStartIsReportedWithItsError)
{
    wrapEngine(true);
    CapturedOutput out;
    EXPECT_EQ(CImageProcessing::Recognize_CheckEngineExist(), -1);
    EXPECT_FALSE(processing->Recognize_LoadEngine());
    // The check and the load print the same text, and one capture spans both calls, hence the
    // doubled string. The line before the last comes from RefusingErrorInfo.
    const std::string once = "Loading Engine...\nGetEngineObject...\nGetEngineObject...\n"
                             "no recognition data in the engine folder\nCannot initialize Engine\n";
    EXPECT_EQ(out.text(), once + once);
    EXPECT_EQ(g_FREngine, nullptr);
}

TEST_F(EngineGlue, RecognitionGoesOnWithoutPageParametersItCannotMake)
{
    // Wrapping has to come before loading: only an engine fetched through the wrapped entry is a
    // FailingEngine, and only then does lastWrapped point to the loaded one.
    wrapEngine();
    loadEngine();
    // Switched on after the load, so that only requests made during recognition fail and are
    // counted.
    lastWrapped->failProcessingParams = true;
    const ScannedPage page = textPage(2);
    processing->services().saveTIFFFile(outputPath("page.tif"), page.bytes.data(), int32_t(page.info.width),
                                        int32_t(page.info.height), int32_t(page.info.lineBytes), 300, false);
    std::string console;
    {
        CapturedOutput out;
        EXPECT_EQ(processing->Recognize_RecognizeAndOutputFile(outputPath("page.tif"), outputPath("page.tif")), 1);
        console = out.text();
    }
    // One request for the one page: the failure is not followed by another attempt.
    EXPECT_EQ(lastWrapped->processingParamsRequests, 1);
    size_t count = 0;
    // The first search wants the full message, later ones only its bracketed prefix, so a further
    // line with that prefix raises the count whatever its text. Starting at + 1 steps past the
    // match just found; from the same position the loop would not end.
    for (size_t at = console.find("[createPageProcessingParams] createPageProcessingParams\n"); at != std::string::npos;
         at = console.find("[createPageProcessingParams]", at + 1))
        ++count;
    EXPECT_EQ(count, 1u);
    // The output's extension becomes "pdf", and the words are in it.
    EXPECT_TRUE(wordsInPdf(outputPath("page.pdf"), 1).count("harbour"));
}

TEST_F(EngineGlue, ThePageCollectionCountsItsReferencesAndRefusesOtherInterfaces)
{
    loadEngine();
    auto* pages = new CRecognizedPages;
    // A new collection starts at zero references, so this first AddRef gives 1. The two successful
    // queries below raise it to 3, and the releases then answer 2, 1 and 0. Had a refused query
    // added a reference, the first release would answer 3.
    EXPECT_EQ(pages->AddRef(), 1u);

    EXPECT_EQ(pages->QueryInterface(IID_IRecognizedPages, nullptr), static_cast<HRESULT>(0x80000003));
    // A marker that is not null, so the check below proves that a refusal writes null to the
    // output.
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(pages->QueryInterface(IID_ILayout, &object), static_cast<HRESULT>(0x80000004));
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(pages->QueryInterface(IID_IRecognizedPages, &object), S_OK);
    EXPECT_EQ(object, static_cast<IRecognizedPages*>(pages));
    EXPECT_EQ(pages->QueryInterface(IID_IUnknown, &object), S_OK);
    EXPECT_EQ(pages->Release(), 2u);
    EXPECT_EQ(pages->Release(), 1u);
    EXPECT_EQ(pages->Release(), 0u);   // gone, with its two lists
}

TEST_F(EngineGlue, CallbacksAnswerZeroAndNameWhatFailed)
{
    loadEngine();
    ComRef<CRecognizedPages> pages;
    pages.assign(new CRecognizedPages);
    // One entry in each list, naming a file that was not created. Index 0 therefore gets past the
    // lookup and fails at opening or loading, while 5 and 3 fail at the lookup itself.
    pages->ImageFiles()->Add(toWide(outputPath("missing.tif")).c_str());
    pages->LayoutFiles()->Add(toWide(outputPath("missing.layout")).c_str());

    struct Case {
        const char* name;
        std::function<HRESULT()> call;
        const char* console;
    };
    IImageDocument* document = nullptr;
    ILayout* layout = nullptr;
    const Case cases[] = {
        {"image beyond the list", [&] { return pages->get_ImageDocument(5, &document); },
         "[imageFiles->Item] imageFiles->Item Failed\n"},
        {"image that does not open", [&] { return pages->get_ImageDocument(0, &document); },
         "[OpenImage] OpenImage Failed\n"},
        {"layout beyond the list", [&] { return pages->get_Layout(3, &layout); },
         "[layoutFiles->Item] layoutFiles->Item Failed\n"},
        {"layout file that does not load", [&] { return pages->get_Layout(0, &layout); },
         "[LoadFromFile] LoadFromFile Failed\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CapturedOutput out;
        // The callbacks answer S_OK even on failure; what went wrong shows only in the console
        // line.
        EXPECT_EQ(c.call(), S_OK);
        EXPECT_EQ(out.text(), c.console);
        // A layout may be handed over even when its file did not load. It is released and the
        // variable cleared, so nothing leaks and the next case starts from null.
        if (layout != nullptr)
            std::exchange(layout, nullptr)->Release();
        EXPECT_EQ(document, nullptr);
    }
    // Starts at -1 so that the expected 1 can only come from the call; it matches the one entry in
    // each list.
    int32_t count = -1;
    EXPECT_EQ(pages->get_Count(&count), S_OK);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(pages->ReleasePage(0), S_OK);
}

TEST_F(EngineGlue, ExportModesFollowTheSetting)
{
    // Pairs of setting and expected mode. Settings 0 and 2 swap to 2 and 0, while 1 and 3 stay as
    // they are. Values outside 0 to 3, here 7 and -1, give the same mode as setting 0.
    const std::pair<int32_t, int32_t> cases[] = {{0, 2}, {1, 1}, {2, 0}, {3, 3}, {7, 2}, {-1, 2}};
    for (const auto& [setting, mode] : cases)
        EXPECT_EQ(pdfExportMode(setting), mode) << setting;
    EXPECT_EQ(pdfOutputName(QStringLiteral("/a/Scan.tif")), QStringLiteral("/a/Scan.pdf"));
    EXPECT_EQ(pdfOutputName(QStringLiteral("/a/Scan.pdf")), QStringLiteral("/a/Scan.pdf"));
}

TEST_F(EngineGlue, TextConvertsWithoutAnInstalledLocale)
{
    // Copied into a string because setlocale returns a pointer to storage that a later call may
    // overwrite.
    const std::string before = std::setlocale(LC_CTYPE, nullptr);
    struct Case {
        const char* text;
        const char* locale;
        const wchar_t* wide;   // null: refused
        const char* error;
    };
    // The literal in the first case is split before "e.pdf" because a hex escape takes in every
    // hex digit that follows, and "e" is one. The locale "C" names no encoding and is refused even
    // for plain ASCII, whereas "C.utf8" is accepted. The bytes FF and FE never occur in valid
    // UTF-8.
    const Case cases[] = {
        {"/scans/Belege-\xC3\x9C/Gr\xC3\xBC\xC3\x9F" "e.pdf", "en_US.UTF-8", L"/scans/Belege-\u00DC/Gr\u00FC\u00DFe.pdf", ""},
        {"plain", "C.utf8", L"plain", ""},
        {"", "en_US.UTF-8", L"", ""},
        {"plain", "C", nullptr, "requested encoding unavailable\n"},
        {"bad \xFF\xFE", "en_US.UTF-8", nullptr, "conversion failed\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // These messages go to stderr, so that stream is named here, unlike in the captures above.
        CapturedOutput errors(stderr);
        wchar_t* wide = char_string_to_wchar_t(c.text, c.locale);
        if (c.wide == nullptr) {
            EXPECT_EQ(wide, nullptr);
        } else {
            // Stops the test before a null pointer reaches the wstring constructor.
            ASSERT_NE(wide, nullptr);
            EXPECT_EQ(std::wstring(wide), std::wstring(c.wide));
        }
        // The caller owns the converted array. For a refused text the pointer is null, and
        // delete[] on null does nothing.
        delete[] wide;
        EXPECT_EQ(errors.text(), c.error);
    }
    // The conversion must leave the process-wide locale as it found it, after refusals as well as
    // successes.
    EXPECT_EQ(std::setlocale(LC_CTYPE, nullptr), before);
}
