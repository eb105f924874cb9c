#include "WriteFailure.h"

#include <QDir>

#include <csignal>
#include <cstdio>
#include <grp.h>
#include <unistd.h>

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
