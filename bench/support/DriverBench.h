// What the driver benchmarks share: the driver in this process over the
// simulated USB host, and each measured row in a child process of its own.
#pragma once

#include "DebugUtil_Linux.h"
#include "MacPlatform.h"
#include "MainAPI.h"

#include "SimHost.h"

#include <filesystem>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

// The driver's log goes to a fresh folder of this process, with no settings
// file and no environment, and its USB host is a simulated one until the
// set-up ends (the folder goes with it).
class SimulatedDriverSetUp {
public:
    SimulatedDriverSetUp()
        : folder(std::filesystem::temp_directory_path() / ("qmbench-" + std::to_string(getpid()))),
          host(std::make_shared<qmsim::SimHost>())
    {
        std::filesystem::create_directories(folder);
        options_.configFile = folder + "/none.conf";
        options_.privateFolder = folder + "/log/";
        options_.getEnv = [](const char*) -> const char* { return nullptr; };
        SetDriverLogOptionsForTesting(&options_);
        CMacPlatform::SetUsbHostForTesting(host);
    }
    ~SimulatedDriverSetUp()
    {
        CMacPlatform::SetUsbHostForTesting(nullptr);
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    SimulatedDriverSetUp(const SimulatedDriverSetUp&) = delete;
    SimulatedDriverSetUp& operator=(const SimulatedDriverSetUp&) = delete;

    const std::string folder;
    const std::shared_ptr<qmsim::SimHost> host;

private:
    CDebugOptions options_;
};

// Runs `run` in a child process and takes the figures it returns (a plain
// struct) back through a pipe: each row starts from a fresh process. A
// child that fails gives default figures.
template <typename Figures, typename Run>
Figures InChildProcess(Run run)
{
    int fds[2];
    if (pipe(fds) != 0)
        return Figures();
    const pid_t child = fork();
    if (child < 0) {
        close(fds[0]);
        close(fds[1]);
        return Figures();
    }
    if (child == 0) {
        close(fds[0]);
        const Figures f = run();
        const ssize_t written = write(fds[1], &f, sizeof f);
        _exit(written == sizeof f ? 0 : 1);
    }
    close(fds[1]);
    Figures f;
    const ssize_t got = read(fds[0], &f, sizeof f);
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return got == sizeof f ? f : Figures();
}
