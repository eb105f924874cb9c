// Whether a shared library's file is whole before it is loaded.
//
// Loading maps the library's segments from its file; a file cut short (a
// broken update, a disk that filled up during an install) still has headers
// that name bytes past its end, and the first touch of those pages kills the
// process with SIGBUS inside the loader. A library whose file does not hold
// what its headers describe is therefore treated as missing.
#pragma once

#include <QString>

enum class LibraryFile {
    Whole,         // fit to be loaded
    Damaged,       // an ELF file that does not hold what its headers say
    NotALibrary,   // no ELF file at all (the loader refuses it by itself), or not a regular file
};

// Whole when `path` is a regular file (links followed: a bundle may link its
// libraries) holding an ELF object of this machine's class and byte order
// whose program header table, section header table, segments and sections
// all lie within the file. Opening never waits (a FIFO is refused).
LibraryFile checkLibraryFile(const QString& path);
bool isWholeLibraryFile(const QString& path);
