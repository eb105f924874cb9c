// The driver's diagnostic log: one text file of trace lines plus byte dumps.
#pragma once

#include "PrivateFiles.h"

#include <cstdarg>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// Where the log looks for its configuration and puts its files. The defaults
// are the driver's real ones; tests give their own folders and environment.
struct CDebugOptions {
    // Configuration file with the keys DebugLevel and SavePath.
    std::string configFile = "/tmp/QuenmarDriver.conf";
    // Private folder for the log and dumps when no SavePath is configured;
    // empty means DefaultPrivateFolder(). Made on first use, mode 0700.
    std::string privateFolder;
    // Environment lookup (DEBUGLEVEL); empty means getenv.
    std::function<const char*(const char*)> getEnv;
};

class CDebug {
public:
    CDebug();
    explicit CDebug(CDebugOptions options);
    CDebug(const CDebug&) = delete;
    CDebug& operator=(const CDebug&) = delete;

    // Reads the level and folder and writes the start banner.
    void InitDebug();

    // Writes one line when `level` is at most the configured level.
    void DbgPrintf(uint32_t level, const char* format, ...) __attribute__((format(printf, 3, 4)));
    void DbgVPrintf(uint32_t level, const char* format, va_list args) __attribute__((format(printf, 3, 0)));

    // Appends one log line for `text`; the other parameters are unused.
    void DebugThreadvPrintf(const char* text, uint32_t, uint32_t, char*);

    // Starts the dump `name` (a bare file name) empty in the dump folder.
    void InitSaveFile(uint32_t level, const char* name);
    // Appends `length` bytes to the dump `name`.
    void DebugSaveFileBin(uint32_t level, const char* name, const void* data, uint32_t length);

    bool IsLevelOn(uint32_t level) const { return level <= dwDebugLevel; }

    // Folder of the dumps: the log folder.
    const char* DumpFolder() const { return szSavePath; }

    uint32_t dwDebugLevel = 0;
    char szSavePath[256] = {};  // log folder, ending with "/"
    char szLogFile[256] = {};   // szSavePath + "QMKernDrv.txt"

private:
    void ReadConfigFile();
    void ApplyConfigLine(const char* line);
    void SetSavePath(const char* value);
    void WriteBanner();
    // Opens the file `name` of the log folder; -1 when it cannot be written.
    int OpenOutput(const char* name, int extraFlags);

    CDebugOptions m_options;
    bool m_savePathIsPrivate = true;
    // The log folder, kept open once checked; null: nothing is written.
    std::unique_ptr<KeptFolder> m_folder;
};

// The process's log, made by the driver's first start call.
extern CDebug* pDebug;

// Logs through pDebug; does nothing while there is no log.
void QmDbg(uint32_t level, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Pointers appear in log lines as "0x%08x".
inline uint32_t QmPtr32(const void* p)
{
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p));
}
