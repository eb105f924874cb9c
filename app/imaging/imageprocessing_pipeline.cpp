// The page pipeline: every page the scan job hands over becomes up to three
// output files per side, one per output stream (colour, gray, B&W, in that
// order), each reduced to its resolution, converted, rotated, edge-filled,
// named from the template and written.
//
// One file for the whole job (multi-page TIFF, PDF or searchable PDF) takes
// the name of the job's first file that gets one; later pages go into that
// file and check only it. A file that cannot be written is logged and kept
// in the job's list of failures; the first is reported to the user at once.
#include "imageprocessing.h"
#include "logmarks.h"
#include "pageside.h"

#include "appglobals.h"
#include "frengineglue.h"
#include "ocrqueue.h"
#include "outputname.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstring>
#include <limits>

namespace {
using logmarks::kIn;
using logmarks::kOut;
using logmarks::kBlank;

const QString kInfoHeader = QStringLiteral("=========== Image Information ===========");

// Names tried for an existing file before the stream gives up.
constexpr int kMaxNameTries = 100000;

struct FileFormatRow {
    const char* extension;
    const char* logText;
    bool grayForBlackAndWhite;   // a B&W page is written as 8-bit gray
};

// The index is jobSetting.FileFormat, and writeStream() branches on the same numbers, so the order
// must not change. The extension .pdf appears twice because 3 is the plain PDF and 5 the
// searchable one.
const FileFormatRow kFileFormats[] = {
    {".jpg", "JPEG", true}, {".tif", "TIFF", false}, {".bmp", "BMP", false},
    {".pdf", "PDF", false}, {".png", "PNG", true},   {".pdf", "PDF", false},
};

const FileFormatRow* fileFormatRow(int format)
{
    // Null stands for an unknown format. extensionAndLog() then returns an empty extension.
    return format >= 0 && format < static_cast<int>(std::size(kFileFormats)) ? &kFileFormats[format] : nullptr;
}

// The side of page `page` (from 1) of a job with this scan method.
bool isFrontPage(int scanMethod, int page)
{
    // Scan method 3 delivers back sides alone and method 2 alternates, so pages 1, 2, 3 are front,
    // back, front. With other methods every page is a front.
    if (scanMethod == 3)
        return false;
    if (scanMethod == 2)
        return page % 2 == 1;
    return true;
}

// The bit of a back side sits one place above that of its front side, hence the shift. With just
// FrontBW and FrontColor set, a front page has two streams and a back page none.
int streamCount(uint16_t mask, bool front)
{
    const uint16_t bits[] = {FrontBW, FrontGray, FrontColor};
    int count = 0;
    for (uint16_t bit : bits)
        count += (mask & (front ? bit : bit << 1)) != 0;
    return count;
}

// TIFF, PDF and searchable PDF are the formats that can hold a whole job; for the others the
// one-file setting has no effect on naming.
bool isOneFileFormat(const UISETTING& s)
{
    return s.MultiPageOneFile != 0 && (s.FileFormat == 1 || s.FileFormat == 3 || s.FileFormat == 5);
}

} // namespace

// Crops the page, tests it for blankness and then makes one output file per stream. The order
// matters: cropping comes first so that every stream starts from the cropped page. At the end, the
// caller's size and description are updated unless the page had to move to this object's own
// buffer.
int CImageProcessing::doImageProcessing(unsigned char* data, unsigned long* size, int page,
                                        IMAGEINFO* info, int* filesWritten)
{
    logLine(kIn, QStringLiteral("doImageProcessing"), page);
    collectRecognitionFailures();
    const auto finish = [&](int result) {
        // fileNumber is the number of the next file and also advances when a write fails, so
        // failures are subtracted. With fileNumber at 4 and one failure, 2 files are reported. The
        // count runs over the job, not over this page.
        if (filesWritten != nullptr)
            *filesWritten = fileNumber - 1 - writeFailures();
        logLine(kOut, QStringLiteral("doImageProcessing"), result);
        return result;
    };
    if (data == nullptr || size == nullptr || info == nullptr)
        return finish(0);

    uint8_t* const callerBuffer = data;
    // unsigned long can be 64 bits wide while buffer sizes are kept in 32, so a larger value is
    // clamped and not truncated.
    const auto callerSize = static_cast<uint32_t>(std::min<unsigned long>(*size, std::numeric_limits<uint32_t>::max()));
    takePage(data, callerSize, *info);
    // A page that outgrew its buffer while no page table could take the
    // larger one is processed in a buffer of our own: the caller's buffer
    // keeps the page as it came, and so do its size and description.
    const auto leaveOwnBuffer = [&] {
        // Returns true when the page had moved and was put back, which tells the code at the end
        // not to update the caller's size and description. The buffer is emptied after takePage()
        // has moved pageData away from it.
        if (pageData != ownPageBuffer.data())
            return false;
        takePage(callerBuffer, callerSize, *info);
        ownPageBuffer = {};
        return true;
    };
    pageIndex = page;
    currentImageType = 0;
    const bool front = isFrontPage(scanMethod, page);
    const int streams = streamCount(jobSetting.ImageType, front);
    if (streams == 0)
        return finish(0);

    int result = 1;
    // Automatic cropping applies to paper size 0. If it fails, the function will return 0, but the
    // streams are still produced from the uncropped page.
    if (jobSetting.PaperSize == 0) {
        result = doDeskewCrop(front) ? 1 : 0;
        if (result == 1 && gDebugLevel > 1)
            dumpPage("_cropped.tif", page);
    }
    if (jobSetting.BlankPageRemoval != 0) {
        // Starts at 0 because doBlankPageDetection() leaves it untouched when the library function
        // is not bound; such a page counts as not blank.
        int blank = 0;
        doBlankPageDetection(&blank);
        if (blank == 1) {
            logLine(kBlank, QStringLiteral("Discard blank page"), page);
            leaveOwnBuffer();
            return finish(1);
        }
    }

    // Every stream starts from the page as it is now.
    uint8_t* const pageBuffer = pageData;
    const uint32_t bufferSize = pageBufferSize;
    const IMAGEINFO keptInfo = imageInfo;
    // The copy is made only when a second stream will need the page again; a single stream may
    // consume it.
    std::vector<uint8_t> keptPage;
    if (streams > 1)
        keptPage.assign(pageData, pageData + size_t{keptInfo.height} * keptInfo.lineBytes);

    // Counts down, so with three streams the passes are 3, 2, 1. getCurrentImageType() turns the
    // position into an image type.
    for (int stream = streams; stream >= 1; --stream) {
        if (stream != streams) {
            pageData = pageBuffer;
            pageBufferSize = bufferSize;
            std::memcpy(pageData, keptPage.data(), keptPage.size());
            imageInfo = keptInfo;
        }
        produceStream(stream, front);
        // Advances even if the stream was not written, so each stream has a number of its own.
        ++fileNumber;
        // The limit also applies in the middle of a page: with ImageCount 3 and two streams
        // starting at file 3, the second one is not made.
        if (fileNumber - 1 == jobSetting.ImageCount)
            break;
    }

    // pageData has to leave expandedPage before that vector is emptied, or it would point at
    // storage no longer in use.
    pageData = pageBuffer;
    pageBufferSize = bufferSize;
    expandedPage = {};
    if (!leaveOwnBuffer()) {
        *size = bufferSize;
        *info = keptInfo;
    }
    return finish(result);
}

// The colour copy is taken after the resolution is reduced, so that both have the same size, but
// before the conversion removes the colour. Edges are filled after the turn, so left and top refer
// to the page as it is written.
void CImageProcessing::produceStream(int stream, bool front)
{
    updateProgressTitle();
    getCurrentImageType(stream, front);
    reduceResolution();
    keepColourForRecognition(front);
    convertStream(front);
    rotatePage();
    fillEdges();

    logLine(kBlank, kInfoHeader, fileNumber);
    // Comes before the image information is logged because it may expand a one-bit page to gray;
    // the log then shows what is really written.
    const QString extension = extensionAndLog();
    logImageInformation();
    // A searchable PDF job dumps its pages from debug level 2, other formats from level 3.
    if ((gDebugLevel > 1 && jobSetting.FileFormat == 5) || gDebugLevel > 2)
        dumpPage("_out.tif", fileNumber);

    QString path;
    if (settleOutputPath(extension, &path))
        writeStream(path);
    recognitionColour = {};
}

void CImageProcessing::updateProgressTitle()
{
    if (!progressDialog)
        return;
    QString title = progressDialog->title();
    // The spaces around the number keep a 3 from being found inside 13. A title without the
    // previous number stays as it is.
    title.replace(QStringLiteral(" %1 ").arg(fileNumber - 1), QStringLiteral(" %1 ").arg(fileNumber));
    progressDialog->setTitle(title);
    QCoreApplication::processEvents();
}

// --- Conversions ---

void CImageProcessing::reduceResolution()
{
    const UISETTING& s = jobSetting;
    const uint32_t target = currentImageType == 0 ? s.BWRes : (currentImageType == 1 ? s.GrayRes : s.ColorRes);
    // The resolution is only ever lowered: a target of 300 for a 200 dpi page, or a target of 0,
    // leaves the page alone.
    if (target == 0 || target >= imageInfo.xResolution)
        return;
    if (DeleteXYPixel(pageData, pageData, static_cast<int32_t>(target)) < 0)
        return;
    // Each side is scaled by its own resolution, before those are overwritten below. A page of
    // 6600 lines at 600 dpi reduced to 200 gets 2200 lines, and an uneven scan ends with equal
    // resolutions. The product is formed in 64 bits to avoid overflow.
    imageInfo.height = static_cast<uint32_t>(uint64_t{target} * imageInfo.height / imageInfo.yResolution);
    imageInfo.width = static_cast<uint32_t>(uint64_t{target} * imageInfo.width / imageInfo.xResolution);
    imageInfo.lineBytes = static_cast<uint32_t>(packedRowBytes(imageInfo.type, imageInfo.width));
    imageInfo.xResolution = target;
    imageInfo.yResolution = target;
}

void CImageProcessing::convertStream(bool front)
{
    const UISETTING& s = jobSetting;
    if (currentImageType == 2) {
        uint8_t table[256];
        buildGammaTable(table, side(front, s.FCBrightness, s.RCBrightness), side(front, s.FCContrast, s.RCContrast),
                        255, 0, 220, side(front, s.FCInvert, s.RCInvert));
        applyTable(table);
    } else if (currentImageType == 1) {
        convertToGray(front);
    } else {
        convertToBlackAndWhite(front);
    }
}

// doColorDropOut() can leave the page in colour, either by failing or because channel 4 was chosen
// without the advanced setting. The type is therefore tested afterwards and Color2Gray() takes
// over. A page that came out gray or one-bit is left alone.
void CImageProcessing::dropOutColour(bool front, uint8_t channel)
{
    if (channel == 0) {
        Color2Gray(0);
        return;
    }
    doColorDropOut(front);
    if (imageInfo.type == kImageTypeColor)
        Color2Gray(channel);
}

void CImageProcessing::convertToGray(bool front)
{
    const UISETTING& s = jobSetting;
    if (imageInfo.type == kImageTypeColor)
        dropOutColour(front, side(front, s.FGColorDropOut, s.RGColorDropOut));
    // Quality 2 is done here with a table that includes the inversion. The other qualities go to
    // the library, which is not told about inversion, so it follows as a separate step.
    if (side(front, s.FGrayQuality, s.RGrayQuality) == 2) {
        uint8_t table[256];
        buildGammaTable(table, side(front, s.FGBrightness, s.RGBrightness), side(front, s.FGContrast, s.RGContrast),
                        255, 0, 220, side(front, s.FGInvert, s.RGInvert));
        applyTable(table);
    } else {
        doGrayQuality(front);
        if (side(front, s.FGInvert, s.RGInvert) != 0)
            doInvert();
    }
}

// A page that is already one-bit, from the scanner or from the drop-out with method 1, skips the
// threshold step and goes straight to despeckling and inversion.
void CImageProcessing::convertToBlackAndWhite(bool front)
{
    const UISETTING& s = jobSetting;
    if (imageInfo.type == kImageTypeColor)
        dropOutColour(front, side(front, s.FBColorDropOut, s.RBColorDropOut));
    const uint8_t method = side(front, s.FBinaryProcess, s.RBinaryProcess);
    if (imageInfo.type == kImageTypeGray) {
        // Method 0 uses the library's dynamic threshold and, if that fails, a fixed one of 128.
        // Method 1 applies the user's threshold, and higher methods halftone the gray page before
        // that same threshold.
        if (method == 0) {
            if (!doDynamicThresold(front))
                Gray2Lineart(128);
        } else {
            // doHalftone() takes 16-bit dimensions, so a page with a side above 65535 is not
            // halftoned and just thresholded.
            if (method > 1 && imageInfo.width <= 0xFFFF && imageInfo.height <= 0xFFFF)
                doHalftone(pageData, static_cast<uint16_t>(imageInfo.width), static_cast<uint16_t>(imageInfo.height),
                           method);
            const int32_t brightness = side(front, s.FBBrightness, s.RBBrightness);
            if (brightness != 0) {
                uint8_t table[256];
                buildGammaTable(table, brightness, 0, 255, 0, 100, 0);
                applyTable(table);
            }
            Gray2Lineart(side(front, s.FBThreshold, s.RBThreshold));
        }
    }
    // Despeckling runs before the inversion, so it sees the page in the same sense whether or not
    // the user asked for a negative.
    if (s.NoiseNumber != 0)
        doDespeckle();
    if (side(front, s.FBInvert, s.RBInvert) != 0)
        doInvert();
}

// Maps every byte of the page in place, row padding included. It works the same for gray pixels
// and for the single components of colour pixels, but is not meant for one-bit data.
void CImageProcessing::applyTable(const uint8_t* table)
{
    if (!pageIsValid())
        return;
    const size_t total = size_t{imageInfo.height} * imageInfo.lineBytes;
    for (size_t i = 0; i < total; ++i)
        pageData[i] = table[pageData[i]];
}

void CImageProcessing::rotatePage()
{
    switch (jobSetting.Rotation) {
    case 1:
        rotateCW90Image();
        break;
    case 2:
        rotate180Image();
        break;
    case 3:
        rotateCCW90Image();
        break;
    default:
        break;
    }
}

// Keeps a colour copy of a gray or B&W stream so that recognition can read it in place of the
// converted page. The object is pointed at the copy for a moment, so that the ordinary turn and
// edge fill can be used on it, and is then put back exactly as it was.
void CImageProcessing::keepColourForRecognition(bool front)
{
    // Emptied before any test, because an empty vector is what tells writeSearchablePdf() that
    // there is no colour page.
    recognitionColour = {};
    const UISETTING& s = jobSetting;
    const uint8_t dropOut = currentImageType == 0 ? side(front, s.FBColorDropOut, s.RBColorDropOut)
                                                  : side(front, s.FGColorDropOut, s.RGColorDropOut);
    // A colour dropped out of the page is not to be read back from the
    // colour page.
    if (s.FileFormat != 5 || engineEnabled != 1 || currentImageType == 2 || !pageIsValid(kImageTypeColor)
        || dropOut != 0)
        return;
    std::vector<uint8_t> colour(pageData, pageData + size_t{imageInfo.height} * imageInfo.lineBytes);
    uint8_t* const page = pageData;
    const uint32_t size = pageBufferSize;
    const IMAGEINFO info = imageInfo;
    uint8_t block[sizeof paramBlock];
    // fillEdges() goes through doEdgeClean(), which rewrites the parameter block, so the block is
    // saved together with the page state.
    std::memcpy(block, paramBlock, sizeof block);
    // The same turn and fill are done again for the real page; without this switch they would
    // appear twice in the log.
    operationLogOff = true;
    takePage(colour.data(), static_cast<uint32_t>(colour.size()), info);
    rotatePage();
    fillEdges();
    // The turn and the edge fill work within the page's buffer; one that
    // left it is not followed here.
    const bool inPlace = pageData == colour.data();
    // The description after the turn has to be taken now, since takePage() below puts back the one
    // from before it.
    recognitionColourInfo = imageInfo;
    operationLogOff = false;
    std::memcpy(paramBlock, block, sizeof block);
    takePage(page, size, info);
    if (inPlace)
        recognitionColour = std::move(colour);
}

bool CImageProcessing::writeColourForRecognition(const QString& path)
{
    const IMAGEINFO& c = recognitionColourInfo;
    // A colour page that did not come out of the turn as large as the
    // stream's page is not read in its place.
    if (recognitionColour.empty() || path.isEmpty() || c.width != imageInfo.width || c.height != imageInfo.height)
        return false;
    return commonFun.saveTIFFFile(path, recognitionColour.data(), static_cast<int32_t>(c.width),
                                  static_cast<int32_t>(c.height), static_cast<int32_t>(c.lineBytes),
                                  static_cast<int32_t>(c.xResolution), false);
}

// Skips the library when no edge is set, and handles edges that overlap without calling it.
void CImageProcessing::fillEdges()
{
    const UISETTING& s = jobSetting;
    if (s.LeftEdge == 0 && s.TopEdge == 0 && s.RightEdge == 0 && s.BottomEdge == 0)
        return;
    const uint64_t across = (uint64_t{s.LeftEdge} + s.RightEdge) * imageInfo.xResolution * 10 / 254;
    const uint64_t down = (uint64_t{s.TopEdge} + s.BottomEdge) * imageInfo.yResolution * 10 / 254;
    // The two opposite edges together exceed the page, so nothing of the image would remain and
    // all of it gets the edge colour. For example, 100 mm and 120 mm at 200 dpi make 1732 pixels,
    // more than a width of 1700.
    if (across > imageInfo.width || down > imageInfo.height) {
        if (pageIsValid())
            std::memset(pageData, s.EdgeColor == 0 ? 255 : 0, size_t{imageInfo.height} * imageInfo.lineBytes);
        return;
    }
    doEdgeClean();
}

// --- Output ---

QString CImageProcessing::extensionAndLog()
{
    const FileFormatRow* row = fileFormatRow(jobSetting.FileFormat);
    if (row == nullptr)
        return QString();
    logText(kBlank, QStringLiteral("FileFormat"), QString::fromLatin1(row->logText));
    // JPEG and PNG are marked in the table as written in gray, so a one-bit page is expanded
    // before its information is logged and its data saved.
    if (row->grayForBlackAndWhite && imageInfo.type == kImageTypeLineart)
        expandLineartForWriting();
    return QString::fromLatin1(row->extension);
}

bool CImageProcessing::expandLineartForWriting()
{
    if (!pageIsValid(kImageTypeLineart))
        return false;
    // The bits are copied first because the gray form is normally written over the same buffer,
    // and would destroy bits not yet read.
    std::vector<uint8_t> bits(pageData, pageData + size_t{imageInfo.height} * imageInfo.lineBytes);
    const uint64_t graySize = uint64_t{imageInfo.width} * imageInfo.height;
    // Gray needs a byte per pixel: 1648 by 2200 takes 453200 bytes as one-bit data and 3625600 as
    // gray.
    if (graySize > pageBufferSize) {
        // A page scanned in B&W has no room for its gray form: it is
        // expanded beside the page buffer.
        expandedPage.assign(std::max<uint64_t>(graySize, bits.size()), 0);
        // pageData now refers to expandedPage. doImageProcessing() returns to the page buffer
        // before the next stream and after the last.
        pageData = expandedPage.data();
        pageBufferSize = static_cast<uint32_t>(expandedPage.size());
    }
    return Lineart2Gray(pageData, bits.data());
}

void CImageProcessing::logImageInformation()
{
    logLine(kBlank, QStringLiteral("Image Type"), imageInfo.type);
    logLine(kBlank, QStringLiteral("XRes"), static_cast<int32_t>(imageInfo.xResolution));
    logLine(kBlank, QStringLiteral("YRes"), static_cast<int32_t>(imageInfo.yResolution));
    logLine(kBlank, QStringLiteral("BitsPerPixel"), imageInfo.bits);
    logLine(kBlank, QStringLiteral("Width"), static_cast<int32_t>(imageInfo.width));
    logLine(kBlank, QStringLiteral("Length"), static_cast<int32_t>(imageInfo.height));
    logLine(kBlank, QStringLiteral("BytesPerLine"), static_cast<int32_t>(imageInfo.lineBytes));
    logLine(kBlank, kInfoHeader, fileNumber);
}

void CImageProcessing::dumpPage(const char* suffix, int number)
{
    // The number is padded to four digits: 12 with "_cropped.tif" gives 0012_cropped.tif in the
    // debug folder.
    const QString name = QStringLiteral("%1%2").arg(number, 4, 10, QLatin1Char('0')).arg(QLatin1String(suffix));
    commonFun.saveTIFFFile(QDir(debugFolder).absoluteFilePath(name), pageData, static_cast<int32_t>(imageInfo.width),
                           static_cast<int32_t>(imageInfo.height), static_cast<int32_t>(imageInfo.lineBytes),
                           static_cast<int32_t>(imageInfo.xResolution), false);
}

bool CImageProcessing::pathTaken(const QString& path) const
{
    // A page still waiting for recognition holds its name already: the
    // sequential pipeline would have written it by now.
    return nameTaken(path) || (recognitionQueue && recognitionQueue->isPendingOutput(path));
}

// Decides where the stream goes and returns false when it is not to be written. SameNameAction 0
// looks for a free name, 1 keeps the name even if it is taken, and other values ask the user.
bool CImageProcessing::settleOutputPath(const QString& extension, QString* path)
{
    const UISETTING& s = jobSetting;
    const bool oneFile = isOneFileFormat(s);
    // Later pages of a shared file reuse the name settled by the first. They must skip the test
    // for an existing name, since by then the file is their own.
    if (oneFile && !strMPDF.isEmpty()) {
        *path = strMPDF;
    } else {
        const QDir folder(outputFolder);
        // The setting is stored one lower than the number of digits, so 0 means one digit.
        const int digits = s.SeqDigitals + 1;
        // updateExample() fills in the template in place, so it works on a copy and nameTemplate
        // stays intact for the next file.
        QString name = nameTemplate;
        commonFun.updateExample(name, fileNumber, digits);
        *path = folder.absoluteFilePath(name + extension);
        if (s.SameNameAction != 1 && pathTaken(*path)) {
            if (s.SameNameAction == 0) {
                // A template with %Seq is tried with higher numbers: if 5 is taken, then 6, 7 and
                // so on. Without it the number may not show in the name, so the counter is
                // appended to keep the tries apart. fileNumber itself does not move.
                const bool numbered = nameTemplate.contains(QStringLiteral("%Seq"));
                bool found = false;
                for (int i = 1; i <= kMaxNameTries && !found; ++i) {
                    QString next = nameTemplate;
                    commonFun.updateExample(next, fileNumber + i, digits);
                    if (!numbered)
                        next += QString::number(i);
                    *path = folder.absoluteFilePath(next + extension);
                    found = !pathTaken(*path);
                }
                if (!found) {
                    recordWriteFailure(*path);
                    return false;
                }
            } else {
                *path = askForName(*path, extension);
                // An empty answer means the stream is skipped; unlike a failed search for a name,
                // this is not recorded as a write failure.
                if (path->isEmpty())
                    return false;
            }
        }
        if (oneFile)
            strMPDF = *path;
    }
    // Applies to every way a path was found, including the name shared by a whole job.
    const QFileInfo file(*path);
    if (file.exists() && !(file.permissions() & QFileDevice::WriteOwner)) {
        logText(kBlank, QStringLiteral("File read only"), *path);
        return false;
    }
    return true;
}

QString CImageProcessing::askForName(const QString& existing, const QString& extension)
{
    if (!prompts.askFileName)
        return QString();
    const QString answer = prompts.askFileName(existing, QStringLiteral("Images (*%1)").arg(extension));
    // The answer is taken as given, made absolute: it gets no extension and is not checked again
    // for an existing file.
    return answer.isEmpty() ? QString() : QFileInfo(answer).absoluteFilePath();
}

void CImageProcessing::writeStream(const QString& path)
{
    const UISETTING& s = jobSetting;
    const auto width = static_cast<int32_t>(imageInfo.width);
    const auto lines = static_cast<int32_t>(imageInfo.height);
    const auto lineBytes = static_cast<int32_t>(imageInfo.lineBytes);
    const auto dpi = static_cast<int32_t>(imageInfo.xResolution);
    bool written = false;
    // Cleared first so that a reason reported below belongs to this file and not to an earlier
    // one.
    commonFun.clearLastWriteError();
    switch (s.FileFormat) {
    case 2:
        written = commonFun.saveBitmapFile(path, pageData, width, lines, lineBytes, dpi);
        break;
    case 1:
        if (s.MultiPageOneFile == 0) {
            written = commonFun.saveTIFFFile(path, pageData, width, lines, lineBytes, dpi, false);
        } else {
            // The first page creates the shared TIFF and later ones are appended. The flag is set
            // only by a successful write, so if the first page fails, the next one creates the
            // file.
            written = sharedFileStarted ? commonFun.appendTIFFImage(pageData, width, lines, lineBytes, dpi)
                                        : commonFun.saveTIFFFile(path, pageData, width, lines, lineBytes, dpi, true);
            sharedFileStarted = sharedFileStarted || written;
        }
        break;
    case 5:
        written = writeSearchablePdf(path);
        break;
    case 0:
    case 3:
    case 4:
        written = commonFun.saveImageFile(path, s.FileFormat, pageData, width, lines, lineBytes, dpi, fileNumber,
                                          s.MultiPageOneFile);
        break;
    default:
        break;
    }
    if (written) {
        // Remembers which images went into the shared PDF. Separate files need no such list.
        if (s.FileFormat == 3 && s.MultiPageOneFile != 0)
            documentImages.push_back(fileNumber);
        return;
    }
    // The searchable PDF's engine tells its reason in the log only.
    recordWriteFailure(path, commonFun.lastWriteError(), isOneFileFormat(s) ? fileNumber : 0,
                       commonFun.lastLeftBehind());
}

// Without the recognition engine this fails at once. In background mode the page is saved to
// temporary images and queued; otherwise recognition runs here while the dialog shows it.
bool CImageProcessing::writeSearchablePdf(const QString& path)
{
    searchablePdfPath = path;
    const bool oneFile = jobSetting.MultiPageOneFile != 0;
    const auto width = static_cast<int32_t>(imageInfo.width);
    const auto lines = static_cast<int32_t>(imageInfo.height);
    const auto lineBytes = static_cast<int32_t>(imageInfo.lineBytes);
    const auto dpi = static_cast<int32_t>(imageInfo.xResolution);
    if (engineEnabled != 1) {
        // Without the engine no searchable PDF can be made.
        logText(kBlank, QStringLiteral("PDF path"), path);
        return false;
    }
    if (backgroundRecognition) {
        if (oneFile && !documentFolderReady())
            return false;
        COcrQueue& queue = ocrQueue();
        const QString image = queue.newImagePath();
        if (image.isEmpty() || !commonFun.saveTIFFFile(image, pageData, width, lines, lineBytes, dpi, false))
            return false;
        // Without the colour page the gray page is recognised.
        QString colour = recognitionColour.empty() ? QString() : queue.newImagePath();
        // A colour image that could not be written is removed and its path cleared, so that the
        // queued job does not refer to it and recognition uses the gray page.
        if (!colour.isEmpty() && !writeColourForRecognition(colour)) {
            QFile::remove(colour);
            colour.clear();
        }
        logText(kBlank, QStringLiteral("PDF path"), path);
        const qint64 bytes = QFileInfo(image).size() + (colour.isEmpty() ? 0 : QFileInfo(colour).size());
        // The second field, the page's own output path, is empty for a shared document, just as in
        // the direct call to runRecognition() below. The sizes of both images go along with the
        // job.
        queue.push({image, oneFile ? QString() : path, oneFile ? path : pdfOutputName(path), bytes, colour},
                   eventPump());
        // True means queued, not yet written. Until the job is done, pathTaken() learns from the
        // queue that the name is in use.
        return true;
    }

    // A QPointer becomes null if the dialog is destroyed during recognition, so it is tested again
    // before the title is put back.
    QPointer<PipelineUi> dialog = progressDialog;
    QString keptTitle;
    if (dialog) {
        keptTitle = dialog->title();
        dialog->processingOCR(true, ocrTitle);
    }
    const QString image = QDir(debugFolder).absoluteFilePath(QStringLiteral("Tif2PdfTemp.tif"));
    bool written = commonFun.saveTIFFFile(image, pageData, width, lines, lineBytes, dpi, false);
    QString colour;
    if (written && !recognitionColour.empty()) {
        colour = QDir(debugFolder).absoluteFilePath(QStringLiteral("Tif2PdfColour.tif"));
        if (!writeColourForRecognition(colour)) {
            QFile::remove(colour);
            colour.clear();
        }
    }
    logText(kBlank, QStringLiteral("PDF path"), path);
    if (written)
        written = runRecognition(image, oneFile ? QString() : path, colour);
    // The temporary images have fixed names that the next page uses again, so they are removed
    // whether or not recognition succeeded.
    QFile::remove(image);
    if (!colour.isEmpty())
        QFile::remove(colour);
    if (dialog) {
        dialog->processingOCR(false, ocrTitle);
        dialog->setTitle(keptTitle);
        QCoreApplication::processEvents();
    }
    return written;
}

void CImageProcessing::recordWriteFailure(const QString& path, const QString& reason, int image,
                                          const QString& leftBehind)
{
    // Has to be read before the insertion below, after which the list is no longer empty.
    const bool first = jobWriteFailures.empty();
    // An image found lost late (with its document) goes before the later
    // images of its file.
    const auto later = image > 0 ? std::find_if(jobWriteFailures.begin(), jobWriteFailures.end(),
                                                [&](const OutputFailure& failure) {
                                                    return failure.path == path && failure.image > image;
                                                })
                                 : jobWriteFailures.end();
    jobWriteFailures.insert(later, {path, image, leftBehind});
    logText(kBlank, QStringLiteral("File not written"), path);
    // The first failure of a job is shown at once; the end of the job
    // lists them all.
    if (first && prompts.warnWriteFailure)
        prompts.warnWriteFailure(path, reason, leftBehind);
}
