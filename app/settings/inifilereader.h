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

    // The keys as read; for reading only.
    QSettings* settings() { return copy.get(); }

private:
    QTemporaryDir scratch;
    std::unique_ptr<QSettings> copy;
};
