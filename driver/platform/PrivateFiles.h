// Safe creation of the driver's own folders and files.
//
// The driver's files live in folders that other users could otherwise plant
// links, pipes or files in (/tmp). Files are therefore never opened through a
// link, never without a check that they are regular files (a FIFO would hold
// the caller for ever), are readable by their owner only, and the default
// folder is a per-user folder that nobody else can enter. A folder is checked
// once and then kept open: its files are opened relative to it, so that a
// folder or a link that someone puts in its place later never receives them.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <vector>

// "/tmp/qmusbdrv-<uid>/": the default folder of the log, the dumps and the
// temporary files.
std::string DefaultPrivateFolder();

// Makes `folder` with mode 0700 when it is missing and accepts it only when it
// is a real directory (not a link) of the effective user that neither group
// nor others can use. `folder` may end with "/".
bool EnsurePrivateFolder(const std::string& folder);

// Opens `path` for writing, creating it with mode 0600; never follows a link
// in the last path component, never waits on a FIFO, and refuses anything but
// a regular file of the user's own with no other name (no hard link).
// `extraFlags` adds O_APPEND or O_TRUNC. Returns the descriptor, or -1 with
// errno set.
int OpenOwnFileForWriting(const char* path, int extraFlags);

// Opens the regular file `path` for reading: never through a link in the last
// path component, never waiting on a FIFO. -1 with errno set.
int OpenRegularFileForReading(const char* path);

// Writes all `length` bytes (repeating after short writes and interrupts).
bool WriteAllBytes(int fd, const void* data, size_t length);

// A folder of the driver's files, checked when first used and then kept open.
// Safe to use from several threads.
class KeptFolder {
public:
    // `makePrivate`: the folder is made with mode 0700 when it is missing and
    // taken only as EnsurePrivateFolder describes; otherwise it is taken as
    // given (a folder the user configured, or one the driver made itself).
    KeptFolder(std::string folder, bool makePrivate);
    ~KeptFolder();
    KeptFolder(const KeptFolder&) = delete;
    KeptFolder& operator=(const KeptFolder&) = delete;

    // The folder's path, ending with "/".
    const std::string& Path() const { return m_path; }
    // Whether `path` names a file directly in this folder; its name goes to `name`.
    bool Holds(const std::string& path, std::string* name) const;

    // Whether the folder can be used (made and checked on the first call).
    bool Ready();
    // Opens the file `name` (a bare name) of the folder with `flags` (O_RDONLY,
    // or O_WRONLY with O_CREAT and O_APPEND or O_TRUNC) on the terms of
    // OpenRegularFileForReading and OpenOwnFileForWriting; a file made is
    // made with mode 0600. A private folder that went away (a /tmp cleaner)
    // is made and checked again; a folder taken as given that went away is
    // not taken again. -1 with errno set.
    int OpenFile(const char* name, int flags);
    // Removes the file `name` of the folder; 0, or -1 with errno set.
    int RemoveFile(const char* name);

private:
    // The folder's descriptor (-1 when it is refused); opens and checks it
    // when there is none.
    int Descriptor();
    // Forgets `fd` when it is still the kept one: the folder went away.
    void Forget(int fd);

    const std::string m_path;
    const bool m_makePrivate;
    std::mutex m_mutex;
    int m_fd = -1;                // guarded by m_mutex
    bool m_refused = false;       // guarded by m_mutex
    // Descriptors of a folder that went away; another thread may still be
    // opening a file through one, so they are closed only with the object.
    std::vector<int> m_retired;   // guarded by m_mutex
};
