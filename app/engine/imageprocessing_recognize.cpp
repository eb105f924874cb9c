// The page pipeline's side of the OCR engine: loading and unloading it for
// a job, one page into one searchable PDF, the pages of a one-file
// searchable PDF collected and written at the end of the job, and the
// background recognition of those pages.
#include "imageprocessing.h"
#include "logmarks.h"

#include "appglobals.h"
#include "frengineglue.h"
#include "ocrqueue.h"
#include "recognizedpages.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QThread>

#include <algorithm>

namespace {
using logmarks::kLogFile;
using logmarks::kIn;
using logmarks::kOut;
using logmarks::kBlank;

const QString kProducer = QStringLiteral("Pagemoor");

// Page images that may wait for recognition at once, in the queue's private
// folder (below the system's temporary folder): some 35 colour A4 pages at
// 300 dpi, 100 gray ones, many more in black and white. Beyond it the page
// call waits for the engine.
constexpr qint64 kQueuedImageBytes = qint64{1} << 30;

// At most this many pages are recognised side by side (each of the
// engine's recognisers holds some tens of megabytes).
constexpr int kMostRecognitionWorkers = 4;

// Per thread: the workers each read their own.
QString lastEngineError()
{
    return takeEngineError();
}

} // namespace

QString CImageProcessing::resourcesFolder()
{
    const QDir appFolder(QCoreApplication::applicationDirPath());
    const QString resources = appFolder.absoluteFilePath(QStringLiteral("../Resources/"));
    return QDir(resources).exists() ? QDir::cleanPath(resources) : appFolder.absolutePath();
}

// --- Loading ---

int CImageProcessing::Recognize_CheckEngineExist()
{
    printConsole(QStringLiteral("Loading Engine..."));
    if (LoadFREngine(resourcesFolder())) {
        UnloadFREngine();
        return 0;
    }
    printConsole(QStringLiteral("Cannot initialize Engine"));
    return -1;
}

bool CImageProcessing::Recognize_LoadEngine()
{
    finishRecognition();
    printConsole(QStringLiteral("Loading Engine..."));
    logLine(kIn, QStringLiteral("LoadFREngine"));
    if (!LoadFREngine(resourcesFolder())) {
        printConsole(QStringLiteral("Cannot initialize Engine"));
        return false;
    }
    logLine(kOut, QStringLiteral("LoadFREngine"));
    recognizedPages.assign(new CRecognizedPages);
    return true;
}

void CImageProcessing::Recognize_UnloadEngine()
{
    finishRecognition();
    logLine(kIn, QStringLiteral("UnloadFREngine"));
    // What this load of the engine made goes before the engine does.
    if (g_FREngine != nullptr)
        releaseEngineObjects();
    if (recognitionQueue)
        recognitionQueue->releaseFolder();
    UnloadFREngine();
    logLine(kOut, QStringLiteral("UnloadFREngine"));
    printConsole(QStringLiteral("Done."));
}

// --- One page, one file ---

int CImageProcessing::Recognize_RecognizeAndOutputFile(QString image, QString output, QString recognitionImage)
{
    const EngineString imagePath(image);
    logLine(kIn, QStringLiteral("RecognizeAndOutputFile"));
    ComRef<IImageDocument> document;
    ComRef<IImageDocument> recognised;   // the page in colour, when it opens
    ComRef<ILayout> layout;
    ComRef<IPageProcessingParams> params;
    ComRef<IPDFExportParams> exportParams;
    const QString pdfPath = pdfOutputName(output);
    HRESULT exported = E_FAIL;
    if (g_FREngine != nullptr) {
        logLine(kBlank, QStringLiteral("PrepareAndOpenImage"));
        g_FREngine->PrepareAndOpenImage(imagePath.get(), nullptr, 0, 0, document.out());
        if (!recognitionImage.isEmpty()) {
            const EngineString colourPath(recognitionImage);
            if (FAILED(g_FREngine->PrepareAndOpenImage(colourPath.get(), nullptr, 0, 0, recognised.out())))
                recognised.reset();
        }
        logLine(kBlank, QStringLiteral("CreateLayout"));
        g_FREngine->CreateLayout(layout.out());
        logLine(kBlank, QStringLiteral("AnalyzeAndRecognizePage"));
        params = createPageProcessingParams();
        g_FREngine->AnalyzeAndRecognizePage(recognised ? recognised.get() : document.get(), params.get(),
                                            layout.get(), nullptr);
        const EngineString pdf(pdfPath);
        logLine(kBlank, QStringLiteral("ExportPage"));
        if (SUCCEEDED(g_FREngine->CreatePDFExportParams(exportParams.out())) && exportParams) {
            exportParams->put_ExportMode(pdfExportMode(gSPDF_Export));
            const EngineString producer(kProducer);
            exportParams->put_Producer(producer.get());
            exported = g_FREngine->ExportPage(FEF_PDF, pdf.get(), document.get(), layout.get(),
                                              exportParams.get());
        }
    }
    if (FAILED(exported))
        logText(kBlank, QStringLiteral("Write failed"), pdfPath + QStringLiteral(" : ") + lastEngineError());
    logLine(kOut, QStringLiteral("RecognizeAndOutputFile"));
    return SUCCEEDED(exported) ? 1 : 0;
}

// --- Pages of one document ---

// A page image recognised for the one-file document, waiting for its turn
// to join the document: what preparing it made and the layout of each of
// its prepared images that was recognised.
struct CImageProcessing::DocumentPage {
    struct Recognised {
        QString path;   // the prepared image file
        ComRef<ILayout> layout;
    };
    ComRef<IDocumentInfo> info;
    ComRef<IStringsCollection> files;   // the prepared image files; null when preparing failed
    std::vector<Recognised> recognised;
};

bool CImageProcessing::Recognize_RecognizePage(QString image)
{
    return recognitionForDocument(image, QString())();
}

std::function<bool()> CImageProcessing::recognitionForDocument(const QString& image, const QString& recognitionImage)
{
    const EngineString imagePath(image);
    const EngineString colourPath(recognitionImage);
    logLine(kIn, QStringLiteral("RecognizePage"));
    auto page = std::make_shared<DocumentPage>();
    const bool recognised =
        recognize(imagePath.get(), recognitionImage.isEmpty() ? nullptr : colourPath.get(), page.get());
    return [this, page, recognised] {
        if (!addToDocument(*page) || !recognised)
            return false;
        logLine(kOut, QStringLiteral("RecognizePage"));
        return true;
    };
}

bool CImageProcessing::recognize(const wchar_t* image, const wchar_t* recognitionImage, DocumentPage* page)
{
    const ComRef<IPageProcessingParams> params = createPageProcessingParams();
    // Made on the GUI thread before the first page goes to a worker
    // (documentFolderReady); a worker only reads it.
    const BSTR folder = getTmpDir();
    printConsole("[SysAllocString] ", fromWide(image));
    logLine(kIn, QStringLiteral("bstrImageFileName"));
    HRESULT prepared = E_FAIL;
    if (g_FREngine != nullptr && folder != nullptr)
        prepared = g_FREngine->PrepareImage(image, folder, 0, -1, 0, page->info.out(), page->files.out());
    logLine(kOut, QStringLiteral("bstrImageFileName"));
    if (FAILED(prepared) || !page->files) {
        page->files.reset();
        printConsoleMessage("[PrepareImage] PrepareImage Failed\n");
        return false;
    }
    int32_t count = 0;
    page->files->get_Count(&count);
    bool allRecognised = true;
    for (int32_t i = 0; i < count; ++i) {
        BSTR path = nullptr;
        if (FAILED(page->files->Item(i, &path))) {
            printConsoleMessage("[imageFiles->Item] imageFiles->Item Failed\n");
            return false;
        }
        printConsole("[processPage] ", fromWide(path));
        // A page that is not recognised would be missing from the document.
        allRecognised = processPage(path, i == 0 ? recognitionImage : nullptr, params.get(), page) && allRecognised;
        engineEntries()->SysFreeString(path);
    }
    return allRecognised;
}

bool CImageProcessing::processPage(const wchar_t* path, const wchar_t* recognitionImage,
                                   IPageProcessingParams* params, DocumentPage* page)
{
    const auto framed = [this](const char* name, auto call) {
        const QString label = QString::fromLatin1(name);
        logLine(kIn, label);
        const HRESULT result = call();
        logLine(kOut, label);
        return SUCCEEDED(result);
    };
    IDocumentInfo* const info = page->info.get();
    ComRef<IImageDocument> document;
    if (!framed("OpenImage", [&] { return g_FREngine->OpenImage(path, info, document.out()); })) {
        printConsoleMessage("[OpenImage] OpenImage Failed\n");
        return false;
    }
    // The page in colour is recognised in its place when it opens; the
    // document shows the prepared page.
    if (recognitionImage != nullptr) {
        ComRef<IImageDocument> colour;
        if (SUCCEEDED(g_FREngine->OpenImage(recognitionImage, info, colour.out())) && colour)
            document = std::move(colour);
    }
    ComRef<ILayout> layout;
    if (!framed("CreateLayout", [&] { return g_FREngine->CreateLayout(layout.out()); })) {
        printConsoleMessage("[CreateLayout] CreateLayout Failed\n");
        return false;
    }
    if (!framed("AnalyzeAndRecognizePage", [&] {
            return g_FREngine->AnalyzeAndRecognizePage(document.get(), params, layout.get(), info);
        })) {
        printConsoleMessage("[AnalyzeAndRecognizePage] AnalyzeAndRecognizePage Failed\n");
        return false;
    }
    document->ReleaseRecognitionData();
    page->recognised.push_back({fromWide(path), std::move(layout)});
    return true;
}

bool CImageProcessing::documentFolderReady()
{
    return getTmpDir() != nullptr;
}

bool CImageProcessing::addToDocument(DocumentPage& page)
{
    documentInfo = std::move(page.info);
    if (!page.files)
        return false;
    // The prepared files are the job's temporary files whether or not
    // their pages were recognised.
    const int count = registerTmpFiles(page.files.get());
    printConsole("[registerTmpFiles] ", QString::number(count));
    CountOfRecognitionFiles += count;
    printConsole("[CountOfRecognitionFiles] ", QString::number(CountOfRecognitionFiles));
    if (count < 1)
        return false;
    bool allAdded = true;
    for (DocumentPage::Recognised& recognised : page.recognised) {
        const EngineString path(recognised.path);
        // The layout is saved before either list takes the page, so that a
        // failure leaves the two lists in step.
        BSTR layoutPath = createTmpFileName(nullptr);
        const bool saved = layoutPath != nullptr && SUCCEEDED(recognised.layout->SaveToFile(layoutPath));
        bool added = saved && recognizedPages && recognizedPages->ImageFiles() != nullptr
            && SUCCEEDED(recognizedPages->ImageFiles()->Add(path.get()));
        if (!added) {
            printConsoleMessage("[recognizedPages->ImageFiles()->Add] recognizedPages->ImageFiles()->Add Failed\n");
        } else if (recognizedPages->LayoutFiles() == nullptr
                   || FAILED(recognizedPages->LayoutFiles()->Add(layoutPath))) {
            printConsoleMessage("[recognizedPages->LayoutFiles()->Add] recognizedPages->LayoutFiles()->Add Failed\n");
            added = false;
        }
        if (layoutPath != nullptr)
            engineEntries()->SysFreeString(layoutPath);
        allAdded = added && allAdded;
    }
    page.recognised.clear();
    return allAdded;
}

void CImageProcessing::Recognize_OutputOneFile()
{
    outputDocument(QStringLiteral("OutputOneFile"));
}

void CImageProcessing::Recognize_OutputMoreFile()
{
    outputDocument(QStringLiteral("OutputMoreFile"));
}

void CImageProcessing::outputDocument(const QString& label)
{
    finishRecognition();
    logLine(kIn, label);
    int32_t pages = 0;
    if (g_FREngine != nullptr && recognizedPages)
        recognizedPages->get_Count(&pages);
    // A job that recognised no page writes nothing: no empty document, and
    // never over an earlier job's file.
    if (pages > 0 && !searchablePdfPath.isEmpty()) {
        const QString path = pdfOutputName(searchablePdfPath);
        const EngineString pdf(path);
        if (!outputToFile(pdf.get())) {
            const QString reason = lastEngineError();
            logText(kBlank, QStringLiteral("Write failed"), path + QStringLiteral(" : ") + reason);
            recordWriteFailure(path, reason);
        }
    }
    // The pages are in the document now (or lost with it): their prepared
    // images and layouts go, and the next document starts empty.
    if (g_FREngine != nullptr) {
        removeTemporaryFiles();
        recognizedPages.assign(new CRecognizedPages);
    }
    logLine(kOut, label);
}

bool CImageProcessing::outputToFile(const wchar_t* path)
{
    ComRef<IPDFExportParams> exportParams;
    if (FAILED(g_FREngine->CreatePDFExportParams(exportParams.out())) || !exportParams)
        return false;
    if (FAILED(exportParams->put_ExportMode(pdfExportMode(gSPDF_Export))))
        printConsoleMessage("[outputToFile] put_ExportMode Failed\n");
    const EngineString producer(kProducer);
    if (FAILED(exportParams->put_Producer(producer.get())))
        printConsoleMessage("[outputToFile] put_Producer Failed\n");
    ComRef<IDocumentExporter> exporter;
    if (FAILED(g_FREngine->CreateDocumentExporter(exporter.out())) || !exporter)
        return false;
    ComRef<IExportResult> result;
    const HRESULT exported = exporter->Export(FEF_PDF, path, 0, recognizedPages.get(), exportParams.get(),
                                              result.out());
    if (FAILED(exported))
        printConsoleMessage("[outputToFile] outputToFile Failed\n");
    return SUCCEEDED(exported);
}

// --- Background recognition ---

COcrQueue& CImageProcessing::ocrQueue()
{
    if (!recognitionQueue) {
        // As many workers as the engine recognises pages side by side and
        // the machine has cores for.
        const int cores = std::max(QThread::idealThreadCount(), 1);
        const int workers = std::clamp(std::min({engineRecognitionThreads(), cores, recognitionWorkerLimit}), 1,
                                       kMostRecognitionWorkers);
        recognitionQueue = std::make_unique<COcrQueue>(
            [this](const COcrQueue::Task& task) {
                return recognitionStep(task.image, task.output, task.recognitionImage);
            },
            kQueuedImageBytes, workers);
    }
    return *recognitionQueue;
}

int CImageProcessing::recognitionWorkers() const
{
    return recognitionQueue ? recognitionQueue->workerCount() : 0;
}

void CImageProcessing::setRecognitionWorkerLimit(int count)
{
    finishRecognition();
    recognitionQueue.reset();   // the next page makes a queue with the new limit
    recognitionWorkerLimit = std::clamp(count, 1, kMostRecognitionWorkers);
}

std::function<bool()> CImageProcessing::recognitionStep(const QString& image, const QString& output,
                                                        const QString& recognitionImage)
{
    if (!output.isEmpty()) {
        // The page's own file is written here; the queue keeps a later page
        // with the same file from starting before this one ends.
        const bool written = Recognize_RecognizeAndOutputFile(image, output, recognitionImage) == 1;
        return [written] { return written; };
    }
    std::function<bool()> addPage = recognitionForDocument(image, recognitionImage);
    return [this, addPage] {
        if (addPage())
            return true;
        logLine(kBlank, QStringLiteral("Recognize_RecognizePage failed"));
        return false;
    };
}

bool CImageProcessing::runRecognition(const QString& image, const QString& output, const QString& recognitionImage)
{
    return recognitionStep(image, output, recognitionImage)();
}

void CImageProcessing::finishRecognition()
{
    if (recognitionQueue && !recognitionQueue->idle()) {
        QPointer<PipelineUi> dialog = progressDialog;
        QString keptTitle;
        if (dialog) {
            keptTitle = dialog->title();
            dialog->processingOCR(true, ocrTitle);
        }
        recognitionQueue->waitUntilIdle(eventPump());
        if (dialog) {
            dialog->processingOCR(false, ocrTitle);
            dialog->setTitle(keptTitle);
        }
    }
    collectRecognitionFailures();
}

void CImageProcessing::collectRecognitionFailures()
{
    if (!recognitionQueue)
        return;
    for (const QString& path : recognitionQueue->takeFailures())
        recordWriteFailure(path);
}

std::function<void()> CImageProcessing::eventPump() const
{
    if (!progressDialog)
        return {};
    return [] { QCoreApplication::processEvents(); };
}
