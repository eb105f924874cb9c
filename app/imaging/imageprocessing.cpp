/*
 * Keeps the state of a scan job and of the page in work, and checks and logs on behalf of the page
 * operations. initParameter starts a job by clearing what the previous one left, takePage then
 * hands over a page, and stopPrint closes the job's PDF and turns a failed close into entries of
 * the failure list. pageIsValid decides whether the buffer can be read as its description says.
 * The destructor relies on the background recognition ending before anything it uses goes away.
 */
#include "imageprocessing.h"
#include "logmarks.h"

#include "imageprocessing_log.h"
#include "ocrqueue.h"

#include <algorithm>
#include <utility>

namespace {
using logmarks::kLogFile;
} // namespace

CImageProcessing::CImageProcessing() = default;

CImageProcessing::~CImageProcessing()
{
    // The worker may still be recognising a page with this object's engine
    // glue: it finishes first.
    recognitionQueue.reset();
    if (imageLibrary.isLoaded()) {
        // Must come before the unload, after which the library's code can no longer be called.
        terminateLib();
        imageLibrary.unload();
    }
}

void CImageProcessing::initParameter(UISETTING settings, int method, QString debug,
                                     PipelineUi* dialog, QString output, QString nameTemplateText)
{
    // Pages of the earlier job must be done before its paths and failure list are cleared below.
    finishRecognition();
    jobSetting = settings;
    scanMethod = method;
    debugFolder = debug;
    progressDialog = dialog;
    outputFolder = output;
    nameTemplate = nameTemplateText;
    fileNumber = 1;
    pageIndex = 1;
    // A job never adds to, nor exports over, an earlier job's file.
    commonFun.resetMultiPageState();
    strMPDF.clear();
    sharedFileStarted = false;
    documentImages.clear();
    searchablePdfPath.clear();
    jobWriteFailures.clear();
}

// Unlike initParameter, leaves numbering, paths and recorded failures alone.
void CImageProcessing::setJob(const UISETTING& settings, int method)
{
    jobSetting = settings;
    scanMethod = method;
}

// With B&W and colour asked for, stream 1 gives 0 and stream 2 gives 2; with all three, streams 1
// to 3 give 0, 1 and 2. The stream is not checked against the settings: B&W alone still gives 1
// for stream 2. A number outside 1..3 keeps the previous type.
void CImageProcessing::getCurrentImageType(int stream, bool front)
{
    const uint16_t mask = jobSetting.ImageType;
    const bool bw = mask & (front ? FrontBW : RearBW);
    const bool gray = mask & (front ? FrontGray : RearGray);
    const bool colour = mask & (front ? FrontColor : RearColor);
    switch (stream) {
    case 1:
        currentImageType = bw ? 0 : (gray ? 1 : 2);
        break;
    case 2:
        currentImageType = !colour || (gray && bw) ? 1 : 2;
        break;
    case 3:
        currentImageType = 2;
        break;
    default:
        break;
    }
}

void CImageProcessing::stopPrint()
{
    // Cleared first so that a reason read below stems from this close.
    commonFun.clearLastWriteError();
    // Taking the list empties it, so a second call cannot report the same images again.
    const std::vector<int> lost = std::exchange(documentImages, {});
    if (commonFun.endPdfDocument())
        return;
    // Every image the document held is lost with it; the file itself is
    // named when no image of it is.
    const bool named = std::any_of(jobWriteFailures.begin(), jobWriteFailures.end(),
                                   [this](const OutputFailure& failure) { return failure.path == strMPDF; });
    if (lost.empty() && !named)
        recordWriteFailure(strMPDF, commonFun.lastWriteError(), 0, commonFun.lastLeftBehind());
    // The leftover temporary file is named once, with the first lost image.
    for (size_t i = 0; i < lost.size(); ++i)
        recordWriteFailure(strMPDF, commonFun.lastWriteError(), lost[i],
                           i == 0 ? commonFun.lastLeftBehind() : QString());
}

void CImageProcessing::setPrompts(PipelinePrompts newPrompts)
{
    prompts = std::move(newPrompts);
}

void CImageProcessing::setPageBufferSwap(PageBufferSwap swap)
{
    pageBufferSwap = std::move(swap);
}

// Only stores the page; pageIsValid does the checking when an operation asks for it.
void CImageProcessing::takePage(uint8_t* data, uint32_t size, const IMAGEINFO& info)
{
    pageData = data;
    pageBufferSize = size;
    imageInfo = info;
}

void CImageProcessing::saveDebugLog(QString file, QString label, QString prefix, int number,
                                    void* value, int valueIsText)
{
    commonFun.saveDebugLog(file, label, prefix, number, value, valueIsText);
}

void CImageProcessing::logLine(const QString& prefix, const QString& label, int32_t value,
                               int number)
{
    if (!operationLogOff)
        commonFun.saveDebugLog(kLogFile, label, prefix, number, value);
}

void CImageProcessing::logText(const QString& prefix, const QString& label, const QString& text)
{
    if (!operationLogOff)
        commonFun.saveDebugLog(kLogFile, label, prefix, 1, text);
}

uint64_t CImageProcessing::packedRowBytes(uint8_t type, uint32_t width)
{
    switch (type) {
    case kImageTypeLineart:
        return (uint64_t{width} + 7) / 8;
    case kImageTypeGray:
        return width;
    case kImageTypeColor:
        return uint64_t{width} * 3;
    // With 0 any row length would pass, so pageIsValid tests the type before the length.
    default:
        return 0;
    }
}

bool CImageProcessing::pageIsValid(int type) const
{
    if (pageData == nullptr || imageInfo.width == 0 || imageInfo.height == 0)
        return false;
    if (imageInfo.type > kImageTypeColor || (type >= 0 && imageInfo.type != type))
        return false;
    if (imageInfo.lineBytes < packedRowBytes(imageInfo.type, imageInfo.width))
        return false;
    // The product is formed in 64 bits, as a 32-bit one could wrap and pass for a small page.
    return uint64_t{imageInfo.height} * imageInfo.lineBytes <= pageBufferSize;
}

// Logs the entry here and the exit in the destructor, so every return path of an operation is
// covered. It holds a reference to the owner, which must outlive it.
CImageProcessing::OperationLog::OperationLog(CImageProcessing& owner, const char* name,
                                             int32_t entryValue)
    : owner(owner), name(QString::fromLatin1(name))
{
    owner.logLine(logmarks::kIn, this->name, entryValue);
}

CImageProcessing::OperationLog::~OperationLog()
{
    owner.logLine(logmarks::kOut, name);
}

// Returns false so that an operation can log and fail in one return statement.
bool CImageProcessing::OperationLog::refuse()
{
    owner.logLine(logmarks::kBlank, QStringLiteral("Invalid image data"));
    return false;
}
