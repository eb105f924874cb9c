// Whole-file reads and writes with bounded sizes and clear errors.
#ifndef FRENGINE_FILEIO_H
#define FRENGINE_FILEIO_H

#include <string>

#include "FREngine.h"

namespace fre {

// Reads a regular file of at most maxBytes. what names the file's kind in
// error descriptions.
HRESULT readSmallFile(const std::string& path, size_t maxBytes, const char* what, std::string* content);
// Creates or replaces the file (mode 0600, not through a symbolic link).
HRESULT writePrivateFile(const std::string& path, const std::string& content, const char* what);
// Writes all bytes to fd.
HRESULT writeAllBytes(int fd, const void* data, size_t size, const std::string& path);

}  // namespace fre

#endif  // FRENGINE_FILEIO_H
