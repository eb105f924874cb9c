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
    // What a damaged file (damaged()) reads as: the keys QSettings made of
    // what it could parse, or no keys at all.
    enum class DamagedFile { ReadWhatParses, ReadNothing };

    // What `path` holds now. A missing file, or anything but a regular file
    // at the name, reads as an empty file (every key takes its default).
    explicit IniFileSnapshot(const QString& path, DamagedFile damagedFile = DamagedFile::ReadWhatParses);
    IniFileSnapshot(const IniFileSnapshot&) = delete;
    IniFileSnapshot& operator=(const IniFileSnapshot&) = delete;

    // The keys as read; for reading only.
    QSettings* settings() { return copy.get(); }

    // Whether the regular file at the name is refused whole: larger than
    // kMaxTextFileBytes, or not in QSettings' INI format in any of its
    // groups (a line that is no group, no key with a value and no ";"
    // comment). writeSettingsFile never saves over such a file. A file that
    // only lacks keys, or holds keys, groups or values that no one reads,
    // is not damaged.
    bool damaged() const { return refused; }

private:
    QTemporaryDir scratch;
    std::unique_ptr<QSettings> copy;
    bool refused = false;
};
