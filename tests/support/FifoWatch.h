// Watches a FIFO that a test plants where the code under test opens files.
// Opening a FIFO without O_NONBLOCK waits for its other end, for ever when
// none comes: a thread of this process found waiting so is counted and let
// go (the other end is opened for it).
//
// What a thread is doing is read from the system call it sits in
// (/proc/self/task/<tid>/syscall: the call's number and arguments), not
// guessed from timing: an open that does not wait is never counted, however
// long a busy machine keeps that thread from closing the FIFO again, and an
// open that waits stays until it is found.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

class FifoWatch {
public:
    explicit FifoWatch(std::string path) : path(std::move(path))
    {
        struct stat info {};
        if (::stat(this->path.c_str(), &info) == 0) {
            device = info.st_dev;
            inode = info.st_ino;
        }
        watcher = std::thread([this] { watch(); });
    }
    ~FifoWatch() { finish(); }
    FifoWatch(const FifoWatch&) = delete;
    FifoWatch& operator=(const FifoWatch&) = delete;

    // Stops watching; the number of waits found.
    int finish()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            done = true;
        }
        wake.notify_all();
        if (watcher.joinable())
            watcher.join();
        for (const int fd : keptOpen)
            ::close(fd);
        keptOpen.clear();
        return waits;
    }

private:
    // An open of a path without O_NONBLOCK that a thread sits in.
    struct WaitingOpen {
        int folder;   // the folder descriptor it is relative to (AT_FDCWD: the working folder)
        std::string name;
        int flags;
    };

    void watch()
    {
        std::unique_lock<std::mutex> lock(mutex);
        // The step of the look only: a wait stays until it is found.
        while (!wake.wait_for(lock, std::chrono::milliseconds(50), [this] { return done; }))
            freeWaitingThreads();
        freeWaitingThreads();
    }

    void freeWaitingThreads()
    {
        DIR* tasks = ::opendir("/proc/self/task");
        if (tasks == nullptr)
            return;
        while (const dirent* task = ::readdir(tasks)) {
            if (task->d_name[0] == '.')
                continue;
            const std::optional<WaitingOpen> open = waitingOpen(task->d_name);
            if (open && isTheFifo(*open) && letGo(*open))
                ++waits;
        }
        ::closedir(tasks);
    }

    // The open that thread `task` sits in, when it is one that waits.
    static std::optional<WaitingOpen> waitingOpen(const char* task)
    {
        std::ifstream file(std::string("/proc/self/task/") + task + "/syscall");
        std::vector<std::string> fields;
        for (std::string field; fields.size() < 4 && file >> field;)
            fields.push_back(field);
        if (fields.size() < 4 || fields[0] == "running")
            return std::nullopt;
        const long call = std::strtol(fields[0].c_str(), nullptr, 10);
        const auto argument = [&](size_t i) { return std::strtoull(fields[1 + i].c_str(), nullptr, 16); };
        WaitingOpen open{AT_FDCWD, std::string(), 0};
        uint64_t name = 0;
        if (call == SYS_openat) {
            open.folder = static_cast<int>(static_cast<uint32_t>(argument(0)));
            name = argument(1);
            open.flags = static_cast<int>(argument(2));
#ifdef SYS_open
        } else if (call == SYS_open) {
            name = argument(0);
            open.flags = static_cast<int>(argument(1));
#endif
        } else {
            return std::nullopt;
        }
        // Opened for reading and writing at once, a FIFO never waits.
        if ((open.flags & (O_NONBLOCK | O_PATH)) != 0 || (open.flags & O_ACCMODE) == O_RDWR
            || !readName(name, &open.name))
            return std::nullopt;
        return open;
    }

    // The text at `address` of this process's memory, up to its zero.
    static bool readName(uint64_t address, std::string* name)
    {
        const int memory = ::open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
        if (memory < 0)
            return false;
        char buffer[4096];
        name->clear();
        bool ended = false;
        while (!ended && name->size() < 4096) {
            // Up to the end of the page, so that a name before an unmapped
            // page is still read.
            const size_t room = sizeof buffer - address % sizeof buffer;
            const ssize_t got = ::pread(memory, buffer, room, static_cast<off_t>(address));
            if (got <= 0)
                break;
            const std::string part(buffer, static_cast<size_t>(got));
            const size_t zero = part.find('\0');
            ended = zero != std::string::npos;
            name->append(part, 0, ended ? zero : part.size());
            address += static_cast<uint64_t>(got);
        }
        ::close(memory);
        return ended;
    }

    bool isTheFifo(const WaitingOpen& open) const
    {
        struct stat info {};
        return ::fstatat(open.folder, open.name.c_str(), &info, 0) == 0 && S_ISFIFO(info.st_mode)
               && info.st_dev == device && info.st_ino == inode;
    }

    // Opens the other end for the waiting thread: a reader is let go and
    // reads the end at once; a writer gets a reader kept open until the
    // watch ends. False when the waiting thread is not there yet.
    bool letGo(const WaitingOpen& open)
    {
        if ((open.flags & O_ACCMODE) == O_RDONLY) {
            const int writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (writer < 0)
                return false;
            ::close(writer);
            return true;
        }
        const int reader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (reader < 0)
            return false;
        keptOpen.push_back(reader);
        return true;
    }

    const std::string path;
    dev_t device = 0;
    ino_t inode = 0;
    std::mutex mutex;
    std::condition_variable wake;
    bool done = false;          // guarded by mutex
    int waits = 0;              // the watcher's own until the join
    std::vector<int> keptOpen;  // the watcher's own until the join
    std::thread watcher;
};
