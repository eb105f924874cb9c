/*
 * Turns image and PDF files back into plain RGB pixels, page sizes or text, and measures how far
 * pixels lie from a generated test page. The image readers fill a DecodedImage, whose pixels run
 * row by row with three 8-bit channels whatever the file's own format. PDF questions go to
 * command-line programs through runTool, and a rendered page comes back by way of a PNG file and
 * readPng. compareExactly and compareLoosely then take the decoded image together with the
 * TestPage it should show.
 */
#include "ImageReaders.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>
#include <leptonica/allheaders.h>
#include <png.h>
#include <tiffio.h>

namespace {

// The message handler gets no pointer from its caller, so this tells it where to write. It is set
// only while readTiffPages runs; the handler drops messages that arrive when it is null.
thread_local std::string* tiffErrors = nullptr;

void collectTiffMessage(const char* module, const char* format, va_list args)
{
    if (tiffErrors == nullptr)
        return;
    // vsnprintf cuts a longer message to 511 characters and a closing zero.
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    *tiffErrors += std::string(module ? module : "") + ": " + text + "\n";
}

// Pixels are packed with the leftmost in the highest bit: x = 10 is read from byte 1, shifted
// right by 7 - 2 = 5. The same bit value gives black or white depending on oneIsWhite.
Rgb fromBits(const uint8_t* row, int x, bool oneIsWhite)
{
    const bool bit = (row[x / 8] >> (7 - x % 8)) & 1;
    const uint8_t v = bit == oneIsWhite ? 255 : 0;
    return {v, v, v};
}

// Decodes the directory the TIFF handle currently stands on. The branches cover 1-bit pixels, one
// byte per pixel, and three interleaved bytes per pixel. Only the 1-bit branch looks at the
// photometric tag; grey bytes are passed on as stored. A row that cannot be read ends the page
// with false, leaving the earlier rows in place.
bool readTiffPage(TIFF* tiff, DecodedImage* page)
{
    uint32_t width = 0;
    uint32_t height = 0;
    uint16_t bits = 0;
    uint16_t samples = 0;
    uint16_t photometric = 0;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    // Bits and samples have a default of 1 in the TIFF standard, which this call supplies when the
    // tag is absent. The plain getter leaves its variable alone in that case, hence the zeros set
    // above.
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric);
    TIFFGetField(tiff, TIFFTAG_XRESOLUTION, &page->xResolution);
    TIFFGetField(tiff, TIFFTAG_YRESOLUTION, &page->yResolution);
    page->width = static_cast<int>(width);
    page->height = static_cast<int>(height);
    page->bitsPerSample = bits;
    page->samplesPerPixel = samples;
    page->photometric = photometric;
    page->pixels.clear();
    // The library's scanline size includes the padding of 1-bit rows to whole bytes.
    std::vector<uint8_t> row(static_cast<size_t>(TIFFScanlineSize(tiff)));
    for (uint32_t y = 0; y < height; ++y) {
        if (TIFFReadScanline(tiff, row.data(), y, 0) < 0)
            return false;
        for (uint32_t x = 0; x < width; ++x) {
            if (bits == 1)
                page->pixels.push_back(fromBits(row.data(), static_cast<int>(x), photometric == PHOTOMETRIC_MINISBLACK));
            else if (samples == 1)
                page->pixels.push_back({row[x], row[x], row[x]});
            else
                page->pixels.push_back({row[3 * x], row[3 * x + 1], row[3 * x + 2]});
        }
    }
    return true;
}

// Runs a program to its end and succeeds only on exit code 0. With a null output its standard
// output is discarded. On failure the output array is left alone and the program's error text goes
// to stderr.
bool runTool(const QString& program, const QStringList& arguments, QByteArray* output)
{
    QProcess process;
    process.start(program, arguments);
    // Covers a program that cannot start as well as one still running after 60 seconds. The exit
    // code means something only after a normal exit, so the exit status is tested first.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0) {
        std::fprintf(stderr, "%s failed: %s\n", qPrintable(program),
                     process.readAllStandardError().constData());
        return false;
    }
    if (output)
        *output = process.readAllStandardOutput();
    return true;
}

} // namespace

std::vector<DecodedImage> readTiffPages(const QString& path, std::string* errors)
{
    std::string local;
    // A null errors still needs a target, because the loop below appends to it directly.
    tiffErrors = errors ? errors : &local;
    TIFFSetErrorHandler(collectTiffMessage);
    TIFFSetWarningHandler(collectTiffMessage);
    std::vector<DecodedImage> pages;
    if (TIFF* tiff = TIFFOpen(QFile::encodeName(path).constData(), "r")) {
        // Opening the file already loads its first directory, so the page is read before moving on
        // to the next one.
        do {
            DecodedImage page;
            if (!readTiffPage(tiff, &page)) {
                *tiffErrors += "unreadable page\n";
                // Pages decoded before the broken one are still returned, so a caller has to look
                // at errors or the page count to notice.
                break;
            }
            pages.push_back(std::move(page));
        } while (TIFFReadDirectory(tiff));
        TIFFClose(tiff);
    }
    // Without this the pointer would outlive the local string it may refer to.
    tiffErrors = nullptr;
    return pages;
}

// Leaves the resolution fields of the image as they were.
bool readPng(const QString& path, DecodedImage* image)
{
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, QFile::encodeName(path).constData()))
        return false;
    // Chosen after the header is read and before the pixels are: it makes libpng convert grey,
    // palette and 1-bit files to three bytes per pixel, and PNG_IMAGE_SIZE depends on it.
    png.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> buffer(PNG_IMAGE_SIZE(png));
    // A row stride of 0 means tightly packed rows, which the index 3 * i below relies on.
    if (!png_image_finish_read(&png, nullptr, buffer.data(), 0, nullptr)) {
        png_image_free(&png);
        return false;
    }
    image->width = static_cast<int>(png.width);
    image->height = static_cast<int>(png.height);
    image->pixels.resize(static_cast<size_t>(image->width) * image->height);
    for (size_t i = 0; i < image->pixels.size(); ++i)
        image->pixels[i] = {buffer[3 * i], buffer[3 * i + 1], buffer[3 * i + 2]};
    return true;
}

// Sets xResolution but not yResolution.
bool readJpeg(const QString& path, DecodedImage* image)
{
    FILE* file = std::fopen(QFile::encodeName(path).constData(), "rb");
    if (!file)
        return false;
    jpeg_decompress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, file);
    const bool ok = jpeg_read_header(&info, TRUE) == JPEG_HEADER_OK;
    if (ok) {
        // Has to fall between reading the header and starting decompression. Grey files then also
        // deliver three bytes per pixel, the size the row buffer is built for.
        info.out_color_space = JCS_RGB;
        jpeg_start_decompress(&info);
        image->width = static_cast<int>(info.output_width);
        image->height = static_cast<int>(info.output_height);
        // Unit 1 is dots per inch; a density in another unit is reported as 0.
        image->xResolution = info.density_unit == 1 ? info.X_density : 0;
        image->pixels.clear();
        std::vector<uint8_t> row(static_cast<size_t>(info.output_width) * 3);
        // jpeg_read_scanlines advances output_scanline itself. Reading to the last row is also
        // what allows jpeg_finish_decompress to be called.
        while (info.output_scanline < info.output_height) {
            JSAMPROW rows[1] = {row.data()};
            jpeg_read_scanlines(&info, rows, 1);
            for (int x = 0; x < image->width; ++x)
                image->pixels.push_back({row[3 * x], row[3 * x + 1], row[3 * x + 2]});
        }
        jpeg_finish_decompress(&info);
    }
    jpeg_destroy_decompress(&info);
    std::fclose(file);
    return ok;
}

bool readBmpWithLeptonica(const QString& path, DecodedImage* image)
{
    PIX* pix = pixRead(QFile::encodeName(path).constData());
    if (!pix)
        return false;
    // Brings every depth, palettes included, to one layout for pixGetRGBPixel. The result is a
    // reference of its own, so both images are destroyed at the end.
    PIX* rgb = pixConvertTo32(pix);
    image->width = static_cast<int>(pixGetWidth(rgb));
    image->height = static_cast<int>(pixGetHeight(rgb));
    image->xResolution = static_cast<float>(pixGetXRes(pix));
    image->yResolution = static_cast<float>(pixGetYRes(pix));
    image->pixels.clear();
    for (int y = 0; y < image->height; ++y) {
        for (int x = 0; x < image->width; ++x) {
            l_int32 r = 0, g = 0, b = 0;
            pixGetRGBPixel(rgb, x, y, &r, &g, &b);
            image->pixels.push_back({static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b)});
        }
    }
    pixDestroy(&rgb);
    pixDestroy(&pix);
    return true;
}

// Returns true only when as many size lines were parsed as the document says it has pages. If that
// check fails, pages still holds what was parsed.
bool pdfPageSizes(const QString& path, std::vector<PdfPageSize>* pages)
{
    QByteArray output;
    // The page range makes pdfinfo print one numbered size line per page, such as "Page 1 size:
    // 612 x 792 pts", which becomes {612, 792}. Without it there is a single unnumbered line that
    // the pattern does not match.
    if (!runTool(QStringLiteral("pdfinfo"), {QStringLiteral("-f"), QStringLiteral("1"),
                                             QStringLiteral("-l"), QStringLiteral("9999"), path},
                 &output))
        return false;
    pages->clear();
    static const QRegularExpression sizeLine(
        QStringLiteral("^Page\\s+(\\d+) size:\\s+([0-9.]+) x ([0-9.]+) pts"),
        QRegularExpression::MultilineOption);
    auto it = sizeLine.globalMatch(QString::fromUtf8(output));
    while (it.hasNext()) {
        const auto match = it.next();
        pages->push_back({match.captured(2).toDouble(), match.captured(3).toDouble()});
    }
    static const QRegularExpression pagesLine(QStringLiteral("^Pages:\\s+(\\d+)"),
                                              QRegularExpression::MultilineOption);
    const auto count = pagesLine.match(QString::fromUtf8(output));
    return count.hasMatch() && count.captured(1).toInt() == static_cast<int>(pages->size());
}

bool renderPdfPage(const QString& path, int pageNo, int dpi, const QString& workFolder,
                   DecodedImage* image)
{
    // With -singlefile the program adds only ".png" to this prefix and no page number, so the name
    // read back below is known. Rendering the same page again in the same folder overwrites the
    // file.
    const QString prefix = workFolder + QStringLiteral("/render-%1").arg(pageNo);
    if (!runTool(QStringLiteral("pdftocairo"),
                 {QStringLiteral("-r"), QString::number(dpi), QStringLiteral("-f"),
                  QString::number(pageNo), QStringLiteral("-l"), QString::number(pageNo),
                  QStringLiteral("-singlefile"), QStringLiteral("-png"), path, prefix},
                 nullptr))
        return false;
    return readPng(prefix + QStringLiteral(".png"), image);
}

std::string compareExactly(const TestPage& page, const DecodedImage& image)
{
    // Sizes go first: once they are equal, each coordinate of the page is also valid in the image.
    if (image.width != page.width || image.height != page.lines)
        return "size " + std::to_string(image.width) + "x" + std::to_string(image.height)
               + " instead of " + std::to_string(page.width) + "x" + std::to_string(page.lines);
    for (int y = 0; y < page.lines; ++y) {
        for (int x = 0; x < page.width; ++x) {
            const Rgb want = page.pixel(x, y);
            const Rgb got = image.at(x, y);
            if (want != got)
                return "pixel (" + std::to_string(x) + "," + std::to_string(y) + ") is "
                       + std::to_string(got[0]) + "/" + std::to_string(got[1]) + "/"
                       + std::to_string(got[2]) + " instead of " + std::to_string(want[0]) + "/"
                       + std::to_string(want[1]) + "/" + std::to_string(want[2]);
        }
    }
    return {};
}

Difference compareLoosely(const TestPage& page, const DecodedImage& image, int pixelTolerance)
{
    Difference result;
    // A smaller image gets the worst possible score instead of being indexed outside its pixels.
    if (image.width < page.width || image.height < page.lines) {
        result.meanAbs = 255;
        result.shareOff = 1;
        return result;
    }
    double sum = 0;
    int64_t off = 0;
    for (int y = 0; y < page.lines; ++y) {
        for (int x = 0; x < page.width; ++x) {
            const Rgb want = page.pixel(x, y);
            const Rgb got = image.at(x, y);
            int worst = 0;
            for (int c = 0; c < 3; ++c) {
                // Each channel counts towards the mean, but a pixel counts as off at most once, by
                // its worst channel. Differences of 10, 0 and 2 with a tolerance of 8 add 12 to
                // the sum and 1 to off; on a page of one pixel that gives meanAbs 4 and shareOff
                // 1.
                const int d = std::abs(int(want[c]) - int(got[c]));
                sum += d;
                worst = std::max(worst, d);
            }
            if (worst > pixelTolerance)
                ++off;
        }
    }
    const double pixels = static_cast<double>(page.width) * page.lines;
    result.meanAbs = sum / (pixels * 3);
    result.shareOff = static_cast<double>(off) / pixels;
    return result;
}

bool pdfPageText(const QString& path, int pageNo, QString* text)
{
    QByteArray output;
    // The final "-" sends the text to standard output, where runTool collects it.
    if (!runTool(QStringLiteral("pdftotext"),
                 {QStringLiteral("-q"), QStringLiteral("-f"), QString::number(pageNo), QStringLiteral("-l"),
                  QString::number(pageNo), path, QStringLiteral("-")},
                 &output))
        return false;
    *text = QString::fromUtf8(output);
    return true;
}

// An unreadable file and an empty one both give an empty array.
QByteArray readFileBytes(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}
