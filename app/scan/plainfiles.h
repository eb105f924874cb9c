// The application's own files (settings, profiles, message tables, the log,
// the preview image), used only when they are plain files.
//
// Whoever can put something at one of these names could otherwise make the
// program wait for ever (opening a FIFO waits for its other end), have it
// read or write another file through a symbolic link, or write into a file
// that has a second name. So a file is opened without following a link at
// its name and without waiting, and used only when it is a regular file; a
// file is replaced by a new file written beside its name and renamed over
// it, which replaces whatever had the name instead of writing through it.
#pragma once

#include <QByteArray>
#include <QString>

// Bounds of what is read whole into memory.
constexpr qint64 kMaxTextFileBytes = 16 * 1024 * 1024;    // settings, profiles, tables
constexpr qint64 kMaxPreviewFileBytes = 64 * 1024 * 1024; // the preview image

enum class PlainFileRead {
    Read,      // the bytes were read
    Missing,   // nothing has the name
    Refused,   // something other than a regular file has it (a link, a FIFO, a folder)
    TooLarge,  // a regular file larger than allowed
    Failed,    // a regular file that could not be read
};

// Reads the regular file `path` whole when it holds at most `maxBytes`.
// `bytes` is empty unless the result is Read.
PlainFileRead readPlainFile(const QString& path, qint64 maxBytes, QByteArray* bytes);

// Whether `path` itself (not a link's target) is a regular file.
bool isPlainFile(const QString& path);

// Appends `bytes` to `path`, made when missing (mode 0666 less the umask).
// False, writing nothing, unless it is a regular file of the user's own
// with no other name.
bool appendToPlainFile(const QString& path, const QByteArray& bytes);

// Puts `bytes` at `path` as a new file: written beside the name, synced and
// renamed over it. It keeps the permissions of the regular file it replaces,
// and its modification time is later than that file's, so that a reader
// that trusts an unchanged size and time reads it again. False, with the
// reason in `reason` and `path` as it was, when it could not be done (a
// folder has the name, the folder cannot be written, the disk is full).
bool replacePlainFile(const QString& path, const QByteArray& bytes, QString* reason);

// Gives the file `from` the name `to` when nothing at all has that name (a
// dangling link counts); never copies, never replaces. When false, errno
// tells why (EEXIST: the name is taken).
bool renameToFreeName(const QString& from, const QString& to);
