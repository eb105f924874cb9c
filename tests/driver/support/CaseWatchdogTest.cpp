// The case watchdog itself: a case of a program that makes no progress past
// the limit fails by the case's name, naming its last progress, and the
// program ends there with 1, without waiting for the case to end.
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

// Runs `program` with `filter` and this process's environment less the test
// framework's own settings (a filter or an output file meant for this
// program).
ChildRun RunChild(const char* program, const std::string& filter)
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
    std::string filterArgument = "--gtest_filter=" + filter;
    char* argv[] = {const_cast<char*>(program), filterArgument.data(), nullptr};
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

struct OverdueCase {
    const char* name;
    const char* failure;  // the line the watchdog writes
};

class CaseWatchdog : public ::testing::TestWithParam<OverdueCase> {};

TEST_P(CaseWatchdog, AnOverdueCaseFailsByItsNameAndEndsTheProgram)
{
    const ChildRun run = RunChild(QM_WATCHDOG_CHILD, GetParam().name);
    EXPECT_EQ(run.exitCode, 1) << run.errors;
    EXPECT_NE(run.errors.find(GetParam().failure), std::string::npos) << run.errors;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CaseWatchdog,
    ::testing::Values(OverdueCase{"Overdue.NeverEndsByItself",
                                  "[  FAILED  ] Overdue.NeverEndsByItself: no progress within 1 s after its start "
                                  "(watchdog); the program stops here\n"},
                      OverdueCase{"Overdue.StopsMakingProgress",
                                  "[  FAILED  ] Overdue.StopsMakingProgress: no progress within 1 s after run 2 "
                                  "(watchdog); the program stops here\n"}),
    [](const ::testing::TestParamInfo<OverdueCase>& info) {
        return std::string(info.param.name).substr(sizeof "Overdue." - 1);
    });

}  // namespace
