#include "FileIo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "ErrorInfo.h"

namespace fre {
namespace {

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

}  // namespace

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
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    const int error = errno;
    return failf(error == ENOENT || error == ENOTDIR ? FRE_E_FILE_NOT_FOUND : E_ACCESSDENIED,
                 "Cannot open the %s \"%s\": %s", what, path.c_str(), std::strerror(error));
  }
  struct stat info {};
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
  FileDescriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (fd.get() < 0) {
    const int error = errno;
    return failf(FRE_E_WRITE, "Cannot create the %s \"%s\": %s", what, path.c_str(), std::strerror(error));
  }
  HRESULT hr = writeAllBytes(fd.get(), content.data(), content.size(), path);
  if (::close(fd.release()) != 0 && SUCCEEDED(hr)) {
    const int error = errno;
    hr = failf(FRE_E_WRITE, "Cannot write \"%s\": %s", path.c_str(), std::strerror(error));
  }
  return hr;
}

}  // namespace fre
