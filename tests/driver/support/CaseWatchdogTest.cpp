// The case watchdog itself: a program whose one case sleeps past the limit
// fails by the case's name and ends there with 1, without waiting for the
// sleep to end.
#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

struct ChildRun {
    int exitCode = -1;  // -1: it did not end by exit
    std::string errors;  // what it wrote to stderr
};

// Runs `program` with this process's environment less the test framework's
// own settings (a filter or an output file meant for this program).
ChildRun RunChild(const char* program)
{
    ChildRun run;
    std::vector<char*> environment;
    for (char** entry = environ; *entry; ++entry)
        if (strncmp(*entry, "GTEST_", 6) != 0)
            environment.push_back(*entry);
    environment.push_back(nullptr);
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0)
        return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDERR_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    char* argv[] = {const_cast<char*>(program), nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program, &actions, nullptr, argv, environment.data());
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    if (spawned == 0) {
        char buffer[4096];
        ssize_t got;
        while ((got = read(pipeFds[0], buffer, sizeof buffer)) > 0)
            run.errors.append(buffer, static_cast<size_t>(got));
        int status = 0;
        waitpid(pid, &status, 0);
        run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    close(pipeFds[0]);
    return run;
}

TEST(CaseWatchdog, AnOverdueCaseFailsByItsNameAndEndsTheProgram)
{
    const ChildRun run = RunChild(QM_WATCHDOG_CHILD);
    EXPECT_EQ(run.exitCode, 1) << run.errors;
    EXPECT_NE(run.errors.find("[  FAILED  ] Overdue.SleepsPastTheLimit: no end within 1 s (watchdog); the program "
                              "stops here\n"),
              std::string::npos)
        << run.errors;
}

}  // namespace
