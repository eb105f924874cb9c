// The object that turns the pages of a scan job into output files: the page
// pipeline (doImageProcessing), the binding of the image-enhancement library
// "ImgRefine.dylib" and its calls, the pixel operations, the resolution
// reduction and the searchable-PDF output through the OCR engine. It holds
// the page being processed (its buffer and description) and converts it in
// place, keeping the description in step with the data.
//
// Page formats shared by all image code: 1 bit per pixel with the leftmost
// pixel in the most significant bit and 1 for white, each row padded to a
// whole byte; 8-bit gray with 255 for white; 24-bit colour as R, G, B bytes.
// The description's bytes per line may exceed a row's pixel bytes; every
// operation that repacks the page writes rows without padding.
//
// Threads: every member is called on the GUI thread. Searchable-PDF pages
// may be recognised on a worker of the object's own while the next page is
// processed; the files, their names and their order are those of the
// sequential pipeline.
#pragma once

#include "commonfun.h"
#include "imageinfo.h"
#include "pagebufferswap.h"
#include "pipelineui.h"
#include "qmusbdrv.h"
#include "uisetting.h"

#include "ImgRefineParams.h"

#include <QLibrary>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class COcrQueue;
class IPageProcessingParams;

// Drop-out parameters of getColorDropData, one byte each in this order.
struct COLORDROPPARAM {
    uint8_t grayResult;       // non-zero: 8-bit gray result; 0: 1-bit result
    uint8_t channel;          // 0 none, 1 red, 2 green, 3 blue, 4 custom colour
    uint8_t advanced;         // non-zero: the library does the drop-out
    uint8_t filterThreshold;
    uint8_t backgroundLevel;
    uint8_t tolerance;
    uint8_t customR;
    uint8_t customG;
    uint8_t customB;
};

class CImageProcessing {
public:
    CImageProcessing();
    // Waits for pages still being recognised, then terminates and unloads
    // the image-enhancement library. The OCR engine is left to its owner.
    ~CImageProcessing();
    CImageProcessing(const CImageProcessing&) = delete;
    CImageProcessing& operator=(const CImageProcessing&) = delete;

    // Title the progress dialog shows while the OCR engine works; set by the
    // main window before each job.
    QString ocrTitle;

    // --- One job ---

    // Keeps the job's settings, scan method (0 flatbed, 1 feeder front, 2
    // duplex, 3 rear), debug folder, progress dialog (may be null), output
    // folder and file-name template; file and page numbers restart at 1. The
    // multi-page TIFF, PDF and searchable-PDF state of an earlier job is
    // forgotten, so no job writes into an earlier job's file.
    void initParameter(UISETTING settings, int scanMethod, QString debugFolder,
                       PipelineUi* dialog, QString outputFolder, QString nameTemplate);
    // Processes one page and writes its output files (see the pipeline file).
    // Returns 1, or 0 when the side has no output stream or deskew and crop
    // failed. `size` and `info` receive the page buffer's size and the page's
    // description after deskew and crop; `filesWritten` the file numbers the
    // job has used less the files that could not be written.
    int doImageProcessing(unsigned char* data, unsigned long* size, int page, IMAGEINFO* info,
                          int* filesWritten);
    // Sets the output type (0 B&W, 1 gray, 2 colour) of stream 1..3 of a
    // side: the side's streams are numbered B&W, gray, colour, counting only
    // those the settings ask for.
    void getCurrentImageType(int stream, bool front);
    int imageType() const { return currentImageType; }
    // Ends the multi-page PDF of the job, which writes it out.
    void stopPrint();

    // Questions and warnings for the user, set once by the main window.
    void setPrompts(PipelinePrompts prompts);
    // Replaces a page buffer that deskew and crop outgrew (see pagebufferswap.h);
    // without one, such a page is processed in a buffer of this object's own.
    void setPageBufferSwap(PageBufferSwap swap);
    // What could not be written in this job, known so far, in the order it
    // failed: a file, or one image of the job's one file (multi-page TIFF,
    // PDF or searchable PDF) with its number in that file (0: the whole file).
    // The images of one file are listed in their order. `leftBehind` names
    // the temporary file that the failed write could not remove.
    struct OutputFailure {
        QString path;
        int image = 0;
        QString leftBehind;
    };
    const std::vector<OutputFailure>& writeFailureList() const { return jobWriteFailures; }
    int writeFailures() const { return static_cast<int>(jobWriteFailures.size()); }

    // --- Image-enhancement library ---

    // Binds "ImgRefine.dylib" in `resourcesFolder`; false when the file is
    // missing, does not load, lacks InitializeLib or that reports failure.
    bool initialize(QString resourcesFolder);
    void terminateLib();
    bool isLibraryBound() const { return InitializeLib != nullptr; }
    // The 241-byte parameter block of the last library call.
    const uint8_t* parameterBlock() const { return paramBlock; }

    // Wrappers: each fills the parameter block, calls the library and, on
    // success, brings the page description up to date. False when the
    // library entry is not bound or the call failed (page description kept).
    bool doDynamicThresold(bool front);
    bool doDespeckle();
    bool doBlankPageDetection(int* blank);
    bool doColorDropOut(bool front);
    bool doDeskewCrop(bool front);
    bool doGrayQuality(bool front);
    bool doEdgeClean();
    bool doSwitchBackground();
    bool getColorDropData(unsigned char* in, unsigned char* out, IMAGEINFO info,
                          COLORDROPPARAM param);

    // --- OCR engine and searchable PDF ---

    static int Recognize_CheckEngineExist();
    bool Recognize_LoadEngine();
    void Recognize_UnloadEngine();
    // One page image to one searchable PDF: 1 when the PDF was written.
    // With `recognitionImage` (the same page in colour, of the same size)
    // the engine recognises that image, and the PDF shows `image`.
    int Recognize_RecognizeAndOutputFile(QString image, QString output, QString recognitionImage = QString());
    bool Recognize_RecognizePage(QString image);
    void Recognize_OutputOneFile();
    void Recognize_OutputMoreFile();
    void setEngineEnabled(int on) { engineEnabled = on; }
    int getEngineEnabled() const { return engineEnabled; }
    // Waits until every page handed to the background recognition is done,
    // showing ocrTitle on the progress dialog meanwhile.
    void finishRecognition();
    // Recognition in the background (the default) or within each page call.
    void setBackgroundRecognition(bool on) { backgroundRecognition = on; }
    // The threads that recognise pages in the background; 0 before the
    // first page went there.
    int recognitionWorkers() const;
    // At most `count` threads (1 to 4) recognise in the background; the
    // engine and the machine may allow fewer. Waits for the pages queued now.
    void setRecognitionWorkerLimit(int count);
    // The resources folder: "../Resources/" beside the executable, or the
    // executable's folder when there is none.
    static QString resourcesFolder();

    // --- Page access for the operations and their tests ---

    // Takes the page over for processing: its buffer (not owned), the
    // buffer's size in bytes and its description.
    void takePage(uint8_t* data, uint32_t size, const IMAGEINFO& info);
    uint8_t* page() const { return pageData; }
    const IMAGEINFO& pageInfo() const { return imageInfo; }
    // The settings and scan method the wrappers read.
    void setJob(const UISETTING& settings, int method);

    // Log line (prefix, label, value) in `file`; `value` carries a 32-bit
    // number (-1: none) or, with valueIsText 1, a UTF-8 text.
    void saveDebugLog(QString file, QString label, QString prefix, int number, void* value,
                      int valueIsText);
    CCommonFun& services() { return commonFun; }

    // --- Pixel operations ---
    // Each returns false, leaving page and description as they were, when the
    // page is unusable for it: no buffer, zero width or lines, a wrong pixel
    // type, rows shorter than their pixels or a buffer smaller than the page.

    // Halftone of the 8-bit page at `data` (rows `width` bytes long) by the
    // B&W method (2 or more) of the settings: an ordered-dither pattern of the
    // scanner's list, or error diffusion.
    bool doHalftone(uint8_t* data, uint16_t width, uint16_t lines, uint8_t method);
    // Pattern number that `method` selects with the scanner's abilities:
    // 0..15, kErrorDiffusion, or -1 for a method below 2.
    static int halftonePattern(uint8_t method, const SCANNERABILITYEX& ability);
    static constexpr int kErrorDiffusion = 16;

    // 8-bit page to 1 bit: a pixel at or above `threshold` becomes white.
    bool Gray2Lineart(uint8_t threshold);
    // 1-bit page read from `in` (a copy of the page, or the page itself) to
    // 8-bit rows at `out` (the page buffer).
    bool Lineart2Gray(uint8_t* out, uint8_t* in);
    // Colour page to gray: channel 1, 2, 3 takes R, G, B; any other value
    // the weighted mix (3 R + 6 G + B) / 10.
    bool Color2Gray(uint8_t channel);

    bool rotateCW90Image();
    bool rotateCCW90Image();
    bool flipImage();
    bool mirrorImage();
    bool rotate180Image();
    // Cuts the width down to a multiple of n.
    bool doPixelBoundary(int n);
    bool doInvert();

    // Fills the 256-entry table for brightness and contrast (-100..100; values
    // outside are taken as the nearer limit), the input range low..high, the
    // gamma in hundredths (0: neither gamma nor invert) and invert. False
    // without a table.
    bool buildGammaTable(uint8_t* table, int brightness, int contrast, uint8_t high, uint8_t low,
                         uint16_t gamma, uint8_t invert);

    // --- Resolution reduction ---
    // Reduces the page in place to `targetRes` (out and in are both the page
    // buffer). Returns the number of lines the vertical pass produced, or -1
    // when the reduction is impossible (nothing changed). The description is
    // left to the caller: lines = target x lines / Y resolution, width =
    // target x width / X resolution.
    int32_t DeleteXYPixel(uint8_t* out, uint8_t* in, int32_t targetRes);
    // Creates the line buffers and the step table; 0, or -1 when the page
    // cannot be reduced to targetRes (target not below the X resolution,
    // above the Y resolution, fewer than 2 lines, nothing left of a line or
    // of the page).
    int32_t OpenScale(int32_t targetRes);
    // Vertical pass; returns the number of output lines (0 without a table).
    int32_t DeleteYLines(uint8_t* in, uint8_t* out);
    // Horizontal pass over `lines` rows.
    bool DeleteXPoints(uint8_t* in, uint8_t* out, int32_t targetRes, int32_t lines);
    void CloseScale();
    // The step table of the last OpenScale (as the vertical pass left it).
    const std::vector<int32_t>& stepTable() const { return scaleTable; }

private:
    class OperationLog;

    // Row length without padding for a pixel type and width.
    static uint64_t packedRowBytes(uint8_t type, uint32_t width);
    // The page can be read and written as described, with the given type
    // (-1: any type).
    bool pageIsValid(int type = -1) const;
    void logLine(const QString& prefix, const QString& label, int32_t value = -1, int number = 1);
    void logText(const QString& prefix, const QString& label, const QString& text);

    bool rotate90(bool clockwise, const char* name);
    bool mirrorRows();
    bool canReduceTo(int32_t targetRes) const;

    // Library calls.
    void initIRData();
    void clearParamBlock();
    template <typename T>
    void putField(std::size_t offset, T value);
    int callLibrary(IRImageFunction function, unsigned char** result, int* status);
    // The drop-out fields of the block: gray or one-bit result; the gray
    // quality byte of a custom colour differs between the two callers.
    void putDropOutFields(const COLORDROPPARAM& param, uint8_t threshold, uint8_t customGrayQuality);
    bool replacePageBuffer(const uint8_t* result, uint64_t size);

    // Page pipeline steps.
    void produceStream(int stream, bool front);
    void reduceResolution();
    void convertStream(bool front);
    void convertToGray(bool front);
    void convertToBlackAndWhite(bool front);
    void dropOutColour(bool front, uint8_t channel);
    void applyTable(const uint8_t* table);
    void rotatePage();
    void fillEdges();
    void keepColourForRecognition(bool front);
    bool writeColourForRecognition(const QString& path);
    bool expandLineartForWriting();
    QString extensionAndLog();
    void logImageInformation();
    void dumpPage(const char* suffix, int number);
    bool settleOutputPath(const QString& extension, QString* path);
    bool pathTaken(const QString& path) const;
    QString askForName(const QString& existing, const QString& extension);
    void writeStream(const QString& path);
    bool writeSearchablePdf(const QString& path);
    // `reason` says why, when it is known; `image` and `leftBehind` as in
    // OutputFailure.
    void recordWriteFailure(const QString& path, const QString& reason = QString(), int image = 0,
                            const QString& leftBehind = QString());
    void collectRecognitionFailures();
    void updateProgressTitle();

    // OCR. A page of the one-file document is recognised first, on any
    // thread and beside other pages (nothing of the job's document is
    // touched), and then added to the document, in page order.
    struct DocumentPage;
    // `recognitionImage` (may be null) is recognised in place of the first
    // prepared image of `image`; the document shows the prepared image.
    bool recognize(const wchar_t* image, const wchar_t* recognitionImage, DocumentPage* page);
    bool processPage(const wchar_t* path, const wchar_t* recognitionImage, IPageProcessingParams* params,
                     DocumentPage* page);
    bool addToDocument(DocumentPage& page);
    // Makes the folder of the document's recognised pages, on the GUI
    // thread before any page goes to a worker; false when it cannot be made.
    bool documentFolderReady();
    void outputDocument(const QString& label);
    bool outputToFile(const wchar_t* path);
    COcrQueue& ocrQueue();
    // Recognises a page: into `output`, or for the job's document when
    // `output` is empty; from `recognitionImage` where it is given (the
    // page in colour), the file showing `image`. The step returned finishes
    // the page in page order and is true when the page reached its file.
    std::function<bool()> recognitionStep(const QString& image, const QString& output,
                                          const QString& recognitionImage);
    std::function<bool()> recognitionForDocument(const QString& image, const QString& recognitionImage);
    bool runRecognition(const QString& image, const QString& output, const QString& recognitionImage);
    // Keeps the progress dialog alive while the GUI thread waits.
    std::function<void()> eventPump() const;

    CCommonFun commonFun;
    IMAGEINFO imageInfo = {};
    uint32_t pageBufferSize = 0;
    // Step table of the resolution reduction and the entry of the source
    // line being read.
    std::vector<int32_t> scaleTable;
    size_t scaleCursor = 0;
    uint8_t* pageData = nullptr;
    // Current and previous source line of the vertical pass.
    std::vector<uint8_t> lineBuffer;
    std::vector<uint8_t> prevLineBuffer;

    QLibrary imageLibrary;
    uint8_t paramBlock[kIRParamBlockSize] = {};
    UISETTING jobSetting = {};
    QString debugFolder;
    QString outputFolder;
    QString nameTemplate;
    int scanMethod = 1;
    int pageIndex = 1;
    int fileNumber = 1;
    int currentImageType = 0;
    bool blackBackground = false;
    QString searchablePdfPath;
    int engineEnabled = 0;
    QPointer<PipelineUi> progressDialog;

    // Library entries, named by their exports. Only the first nine typed
    // ones are called; the others are bound and kept.
    IRInitializeFunction InitializeLib = nullptr;
    IRTerminateFunction TerminateLib = nullptr;
    IRImageFunction GrayQuality = nullptr;
    IRImageFunction DeskewCrop = nullptr;
    IRImageFunction AdvColorDrop = nullptr;
    IRImageFunction EdgeCleanup = nullptr;
    QFunctionPointer AutoColorDetection = nullptr;
    IRImageFunction BlankPageDetection = nullptr;
    QFunctionPointer AutoOrientation = nullptr;
    QFunctionPointer PunchHoleRemoval = nullptr;
    IRImageFunction DoDespeckle = nullptr;
    QFunctionPointer BackgroundProcess = nullptr;
    QFunctionPointer SwitchBackground = nullptr;
    QFunctionPointer Merge2Side = nullptr;
    QFunctionPointer DoFilter = nullptr;
    IRImageFunction lThreshold = nullptr;
    QFunctionPointer MultiStream = nullptr;
    QFunctionPointer GetMultipleImage = nullptr;
    QFunctionPointer DeskewCropCont = nullptr;
    QFunctionPointer GetDeskewCropContImage = nullptr;
    QFunctionPointer JpegEncoder = nullptr;
    QFunctionPointer JpegDecoder = nullptr;

    // One file for the whole job (multi-page TIFF, PDF or searchable PDF):
    // its path once the job's first output file has a name, and whether
    // its first page is written.
    QString strMPDF;
    bool sharedFileStarted = false;
    // The images that the open one-file PDF holds: the document is written
    // at the end of the job, and a document that fails then loses them all.
    std::vector<int> documentImages;
    // Writes that failed in this job, and whether the user was told.
    std::vector<OutputFailure> jobWriteFailures;
    PipelinePrompts prompts;
    PageBufferSwap pageBufferSwap;
    // A page that deskew and crop outgrew while no swap was set, and a B&W
    // page expanded to gray for a JPEG or PNG file.
    std::vector<uint8_t> ownPageBuffer;
    std::vector<uint8_t> expandedPage;
    // The colour page of a gray or B&W stream written as searchable PDF,
    // turned and edge-filled as the stream's page: the engine recognises it,
    // the PDF shows the stream's page. Print on a saturated colour (black on
    // pure blue) is black in gray, print and ground alike. Empty when the
    // stream has none; kept only while the stream is written.
    std::vector<uint8_t> recognitionColour;
    IMAGEINFO recognitionColourInfo = {};
    // Set while the colour page goes through the stream's turn and edge
    // fill: those steps are logged once, for the stream's page.
    bool operationLogOff = false;
    bool backgroundRecognition = true;
    int recognitionWorkerLimit = 4;
    // Declared last: destroyed first, while the members its worker uses live.
    std::unique_ptr<COcrQueue> recognitionQueue;
};
