/*
 * Reads small files whole and replaces files as a whole through a temporary file beside the
 * target. writePrivateFile drives the write path: create opens the part file, writeAllBytes fills
 * it and commit flushes, closes and renames it. Until the rename succeeds, partPath_ names a file
 * that discard, also run by the destructor, removes. System call failures are turned into recorded
 * errors with the system's own text.
 */
#include "FileIo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

#include "ErrorInfo.h"

namespace fre {
namespace {

// Closes the descriptor on each return path of readSmallFile. It cannot be copied, as two owners
// would close the same number twice.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

// Gives two digits a byte, high half first: 0xA7 becomes "A7", and randomHex(4) gives 8 digits.
std::string randomHex(size_t bytes) {
  static const char hex[] = "0123456789ABCDEF";
  std::random_device source;
  std::string out;
  for (size_t i = 0; i < bytes; ++i) {
    const unsigned byte = source() & 0xFF;
    out += hex[byte >> 4];
    out += hex[byte & 0xF];
  }
  return out;
}

// write may take fewer bytes than asked, so the loop goes on from where it stopped: of 10000 bytes
// with 4096 written, 5904 remain. The path serves only the error description.
HRESULT writeAllBytes(int fd, const void* data, size_t size, const std::string& path) {
  const auto* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t written = ::write(fd, bytes, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      return failf(FRE_E_WRITE, "Cannot write \"%s\": %s", path.c_str(), std::strerror(error));
    }
    bytes += written;
    size -= static_cast<size_t>(written);
  }
  return S_OK;
}

HRESULT readSmallFile(const std::string& path, size_t maxBytes, const char* what, std::string* content) {
  // Without O_NONBLOCK opening a FIFO waits for a writer that may never come.
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) {
    // Saved at once, since later calls may change errno.
    const int error = errno;
    return failf(error == ENOENT || error == ENOTDIR ? FRE_E_FILE_NOT_FOUND : E_ACCESSDENIED,
                 "Cannot open the %s \"%s\": %s", what, path.c_str(), std::strerror(error));
  }
  struct stat info {};
  // Asks the open descriptor rather than the path, so the answer holds for the very file that is
  // read below.
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
    return failf(E_INVALIDARG, "\"%s\" is not a regular file", path.c_str());
  }
  if (static_cast<uint64_t>(info.st_size) > maxBytes) {
    return failf(E_INVALIDARG, "The %s \"%s\" is too large (%lld bytes)", what, path.c_str(),
                 static_cast<long long>(info.st_size));
  }
  std::string data;
  data.resize(static_cast<size_t>(info.st_size));
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t got = ::read(fd.get(), data.data() + done, data.size() - done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      const int error = errno;
      return failf(E_ACCESSDENIED, "Cannot read the %s \"%s\": %s", what, path.c_str(), std::strerror(error));
    }
    if (got == 0) break;  // shrank while being read: take what is there
    done += static_cast<size_t>(got);
  }
  data.resize(done);
  *content = std::move(data);
  return S_OK;
}

HRESULT writePrivateFile(const std::string& path, const std::string& content, const char* what) {
  struct stat info {};
  // lstat looks at the link itself. The rename in commit would otherwise replace the link with a
  // plain file.
  if (::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
    return failf(FRE_E_WRITE, "Cannot write the %s \"%s\": it is a symbolic link", what, path.c_str());
  }
  AtomicFile file;
  HRESULT hr = file.create(path, 0600, what);
  if (SUCCEEDED(hr)) hr = writeAllBytes(file.descriptor(), content.data(), content.size(), path);
  if (SUCCEEDED(hr)) hr = file.commit();
  return hr;
}

// Discards an unfinished file first, so one object can be used for several files in turn.
HRESULT AtomicFile::create(const std::string& path, mode_t mode, const char* what) {
  discard();
  path_ = path;
  what_ = what;
  int error = 0;
  for (int attempt = 0; attempt < 16 && fd_ < 0; ++attempt) {
    partPath_ = path + ".part-" + randomHex(4);
    fd_ = ::open(partPath_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    error = errno;
    // Only a name already taken is worth another try; other errors would come back under a new
    // name too.
    if (fd_ < 0 && error != EEXIST) break;
  }
  if (fd_ < 0) {
    partPath_.clear();
    return failf(FRE_E_WRITE, "Cannot create the %s \"%s\": %s", what, path.c_str(), std::strerror(error));
  }
  return S_OK;
}

// Leaves -1 behind, so that neither commit nor discard closes the descriptor a second time.
int AtomicFile::takeDescriptor() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

HRESULT AtomicFile::commit() {
  if (partPath_.empty()) return failf(E_FAIL, "The %s \"%s\" was not created", what_.c_str(), path_.c_str());
  if (fd_ >= 0) {
    // Flushed before the rename, so that the target's name does not pass to data that failed to
    // reach the disk.
    const bool written = ::fsync(fd_) == 0;
    int error = errno;
    const bool closed = ::close(takeDescriptor()) == 0;
    // close may overwrite errno, so its error counts only when fsync succeeded; otherwise the
    // first error is reported.
    if (written && !closed) error = errno;
    if (!written || !closed) {
      discard();
      return failf(FRE_E_WRITE, "Cannot write the %s \"%s\": %s", what_.c_str(), path_.c_str(), std::strerror(error));
    }
  }
  if (::rename(partPath_.c_str(), path_.c_str()) != 0) {
    const int error = errno;
    discard();
    return failf(FRE_E_WRITE, "Cannot store the %s \"%s\": %s", what_.c_str(), path_.c_str(), std::strerror(error));
  }
  // Marks the file as committed: discard finds nothing to remove, and a second commit fails with
  // E_FAIL.
  partPath_.clear();
  return S_OK;
}

void AtomicFile::discard() {
  if (fd_ >= 0) ::close(takeDescriptor());
  if (!partPath_.empty()) {
    ::unlink(partPath_.c_str());
    partPath_.clear();
  }
}

}  // namespace fre
