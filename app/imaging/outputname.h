// Names and folders of a scan job's files as the main window shows and
// checks them: the full path of the first output file, the output folder
// check with its fall-back, and the debug page dumps of the application
// folder.
#pragma once

#include <QDateTime>
#include <QString>

// The template expanded for sequence number 1 with `digitsIndex` + 1 digits.
QString firstFileName(const QString& nameTemplate, int digitsIndex,
                      const QDateTime& now = QDateTime::currentDateTime());

// `name` with the extension of `fileFormat` (none for a value that names no
// format) as an absolute path in `folder`, in native separators.
QString fullImagePath(const QString& folder, const QString& name, int fileFormat);

// The folder a job writes into, settled before the job feeds a sheet:
// `folder` as an absolute path, made with its missing parents when it does
// not exist, when a new file can be made in it. Otherwise the fall-back
// folder, made when it is missing, and `replaced` is set; an empty text when
// no new file can be made there either.
QString checkedOutputFolder(const QString& folder, bool* replaced);
// The fall-back output folder: the home folder followed by "/Documents".
QString fallbackOutputFolder();
// A new file can be made in `folder`: tried with a file that is removed
// again, since the permission bits do not tell (root, read-only mounts).
bool folderTakesNewFiles(const QString& folder);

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
