#include "PrivateFiles.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

std::string DefaultPrivateFolder()
{
    return "/tmp/qmusbdrv-" + std::to_string(static_cast<unsigned long>(geteuid())) + "/";
}

bool EnsurePrivateFolder(const std::string& folder)
{
    // A trailing "/" would make lstat follow a link; check the bare name.
    std::string bare = folder;
    while (bare.size() > 1 && bare.back() == '/')
        bare.pop_back();
    if (bare.empty())
        return false;

    if (mkdir(bare.c_str(), 0700) != 0 && errno != EEXIST)
        return false;

    struct stat st {};
    if (lstat(bare.c_str(), &st) != 0)
        return false;
    return S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

int OpenOwnFileForWriting(const char* path, int extraFlags)
{
    return open(path, O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | extraFlags, 0600);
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
