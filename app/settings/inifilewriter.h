// Writes settings into an INI file of QSettings' format without ever leaving
// it half-written.
//
// QSettings commits its file even when a write into it failed (a full disk
// leaves a cut-off file behind and sync() reports no error), and it writes
// through a symbolic link at the name, so its own writing is not used for
// files that must survive: the keys are put into a private scratch copy of
// the file through QSettings, read back and compared, and only then written
// beside the file as a new file and renamed over the name (replacePlainFile),
// with a modification time later than the replaced file's, so that QSettings
// objects that hold the old contents read the new ones.
#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>

// Keys with their group ("Scanner/ImageType") and the values to store.
using SettingValues = QList<QPair<QString, QVariant>>;

// Stores `values` in the INI file `path`, keeping every other key the file
// holds. Only a regular file's keys are kept: a link, a FIFO or the like at
// the name is replaced by the new file. True when the file holds them all
// afterwards; false with the reason in `reason` when not (a folder has the
// name, the file cannot be read or written), and the file is then as it was
// before.
bool writeSettingsFile(const QString& path, const SettingValues& values, QString* reason);
