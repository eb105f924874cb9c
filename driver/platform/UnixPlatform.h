// POSIX part of the platform: threads, mutexes, conditions, files, and the
// SCSI operations, which this system does not offer.
#pragma once

#include "Platform.h"
#include "PrivateFiles.h"

#include <memory>
#include <mutex>
#include <string>

class CUnixPlatform : public CPlatform {
public:
    CUnixPlatform();
    ~CUnixPlatform() override;

    bool CreateNewThread(void** thread, void* (*start)(void*), void* argument, void* reserved) override;
    void DestroyThread(void** thread) override;
    void ThreadReturn() override;
    bool MyCreateMutex(pthread_mutex_t* mutex, pthread_mutexattr_t* attr, uint32_t* error, bool shared,
                       const char* name) override;
    void MyDestroyMutex(pthread_mutex_t* mutex, pthread_mutexattr_t* attr) override;
    bool MyLockMutex(pthread_mutex_t* mutex, uint32_t* error, bool wait) override;
    bool MyUnlockMutex(pthread_mutex_t* mutex, uint32_t* error) override;
    bool MyCreateCond(pthread_cond_t* cond, pthread_condattr_t* attr, uint32_t* error, bool shared,
                      const char* name) override;
    void MyDestroyCond(pthread_cond_t* cond, pthread_condattr_t* attr) override;
    bool MyWaitCond(pthread_cond_t* cond, pthread_mutex_t* mutex, uint32_t* error, uint32_t timeout) override;
    bool MySignalCond(pthread_cond_t* cond, uint32_t* error) override;

    void GetSCSIDeviceList(SCSI_DEVICELIST** list, uint32_t* count) override;
    bool InitializeDevice(SCSI_DEVICELIST* device) override;
    void GetDeviceFriendlyName(SCSI_DEVICELIST* device, char* name) override;
    void TerminateDevice(SCSI_DEVICELIST* device) override;
    using CPlatform::GetDeviceFriendlyName;
    using CPlatform::InitializeDevice;
    using CPlatform::TerminateDevice;

    bool ReadFromFile(char* path, uint32_t offset, uint32_t size, unsigned char* buffer) override;
    bool WriteToFile(char* path, uint32_t size, unsigned char* data) override;
    void GetTempFilePath(char* buffer, uint32_t size, const char* name) override;
    bool CreateNewFile(const char* path) override;
    void DeleteTheFile(char* path) override;
    bool RefreshTheFile(char* path) override;

    // Folder of GetTempFilePath. `makePrivate` makes and checks it as the
    // per-user private folder; otherwise it is taken as given (a folder the
    // driver made itself, for instance with mkdtemp). Checked once, it is
    // kept open, and the file operations reach its files through it.
    // The default is DefaultPrivateFolder(), made private.
    void SetTempFolder(const std::string& folder, bool makePrivate);

    // Bound of a condition wait when the caller gives none.
    static constexpr uint32_t kDefaultWaitMs = 100;
    // Longest single condition wait: callers re-check their state and wait again.
    static constexpr uint32_t kMaxWaitMs = 1000;
    // A longer longest wait (0: kMaxWaitMs), for a test that tells a wait a
    // signal ended from one that ran out whatever the machine's speed.
    static void SetMaxWaitForTesting(uint32_t ms);

private:
    std::shared_ptr<KeptFolder> TempFolder();
    // Opens `path` with `flags`: through the kept temporary folder when the
    // file is one of its own, else by its name; either way no link, no
    // FIFO, regular files only. -1 with errno set.
    int OpenDriverFile(const char* path, int flags);

    std::mutex m_tempMutex;
    std::shared_ptr<KeptFolder> m_tempFolder;  // guarded by m_tempMutex
};
