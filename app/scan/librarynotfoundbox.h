// The "Scanner library not found" box of a driver search that found no
// driver but library files that could not be loaded: any of them may well
// be the driver (an update that was cut short or ran out of space leaves
// such a file), so each is named with the reason.
//
// The box fits a small screen with its button whatever the folder holds: it
// names the first few files, the driver's own always among them, says how
// many more there are, and cuts a long path or reason short; its details
// hold every file whole.
#pragma once

#include <QList>
#include <QString>

// A candidate file that could not be loaded, and why.
struct RefusedLibrary {
    QString path;
    bool damaged = false;   // its headers name bytes past its end: never loaded
    QString reason;         // else the loader's own words
};

struct NotFoundBox {
    QString text;
    QString details;   // every file whole, when the text leaves any out or cuts any short; else empty
};

// The box for `refused` (in name order); `driverFileName` is the driver's
// own file name.
NotFoundBox libraryNotFoundBox(const QList<RefusedLibrary>& refused, const QString& driverFileName);

// The loader's own words in the library's error text ("Cannot load library
// <path>: (<path>: file too short)"), or that whole text where it reads
// otherwise.
QString loaderReason(const QString& error, const QString& path);
