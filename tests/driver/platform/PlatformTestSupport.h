// Helpers of the platform tests: a private temporary folder per test and a
// driver log that writes into it.
#pragma once

#include "DebugUtil_Linux.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace qmtest {

// A fresh folder made with mkdtemp, removed with everything in it.
class TempFolder {
public:
    // TMPDIR counts only when it is set and not empty, otherwise the folder goes under /tmp. A
    // failed mkdtemp throws, so no test runs with an empty m_path.
    TempFolder()
    {
        const char* base = getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/qmdrv-test-XXXXXX";
        // mkdtemp overwrites the six X characters in place, so it needs a writable buffer with its
        // own terminator.
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        if (!mkdtemp(name.data()))
            throw std::runtime_error("mkdtemp failed");
        m_path = name.data();
    }
    ~TempFolder()
    {
        std::error_code ignored;
        // A test may have taken away its own rights on the folder. Without giving them back,
        // remove_all could not list or empty it. Both calls take an error_code because a
        // destructor must not throw.
        std::filesystem::permissions(m_path, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
        std::filesystem::remove_all(m_path, ignored);
    }
    // A copy would remove the same folder a second time, while the other object still uses it.
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& Path() const { return m_path; }
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

inline std::string ReadWholeFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

inline void WriteWholeFile(const std::string& path, const std::string& content, mode_t mode = 0600)
{
    {
        // The inner block closes the stream first, so the content is on file before the mode
        // changes.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << content;
    }
    // chmod is not trimmed by the umask, so the file ends with exactly `mode`, also when it
    // existed before.
    chmod(path.c_str(), mode);
}

inline bool Exists(const std::string& path)
{
    // lstat looks at the link itself, so a symbolic link counts as existing even when its target
    // is gone.
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

inline mode_t ModeOf(const std::string& path)
{
    // Zero-initialised, so a path that lstat cannot read gives mode 0.
    struct stat st {};
    lstat(path.c_str(), &st);
    return st.st_mode & 07777;
}

// The message parts of the log lines (after time and process.thread).
inline std::vector<std::string> LogMessages(const std::string& logFile)
{
    std::vector<std::string> messages;
    std::istringstream lines(ReadWholeFile(logFile));
    std::string line;
    while (std::getline(lines, line)) {
        // Cuts after the second tab: "time\t12.34\ttext" gives "text". Further tabs stay in the
        // message, and lines with fewer than two tabs are skipped.
        size_t first = line.find('\t');
        size_t second = first == std::string::npos ? first : line.find('\t', first + 1);
        if (second != std::string::npos)
            messages.push_back(line.substr(second + 1));
    }
    return messages;
}

inline bool HasMessage(const std::vector<std::string>& messages, const std::string& message)
{
    for (const std::string& m : messages)
        if (m == message)
            return true;
    return false;
}

// Log options that keep every file inside `folder`; `env` plays the environment.
inline CDebugOptions LogOptionsIn(const TempFolder& folder, std::map<std::string, std::string> env = {})
{
    CDebugOptions options;
    options.configFile = folder / "QuenmarDriver.conf";
    options.privateFolder = folder / "private/";
    // The lambda hands out pointers into this table. Shared ownership keeps them valid as long as
    // any copy of the options' getEnv lives.
    auto table = std::make_shared<std::map<std::string, std::string>>(std::move(env));
    options.getEnv = [table](const char* name) -> const char* {
        auto found = table->find(name);
        // A name that is not in the table gives null, just as getenv does for an unset variable.
        return found == table->end() ? nullptr : found->second.c_str();
    };
    return options;
}

// Installs a log at `level` in `folder` as the driver's pDebug while it lives.
class ScopedDriverLog {
public:
    ScopedDriverLog(const TempFolder& folder, const std::string& level)
        : m_log(new CDebug(LogOptionsIn(folder, {{"DEBUGLEVEL", level}})))
    {
        // The previous log is remembered and put back, so scopes can be nested as long as they end
        // in reverse order.
        m_previous = pDebug;
        pDebug = m_log.get();
    }
    // Runs before m_log is destroyed, so pDebug does not point at a deleted log.
    ~ScopedDriverLog() { pDebug = m_previous; }

    CDebug& Log() { return *m_log; }
    // Reads the file anew at each call, so a test sees what has been logged up to that moment.
    std::vector<std::string> Messages() const { return LogMessages(m_log->szLogFile); }

private:
    std::unique_ptr<CDebug> m_log;
    CDebug* m_previous = nullptr;
};

}  // namespace qmtest
