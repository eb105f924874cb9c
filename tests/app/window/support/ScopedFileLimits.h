// Conditions under which the program's files cannot be written, set for the
// span of one test step and taken back afterwards, within the test process:
// a folder's mode that counts even for root, a file-size limit as on a full
// file system, and another home folder.
#pragma once

#include <QByteArray>

#include <sys/resource.h>

#include <linux/capability.h>

// While it lives, the calling thread (and the threads it starts) obeys the
// modes of files and folders even when it runs as root: the capabilities
// that override them leave its effective set. Nothing changes for a user
// who has none.
class ThreadObeysFileModes {
public:
    ThreadObeysFileModes();
    ~ThreadObeysFileModes();
    ThreadObeysFileModes(const ThreadObeysFileModes&) = delete;
    ThreadObeysFileModes& operator=(const ThreadObeysFileModes&) = delete;
    bool ok() const { return good; }

private:
    __user_cap_data_struct saved[_LINUX_CAPABILITY_U32S_3] = {};
    bool changed = false;
    bool good = true;
};

// While it lives no file of the process grows past `bytes`; a write beyond
// fails with EFBIG instead of raising SIGXFSZ, unless `ignoreSignal` is false:
// then the signal's disposition stays what the process made it.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes, bool ignoreSignal = true);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    bool ok() const { return good; }

private:
    rlimit saved{};
    void (*savedHandler)(int) = nullptr;
    bool handlerSet = false;
    bool good = false;
};

// While it lives HOME names `folder`.
class HomeFolder {
public:
    explicit HomeFolder(const QByteArray& folder);
    ~HomeFolder();
    HomeFolder(const HomeFolder&) = delete;
    HomeFolder& operator=(const HomeFolder&) = delete;

private:
    QByteArray saved;
    bool wasSet;
};
