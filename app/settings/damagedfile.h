// Setting aside a file of the program's own that its reader refuses whole
// (IniFileSnapshot::damaged). The file is never removed or written: it is
// given a free name beside its own, so that the user keeps what it held and
// the program saves in its place from then on.
#pragma once

#include <QString>

// The names a damaged file can be kept under: "<name>.damaged", then
// "<name>.damaged-2" up to "<name>.damaged-<kDamagedFileNames>".
constexpr int kDamagedFileNames = 100;

struct SetAsideFile {
    QString keptAs;   // the path the file has now; empty when it could not be set aside
    QString reason;   // why it could not
};

// Renames `path` to the first of its damaged-file names that nothing has: a
// file, a folder or a link there (a dangling one too) is left as it is.
// The rename moves the name `path` itself and never follows a link.
SetAsideFile setAsideDamagedFile(const QString& path);
