#include "DebugUtil_Linux.h"

#include "PrivateFiles.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <pthread.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

CDebug* pDebug = nullptr;

namespace {

const char kLogName[] = "QMKernDrv.txt";
constexpr size_t kPathMax = 255;      // characters of szSavePath and szLogFile
constexpr size_t kKeyMax = 255;       // longest configuration key
constexpr size_t kValueMax = 511;     // longest configuration value
constexpr size_t kLineMax = 1023;     // longest configuration line
constexpr size_t kMessageMax = 511;   // longest log message and log line

// Decimal level as the driver always read it: text that is not a number is 0,
// and a negative level turns into a very large unsigned one.
uint32_t ParseLevel(const char* text)
{
    long value = strtol(text, nullptr, 10);
    if (value > INT32_MAX)
        value = INT32_MAX;
    if (value < INT32_MIN)
        value = INT32_MIN;
    return static_cast<uint32_t>(static_cast<int32_t>(value));
}

// Finds the next white-space separated word of `text`; returns its length.
size_t NextWord(const char*& text)
{
    while (*text && std::isspace(static_cast<unsigned char>(*text)))
        ++text;
    const char* end = text;
    while (*end && !std::isspace(static_cast<unsigned char>(*end)))
        ++end;
    return static_cast<size_t>(end - text);
}

// Only a regular file of ours (or root's) that nobody else may change is
// trusted: anyone can put a file into /tmp.
bool IsTrustedConfig(const struct stat& st)
{
    if (!S_ISREG(st.st_mode))
        return false;
    if (st.st_uid != geteuid() && st.st_uid != 0)
        return false;
    return (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

bool EndsWithSlash(const std::string& path)
{
    return !path.empty() && path.back() == '/';
}

}  // namespace

CDebug::CDebug() : CDebug(CDebugOptions{}) {}

CDebug::CDebug(CDebugOptions options) : m_options(std::move(options))
{
    if (!m_options.getEnv)
        m_options.getEnv = [](const char* name) -> const char* { return getenv(name); };
    dwDebugLevel = 0;
    szLogFile[0] = '\0';
    InitDebug();
}

void CDebug::InitDebug()
{
    std::string folder = m_options.privateFolder.empty() ? DefaultPrivateFolder() : m_options.privateFolder;
    if (!EndsWithSlash(folder))
        folder += '/';
    m_savePathIsPrivate = true;
    snprintf(szSavePath, sizeof szSavePath, "%s", folder.c_str());

    dwDebugLevel = 0;
    if (const char* env = m_options.getEnv("DEBUGLEVEL"))
        dwDebugLevel = ParseLevel(env);
    if (dwDebugLevel == 0)
        ReadConfigFile();

    // Every folder taken leaves room for the log name; a default folder that
    // does not turns the output off.
    std::string logFile = std::string(szSavePath) + kLogName;
    if (logFile.size() <= kPathMax) {
        memcpy(szLogFile, logFile.c_str(), logFile.size() + 1);
        m_folder = std::make_unique<KeptFolder>(szSavePath, m_savePathIsPrivate);
    } else {
        szLogFile[0] = '\0';
        m_folder.reset();
    }

    if (dwDebugLevel != 0)
        WriteBanner();
}

void CDebug::ReadConfigFile()
{
    // O_NONBLOCK: a FIFO planted under the name must not block the start.
    int fd = open(m_options.configFile.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !IsTrustedConfig(st)) {
        close(fd);
        return;
    }
    FILE* file = fdopen(fd, "r");
    if (!file) {
        close(fd);
        return;
    }

    char line[kLineMax + 2];  // the line, its line feed and the terminator
    bool insideLongLine = false;
    while (fgets(line, sizeof line, file)) {
        size_t length = strlen(line);
        bool complete = (length > 0 && line[length - 1] == '\n') || feof(file);
        if (insideLongLine) {
            // The rest of a line that was too long: skipped with its start.
            insideLongLine = !complete;
            continue;
        }
        if (!complete) {
            insideLongLine = true;
            continue;
        }
        ApplyConfigLine(line);
    }
    fclose(file);
}

void CDebug::ApplyConfigLine(const char* line)
{
    const char* key = line;
    size_t keyLength = NextWord(key);
    const char* value = key + keyLength;
    size_t valueLength = NextWord(value);
    // A key without a value, or a word too long for its field, changes nothing.
    if (keyLength == 0 || valueLength == 0 || keyLength > kKeyMax || valueLength > kValueMax)
        return;

    std::string keyText(key, keyLength);
    std::string valueText(value, valueLength);
    if (strcasecmp(keyText.c_str(), "DebugLevel") == 0)
        dwDebugLevel = ParseLevel(valueText.c_str());
    else if (strcasecmp(keyText.c_str(), "SavePath") == 0)
        SetSavePath(valueText.c_str());
}

void CDebug::SetSavePath(const char* value)
{
    std::string folder = value;
    if (!EndsWithSlash(folder))
        folder += '/';
    // A cut path would name another folder: a folder without room for the
    // log name is not taken.
    if (folder.size() + strlen(kLogName) > kPathMax)
        return;
    snprintf(szSavePath, sizeof szSavePath, "%s", folder.c_str());
    m_savePathIsPrivate = false;
}

void CDebug::WriteBanner()
{
    DbgPrintf(1, "\n%s", std::string(73, '*').c_str());

    time_t now = time(nullptr);
    char when[32] = {};
    if (!ctime_r(&now, when))
        when[0] = '\0';
    DbgPrintf(1, "************  Start debug : %s", when);

    char cwd[512];
    if (getcwd(cwd, sizeof cwd))
        DbgPrintf(1, "current path: %s", cwd);
}

void CDebug::DbgPrintf(uint32_t level, const char* format, ...)
{
    if (!IsLevelOn(level))
        return;
    va_list args;
    va_start(args, format);
    DbgVPrintf(level, format, args);
    va_end(args);
}

void CDebug::DbgVPrintf(uint32_t level, const char* format, va_list args)
{
    if (!IsLevelOn(level))
        return;
    char message[kMessageMax + 1];
    vsnprintf(message, sizeof message, format, args);
    DebugThreadvPrintf(message, 0, 0, nullptr);
}

void CDebug::DebugThreadvPrintf(const char* text, uint32_t, uint32_t, char*)
{
    char line[kMessageMax + 1] = {};
    int prefix = snprintf(line, sizeof line, "%d\t%d.%lu\t", static_cast<int>(time(nullptr)),
                          static_cast<int>(getpid()), static_cast<unsigned long>(pthread_self()));
    if (prefix < 0 || static_cast<size_t>(prefix) >= kMessageMax)
        return;
    // The message is cut so that the line keeps its line feed within 511.
    size_t room = kMessageMax - static_cast<size_t>(prefix) - 1;
    size_t length = strnlen(text, room);
    memcpy(line + prefix, text, length);
    line[prefix + length] = '\n';
    size_t total = static_cast<size_t>(prefix) + length + 1;

    int fd = OpenOutput(kLogName, O_APPEND);
    if (fd < 0)
        return;  // no log file: the line is dropped, as always
    // One write per line, so lines of other threads and processes stay whole.
    if (write(fd, line, total) < 0) {
    }
    close(fd);
}

namespace {

// Dump names are bare names; anything naming another folder is refused.
bool IsBareName(const char* name)
{
    return name && *name && !strchr(name, '/') && strcmp(name, ".") != 0 && strcmp(name, "..") != 0;
}

}  // namespace

void CDebug::InitSaveFile(uint32_t level, const char* name)
{
    if (!IsLevelOn(level) || !IsBareName(name))
        return;
    DbgPrintf(level, "CDebug::InitSaveFile %s%s", DumpFolder(), name);
    int fd = OpenOutput(name, O_TRUNC);
    if (fd >= 0)
        close(fd);
}

void CDebug::DebugSaveFileBin(uint32_t level, const char* name, const void* data, uint32_t length)
{
    if (!IsLevelOn(level) || (!data && length > 0) || !IsBareName(name))
        return;
    int fd = OpenOutput(name, O_APPEND);
    if (fd < 0)
        return;
    WriteAllBytes(fd, data, length);
    close(fd);
}

int CDebug::OpenOutput(const char* name, int extraFlags)
{
    return m_folder ? m_folder->OpenFile(name, O_WRONLY | O_CREAT | extraFlags) : -1;
}

void QmDbg(uint32_t level, const char* format, ...)
{
    CDebug* log = pDebug;
    if (!log || !log->IsLevelOn(level))
        return;
    va_list args;
    va_start(args, format);
    log->DbgVPrintf(level, format, args);
    va_end(args);
}
