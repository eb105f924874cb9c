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
#include <sys/prctl.h>
#include <sys/syscall.h>

void finishChild(const Problems& problems)
{
    for (const std::string& problem : problems)
        std::fprintf(stderr, "%s\n", problem.c_str());
    std::fflush(stderr);
    _exit(problems.empty() ? 0 : 1);
}

void runWithoutRootRights(const std::function<Problems()>& body)
{
    if (geteuid() == 0) {
        const uid_t nobody = 65534;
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
    fileSize.rlim_cur = limit;
    if (setrlimit(RLIMIT_FSIZE, &fileSize) != 0)
        finishChild({"cannot limit the file size"});
    finishChild(body());
}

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

// Every call that renames or removes a name.
const long kRefusedCalls[] = {
#ifdef __NR_rename
    __NR_rename,
#endif
#ifdef __NR_renameat
    __NR_renameat,
#endif
    __NR_renameat2,
#ifdef __NR_unlink
    __NR_unlink,
#endif
    __NR_unlinkat,
#ifdef __NR_rmdir
    __NR_rmdir,
#endif
};

} // namespace

bool refuseRenamesAndRemovals()
{
    std::vector<sock_filter> program;
    program.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)));
    program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kThisArch, 1, 0));
    program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    program.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)));
    for (long call : kRefusedCalls) {
        program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<uint32_t>(call), 0, 1));
        program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM));
    }
    program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    sock_fprog filter{static_cast<unsigned short>(program.size()), program.data()};
    // Without new privileges a filter needs no rights of its own.
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0
           && ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &filter) == 0;
}

AppendOnlyFolder::AppendOnlyFolder(AppendOnlyWay way, QString folder)
    : way(way), folder(std::move(folder))
{
    if (way == AppendOnlyWay::Attribute) {
        if (!setAppendOnlyAttribute(this->folder, true) || !setAppendOnlyAttribute(this->folder, false))
            whyNot = "the append-only attribute needs root and a file system that keeps it";
    } else if (::prctl(PR_GET_SECCOMP, 0, 0, 0, 0) < 0) {
        whyNot = "the system has no system-call filters";
    }
}

AppendOnlyFolder::~AppendOnlyFolder()
{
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
    changed.wait(lock, [this] { return !working; });
}

void FolderRemover::run()
{
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        changed.wait(lock, [this] { return working || ending; });
        if (!working)
            return;
        for (const QString& folder : pending)
            QDir(folder).removeRecursively();
        pending.clear();
        working = false;
        changed.notify_all();
    }
}
