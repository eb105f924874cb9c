// The application's small service class: the developer log "scanlog.txt", a
// blocking sleep, the image file writers and the file-name template. Every
// object that needs these services owns one by value.
#pragma once

#include <QString>

#include <cstdint>
#include <memory>

class CheckedWriteDevice;
class QDateTime;
class QImage;
class QPainter;
class QPdfWriter;
class ReplacingFile;

// Labels of the banner lines; both end with a blank.
extern const char* const kStartLogBanner;
extern const char* const kEndLogBanner;

class CCommonFun {
public:
    CCommonFun();
    ~CCommonFun();
    CCommonFun(const CCommonFun&) = delete;
    CCommonFun& operator=(const CCommonFun&) = delete;

    // --- Log and sleep (scan side) ---

    // One log line in `file` (relative to the application folder) when
    // gDebugLevel is above 0. `value` carries a 32-bit number (-1: no value)
    // or, with valueIsText 1, points to a zero-terminated UTF-8 text.
    void saveDebugLog(QString file, QString label, QString prefix, int number, void* value,
                      int valueIsText);
    // The same line with a typed value.
    void saveDebugLog(const QString& file, const QString& label, const QString& prefix,
                      int number, int32_t value = -1);
    void saveDebugLog(const QString& file, const QString& label, const QString& prefix,
                      int number, const QString& text);

    // The first and the last line of a run, written by the scanner gateway.
    void writeStartBanner(const QString& file);
    void writeEndBanner(const QString& file);

    // Blocks the calling thread; processes no events.
    void doSleep(uint32_t milliseconds);

    // Console trace hook: writes nothing.
    void printMessage(const QString& text);

    // The folder of the log file (the executable's folder after construction).
    QString appFolder() const { return m_appFolder; }
    void setAppFolder(const QString& folder);

    // --- Image file writers ---
    // A page buffer is `lines` rows of `bytesPerLine` bytes; the pixel kind
    // follows from width against bytes per line (bilevel, gray, colour).
    // Every writer returns false when nothing good was written: a failed
    // open, write or close leaves no file under the name (or, for a page
    // appended to a multi-page TIFF, the file as it was before the page).

    // A one-page TIFF. With startMultiPage the file becomes the multi-page
    // TIFF that appendTIFFImage extends; without it the multi-page state is
    // neither read nor changed.
    bool saveTIFFFile(const QString& path, const uint8_t* data, int32_t width, int32_t lines,
                      int32_t bytesPerLine, int32_t dpi, bool startMultiPage);
    // Appends a page to the multi-page TIFF; false without a started one, or
    // when the name no longer leads to the very file of the earlier pages (a
    // link, a device, another file put in its place) or that file changed.
    bool appendTIFFImage(const uint8_t* data, int32_t width, int32_t lines, int32_t bytesPerLine,
                         int32_t dpi);
    // A BMP. For a colour page the red and blue bytes are exchanged in the
    // caller's buffer, which the caller does not use afterwards.
    bool saveBitmapFile(const QString& path, uint8_t* data, int32_t width, int32_t lines,
                        int32_t bytesPerLine, int32_t dpi);
    // Format 0 JPEG, 1 TIFF, 2 BMP, 4 PNG through Qt's image writers; 3 one
    // PDF page. Other formats write nothing (false). With multiPage a PDF page
    // continues the open document of the same path unless pageNo is 1; the
    // document is written when endPdfDocument() closes it.
    bool saveImageFile(const QString& path, int format, const uint8_t* data, int32_t width,
                       int32_t lines, int32_t bytesPerLine, int32_t dpi, int pageNo,
                       uint8_t multiPage);
    // Raw bytes to the file `name` in the folder `dir`.
    bool saveToFile(const QString& dir, const QString& name, const uint8_t* data, uint32_t size);
    // Why the last writer that failed did so ("No space left on device");
    // cleared before each write, so that a failure without a reason does
    // not show an earlier one.
    QString lastWriteError() const { return m_lastWriteError; }
    // The temporary file that the last failed writer could not remove (a
    // folder that takes new names but no removals), or an empty text;
    // cleared with the reason.
    QString lastLeftBehind() const { return m_lastLeftBehind; }
    void clearLastWriteError()
    {
        m_lastWriteError.clear();
        m_lastLeftBehind.clear();
    }

    // Ends the open PDF document and writes it out; true when there was none.
    bool endPdfDocument();
    bool isPdfDocumentOpen() const;

    // Forgets the multi-page TIFF and ends an open PDF document, so that the
    // pages of the next job never go into an earlier job's file. Returns the
    // result of ending the PDF.
    bool resetMultiPageState();

    // --- File-name template ---

    // Expands "%Seq" (number, at least `digits` digits) and the date and time
    // tokens in place, with the local time of the call.
    void updateExample(QString& name, int number, int digits);
    static void updateExample(QString& name, int number, int digits, const QDateTime& now);

private:
    void logText(const QString& prefix, const QString& label, const QString& text);
    void logNumber(const QString& prefix, const QString& label, int32_t value = -1);
    void logWriteFailure(const QString& path, const QString& reason);
    // Gives `file` up and logs the failure with `reason` (taken before, as
    // giving up closes the file): its temporary file is removed first, so
    // that one that cannot be removed is known with the failure.
    void failWrite(ReplacingFile& file, const QString& path, const QString& reason);

    bool savePdfPage(const QString& path, const QImage& page, int32_t dpi, int pageNo,
                     bool multiPage);
    bool startPdfDocument(const QString& path, int32_t dpi, const QImage& page);
    bool writeQtImage(const QString& path, const QImage& image, const char* format);

    QString m_appFolder;
    QString m_lastWriteError;
    QString m_lastLeftBehind;

    // Multi-page TIFF being built.
    QString multiTiffPath;
    int32_t multiTiffPages = 1;          // number of the next page
    int multiTiffLastFormat = 0;         // bits per pixel of the last page
    int64_t multiTiffLastSize = 0;       // strip length of the last page; 0: nothing to append to
    int64_t multiTiffFileSize = 0;       // the length the file had after the last page
    // The file the first page went into (device and inode): a later page
    // goes into that file only, never into another put under its name.
    uint64_t multiTiffDevice = 0;
    uint64_t multiTiffInode = 0;

    // PDF document being built: written to a temporary file beside its name
    // and put in place only when the document is complete.
    QString pdfPath;
    std::unique_ptr<ReplacingFile> pdfFile;
    std::unique_ptr<CheckedWriteDevice> pdfDevice;
    std::unique_ptr<QPdfWriter> printer;
    std::unique_ptr<QPainter> painter;
};
