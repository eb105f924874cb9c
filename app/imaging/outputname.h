// Names and folders of a scan job's files as the main window shows and
// checks them: the full path of the first output file, the output folder
// check with its fall-back, and the debug page dumps of the application
// folder.
#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

class QFontMetrics;

// The template expanded for sequence number 1 with `digitsIndex` + 1 digits.
QString firstFileName(const QString& nameTemplate, int digitsIndex,
                      const QDateTime& now = QDateTime::currentDateTime());

// `name` with the extension of `fileFormat` (none for a value that names no
// format) as an absolute path in `folder`, in native separators.
QString fullImagePath(const QString& folder, const QString& name, int fileFormat);

// The folder a job writes into, settled before the job feeds a sheet:
// `folder` as an absolute path, made with its missing parents when it does
// not exist, when it takes the files of a job (folderTakesNewFiles).
// Otherwise the fall-back folder, made when it is missing, and `replaced` is
// set; an empty text when that does not take them either. The check's files
// that a folder refused to remove are added to `leftBehind`.
QString checkedOutputFolder(const QString& folder, bool* replaced, QStringList* leftBehind = nullptr);
// The fall-back output folder: the home folder followed by "/Documents".
QString fallbackOutputFolder();
// `folder` takes the files of a job: the whole way of a page's file is tried
// with a file of the check's own, since neither the permission bits (root,
// read-only mounts) nor a file that could be made (a folder that takes new
// names but no renames or removals) tell. A new file is written beside a
// free name and renamed onto it, a second one renamed over it, and the name
// is removed again. A file that could not be removed is added to
// `leftBehind` (when given).
bool folderTakesNewFiles(const QString& folder, QStringList* leftBehind = nullptr);

// `path` as one line no wider than `width` in `metrics`, for messages that
// list files: characters go from the middle of the folder first, so that the
// file name stays whole, and from the middle of a file name that is wider
// than the line itself, so that its end (where the names of one job differ)
// stays readable. A path that fits is kept as it is.
QString readablePath(const QString& path, const QFontMetrics& metrics, int width);

// Something is at `path`: a file, a folder, a FIFO or a link, a dangling
// one too. An output name that is taken is never written through.
bool nameTaken(const QString& path);

// "%04d_raw.tif" with the page number.
QString rawDumpName(int pageNumber);
// A debug page dump of an earlier job: four digits, "_raw", "_cropped" or
// "_out", ".tif" (letter case ignored), and nothing else.
bool isDebugDumpName(const QString& fileName);
// Removes the regular files of `folder` whose whole name is a dump name;
// links, folders and every other name stay. Returns the number removed.
int removeDebugDumps(const QString& folder);
