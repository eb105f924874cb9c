#include "PrivateFiles.h"

#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Flags of every file the driver opens: no link, no wait on a FIFO.
constexpr int kSafeOpenFlags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;

std::string WithoutTrailingSlashes(std::string folder)
{
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder;
}

bool IsPrivateFolder(const struct stat& st)
{
    return S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

// Makes (when missing) and opens the per-user folder `bare`, checking the
// folder that was opened, not the name; -1 when it is refused.
int OpenPrivateFolder(const std::string& bare)
{
    if (bare.empty() || (mkdir(bare.c_str(), 0700) != 0 && errno != EEXIST))
        return -1;
    // O_NOFOLLOW: a link in the folder's place is refused, not followed.
    int fd = open(bare.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !IsPrivateFolder(st)) {
        close(fd);
        return -1;
    }
    return fd;
}

// `fd` (just opened) when it is a regular file, and for writing one of the
// driver's own: the user's, with no other name (a hard link planted at the
// name would let the driver write into someone's file). Else closes it and
// fails.
int KeepIfOwnFile(int fd, bool forWriting)
{
    if (fd < 0)
        return -1;
    struct stat st {};
    bool fine = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (fine && forWriting)
        fine = st.st_uid == geteuid() && st.st_nlink == 1;
    if (!fine) {
        close(fd);
        errno = EPERM;
        return -1;
    }
    return fd;
}

bool ForWriting(int flags)
{
    return (flags & O_ACCMODE) != O_RDONLY;
}

// Opens with `open` (the flags without O_TRUNC: a file is emptied only once
// it is known to be the driver's own) and checks what was opened.
int OpenChecked(int flags, const std::function<int(int flags)>& open)
{
    int fd = KeepIfOwnFile(open((flags & ~O_TRUNC) | kSafeOpenFlags), ForWriting(flags));
    if (fd >= 0 && (flags & O_TRUNC) && ftruncate(fd, 0) != 0) {
        int failure = errno;
        close(fd);
        errno = failure;
        return -1;
    }
    return fd;
}

}  // namespace

std::string DefaultPrivateFolder()
{
    return "/tmp/qmusbdrv-" + std::to_string(static_cast<unsigned long>(geteuid())) + "/";
}

bool EnsurePrivateFolder(const std::string& folder)
{
    int fd = OpenPrivateFolder(WithoutTrailingSlashes(folder));
    if (fd < 0)
        return false;
    close(fd);
    return true;
}

int OpenOwnFileForWriting(const char* path, int extraFlags)
{
    return OpenChecked(O_WRONLY | O_CREAT | extraFlags, [path](int flags) { return open(path, flags, 0600); });
}

int OpenRegularFileForReading(const char* path)
{
    return OpenChecked(O_RDONLY, [path](int flags) { return open(path, flags); });
}

bool WriteAllBytes(int fd, const void* data, size_t length)
{
    const char* next = static_cast<const char*>(data);
    while (length > 0) {
        ssize_t written = write(fd, next, length);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        next += written;
        length -= static_cast<size_t>(written);
    }
    return true;
}

// ---- KeptFolder ----

KeptFolder::KeptFolder(std::string folder, bool makePrivate)
    : m_path(WithoutTrailingSlashes(std::move(folder)) + "/"), m_makePrivate(makePrivate)
{
}

KeptFolder::~KeptFolder()
{
    if (m_fd >= 0)
        close(m_fd);
    for (int fd : m_retired)
        close(fd);
}

bool KeptFolder::Holds(const std::string& path, std::string* name) const
{
    if (path.size() <= m_path.size() || path.compare(0, m_path.size(), m_path) != 0)
        return false;
    std::string rest = path.substr(m_path.size());
    if (rest.find('/') != std::string::npos || rest == "." || rest == "..")
        return false;
    *name = rest;
    return true;
}

int KeptFolder::Descriptor()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_fd >= 0 || m_refused)
        return m_fd;
    const std::string bare = WithoutTrailingSlashes(m_path);
    if (m_makePrivate) {
        m_fd = OpenPrivateFolder(bare);
        // A link, another user's folder or one that others may use turns
        // the folder off rather than putting files somewhere unsafe.
        m_refused = m_fd < 0;
    } else if (m_retired.empty()) {
        // A folder taken as given may appear later. Once it was opened and
        // went away, what now has its name is not the folder that was
        // given, and nothing more is written.
        m_fd = open(bare.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    return m_fd;
}

void KeptFolder::Forget(int fd)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (fd != m_fd)
        return;  // another thread did already
    m_retired.push_back(m_fd);
    m_fd = -1;
}

bool KeptFolder::Ready()
{
    return Descriptor() >= 0;
}

int KeptFolder::OpenFile(const char* name, int flags)
{
    for (int attempt = 0; attempt < 2; ++attempt) {
        int folder = Descriptor();
        if (folder < 0) {
            errno = EACCES;
            return -1;
        }
        int fd = OpenChecked(flags, [folder, name](int checked) { return openat(folder, name, checked, 0600); });
        if (fd >= 0)
            return fd;
        // A folder that was removed has no links left: the name now names
        // another folder, or none, which is made and checked again.
        int failure = errno;
        struct stat st {};
        if (failure != ENOENT || fstat(folder, &st) != 0 || st.st_nlink != 0) {
            errno = failure;
            return -1;
        }
        Forget(folder);
    }
    return -1;
}

int KeptFolder::RemoveFile(const char* name)
{
    int folder = Descriptor();
    if (folder < 0) {
        errno = EACCES;
        return -1;
    }
    return unlinkat(folder, name, 0);
}
