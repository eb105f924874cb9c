/*
 * Puts the calling process or thread into conditions where writing, renaming or removing files
 * fails, and runs test bodies under them. The run functions set up rights or limits, call the body
 * and end the process through finishChild(). Refusals by filter all go through installFilter(),
 * which either answers a group of calls with EPERM at once or hands renames to the thread of
 * StepRefusal, which looks whether the new name is taken. That thread and the worker of
 * FolderRemover have to be running before a filter is installed, because it covers the installing
 * thread and the threads started from it later.
 */
#include "WriteFailure.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <grp.h>
#include <unistd.h>

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/fs.h>
#include <linux/seccomp.h>
#include <sys/ioctl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>

#include <algorithm>

void finishChild(const Problems& problems)
{
    for (const std::string& problem : problems)
        std::fprintf(stderr, "%s\n", problem.c_str());
    std::fflush(stderr);
    // _exit() skips exit handlers and the destructors of static objects, which the child shares in
    // copy with the test program that forked it.
    _exit(problems.empty() ? 0 : 1);
}

void runWithoutRootRights(const std::function<Problems()>& body)
{
    if (geteuid() == 0) {
        const uid_t nobody = 65534;
        // The order matters: once the user id is given up, the process may no longer change its
        // groups. Setting the real, effective and saved ids together leaves no root id to return
        // to.
        if (setgroups(0, nullptr) != 0 || setresgid(nobody, nobody, nobody) != 0
            || setresuid(nobody, nobody, nobody) != 0)
            finishChild({"cannot give up root rights"});
    }
    finishChild(body());
}

void runWithFileSizeLimit(rlim_t limit, const std::function<Problems()>& body)
{
    std::signal(SIGXFSZ, SIG_IGN);   // a write past the limit fails with EFBIG instead
    rlimit fileSize{};
    getrlimit(RLIMIT_FSIZE, &fileSize);
    // Only the soft limit changes; a value above the hard limit kept from getrlimit() can make
    // setrlimit() fail for a process without rights.
    fileSize.rlim_cur = limit;
    if (setrlimit(RLIMIT_FSIZE, &fileSize) != 0)
        finishChild({"cannot limit the file size"});
    finishChild(body());
}

// Each name found is followed by a blank, the last one too: with "a.png" and ".tmp" in the folder
// and "a.png" expected, the result is ".tmp ". It is empty when nothing else is there. Subfolders
// are not listed.
std::string unexpectedFiles(const QString& folder, const QStringList& expected)
{
    std::string found;
    for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden)) {
        if (!expected.contains(name))
            found += name.toStdString() + " ";
    }
    return found;
}

// --- Folders that take new files but no renames or removals ---

const char* appendOnlyWayName(AppendOnlyWay way)
{
    return way == AppendOnlyWay::Attribute ? "Attribute" : "RefusedCalls";
}

bool setAppendOnlyAttribute(const QString& folder, bool on)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
        // The flags are read first and written back whole, so that the folder's other attributes
        // survive: 0x40 becomes 0x60 with the append-only bit 0x20 on, and 0x40 again with it off.
        flags = on ? flags | FS_APPEND_FL : flags & ~FS_APPEND_FL;
        done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return done;
}

namespace {

#if defined(__x86_64__)
constexpr uint32_t kThisArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr uint32_t kThisArch = AUDIT_ARCH_AARCH64;
#else
#error "the system-call filter of the tests knows no other architecture"
#endif

// Every call that renames a name, and every one that removes a name.
const std::vector<long> kRenameCalls = {
#ifdef __NR_rename
    __NR_rename,
#endif
#ifdef __NR_renameat
    __NR_renameat,
#endif
    __NR_renameat2,
};
const std::vector<long> kRemovalCalls = {
#ifdef __NR_unlink
    __NR_unlink,
#endif
    __NR_unlinkat,
#ifdef __NR_rmdir
    __NR_rmdir,
#endif
};

// Installs a filter on the calling thread that gives the `calls` the answer
// `action` and lets every other call through. What the installation
// returns: -1 on failure, else 0 or, with SECCOMP_FILTER_FLAG_NEW_LISTENER
// in `flags`, the listener's descriptor.
long installFilter(const std::vector<long>& calls, uint32_t action, unsigned flags = 0)
{
    std::vector<sock_filter> program;
    program.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)));
    // Jump offsets count the instructions to skip. On a match the ALLOW that follows is skipped;
    // another architecture falls into it, since the same call numbers mean other calls there.
    program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kThisArch, 1, 0));
    program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    program.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)));
    for (long call : calls) {
        // A matching call goes on to the next instruction, which returns the action; any other
        // skips that one and reaches the next comparison. For the three removal calls of x86_64
        // the program has 4 + 3 * 2 + 1 = 11 instructions.
        program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<uint32_t>(call), 0, 1));
        program.push_back(BPF_STMT(BPF_RET | BPF_K, action));
    }
    program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    sock_fprog filter{static_cast<unsigned short>(program.size()), program.data()};
    // Without new privileges a filter needs no rights of its own.
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        return -1;
    return ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, flags, &filter);
}

std::vector<long> joinedCalls(std::vector<long> first, const std::vector<long>& second)
{
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// The new name of a rename call: the folder descriptor it is relative to,
// and the name (in this process's memory: the calling thread is one of ours).
bool newNameOf(const seccomp_data& call, int* folder, const char** name)
{
#ifdef __NR_rename
    if (call.nr == __NR_rename) {
        *folder = AT_FDCWD;
        *name = reinterpret_cast<const char*>(call.args[1]);
        return true;
    }
#endif
    if (call.nr == __NR_renameat2
#ifdef __NR_renameat
        || call.nr == __NR_renameat
#endif
    ) {
        *folder = static_cast<int>(call.args[2]);
        *name = reinterpret_cast<const char*>(call.args[3]);
        return true;
    }
    return false;
}

} // namespace

bool refuseRenamesAndRemovals()
{
    return installFilter(joinedCalls(kRenameCalls, kRemovalCalls), SECCOMP_RET_ERRNO | EPERM) == 0;
}

const char* refusedStepName(RefusedStep step)
{
    return step == RefusedStep::Removals ? "Removals" : "RenamesOverNames";
}

StepRefusal::StepRefusal(RefusedStep step)
    : step(step)
{
    if (::prctl(PR_GET_SECCOMP, 0, 0, 0, 0) < 0) {
        whyNot = "the system has no system-call filters";
        return;
    }
    if (step == RefusedStep::RenamesOverNames) {
        // The listener exists only once engage() has installed the filter, but the answering
        // thread has to start before that; the pipe carries the descriptor over later.
        if (::pipe2(handOver, O_CLOEXEC) != 0) {
            whyNot = "no pipe";
            return;
        }
        answerer = std::thread([this] { answerRenames(); });
    }
}

StepRefusal::~StepRefusal()
{
    // Closing the writing end comes first: it ends a read() still waiting for a listener and wakes
    // poll() with a hang-up. Joining before that would wait for ever. The reading end stays open
    // until the thread has finished with it.
    if (handOver[1] >= 0)
        ::close(handOver[1]);
    if (answerer.joinable())
        answerer.join();
    if (handOver[0] >= 0)
        ::close(handOver[0]);
}

bool StepRefusal::engage()
{
    if (!whyNot.empty())
        return false;
    // A removal is refused whatever its name is, so the kernel can answer alone and neither pipe
    // nor thread is needed.
    if (step == RefusedStep::Removals)
        return installFilter(kRemovalCalls, SECCOMP_RET_ERRNO | EPERM) == 0;
    const long listener = installFilter(kRenameCalls, SECCOMP_RET_USER_NOTIF, SECCOMP_FILTER_FLAG_NEW_LISTENER);
    if (listener < 0)
        return false;
    const int fd = static_cast<int>(listener);
    // Threads share their descriptors, so the bare number is enough. The answering thread owns the
    // listener from here on and closes it.
    return ::write(handOver[1], &fd, sizeof fd) == static_cast<ssize_t>(sizeof fd);
}

// Body of the answering thread: waits for the listener, then answers one rename after another. The
// calling thread stays blocked in its rename until the answer is sent.
void StepRefusal::answerRenames()
{
    int listener = -1;
    if (::read(handOver[0], &listener, sizeof listener) != static_cast<ssize_t>(sizeof listener))
        return;   // never engaged
    seccomp_notif_sizes sizes{};
    if (::syscall(SYS_seccomp, SECCOMP_GET_NOTIF_SIZES, 0, &sizes) != 0) {
        ::close(listener);
        return;
    }
    // The kernel's records may be larger than this program's.
    std::vector<unsigned char> callBuffer(std::max<size_t>(sizes.seccomp_notif, sizeof(seccomp_notif)));
    std::vector<unsigned char> answerBuffer(std::max<size_t>(sizes.seccomp_notif_resp, sizeof(seccomp_notif_resp)));
    auto* call = reinterpret_cast<seccomp_notif*>(callBuffer.data());
    auto* answer = reinterpret_cast<seccomp_notif_resp*>(answerBuffer.data());
    for (;;) {
        pollfd waits[2] = {{listener, POLLIN, 0}, {handOver[0], POLLIN, 0}};
        if (::poll(waits, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        // Anything on the pipe, a hang-up included, ends the loop. The listener reporting
        // something other than POLLIN means that no call will come from it again.
        if (waits[1].revents != 0 || (waits[0].revents & POLLIN) == 0)
            break;   // the object goes, or no thread is filtered any more
        // The kernel rejects a receive into a record that is not all zero, so the one of the
        // previous call has to be wiped.
        std::fill(callBuffer.begin(), callBuffer.end(), 0);
        if (::ioctl(listener, SECCOMP_IOCTL_NOTIF_RECV, call) != 0)
            continue;   // the caller is gone
        int folder = AT_FDCWD;
        const char* name = nullptr;
        struct stat taken {};
        // The name itself is looked up, not what a link points to, so a dangling link counts as
        // taken. A failed lookup, as for a free name, lets the rename go on to the kernel.
        const bool refused = newNameOf(call->data, &folder, &name)
                             && ::fstatat(folder, name, &taken, AT_SYMLINK_NOFOLLOW) == 0;
        std::fill(answerBuffer.begin(), answerBuffer.end(), 0);
        answer->id = call->id;
        if (refused)
            answer->error = -EPERM;
        else
            answer->flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
        if (::ioctl(listener, SECCOMP_IOCTL_NOTIF_SEND, answer) != 0 && errno == EINVAL && !refused) {
            // A kernel that cannot let the call go on: it fails rather than
            // waits for ever.
            answer->flags = 0;
            answer->error = -ENOSYS;
            ::ioctl(listener, SECCOMP_IOCTL_NOTIF_SEND, answer);
        }
    }
    ::close(listener);
}

AppendOnlyFolder::AppendOnlyFolder(AppendOnlyWay way, QString folder)
    : way(way), folder(std::move(folder))
{
    // Setting the attribute and clearing it at once is the trial; the folder is left without it
    // until engage(). The member is used because the parameter has been moved from.
    if (way == AppendOnlyWay::Attribute) {
        if (!setAppendOnlyAttribute(this->folder, true) || !setAppendOnlyAttribute(this->folder, false))
            whyNot = "the append-only attribute needs root and a file system that keeps it";
    } else if (::prctl(PR_GET_SECCOMP, 0, 0, 0, 0) < 0) {
        whyNot = "the system has no system-call filters";
    }
}

AppendOnlyFolder::~AppendOnlyFolder()
{
    // Only an attribute set by engage() is cleared. With RefusedCalls there is nothing to undo, as
    // the filter stays with its thread.
    if (attributeSet)
        setAppendOnlyAttribute(folder, false);
}

bool AppendOnlyFolder::engage()
{
    if (way == AppendOnlyWay::RefusedCalls)
        return refuseRenamesAndRemovals();
    attributeSet = setAppendOnlyAttribute(folder, true);
    return attributeSet;
}

FolderRemover::FolderRemover()
    : worker([this] { run(); })
{
}

FolderRemover::~FolderRemover()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        ending = true;
    }
    changed.notify_all();
    worker.join();
}

void FolderRemover::remove(const QStringList& folders)
{
    std::unique_lock<std::mutex> lock(mutex);
    pending = folders;
    working = true;
    changed.notify_all();
    // One condition variable serves both directions, hence the predicate: this thread's own
    // notification must not pass for the worker's answer.
    changed.wait(lock, [this] { return !working; });
}

void FolderRemover::run()
{
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        changed.wait(lock, [this] { return working || ending; });
        // Work is looked at before the end: a request still pending when the destructor sets
        // `ending` is carried out first, and the next round returns.
        if (!working)
            return;
        for (const QString& folder : pending)
            QDir(folder).removeRecursively();
        pending.clear();
        working = false;
        changed.notify_all();
    }
}
