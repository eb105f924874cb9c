/*
 * Carries out the thread, lock, condition and file operations with POSIX calls, and answers the
 * SCSI operations with failure or no action. Operations that fail log through QmDbg, and those
 * that return bool give false; the lock and condition calls also hand back a driver code.
 * MyCreateCond and MyWaitCond depend on each other, since the deadline must be measured on the
 * clock the condition was created with. File opening goes through OpenDriverFile, which sends
 * names in the temporary folder to a shared KeptFolder and other paths to the checked open
 * functions. m_tempMutex guards the replacement of that folder.
 */
#include "UnixPlatform.h"

#include "DebugUtil_Linux.h"
#include "qmusbdrv.h"
#include "PrivateFiles.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Zero means no test limit, so kMaxWaitMs applies. Atomic because a test may change it while other
// threads are starting waits.
std::atomic<uint32_t> gMaxWaitForTesting{0};

// strerror_r comes in two forms; take the text from whichever this libc has.
inline const char* PickErrorText(int, const char* buffer) { return buffer; }
// This form may return a pointer to fixed text and leave the buffer unfilled, so the returned
// pointer must be used, not the buffer.
inline const char* PickErrorText(const char* text, const char*) { return text; }

// Meant as a temporary inside one logging call: `text` may point into the object's own `buffer`,
// so it is valid only as long as the object lives, and a copy would still point into the source.
struct ErrorText {
    explicit ErrorText(int error) { text = PickErrorText(strerror_r(error, buffer, sizeof buffer), buffer); }
    char buffer[128] = {};
    const char* text;
};

// Callers may pass null when they do not want the code.
void SetError(uint32_t* error, uint32_t value)
{
    if (error)
        *error = value;
}

// A busy object gives the busy code, every other failure the system code.
uint32_t MapError(int result)
{
    return result == EBUSY ? QM_ERR_BUSY : QM_ERR_SYSTEM;
}

// Turns a duration into the absolute time that pthread_cond_timedwait expects. At 10.7 s, 1500 ms
// gives 11 s and 1200000000 ns, which the carry turns into 12 s and 200000000 ns. One carry is
// enough, because both nanosecond parts are below one second.
timespec DeadlineAfter(uint32_t milliseconds)
{
    timespec now {};
    // Must be the clock set in MyCreateCond; a time from another clock would make the wait far too
    // short or too long.
    clock_gettime(CLOCK_MONOTONIC, &now);
    now.tv_sec += milliseconds / 1000;
    now.tv_nsec += static_cast<long>(milliseconds % 1000) * 1000000L;
    if (now.tv_nsec >= 1000000000L) {
        now.tv_sec += 1;
        now.tv_nsec -= 1000000000L;
    }
    return now;
}

}  // namespace

// Nothing is created on disk here: KeptFolder makes and checks the folder on first use.
CUnixPlatform::CUnixPlatform() : m_tempFolder(std::make_shared<KeptFolder>(DefaultPrivateFolder(), true)) {}

CUnixPlatform::~CUnixPlatform() = default;

// ---- Threads ----

bool CUnixPlatform::CreateNewThread(void** thread, void* (*start)(void*), void* argument, void*)
{
    static_assert(sizeof(pthread_t) <= sizeof(void*), "a thread handle must fit the caller's slot");
    pthread_t handle {};
    int result = pthread_create(&handle, nullptr, start, argument);
    if (result != 0) {
        QmDbg(3, "CUnixPlatform::CreateNewThread error = %d (%s)", result, ErrorText(result).text);
        return false;
    }
    // The handle is copied as bytes because pthread_t need not be a pointer type. Starting from
    // null leaves any bytes it does not fill at zero. DestroyThread copies it back the same way.
    void* slot = nullptr;
    memcpy(&slot, &handle, sizeof handle);
    *thread = slot;
    return true;
}

// Blocks until the thread has ended, then clears the slot, so a repeated call returns at once. The
// thread's result is dropped.
void CUnixPlatform::DestroyThread(void** thread)
{
    QmDbg(4, "CUnixPlatform::DestroyThread.pthread_join");
    // Joining a thread that was never made would crash.
    if (!thread || !*thread)
        return;
    pthread_t handle {};
    memcpy(&handle, thread, sizeof handle);
    pthread_join(handle, nullptr);
    *thread = nullptr;
}

// Ends the calling thread and does not return to the caller.
void CUnixPlatform::ThreadReturn()
{
    QmDbg(4, "CUnixPlatform::ThreadReturn.pthread_exit");
    pthread_exit(nullptr);
}

// ---- Mutexes ----

bool CUnixPlatform::MyCreateMutex(pthread_mutex_t* mutex, pthread_mutexattr_t* attr, uint32_t* error, bool shared,
                                  const char*)
{
    // On success both the mutex and its attributes stay initialised for MyDestroyMutex. On failure
    // neither does, so MyDestroyMutex must not follow.
    SetError(error, 0);
    int result = pthread_mutexattr_init(attr);
    if (result != 0) {
        QmDbg(1, "%s error = %d", "pthread_mutexattr_init", result);
        SetError(error, MapError(result));
        return false;
    }
    if (shared)
        pthread_mutexattr_setpshared(attr, PTHREAD_PROCESS_SHARED);  // the mutex works without it too
    result = pthread_mutex_init(mutex, attr);
    if (result != 0) {
        QmDbg(1, "%s error = %d", "pthread_mutex_init", result);
        pthread_mutexattr_destroy(attr);
        SetError(error, MapError(result));
        return false;
    }
    return true;
}

void CUnixPlatform::MyDestroyMutex(pthread_mutex_t* mutex, pthread_mutexattr_t* attr)
{
    pthread_mutexattr_destroy(attr);
    pthread_mutex_destroy(mutex);
}

// With `wait` false a mutex that is already held fails at once with QM_ERR_BUSY, which lets the
// caller tell contention from a real failure, QM_ERR_SYSTEM.
bool CUnixPlatform::MyLockMutex(pthread_mutex_t* mutex, uint32_t* error, bool wait)
{
    SetError(error, 0);
    int result = wait ? pthread_mutex_lock(mutex) : pthread_mutex_trylock(mutex);
    if (result != 0) {
        QmDbg(1, "CUnixPlatform::MyLockMutex error=%d", result);
        SetError(error, MapError(result));
        return false;
    }
    return true;
}

bool CUnixPlatform::MyUnlockMutex(pthread_mutex_t* mutex, uint32_t* error)
{
    SetError(error, 0);
    int result = pthread_mutex_unlock(mutex);
    if (result != 0) {
        QmDbg(1, "CUnixPlatform::MyUnlockMutex pthread_mutex_unlock error=%d", result);
        SetError(error, QM_ERR_SYSTEM);
        return false;
    }
    return true;
}

// ---- Condition variables ----

bool CUnixPlatform::MyCreateCond(pthread_cond_t* cond, pthread_condattr_t* attr, uint32_t* error, bool shared,
                                 const char*)
{
    SetError(error, 0);
    // Each step runs only if the ones before it succeeded, and `step` keeps the name of the last
    // one tried, for the log and for the cleanup below.
    const char* step = "pthread_condattr_init";
    int result = pthread_condattr_init(attr);
    if (result == 0 && shared) {
        step = "pthread_condattr_setpshared";
        result = pthread_condattr_setpshared(attr, PTHREAD_PROCESS_SHARED);
    }
    if (result == 0) {
        // Waits are bounded on the monotonic clock, which clock changes do not move.
        step = "pthread_condattr_setclock";
        result = pthread_condattr_setclock(attr, CLOCK_MONOTONIC);
    }
    if (result == 0) {
        step = "pthread_cond_init";
        result = pthread_cond_init(cond, attr);
    }
    if (result != 0) {
        QmDbg(1, "CLinuxPlatform::MyCreateCond %s error: %s", step, ErrorText(result).text);
        // If the first step failed there are no attributes to destroy; after any later failure
        // there are.
        if (strcmp(step, "pthread_condattr_init") != 0)
            pthread_condattr_destroy(attr);
        SetError(error, MapError(result));
        return false;
    }
    return true;
}

void CUnixPlatform::MyDestroyCond(pthread_cond_t* cond, pthread_condattr_t* attr)
{
    pthread_condattr_destroy(attr);
    pthread_cond_destroy(cond);
}

void CUnixPlatform::SetMaxWaitForTesting(uint32_t ms)
{
    gMaxWaitForTesting = ms;
}

// Takes the mutex itself and releases it before returning, so the caller must not hold it. True
// means only that the wait ended, by signal, time limit or spurious wake-up; the caller has to
// check its own state again.
bool CUnixPlatform::MyWaitCond(pthread_cond_t* cond, pthread_mutex_t* mutex, uint32_t* error, uint32_t timeout)
{
    SetError(error, 0);
    int result = pthread_mutex_lock(mutex);
    if (result != 0) {
        QmDbg(1, "CLinuxPlatform::MyWaitCond %s error: %s", "pthread_mutex_lock", ErrorText(result).text);
        SetError(error, MapError(result));
        return false;
    }

    // A signal sent before this wait began is not seen; the bound makes the
    // caller look at its state again instead of sleeping for ever. A wait
    // that ends by its bound is a normal wake-up for the caller.
    const uint32_t forTesting = gMaxWaitForTesting.load();
    const uint32_t longest = forTesting ? forTesting : kMaxWaitMs;
    // With a test limit of 50, a timeout of 200 becomes 50 and one of 20 stays 20; 0 selects
    // kDefaultWaitMs.
    uint32_t bound = timeout == 0 ? kDefaultWaitMs : (timeout > longest ? longest : timeout);
    timespec deadline = DeadlineAfter(bound);
    int waitResult = pthread_cond_timedwait(cond, mutex, &deadline);
    if (waitResult == ETIMEDOUT)
        waitResult = 0;

    // Unlock before looking at the wait's result, since a failed wait would otherwise return with
    // the mutex still held. If both fail, the wait's error is the one reported.
    int unlockResult = pthread_mutex_unlock(mutex);
    if (waitResult != 0) {
        QmDbg(1, "CLinuxPlatform::MyWaitCond %s error: %s", "pthread_cond_wait", ErrorText(waitResult).text);
        SetError(error, MapError(waitResult));
        return false;
    }
    if (unlockResult != 0) {
        QmDbg(1, "CLinuxPlatform::MyWaitCond %s error: %s", "pthread_mutex_unlock", ErrorText(unlockResult).text);
        SetError(error, MapError(unlockResult));
        return false;
    }
    return true;
}

// A signal wakes a thread already waiting and is not stored for a later one; MyWaitCond's time
// limit covers that case.
bool CUnixPlatform::MySignalCond(pthread_cond_t* cond, uint32_t* error)
{
    SetError(error, 0);
    int result = pthread_cond_signal(cond);
    if (result != 0) {
        QmDbg(1, "CLinuxPlatform::MySignalCond %s error: %s", "pthread_cond_signal", ErrorText(result).text);
        SetError(error, QM_ERR_SYSTEM);
        return false;
    }
    return true;
}

// ---- SCSI: no SCSI access on this system ----

void CUnixPlatform::GetSCSIDeviceList(SCSI_DEVICELIST**, uint32_t*) {}

bool CUnixPlatform::InitializeDevice(SCSI_DEVICELIST*)
{
    return false;
}

// Leaves `name` unwritten, so the caller keeps whatever the buffer held.
void CUnixPlatform::GetDeviceFriendlyName(SCSI_DEVICELIST*, char*) {}

void CUnixPlatform::TerminateDevice(SCSI_DEVICELIST*) {}

// ---- Files ----

bool CUnixPlatform::ReadFromFile(char* path, uint32_t offset, uint32_t size, unsigned char* buffer)
{
    QmDbg(16, "CUnixPlatform::ReadFromFile, fullpath=%s, dwSize = %d", path, static_cast<int>(size));
    // Nothing to read counts as success, even when the file does not exist.
    if (size == 0)
        return true;

    int fd = OpenDriverFile(path, O_RDONLY);
    if (fd < 0) {
        // Saved first, because the logging call may change errno.
        int failure = errno;
        QmDbg(3, "CUnixPlatform::ReadFromFile %s error = %d - %s", "fopen", failure, ErrorText(failure).text);
        return false;
    }
    size_t done = 0;
    int failure = 0;
    // pread may return less than asked. With offset 100 and size 50, a first result of 30 leads to
    // a request for 20 bytes at 130.
    while (done < size) {
        ssize_t got = pread(fd, buffer + done, size - done, static_cast<off_t>(offset) + static_cast<off_t>(done));
        if (got < 0 && errno == EINTR)
            continue;
        // Zero is the end of the file: a file too short for the request fails with error 0 in the
        // log, and the buffer may already be partly filled.
        if (got <= 0) {
            failure = got < 0 ? errno : 0;
            break;
        }
        done += static_cast<size_t>(got);
    }
    close(fd);
    if (done != size) {
        QmDbg(3, "CUnixPlatform::ReadFromFile %s error = %d - %s", "fread dwSize", failure, ErrorText(failure).text);
        return false;
    }
    return true;
}

bool CUnixPlatform::WriteToFile(char* path, uint32_t size, unsigned char* data)
{
    QmDbg(16, "CUnixPlatform::WriteToFile, fullpath=%s, dwSize = %d", path, static_cast<int>(size));
    if (size == 0)
        return true;

    // Data goes to the end of the file, so successive calls build it up; CreateNewFile empties it
    // for a fresh start.
    int fd = OpenDriverFile(path, O_WRONLY | O_CREAT | O_APPEND);
    if (fd < 0) {
        int failure = errno;
        QmDbg(3, "CUnixPlatform::WriteToFile %s error = %d - %s", "fopen", failure, ErrorText(failure).text);
        return false;
    }
    bool written = WriteAllBytes(fd, data, size);
    int failure = errno;
    // close can report a write error that came late, so it counts as a failure too. An earlier
    // write error is kept in preference to it.
    if (close(fd) != 0 && written) {
        written = false;
        failure = errno;
    }
    if (!written) {
        QmDbg(3, "CUnixPlatform::WriteToFile %s error = %d - %s", "fwrite", failure, ErrorText(failure).text);
        return false;
    }
    return true;
}

// Operations already running hold their own reference to the old folder and finish with it; its
// descriptors are closed when the last reference goes.
void CUnixPlatform::SetTempFolder(const std::string& folder, bool makePrivate)
{
    auto kept = std::make_shared<KeptFolder>(folder, makePrivate);
    std::lock_guard<std::mutex> lock(m_tempMutex);
    m_tempFolder = std::move(kept);
}

std::shared_ptr<KeptFolder> CUnixPlatform::TempFolder()
{
    std::lock_guard<std::mutex> lock(m_tempMutex);
    return m_tempFolder;
}

// A file directly in the temporary folder is opened relative to the kept descriptor, so a folder
// put in its place later is not used. Returns -1 with errno set on failure.
int CUnixPlatform::OpenDriverFile(const char* path, int flags)
{
    std::shared_ptr<KeptFolder> folder = TempFolder();
    std::string name;
    if (folder->Holds(path, &name))
        return folder->OpenFile(name.c_str(), flags);
    // Only these two flags are passed on, as OpenOwnFileForWriting adds write access and creation
    // itself.
    if (flags & O_CREAT)
        return OpenOwnFileForWriting(path, flags & (O_APPEND | O_TRUNC));
    return OpenRegularFileForReading(path);
}

// The buffer ends up holding either the whole path or an empty string, not a shortened path that
// could name another file.
void CUnixPlatform::GetTempFilePath(char* buffer, uint32_t size, const char* name)
{
    if (!buffer || size == 0)
        return;
    buffer[0] = '\0';
    if (!name)
        return;

    // One reference serves both the check and the path, so a SetTempFolder call in between cannot
    // mix two folders.
    std::shared_ptr<KeptFolder> folder = TempFolder();
    // An unsafe folder or a name that does not fit leaves the buffer empty:
    // the caller's file operation then fails instead of using another file.
    if (!folder->Ready()) {
        QmDbg(1, "CUnixPlatform::GetTempFilePath unsafe folder %s", folder->Path().c_str());
        return;
    }
    std::string path = folder->Path() + name;
    // The extra one is for the terminating zero: a path of 30 characters needs a size of at least
    // 31.
    if (path.size() + 1 > size)
        return;
    memcpy(buffer, path.c_str(), path.size() + 1);
}

// Makes the file or empties an existing one. The emptying happens only after the opened file has
// passed the ownership checks, so a refused file keeps its contents.
bool CUnixPlatform::CreateNewFile(const char* path)
{
    int fd = OpenDriverFile(path, O_WRONLY | O_CREAT | O_TRUNC);
    if (fd < 0) {
        int failure = errno;
        QmDbg(1, "CreateNewFile error = %d - %s", failure, ErrorText(failure).text);
        return false;
    }
    close(fd);
    return true;
}

// Returns no result: a failure, including a file that is already gone, appears only in the log.
void CUnixPlatform::DeleteTheFile(char* path)
{
    std::shared_ptr<KeptFolder> folder = TempFolder();
    std::string name;
    int result = folder->Holds(path, &name) ? folder->RemoveFile(name.c_str()) : unlink(path);
    if (result != 0) {
        int failure = errno;
        QmDbg(1, "CUnixPlatform::DeleteTheFile false, error = %d - %s", failure, ErrorText(failure).text);
    }
}

// Leaves an empty file under the name; old contents are discarded, not reloaded.
bool CUnixPlatform::RefreshTheFile(char* path)
{
    return CreateNewFile(path);
}
