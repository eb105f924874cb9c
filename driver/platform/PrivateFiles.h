// Safe creation of the driver's own folders and files.
//
// The driver's files live in folders that other users could otherwise plant
// links or files in (/tmp). Files are therefore never opened through a link,
// are readable by their owner only, and the default folder is a per-user
// folder that nobody else can enter.
#pragma once

#include <cstddef>
#include <string>

// "/tmp/qmusbdrv-<uid>/": the default folder of the log, the dumps and the
// temporary files.
std::string DefaultPrivateFolder();

// Makes `folder` with mode 0700 when it is missing and accepts it only when it
// is a real directory (not a link) of the effective user that neither group
// nor others can use. `folder` may end with "/".
bool EnsurePrivateFolder(const std::string& folder);

// Opens `path` for writing, creating it with mode 0600; never follows a link
// in the last path component. `extraFlags` adds O_APPEND or O_TRUNC.
// Returns the descriptor, or -1 with errno set.
int OpenOwnFileForWriting(const char* path, int extraFlags);

// Writes all `length` bytes (repeating after short writes and interrupts).
bool WriteAllBytes(int fd, const void* data, size_t length);
