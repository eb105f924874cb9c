/*
 * Scope guards that change a thread or process setting in the constructor and put it back in the
 * destructor. Each keeps the state it found, and the two that can fail undo only what took effect.
 * Nested guards of one kind must end in reverse order, or an older state overwrites a newer one.
 */
#include "ScopedFileLimits.h"

#include <QtGlobal>

#include <csignal>

#include <sys/syscall.h>
#include <unistd.h>

namespace {

__user_cap_header_struct thisThread()
{
    return {_LINUX_CAPABILITY_VERSION_3, 0};
}

constexpr unsigned kOverrides[] = {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER};

} // namespace

ThreadObeysFileModes::ThreadObeysFileModes()
{
    __user_cap_header_struct header = thisThread();
    if (::syscall(SYS_capget, &header, saved) != 0) {
        good = false;
        return;
    }
    __user_cap_data_struct reduced[_LINUX_CAPABILITY_U32S_3];
    for (int i = 0; i < _LINUX_CAPABILITY_U32S_3; ++i)
        reduced[i] = saved[i];
    for (unsigned cap : kOverrides)
        reduced[CAP_TO_INDEX(cap)].effective &= ~CAP_TO_MASK(cap);
    header = thisThread();
    changed = ::syscall(SYS_capset, &header, reduced) == 0;
    good = changed;
}

ThreadObeysFileModes::~ThreadObeysFileModes()
{
    if (!changed)
        return;
    __user_cap_header_struct header = thisThread();
    ::syscall(SYS_capset, &header, saved);
}

FileSizeLimit::FileSizeLimit(rlim_t bytes, bool ignoreSignal)
{
    if (getrlimit(RLIMIT_FSIZE, &saved) != 0)
        return;
    if (ignoreSignal) {
        savedHandler = std::signal(SIGXFSZ, SIG_IGN);
        handlerSet = true;
    }
    // Only the soft limit drops; the hard limit stays, so the destructor can raise it again
    // without privilege.
    rlimit limit = saved;
    limit.rlim_cur = bytes;
    good = setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

FileSizeLimit::~FileSizeLimit()
{
    // The limit goes back before the signal does, so no write meets the low limit under the old
    // disposition.
    if (good)
        setrlimit(RLIMIT_FSIZE, &saved);
    if (handlerSet)
        std::signal(SIGXFSZ, savedHandler);
}

HomeFolder::HomeFolder(const QByteArray& folder)
    : saved(qgetenv("HOME")), wasSet(qEnvironmentVariableIsSet("HOME"))
{
    qputenv("HOME", folder);
}

HomeFolder::~HomeFolder()
{
    if (wasSet)
        qputenv("HOME", saved);
    else
        qunsetenv("HOME");
}
