// Image file writers of CCommonFun.
//
// A file is written under a temporary name beside its final name and put in
// place only when every byte reached the disk, so a failed write never leaves
// a half-written file that looks good; whatever was at the final name (a link
// among them) is replaced, never written through. A page appended to a
// multi-page TIFF is written after the end of the file first and linked in
// last; when anything fails the file is cut back to the pages it held.
#include "commonfun.h"
#include "logmarks.h"

#include "checkedwritedevice.h"
#include "imagefilelayout.h"
#include "replacingfile.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using imagefile::PixelKind;

namespace {
using logmarks::kLogFile;
using logmarks::kBlank;
using logmarks::kIn;
using logmarks::kOut;

// TIFF offsets and the BMP file size are 32-bit fields.
constexpr int64_t kMaxFileSize = std::numeric_limits<uint32_t>::max();

bool writeAll(QIODevice& out, const void* data, int64_t size)
{
    return out.write(static_cast<const char*>(data), size) == size;
}

bool writeAll(QIODevice& out, const QByteArray& bytes)
{
    return writeAll(out, bytes.constData(), bytes.size());
}

// Device and inode of an open file.
bool identityOf(int fd, uint64_t* device, uint64_t* inode)
{
    struct stat info {};
    if (fd < 0 || ::fstat(fd, &info) != 0)
        return false;
    *device = static_cast<uint64_t>(info.st_dev);
    *inode = static_cast<uint64_t>(info.st_ino);
    return true;
}

// Opens the regular file at `path` for reading and writing, without
// following a link at its name and without waiting on a FIFO or a device,
// when it is the file of that device and inode. -1 otherwise, the reason in
// `reason`.
int openSameFile(const QString& path, uint64_t device, uint64_t inode, QString* reason)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *reason = QString::fromLocal8Bit(std::strerror(errno));
        return -1;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || static_cast<uint64_t>(info.st_dev) != device
        || static_cast<uint64_t>(info.st_ino) != inode) {
        ::close(fd);
        *reason = QStringLiteral("not the file of the earlier pages");
        return -1;
    }
    return fd;
}

PixelKind kindOfBits(int bits)
{
    if (bits == 1)
        return PixelKind::Bilevel;
    if (bits == 8)
        return PixelKind::Gray;
    return PixelKind::Colour;
}

// The caller's buffer as a QImage, the kind found by Qt's own tests; the
// pixels are shared unless the rows need copying (below).
QImage wrapPage(const uint8_t* data, int32_t width, int32_t lines, int32_t bytesPerLine,
                int32_t dpi)
{
    QImage::Format format = QImage::Format_Mono;
    if (width == bytesPerLine / 3)
        format = QImage::Format_RGB888;
    else if (width == bytesPerLine)
        format = QImage::Format_Indexed8;
    QImage image(data, width, lines, bytesPerLine, format);
    if (image.isNull())
        return image;
    // Qt's writers take rows as padded to 4 bytes (its BMP writer reads the
    // padding from the buffer, past the end of the last row): other rows are
    // copied into an image of Qt's own.
    if (bytesPerLine % 4 != 0)
        image = image.copy();
    const int dotsPerMetre = static_cast<int>(dpi * 100 / 2.54);
    image.setDotsPerMeterX(dotsPerMetre);
    image.setDotsPerMeterY(dotsPerMetre);
    if (format == QImage::Format_Mono) {
        image.setColorTable({0xFF000000u, 0xFFFFFFFFu});
    } else if (format == QImage::Format_Indexed8) {
        QList<QRgb> gray(256);
        for (int i = 0; i < 256; ++i)
            gray[i] = 0xFF000000u + static_cast<QRgb>(i) * 0x010101u;
        image.setColorTable(gray);
    }
    return image;
}

// The page is the image's size at its resolution. Qt's PDF pages measure
// whole points: a size between two is rounded up, so that no edge of the
// image is cut off.
QPageSize pdfPageSize(const QImage& page, int32_t dpi)
{
    const auto points = [dpi](int pixels) { return std::ceil(pixels * 72.0 / dpi - 1e-6); };
    return QPageSize(QSizeF(points(page.width()), points(page.height())), QPageSize::Point,
                     QString(), QPageSize::ExactMatch);
}

// Table of the Qt image formats by FileFormat number; 3 (PDF) and 5
// (searchable PDF) are not written through QImage.
const char* qtFormatName(int format)
{
    static const char* const names[] = {"JPG", "TIF", "BMP", "PDF", "PNG", ""};
    if (format < 0 || format > 5)
        return "";
    return names[format];
}

} // namespace

void CCommonFun::logText(const QString& prefix, const QString& label, const QString& text)
{
    saveDebugLog(kLogFile, label, prefix, 1, text);
}

void CCommonFun::logNumber(const QString& prefix, const QString& label, int32_t value)
{
    saveDebugLog(kLogFile, label, prefix, 1, value);
}

void CCommonFun::logWriteFailure(const QString& path, const QString& reason)
{
    m_lastWriteError = reason;
    logText(kBlank, QStringLiteral("Write failed"), path + QStringLiteral(" : ") + reason);
}

void CCommonFun::failWrite(ReplacingFile& file, const QString& path, const QString& reason)
{
    file.discard();
    logWriteFailure(path, reason);
    if (!file.leftBehind().isEmpty()) {
        m_lastLeftBehind = file.leftBehind();
        logText(kBlank, QStringLiteral("Temporary file left"), m_lastLeftBehind);
    }
}

// ---------------------------------------------------------------- TIFF

bool CCommonFun::saveTIFFFile(const QString& path, const uint8_t* data, int32_t width,
                              int32_t lines, int32_t bytesPerLine, int32_t dpi,
                              bool startMultiPage)
{
    if (startMultiPage) {
        // A new multi-page file: nothing is appended to an older one, even
        // when this page fails.
        multiTiffPages = 1;
        multiTiffPath = path;
        multiTiffLastSize = 0;
        multiTiffFileSize = 0;
        multiTiffDevice = 0;
        multiTiffInode = 0;
    }
    logNumber(kIn, QStringLiteral("saveTIFFFile"));
    logText(kBlank, QStringLiteral("TIFF path"), path);

    bool written = false;
    const int64_t stripBytes = static_cast<int64_t>(lines) * bytesPerLine;
    if (!imagefile::isValidPage(data, width, lines, bytesPerLine)) {
        logWriteFailure(path, QStringLiteral("not a valid page"));
    } else {
        const PixelKind kind = imagefile::pixelKindOf(width, bytesPerLine);
        const int64_t fileSize = imagefile::kTiffHeaderSize + imagefile::tiffRecordSize(kind) + stripBytes;
        ReplacingFile file(path);
        // The file put in place keeps the inode of the file written here.
        uint64_t device = 0, inode = 0;
        if (fileSize > kMaxFileSize) {
            logWriteFailure(path, QStringLiteral("page too large for TIFF"));
        } else if (!file.open(QIODevice::WriteOnly)) {
            failWrite(file, path, file.errorString());
        } else if (!writeAll(file, imagefile::tiffHeader())
                   || !writeAll(file, imagefile::tiffPageRecord(imagefile::kTiffHeaderSize, kind, width,
                                                                lines, bytesPerLine, dpi))
                   || !writeAll(file, data, stripBytes) || !identityOf(file.handle(), &device, &inode)
                   || !file.commit()) {
            failWrite(file, path, file.errorString());
        } else {
            written = true;
            if (startMultiPage) {
                multiTiffDevice = device;
                multiTiffInode = inode;
                multiTiffLastSize = stripBytes;
                multiTiffLastFormat = imagefile::bitsPerPixel(kind);
                multiTiffFileSize = fileSize;
                ++multiTiffPages;
            }
        }
    }
    logNumber(kOut, QStringLiteral("saveTIFFFile"));
    return written;
}

bool CCommonFun::appendTIFFImage(const uint8_t* data, int32_t width, int32_t lines,
                                 int32_t bytesPerLine, int32_t dpi)
{
    if (multiTiffLastSize == 0)
        return false;
    logNumber(kIn, QStringLiteral("appendTIFFImage"), multiTiffPages);

    const auto fail = [this](const QString& reason) {
        logWriteFailure(multiTiffPath, reason);
        logNumber(kOut, QStringLiteral("appendTIFFImage"));
        return false;
    };
    if (!imagefile::isValidPage(data, width, lines, bytesPerLine))
        return fail(QStringLiteral("not a valid page"));

    // Only the file of the earlier pages is written into, whatever has been
    // put under its name since. Unbuffered, so that nothing of a failed page
    // is left in a buffer that would keep the file from being cut back; the
    // system's reason for the first failed write is what the user is told.
    QString refused;
    const int fd = openSameFile(multiTiffPath, multiTiffDevice, multiTiffInode, &refused);
    if (fd < 0)
        return fail(refused);
    ReasonKeepingFile file;
    if (!file.open(fd, QIODevice::ReadWrite | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return fail(file.errorString());
    }
    // The link to the new page is patched into the previous page's record,
    // found from the end of the file: only a file that still ends where the
    // last page ended can be extended without damage.
    const int64_t oldSize = file.size();
    if (oldSize != multiTiffFileSize)
        return fail(QStringLiteral("file changed since its last page"));

    const PixelKind kind = imagefile::pixelKindOf(width, bytesPerLine);
    const int64_t stripBytes = static_cast<int64_t>(lines) * bytesPerLine;
    const QByteArray record = imagefile::tiffPageRecord(static_cast<uint32_t>(oldSize), kind, width,
                                                        lines, bytesPerLine, dpi);
    const int64_t newSize = oldSize + record.size() + stripBytes;
    if (newSize > kMaxFileSize)
        return fail(QStringLiteral("file too large for TIFF"));

    // The new page goes after the end first; the previous page points at it
    // only once it is complete.
    const int64_t linkAt = imagefile::tiffNextIfdPosition(oldSize, multiTiffLastSize,
                                                          kindOfBits(multiTiffLastFormat));
    if (!file.seek(oldSize) || !writeAll(file, record) || !writeAll(file, data, stripBytes)) {
        const QString reason = file.failureReason();
        file.resize(oldSize);
        return fail(reason);
    }
    const auto linkTo = [&file, linkAt](uint32_t offset) {
        const char bytes[4] = {static_cast<char>(offset & 0xFF), static_cast<char>((offset >> 8) & 0xFF),
                               static_cast<char>((offset >> 16) & 0xFF),
                               static_cast<char>((offset >> 24) & 0xFF)};
        return file.seek(linkAt) && writeAll(file, bytes, 4);
    };
    if (!linkTo(static_cast<uint32_t>(oldSize))) {
        const QString reason = file.failureReason();
        linkTo(0);
        file.resize(oldSize);
        return fail(reason);
    }
    file.close();
    // Should the close fail, the page is not counted, and the next page
    // refuses a file that does not end where the last counted page ended.
    if (file.error() != QFileDevice::NoError)
        return fail(file.errorString());

    multiTiffLastFormat = imagefile::bitsPerPixel(kind);
    multiTiffLastSize = stripBytes;
    multiTiffFileSize = newSize;
    ++multiTiffPages;
    logNumber(kOut, QStringLiteral("appendTIFFImage"));
    return true;
}

// ---------------------------------------------------------------- BMP

bool CCommonFun::saveBitmapFile(const QString& path, uint8_t* data, int32_t width, int32_t lines,
                                int32_t bytesPerLine, int32_t dpi)
{
    logText(kIn, QStringLiteral("saveBitmapFile"), path);
    const auto finish = [this](bool written) {
        logNumber(kOut, QStringLiteral("saveBitmapFile"));
        return written;
    };
    if (!imagefile::isValidPage(data, width, lines, bytesPerLine)) {
        logWriteFailure(path, QStringLiteral("not a valid page"));
        return finish(false);
    }
    const PixelKind kind = imagefile::pixelKindOf(width, bytesPerLine);
    const uint32_t rowLength = imagefile::bmpRowLength(kind, width);
    if (imagefile::bmpDataOffset(kind) + static_cast<int64_t>(rowLength) * lines > kMaxFileSize) {
        logWriteFailure(path, QStringLiteral("page too large for BMP"));
        return finish(false);
    }
    ReplacingFile file(path);
    if (!file.open(QIODevice::WriteOnly) || !writeAll(file, imagefile::bmpHeaders(kind, width, lines, dpi))) {
        failWrite(file, path, file.errorString());
        return finish(false);
    }
    // Padding stays white. A source row longer than the padded row holds no
    // more pixels, so only the padded row's length is copied.
    std::vector<uint8_t> row(rowLength, 0xFF);
    const size_t copyLength = std::min<size_t>(static_cast<size_t>(bytesPerLine), rowLength);
    for (int32_t y = lines - 1; y >= 0; --y) {
        uint8_t* source = data + static_cast<size_t>(y) * static_cast<size_t>(bytesPerLine);
        if (kind == PixelKind::Colour) {
            for (int32_t x = 0; x < width; ++x)
                std::swap(source[3 * x], source[3 * x + 2]);
        }
        std::copy_n(source, copyLength, row.begin());
        if (!writeAll(file, row.data(), rowLength)) {
            failWrite(file, path, file.errorString());
            return finish(false);
        }
    }
    if (!file.commit()) {
        failWrite(file, path, file.errorString());
        return finish(false);
    }
    return finish(true);
}

// ---------------------------------------------------------------- Qt writers

bool CCommonFun::saveImageFile(const QString& path, int format, const uint8_t* data, int32_t width,
                               int32_t lines, int32_t bytesPerLine, int32_t dpi, int pageNo,
                               uint8_t multiPage)
{
    logText(kIn, QStringLiteral("saveImageFile"), path);
    bool written = false;
    const char* formatName = qtFormatName(format);
    if (*formatName != '\0') {
        const QImage page = imagefile::isValidPage(data, width, lines, bytesPerLine)
                                ? wrapPage(data, width, lines, bytesPerLine, dpi)
                                : QImage();
        if (page.isNull() || (format == 3 && dpi <= 0))
            logWriteFailure(path, QStringLiteral("not a valid page"));
        else if (format == 3)
            written = savePdfPage(path, page, dpi, pageNo, multiPage != 0);
        else
            written = writeQtImage(path, page, formatName);
    }
    logNumber(kOut, QStringLiteral("saveImageFile"));
    return written;
}

bool CCommonFun::writeQtImage(const QString& path, const QImage& image, const char* format)
{
    const QByteArray name = QByteArray(format).toLower();
    if (!QImageWriter::supportedImageFormats().contains(name)) {
        // A missing image-format plug-in must not pass unnoticed.
        qWarning("Image format %s cannot be written: its Qt image plug-in is missing", format);
        logWriteFailure(path, QStringLiteral("no Qt image writer for %1").arg(QLatin1String(format)));
        return false;
    }
    ReplacingFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        failWrite(file, path, file.errorString());
        return false;
    }
    CheckedWriteDevice output(&file);
    QImageWriter writer(&output, name);
    writer.setQuality(-1);
    const bool encoded = writer.write(image);
    output.close();
    // A writer stopped by its file knows no more than "Unknown error": the
    // file's own reason is told.
    if (!encoded || output.failed()) {
        failWrite(file, path, output.failed() ? output.failureReason() : writer.errorString());
        return false;
    }
    if (!file.commit()) {
        failWrite(file, path, file.errorString());
        return false;
    }
    return true;
}

// ---------------------------------------------------------------- PDF

bool CCommonFun::savePdfPage(const QString& path, const QImage& page, int32_t dpi, int pageNo,
                             bool multiPage)
{
    // Only a later page of the same multi-page document continues it; page 1
    // always starts a new document, so a job never adds to an earlier job's.
    const bool continues = multiPage && painter && pageNo != 1 && path == pdfPath;
    if (continues) {
        printer->setPageSize(pdfPageSize(page, dpi));
        if (!printer->newPage()) {
            logWriteFailure(path, QStringLiteral("new PDF page refused"));
            return false;
        }
    } else {
        endPdfDocument();
        if (!startPdfDocument(path, dpi, page))
            return false;
    }
    // The document keeps the resolution of its first page: a page of another
    // resolution is drawn over its whole page, not at the first page's scale.
    const qreal scale = static_cast<qreal>(printer->resolution()) / dpi;
    painter->drawImage(QRectF(0, 0, page.width() * scale, page.height() * scale), page);
    if (!multiPage)
        return endPdfDocument();
    if (pdfDevice->failed()) {
        logWriteFailure(path, pdfDevice->failureReason());
        return false;
    }
    return true;
}

bool CCommonFun::startPdfDocument(const QString& path, int32_t dpi, const QImage& page)
{
    auto file = std::make_unique<ReplacingFile>(path);
    if (!file->open(QIODevice::WriteOnly)) {
        failWrite(*file, path, file->errorString());
        return false;
    }
    auto device = std::make_unique<CheckedWriteDevice>(file.get());
    auto writer = std::make_unique<QPdfWriter>(device.get());
    writer->setResolution(dpi);
    writer->setPageMargins(QMarginsF(0, 0, 0, 0));
    writer->setPageSize(pdfPageSize(page, dpi));
    auto pagePainter = std::make_unique<QPainter>();
    if (!pagePainter->begin(writer.get())) {
        writer.reset();
        device.reset();
        failWrite(*file, path, QStringLiteral("PDF output could not start"));
        return false;
    }
    pdfFile = std::move(file);
    pdfDevice = std::move(device);
    printer = std::move(writer);
    painter = std::move(pagePainter);
    pdfPath = path;
    return true;
}

bool CCommonFun::endPdfDocument()
{
    if (!painter)
        return true;
    bool written = painter->end();
    painter.reset();
    printer.reset();
    QString reason;
    if (pdfDevice->failed())
        reason = pdfDevice->failureReason();
    else if (!written)
        reason = QStringLiteral("PDF output failed");
    written = written && !pdfDevice->failed();
    pdfDevice.reset();
    if (written && !pdfFile->commit()) {
        reason = pdfFile->errorString();
        written = false;
    }
    if (!written)
        failWrite(*pdfFile, pdfPath, reason);
    pdfFile.reset();
    pdfPath.clear();
    return written;
}

bool CCommonFun::isPdfDocumentOpen() const
{
    return painter != nullptr;
}

bool CCommonFun::resetMultiPageState()
{
    multiTiffPath.clear();
    multiTiffPages = 1;
    multiTiffLastFormat = 0;
    multiTiffLastSize = 0;
    multiTiffFileSize = 0;
    multiTiffDevice = 0;
    multiTiffInode = 0;
    return endPdfDocument();
}

// ---------------------------------------------------------------- raw dump

bool CCommonFun::saveToFile(const QString& dir, const QString& name, const uint8_t* data,
                            uint32_t size)
{
    logText(kIn, QStringLiteral("saveToFile"), name);
    if (data == nullptr)
        return false;
    const QString path = QDir(dir).absoluteFilePath(name);
    ReplacingFile file(path);
    if (!file.open(QIODevice::WriteOnly) || !writeAll(file, data, size) || !file.commit()) {
        failWrite(file, path, file.errorString());
        return false;
    }
    logNumber(kOut, QStringLiteral("saveToFile"));
    return true;
}
