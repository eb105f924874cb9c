// Reads an INI file of QSettings' format without handing its name to
// QSettings, which would open whatever has the name: wait for ever on a
// FIFO, read through a symbolic link. The file is read as a plain file
// (plainfiles.h) into a private copy, and QSettings reads the copy.
#pragma once

#include <QSettings>
#include <QString>
#include <QTemporaryDir>

#include <memory>

class IniFileSnapshot {
public:
    // What `path` holds now. A missing file, or anything but a regular file
    // at the name, reads as an empty file (every key takes its default).
    explicit IniFileSnapshot(const QString& path);
    IniFileSnapshot(const IniFileSnapshot&) = delete;
    IniFileSnapshot& operator=(const IniFileSnapshot&) = delete;

    // The keys as read; for reading only. A damaged file (damaged()) gives
    // the keys of the lines QSettings could read, a file larger than the
    // bound none at all.
    QSettings* settings() { return copy.get(); }

    // Whether the regular file at the name is refused whole: larger than
    // kMaxTextFileBytes, or not in QSettings' INI format in any of its
    // groups (a line that is no group, no key with a value and no ";"
    // comment). writeSettingsFile never saves over such a file. A file that
    // only lacks keys, or holds keys, groups or values that no one reads,
    // is not damaged.
    bool damaged() const { return refused; }

    // The first line of a damaged file that could not be read (from 1); 0
    // when the file is not damaged or was too large to be read at all.
    int unreadableLine() const { return firstUnreadable; }

private:
    QTemporaryDir scratch;
    std::unique_ptr<QSettings> copy;
    bool refused = false;
    int firstUnreadable = 0;
};
