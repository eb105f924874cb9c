// Every file the driver writes, with something planted at its name or in its
// folder's place after the driver first used it: a FIFO, a link, another
// user's file, a hard link, a folder swapped for one that others may use, a
// folder swapped for a link. The driver writes into none of them and never
// waits on a FIFO.
#include "Platform.h"
#include "PlatformTestSupport.h"
#include "PrivateFiles.h"
#include "UnixPlatform.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace qmtest;

namespace {

const char kVictimText[] = "somebody else's";

// Where the driver writes, and how to make it write there once more.
struct Place {
    const char* name;
    // Sets the driver up in `root`; returns the folder and the file name it writes.
    std::function<void(const TempFolder& root, std::string* folder, std::string* file)> setUp;
    // Makes the driver write (and, for its own files, read back) once.
    std::function<void()> write;
};

// What is planted before the driver writes again.
struct Hazard {
    const char* name;
    // Plants it; `victim` is a file of `root` that must stay as it is.
    void (*plant)(const TempFolder& root, const std::string& folder, const std::string& file,
                  const std::string& victim);
    bool needsRoot;
};

std::unique_ptr<CDebug> gLog;
CPlatform* gPlatform = nullptr;

void MakeLogFolder(const TempFolder& root, bool configured, std::string* folder)
{
    std::map<std::string, std::string> env;
    if (configured) {
        ASSERT_EQ(mkdir((root / "logs").c_str(), 0700), 0);
        WriteWholeFile(root / "QuenmarDriver.conf", "DebugLevel 9\nSavePath " + root / "logs" + "\n");
        *folder = root / "logs";
    } else {
        env["DEBUGLEVEL"] = "9";
        *folder = root / "private";
    }
    gLog = std::make_unique<CDebug>(LogOptionsIn(root, env));
}

const Place kPlaces[] = {
    {"PrivateLog",
     [](const TempFolder& root, std::string* folder, std::string* file) {
         MakeLogFolder(root, false, folder);
         *file = "QMKernDrv.txt";
     },
     [] { gLog->DbgPrintf(1, "line"); }},
    {"ConfiguredLog",
     [](const TempFolder& root, std::string* folder, std::string* file) {
         MakeLogFolder(root, true, folder);
         *file = "QMKernDrv.txt";
     },
     [] { gLog->DbgPrintf(1, "line"); }},
    {"PrivateDump",
     [](const TempFolder& root, std::string* folder, std::string* file) {
         MakeLogFolder(root, false, folder);
         *file = "dump.raw";
     },
     [] {
         gLog->InitSaveFile(9, "dump.raw");
         gLog->DebugSaveFileBin(9, "dump.raw", "data", 4);
     }},
    {"ConfiguredDump",
     [](const TempFolder& root, std::string* folder, std::string* file) {
         MakeLogFolder(root, true, folder);
         *file = "dump.raw";
     },
     [] {
         gLog->InitSaveFile(9, "dump.raw");
         gLog->DebugSaveFileBin(9, "dump.raw", "data", 4);
     }},
    {"SpoolFile",
     [](const TempFolder& root, std::string* folder, std::string* file) {
         gPlatform = CPlatform::GetPlatform();
         *folder = root / "spool";
         static_cast<CUnixPlatform*>(gPlatform)->SetTempFolder(*folder, true);
         *file = "KernDrvFront.raw";
     },
     [] {
         char path[256];
         gPlatform->GetTempFilePath(path, sizeof path, "KernDrvFront.raw");
         unsigned char data[4] = {'d', 'a', 't', 'a'};
         gPlatform->CreateNewFile(path);
         gPlatform->WriteToFile(path, sizeof data, data);
         gPlatform->ReadFromFile(path, 0, sizeof data, data);
     }},
};

void ReplaceFolder(const std::string& folder)
{
    std::filesystem::remove_all(folder);
}

const Hazard kHazards[] = {
    {"FifoAtTheName",
     [](const TempFolder&, const std::string& folder, const std::string& file, const std::string&) {
         unlink((folder + "/" + file).c_str());
         ASSERT_EQ(mkfifo((folder + "/" + file).c_str(), 0600), 0);
     },
     false},
    {"LinkAtTheName",
     [](const TempFolder&, const std::string& folder, const std::string& file, const std::string& victim) {
         unlink((folder + "/" + file).c_str());
         ASSERT_EQ(symlink(victim.c_str(), (folder + "/" + file).c_str()), 0);
     },
     false},
    {"HardLinkAtTheName",
     [](const TempFolder&, const std::string& folder, const std::string& file, const std::string& victim) {
         unlink((folder + "/" + file).c_str());
         ASSERT_EQ(link(victim.c_str(), (folder + "/" + file).c_str()), 0);
     },
     false},
    {"OtherUsersFileAtTheName",
     [](const TempFolder&, const std::string& folder, const std::string& file, const std::string&) {
         const std::string path = folder + "/" + file;
         unlink(path.c_str());
         WriteWholeFile(path, kVictimText, 0666);
         ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
     },
     true},
    {"FolderSwappedForAnOpenOne",
     [](const TempFolder&, const std::string& folder, const std::string& file, const std::string&) {
         ReplaceFolder(folder);
         ASSERT_EQ(mkdir(folder.c_str(), 0777), 0);
         ASSERT_EQ(chmod(folder.c_str(), 0777), 0);
         WriteWholeFile(folder + "/" + file, kVictimText, 0666);
     },
     false},
    {"FolderSwappedForALink",
     [](const TempFolder& root, const std::string& folder, const std::string& file, const std::string&) {
         ReplaceFolder(folder);
         ASSERT_EQ(mkdir((root / "theirs").c_str(), 0700), 0);
         WriteWholeFile(root / "theirs/" + file, kVictimText, 0600);
         ASSERT_EQ(symlink((root / "theirs").c_str(), folder.c_str()), 0);
     },
     false},
};

struct FileCase {
    const Place* place;
    const Hazard* hazard;
};

void PrintTo(const FileCase& c, std::ostream* out)
{
    *out << c.place->name << "/" << c.hazard->name;
}

std::vector<FileCase> AllCases()
{
    std::vector<FileCase> cases;
    for (const Place& place : kPlaces)
        for (const Hazard& hazard : kHazards)
            cases.push_back({&place, &hazard});
    return cases;
}

class PlantedFiles : public ::testing::TestWithParam<FileCase> {
protected:
    void TearDown() override
    {
        gLog.reset();
        CPlatform::DestroyPlatform();
        gPlatform = nullptr;
    }
};

// What every planted thing holds afterwards: the victim, the file planted in
// a swapped folder, the FIFO's bytes.
std::string Contents(const std::string& path)
{
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0)
        return "(none)";
    if (S_ISFIFO(st.st_mode)) {
        int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK);
        char buffer[64];
        ssize_t got = fd >= 0 ? read(fd, buffer, sizeof buffer) : -1;
        if (fd >= 0)
            close(fd);
        return got > 0 ? std::string(buffer, static_cast<size_t>(got)) : "";
    }
    return ReadWholeFile(path);
}

TEST_P(PlantedFiles, AreNeitherWrittenNorWaitedOn)
{
    const FileCase& c = GetParam();
    if (c.hazard->needsRoot && geteuid() != 0)
        GTEST_SKIP() << "needs root to give a file to another user";
    TempFolder root;
    std::string folder, file;
    c.place->setUp(root, &folder, &file);
    c.place->write();
    ASSERT_TRUE(Exists(folder + "/" + file)) << "the driver's own file, before anything is planted";
    const std::string victim = root / "victim";
    WriteWholeFile(victim, kVictimText, 0666);
    c.hazard->plant(root, folder, file, victim);
    const std::string planted = folder + "/" + file;
    const std::string plantedBefore = Contents(planted);

    // The driver's write runs on a thread of its own; a write that waits on
    // the FIFO is freed by opening the FIFO's other end, and fails the test.
    // The bound is far beyond any write of a busy machine.
    auto done = std::async(std::launch::async, c.place->write);
    bool waited = done.wait_for(std::chrono::seconds(20)) != std::future_status::ready;
    if (waited) {
        int other = open(planted.c_str(), O_RDWR | O_NONBLOCK);
        done.wait();
        if (other >= 0)
            close(other);
    }

    EXPECT_FALSE(waited) << "the driver waited on a FIFO";
    EXPECT_EQ(ReadWholeFile(victim), kVictimText);
    EXPECT_EQ(Contents(planted), plantedBefore);
}

INSTANTIATE_TEST_SUITE_P(DriverFiles, PlantedFiles, ::testing::ValuesIn(AllCases()), [](const auto& info) {
    return std::string(info.param.place->name) + "_" + info.param.hazard->name;
});

}  // namespace
