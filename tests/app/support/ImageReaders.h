// Decoders independent of the writers under test: libtiff, libpng, libjpeg,
// Leptonica (BMP) and poppler's command-line tools (PDF).
#pragma once

#include "TestPages.h"

#include <QString>

#include <string>
#include <vector>

struct DecodedImage {
    int width = 0;
    int height = 0;
    std::vector<Rgb> pixels;   // row by row
    // TIFF fields of the page as libtiff reports them.
    int bitsPerSample = 0;
    int samplesPerPixel = 0;
    int photometric = -1;
    float xResolution = 0;
    float yResolution = 0;

    Rgb at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

// Every page of a TIFF; `errors` collects what libtiff complains about.
std::vector<DecodedImage> readTiffPages(const QString& path, std::string* errors);
bool readPng(const QString& path, DecodedImage* image);
bool readJpeg(const QString& path, DecodedImage* image);
bool readBmpWithLeptonica(const QString& path, DecodedImage* image);

// pdfinfo: page sizes in points, one entry per page.
struct PdfPageSize {
    double width = 0;
    double height = 0;
};
bool pdfPageSizes(const QString& path, std::vector<PdfPageSize>* pages);
// pdftotext: the text of page `pageNo` (from 1).
bool pdfPageText(const QString& path, int pageNo, QString* text);
// pdftocairo: page `pageNo` (from 1) rendered at `dpi`. (pdftoppm blurs the
// edges inside an image even at its own resolution; pdftocairo does not.)
bool renderPdfPage(const QString& path, int pageNo, int dpi, const QString& workFolder,
                   DecodedImage* image);

// Exact comparison; a message naming the first difference, empty when equal.
std::string compareExactly(const TestPage& page, const DecodedImage& image);
// Comparison for lossy paths: mean difference per channel and the share of
// pixels off by more than `pixelTolerance`, over the page's area at the top
// left of an image that may be larger.
struct Difference {
    double meanAbs = 0;
    double shareOff = 0;
};
Difference compareLoosely(const TestPage& page, const DecodedImage& image, int pixelTolerance);

QByteArray readFileBytes(const QString& path);
