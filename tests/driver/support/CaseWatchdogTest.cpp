// The case watchdog itself: a case of a program that makes no progress for
// the limit fails by the case's name, naming its last progress, and the
// program ends there with 1, without waiting for the case to end; a case
// whose progress keeps coming runs on past the limit and ends by itself.
//
// When the watchdog acts is judged against the case's last progress (the
// child program writes its moment on the steady clock, which every process
// of the machine shares, before the watchdog hears of it), never against the
// program's start, which a loaded machine delays by seconds. A busy machine
// only ever makes the stop seen later than it was: so the stop must come
// at least the limit after the last progress, which holds exactly, and less
// than twice the limit after it, which leaves a delay as long as the limit
// (seconds) to the watchdog's wake-up and the end of the program.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Far beyond the slowest case of the child (seconds): only a watchdog that
// never acts meets it.
constexpr auto kHangBound = std::chrono::minutes(2);

struct ChildRun {
    int exitCode = -1;    // -1: it did not end by exit
    bool hung = false;    // it was still running at kHangBound, and was killed
    std::string errors;   // what it wrote to stderr
    Clock::time_point ended;  // when its stderr closed: at its end, or later
};

// Runs `program` with `filter` and the watchdog limit `limitSeconds`, in this
// process's environment less the test framework's own settings (a filter or
// an output file meant for this program).
ChildRun RunChild(const char* program, const std::string& filter, int limitSeconds)
{
    ChildRun run;
    std::vector<char*> environment;
    for (char** entry = environ; *entry; ++entry)
        if (strncmp(*entry, "GTEST_", 6) != 0 && strncmp(*entry, "CASE_WATCHDOG_TEST_LIMIT=", 25) != 0)
            environment.push_back(*entry);
    std::string limit = "CASE_WATCHDOG_TEST_LIMIT=" + std::to_string(limitSeconds);
    environment.push_back(limit.data());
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
        const Clock::time_point giveUp = Clock::now() + kHangBound;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(giveUp - Clock::now()).count();
            if (left <= 0) {
                run.hung = true;
                kill(pid, SIGKILL);
                break;
            }
            pollfd readable{pipeFds[0], POLLIN, 0};
            const int ready = poll(&readable, 1, static_cast<int>(std::min<long long>(left, 1000)));
            if (ready <= 0)
                continue;  // nothing yet, or a signal
            char buffer[4096];
            const ssize_t got = read(pipeFds[0], buffer, sizeof buffer);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            run.errors.append(buffer, static_cast<size_t>(got));
        }
        run.ended = Clock::now();
        int status = 0;
        waitpid(pid, &status, 0);
        run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    close(pipeFds[0]);
    return run;
}

// A progress of the child as it wrote it: what it was and when.
struct Progress {
    std::string what;
    Clock::time_point at;
};

std::vector<Progress> ProgressOf(const std::string& errors)
{
    static const std::string kMark = "[ PROGRESS ] ";
    std::vector<Progress> all;
    for (size_t found = errors.find(kMark); found != std::string::npos; found = errors.find(kMark, found + 1)) {
        const size_t end = errors.find('\n', found);
        const std::string line = errors.substr(found + kMark.size(), end - found - kMark.size());
        const size_t space = line.find(' ');
        if (space == std::string::npos)
            continue;
        all.push_back({line.substr(space + 1),
                       Clock::time_point(std::chrono::nanoseconds(std::stoll(line.substr(0, space))))});
    }
    return all;
}

// The progress that the watchdog's line names ("... after <what> (watchdog)"),
// or none when the watchdog did not act.
bool NamedByTheWatchdog(const std::string& errors, std::string* what)
{
    static const std::string kAfter = " s after ";
    static const std::string kEnd = " (watchdog)";
    const size_t end = errors.find(kEnd);
    if (end == std::string::npos)
        return false;
    const size_t after = errors.rfind(kAfter, end);
    if (after == std::string::npos)
        return false;
    *what = errors.substr(after + kAfter.size(), end - after - kAfter.size());
    return true;
}

struct WatchedCase {
    const char* name;
    int limitSeconds;
    // The progress after which the watchdog stops the case; null: the case
    // ends by itself.
    const char* stoppedAfter;
};

void PrintTo(const WatchedCase& row, std::ostream* out)
{
    *out << row.name;
}

class CaseWatchdog : public ::testing::TestWithParam<WatchedCase> {};

TEST_P(CaseWatchdog, StopsACaseAboutItsLimitAfterItsLastProgressAndOnlyThen)
{
    const WatchedCase& row = GetParam();
    const std::chrono::seconds limit(row.limitSeconds);
    const ChildRun run = RunChild(QM_WATCHDOG_CHILD, row.name, row.limitSeconds);
    ASSERT_FALSE(run.hung) << "the watchdog did not stop the case within " << kHangBound.count() << " minutes\n"
                           << run.errors;
    const std::vector<Progress> progress = ProgressOf(run.errors);
    ASSERT_FALSE(progress.empty()) << "the case did not start\n" << run.errors;
    std::string named;
    const bool stopped = NamedByTheWatchdog(run.errors, &named);
    bool heldForItsLimit = false;
    if (stopped) {
        EXPECT_EQ(run.exitCode, 1) << run.errors;
        const std::string line = "[  FAILED  ] " + std::string(row.name) + ": no progress within " +
                                 std::to_string(row.limitSeconds) + " s after " + named +
                                 " (watchdog); the program stops here\n";
        EXPECT_NE(run.errors.find(line), std::string::npos) << run.errors;
        // The last progress of that name, which the watchdog heard of just
        // after the child wrote it.
        const auto last = std::find_if(progress.rbegin(), progress.rend(),
                                       [&](const Progress& p) { return p.what == named; });
        ASSERT_NE(last, progress.rend()) << "the watchdog named a progress the case did not make\n" << run.errors;
        const auto sinceLast = std::chrono::duration_cast<std::chrono::milliseconds>(run.ended - last->at);
        EXPECT_GE(sinceLast, limit) << "stopped " << sinceLast.count() << " ms after " << named;
        EXPECT_LT(sinceLast, 2 * limit) << "stopped " << sinceLast.count() << " ms after " << named;
        heldForItsLimit = sinceLast >= limit;
    }
    if (row.stoppedAfter) {
        EXPECT_TRUE(stopped) << run.errors;
        EXPECT_EQ(named, row.stoppedAfter);
    } else if (!stopped) {
        EXPECT_EQ(run.exitCode, 0) << run.errors;
    } else if (heldForItsLimit) {
        // The machine held the case between two steps for longer than the
        // limit, and the watchdog was right to stop it.
        printf("%s was held for its limit between two steps and stopped\n", row.name);
    }
}

// The cases that go silent have a limit of 5 s: a watchdog that acts at
// twice it stops them 10 s after their last progress, one that ignores the
// later progress 2 s after the last step. The case that ends after 3 s of
// steps half a second apart has a limit of 2 s, which it outlasts.
INSTANTIATE_TEST_SUITE_P(
    Cases, CaseWatchdog,
    ::testing::Values(WatchedCase{"Overdue.NeverEndsByItself", 5, "its start"},
                      WatchedCase{"Overdue.StopsMakingProgress", 5, "run 2"},
                      WatchedCase{"Overdue.GoesSilentAfterProgressEveryHalfSecond", 5, "step 6"},
                      WatchedCase{"Steady.EndsAfterProgressEveryHalfSecond", 2, nullptr}),
    [](const ::testing::TestParamInfo<WatchedCase>& info) {
        const std::string name = info.param.name;
        return name.substr(name.find('.') + 1);
    });

}  // namespace
