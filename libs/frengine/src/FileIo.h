// Whole-file reads and writes with bounded sizes and clear errors.
#ifndef FRENGINE_FILEIO_H
#define FRENGINE_FILEIO_H

#include <sys/types.h>

#include <string>

#include "FREngine.h"

namespace fre {

// Reads a regular file of at most maxBytes; anything else (a FIFO, a
// device, a folder) is refused without waiting on it. what names the file's
// kind in error descriptions.
HRESULT readSmallFile(const std::string& path, size_t maxBytes, const char* what, std::string* content);
// Replaces the file as a whole (AtomicFile, mode 0600). A symbolic link at
// path is refused and left as it is.
HRESULT writePrivateFile(const std::string& path, const std::string& content, const char* what);
// Writes all bytes to fd.
HRESULT writeAllBytes(int fd, const void* data, size_t size, const std::string& path);

// Random bytes as upper-case hexadecimal digits.
std::string randomHex(size_t bytes);

// A file written under a new name beside its target and renamed over the
// target once complete: readers never see half a file, a failed write
// leaves the old file alone, and whatever stood at the target (a hard link,
// a FIFO) is replaced rather than written into. The new file is created
// exclusively and never through a link. Removed unless committed.
class AtomicFile {
 public:
  AtomicFile() = default;
  ~AtomicFile() { discard(); }
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  // Creates the new file with mode (less the umask); what names the file's
  // kind in error descriptions.
  HRESULT create(const std::string& path, mode_t mode, const char* what);
  const std::string& path() const { return path_; }
  // The new file's descriptor, owned by this object until takeDescriptor.
  int descriptor() const { return fd_; }
  // Hands the descriptor over to a caller that closes it before commit.
  int takeDescriptor();
  // Flushes and closes the new file (unless taken) and renames it over the
  // target; on any failure the new file is removed and the target kept.
  HRESULT commit();
  // Removes the new file.
  void discard();

 private:
  std::string path_;
  std::string partPath_;
  std::string what_;
  int fd_ = -1;
};

}  // namespace fre

#endif  // FRENGINE_FILEIO_H
