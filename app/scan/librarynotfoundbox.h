// The "Scanner library not found" box of a driver search that found no
// driver but library files that could not be loaded: any of them may well
// be the driver (an update that was cut short or ran out of space leaves
// such a file), so each is named with the reason.
//
// The box fits a small screen with its button whatever the folder holds: it
// names the first few files, the driver's own always among them, says how
// many more there are, and cuts a long path or reason as short as the
// screen needs; its details hold every file whole. A name shows on one line
// in its own writing direction: what would break the box's lines or turn the
// words after it around, and bytes that are no text, show as the name's
// bytes ("\n", "\xE2\x80\xAE").
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>

// A candidate file that could not be loaded, and why.
struct RefusedLibrary {
    QString path;           // as pathOfBytes() keeps a name that is not UTF-8
    bool damaged = false;   // its headers name bytes past its end: never loaded
    QString reason;         // else the loader's own words
};

struct NotFoundBox {
    QString text;
    QString details;   // every file whole, when the text leaves any out, cuts any short or breaks any with
                       // invisible places to break a line; else empty
};

// Whether a text of the box fits the screen.
using TextFits = std::function<bool(const QString& text)>;

// The box for `refused` (the files tried in name order, then those never
// tried); `driverFileName` is the driver's own file name. The text shows as
// much of each path and reason as `fits` (all it may show without one).
NotFoundBox libraryNotFoundBox(const QList<RefusedLibrary>& refused, const QString& driverFileName,
                               const TextFits& fits = nullptr);

// The loader's own words in the library's error text ("Cannot load library
// <path>: (<path>: file too short)"), or that whole text where it reads
// otherwise.
QString loaderReason(const QString& error, const QString& path);

// A path of the file system as the box takes it: UTF-8 decoded, and each
// byte that is no part of a character kept as the lone surrogate
// U+DC80 + byte, which no decoded text holds, so that the box can show it.
QString pathOfBytes(const QByteArray& path);
