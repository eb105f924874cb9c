// The entries of the main window's combo boxes that the form leaves empty,
// built from the message table.
//
// Lists whose position is a stored setting (method, invert, source, file
// format, drop-out channel, unit, rotation, edge fill, existing-file action)
// always hold every entry: a key the table lacks shows the built-in English
// text (or, failing that, the key), so that a translated table with a gap
// never shifts the entries after it and a stored value keeps its meaning.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>

// The text of an entry whose position is a stored value: the table's text,
// else the built-in English text, else the key.
QString entryText(const QStringList& lines, const char* key);

// Gray methods (index = FGrayQuality): Document, Photo, Normal.
QStringList documentTypeEntries(const QStringList& lines);

// Black-and-white methods (index = FBinaryProcess): dynamic threshold, fixed
// threshold, one halftone entry per pattern, diffusion. A halftone entry is
// the text of "HALFTONE" and the pattern number, with a blank between them
// when `blankBeforeNumber` (the front row of the Image tab's refresh).
QStringList binarizationEntries(const QStringList& lines, int halftoneCount,
                                bool blankBeforeNumber);

QStringList invertEntries(const QStringList& lines);

// Scan sources offered by the ability record's ScanMethod: automatic, feeder
// and flatbed with the choice (0x20); the flatbed alone (0x80); else the
// feeder alone.
QStringList scanSourceEntries(const QStringList& lines, uint16_t scanMethod);
// ScanSource of an entry's text (0 automatic .. 4 image merge), -1 for none.
int scanSourceOfText(const QStringList& lines, const QString& text);
// The ScanSource of the flatbed.
inline constexpr int kScanSourceFlatbed = 2;
// The message key of a ScanSource ("Automatic" .. "ImageMerge"), null for
// a value outside them.
const char* scanSourceKey(int source);

// JPEG, TIFF, BMP, PDF, PNG, and searchable PDF when the OCR engine exists.
QStringList fileFormatEntries(const QStringList& lines, bool searchablePdf);

QStringList colorDropEntries(const QStringList& lines);
QStringList unitEntries(const QStringList& lines);
QStringList rotationEntries(const QStringList& lines);
QStringList edgeFillEntries(const QStringList& lines);
// Existing-file action (index = SameNameAction): increase the number,
// overwrite, ask the user.
QStringList existingFileEntries(const QStringList& lines);
