/*
 * Picks the first executable path from a list and times a program by spawning it again and again,
 * each child waited for before the next starts, with stdout and stderr discarded. One failed run
 * ends the timing with -1, so a median rests on successful runs alone.
 */
#include "PeerRunner.h"

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace imgrefine_bench {

std::string findProgram(const std::vector<std::string>& candidates)
{
    for (const std::string& path : candidates)
        if (access(path.c_str(), X_OK) == 0)
            return path;
    return {};
}

namespace {

double runOnce(const std::vector<std::string>& argv)
{
    // These pointers borrow argv's strings, so argv must stay unchanged until the spawn; the
    // closing null marks the list's end.
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

double timeProgram(const std::vector<std::string>& argv, int runs)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const double t = runOnce(argv);
        if (t < 0)
            return -1;
        times.push_back(t);
    }
    std::sort(times.begin(), times.end());
    // Takes the upper middle: 4 or 5 runs both give index 2, the third shortest. runs must be at
    // least 1.
    return times[times.size() / 2];
}

} // namespace imgrefine_bench
