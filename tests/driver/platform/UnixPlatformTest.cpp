/*
 * Runs the driver's platform layer through the CPlatform interface: singleton, threads, mutexes,
 * condition variables, files, temporary names, device lists and memory size. The base fixture
 * gives each test a folder, a log and a platform object, and the mutex and condition fixtures add
 * their pthread objects around the test body. Many tests check the log as well as the result,
 * because some calls report a failure only there. The overrides for the longest wait, the USB host
 * and the memory size are static and outlive the platform object, so whatever sets one has to put
 * it back.
 */
#include "MacPlatform.h"
#include "Platform.h"
#include "qmusbdrv.h"
#include "PlatformTestSupport.h"
#include "PrivateFiles.h"
#include "SimHost.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <unistd.h>

using namespace qmtest;
using Clock = std::chrono::steady_clock;

namespace {

// Rounds down to whole milliseconds, so a result of 30 means that at least 30 ms have passed. The
// steady clock is not moved by changes of the system time.
long MillisecondsSince(Clock::time_point start)
{
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// Every test gets its own folder, a log at level 16 inside it, and a fresh
// platform object.
class PlatformTest : public ::testing::Test {
protected:
    // Members are built in the order of their declaration: the log needs the folder, and the
    // platform is fetched once the log is installed. The destructor body runs before the members
    // go, so the platform is destroyed while log and folder still exist.
    PlatformTest() : log(folder, "16"), platform(CPlatform::GetPlatform()) {}
    ~PlatformTest() override { CPlatform::DestroyPlatform(); }

    std::string PathOf(const std::string& name) { return folder / name; }
    // Compares the whole message. Tests that know only its beginning go through log.Messages()
    // themselves.
    bool Logged(const std::string& message) { return HasMessage(log.Messages(), message); }

    TempFolder folder;
    ScopedDriverLog log;
    CPlatform* platform;
};

// ---- Singleton ----

TEST_F(PlatformTest, SingletonIsKeptUntilDestroyed)
{
    EXPECT_EQ(CPlatform::GetPlatform(), platform);
    EXPECT_EQ(CMacPlatform::platform, platform);

    // From here on the fixture's `platform` pointer is stale and must not be used. The new object
    // is not compared with the old address, since an allocator may hand out the same one again.
    // The fixture's destructor destroys the second object.
    CPlatform::DestroyPlatform();
    EXPECT_EQ(CMacPlatform::platform, nullptr);

    CPlatform* again = CPlatform::GetPlatform();
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(CMacPlatform::platform, again);
    EXPECT_EQ(CPlatform::GetPlatform(), again);
}

// ---- Threads ----

TEST_F(PlatformTest, ThreadRunsAndIsJoined)
{
    // Lives on the test's stack, so the thread has to be joined before the test returns.
    struct Work {
        std::atomic<int> value{0};
        CPlatform* platform;
    } work;
    work.platform = platform;
    void* thread = nullptr;

    ASSERT_TRUE(platform->CreateNewThread(
        &thread,
        [](void* argument) -> void* {
            auto* w = static_cast<Work*>(argument);
            w->value = 1;
            // ThreadReturn does not come back, so the value stays 1. A 2 would show that the
            // thread ran on.
            w->platform->ThreadReturn();  // ends the thread here
            w->value = 2;
            return nullptr;
        },
        &work, nullptr));
    ASSERT_NE(thread, nullptr);

    // Joins the thread and clears the handle. After the join the value can be checked without a
    // race.
    platform->DestroyThread(&thread);
    EXPECT_EQ(thread, nullptr);
    EXPECT_EQ(work.value, 1);
    EXPECT_TRUE(Logged("CUnixPlatform::ThreadReturn.pthread_exit"));
    EXPECT_TRUE(Logged("CUnixPlatform::DestroyThread.pthread_join"));

    platform->DestroyThread(&thread);  // nothing left to join: harmless
}

// ---- Mutexes ----

class MutexTest : public PlatformTest {
protected:
    void SetUp() override
    {
        // Starts at 99 so that the 0 checked below must have been written by the call.
        uint32_t error = 99;
        ASSERT_TRUE(platform->MyCreateMutex(&mutex, &attr, &error, true, "test"));
        EXPECT_EQ(error, 0u);
    }
    void TearDown() override { platform->MyDestroyMutex(&mutex, &attr); }

    // The fixture owns the storage and the platform calls work on its address, so neither object
    // may be copied or moved between SetUp and TearDown.
    pthread_mutex_t mutex;
    pthread_mutexattr_t attr;
};

// The last argument of MyLockMutex chooses between waiting for the mutex (true) and a single
// attempt (false).
TEST_F(MutexTest, TryLockHeldByAnotherThreadIsRefusedWithBusy)
{
    uint32_t error = 99;
    ASSERT_TRUE(platform->MyLockMutex(&mutex, &error, true));

    // The attempt runs on a second thread while this one holds the mutex. get() waits for its
    // result before the unlock below, so the attempt cannot find the mutex free.
    auto attempt = std::async(std::launch::async, [&] {
        uint32_t otherError = 0;
        bool taken = platform->MyLockMutex(&mutex, &otherError, false);
        return std::make_pair(taken, otherError);
    });
    auto [taken, otherError] = attempt.get();
    EXPECT_FALSE(taken);
    EXPECT_EQ(otherError, QM_ERR_BUSY);
    // The caller gets the driver's own QM_ERR_BUSY, while the log keeps the system's EBUSY.
    EXPECT_TRUE(Logged("CUnixPlatform::MyLockMutex error=" + std::to_string(EBUSY)));

    EXPECT_TRUE(platform->MyUnlockMutex(&mutex, &error));
    EXPECT_EQ(error, 0u);
}

// The second attempt shows that the unlock really freed the mutex: had it stayed locked, the
// attempt would be refused as in the test below.
TEST_F(MutexTest, UnlockThenTryLockSucceeds)
{
    uint32_t error = 99;
    ASSERT_TRUE(platform->MyLockMutex(&mutex, &error, false));
    EXPECT_EQ(error, 0u);
    ASSERT_TRUE(platform->MyUnlockMutex(&mutex, &error));
    EXPECT_EQ(error, 0u);
    EXPECT_TRUE(platform->MyLockMutex(&mutex, &error, false));
    EXPECT_EQ(error, 0u);
    EXPECT_TRUE(platform->MyUnlockMutex(&mutex, &error));
}

TEST_F(MutexTest, TryLockOnOwnMutexIsRefused)
{
    uint32_t error = 0;
    ASSERT_TRUE(platform->MyLockMutex(&mutex, &error, false));
    // Must be an attempt, not a waiting lock: a thread that waits for a normal mutex it already
    // holds can block for good.
    EXPECT_FALSE(platform->MyLockMutex(&mutex, &error, false)) << "the mutex is not recursive";
    EXPECT_EQ(error, QM_ERR_BUSY);
    platform->MyUnlockMutex(&mutex, &error);
}

// ---- Condition variables ----

class CondTest : public PlatformTest {
protected:
    void SetUp() override
    {
        uint32_t error = 99;
        ASSERT_TRUE(platform->MyCreateMutex(&mutex, &mutexAttr, &error, false, ""));
        ASSERT_TRUE(platform->MyCreateCond(&cond, &condAttr, &error, false, ""));
        EXPECT_EQ(error, 0u);
    }
    void TearDown() override
    {
        // Puts the normal limit back here too, so it is restored even when a failed assertion
        // leaves a test early.
        CUnixPlatform::SetMaxWaitForTesting(0);
        // The condition goes before the mutex that was used with it, the reverse of their
        // creation.
        platform->MyDestroyCond(&cond, &condAttr);
        platform->MyDestroyMutex(&mutex, &mutexAttr);
    }

    pthread_mutex_t mutex;
    pthread_mutexattr_t mutexAttr;
    pthread_cond_t cond;
    pthread_condattr_t condAttr;
};

// A wait nobody signals ends by its bound and counts as a wake-up: callers
// look at their state again.
TEST_F(CondTest, WaitWithoutSignalReturnsAfterItsBound)
{
    // A timeout of 30 is taken as it is, 0 stands for the default wait, and the largest 32-bit
    // value is cut down to kMaxWaitMs instead of waiting for weeks.
    struct BoundCase {
        uint32_t timeout;
        long atLeastMs;
    } cases[] = {
        {30, 30},
        {0, static_cast<long>(CUnixPlatform::kDefaultWaitMs)},
        {0xFFFFFFFFu, static_cast<long>(CUnixPlatform::kMaxWaitMs)},
    };
    for (const BoundCase& c : cases) {
        uint32_t error = 99;
        Clock::time_point start = Clock::now();
        EXPECT_TRUE(platform->MyWaitCond(&cond, &mutex, &error, c.timeout)) << c.timeout;
        long waited = MillisecondsSince(start);
        EXPECT_EQ(error, 0u);
        EXPECT_GE(waited, c.atLeastMs) << c.timeout;
        // The 5000 ms of slack allow for a busy machine: the 30 ms case passes from 30 up to 5029
        // ms.
        EXPECT_LT(waited, c.atLeastMs + 5000) << c.timeout;
    }
}

TEST_F(CondTest, SignalWithoutWaiterIsNotLostForEver)
{
    // A condition variable does not store signals, so one sent while nobody waits has no effect on
    // a later wait. Only the 20 ms bound ends the wait below.
    uint32_t error = 99;
    EXPECT_TRUE(platform->MySignalCond(&cond, &error));
    EXPECT_EQ(error, 0u);
    // The signal is gone; the wait still ends.
    EXPECT_TRUE(platform->MyWaitCond(&cond, &mutex, &error, 20));
    EXPECT_EQ(error, 0u);
}

TEST_F(CondTest, SignalWakesWaiterBeforeItsBound)
{
    // A bound far beyond any wake-up of a busy machine: a wait that ends
    // before half of it was ended by the signal, not by the bound.
    constexpr uint32_t kBoundMs = 30000;
    // Sets the limit to the same 30000 ms as the request, so that the limit cannot end the wait
    // sooner.
    CUnixPlatform::SetMaxWaitForTesting(kBoundMs);
    std::atomic<bool> waiting{false};
    auto waiter = std::async(std::launch::async, [&] {
        uint32_t error = 99;
        // Set before the wait begins, so it tells only that the thread has started, not that it
        // already sleeps. That is why the loop below keeps signalling instead of sending one
        // signal.
        waiting = true;
        Clock::time_point start = Clock::now();
        bool woken = platform->MyWaitCond(&cond, &mutex, &error, kBoundMs);
        return std::make_tuple(woken, error, MillisecondsSince(start));
    });
    while (!waiting)
        std::this_thread::yield();
    // Signal under the mutex until the waiter is back: the mutex is free only
    // once the waiter sleeps on the condition.
    while (waiter.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
        uint32_t error = 0;
        platform->MyLockMutex(&mutex, &error, true);
        platform->MySignalCond(&cond, &error);
        platform->MyUnlockMutex(&mutex, &error);
    }
    auto [woken, error, waited] = waiter.get();
    CUnixPlatform::SetMaxWaitForTesting(0);
    EXPECT_TRUE(woken);
    EXPECT_EQ(error, 0u);
    // Half the bound is 15000 ms. A wait that ran to its bound would take 30000 ms and fail here.
    EXPECT_LT(waited, static_cast<long>(kBoundMs / 2));
}

TEST_F(CondTest, StateLoopOverBoundedWaitsEndsWhenSignalCameFirst)
{
    // The callers' pattern: keep a state flag under the mutex and wait while it
    // is unchanged. The signal is sent before the worker starts waiting.
    bool ready = false;
    // The flag is a plain bool, so it is written and read only under the mutex while the worker
    // may run.
    uint32_t error = 0;
    platform->MyLockMutex(&mutex, &error, true);
    ready = true;
    platform->MySignalCond(&cond, &error);
    platform->MyUnlockMutex(&mutex, &error);

    auto worker = std::async(std::launch::async, [&] {
        int waits = 0;
        for (;;) {
            uint32_t e = 0;
            platform->MyLockMutex(&mutex, &e, true);
            // The flag is copied under the mutex and tested after the unlock. A signal that falls
            // between the unlock and the wait is missed, but the wait ends after 10 ms and the
            // loop looks at the flag again.
            bool done = ready;
            platform->MyUnlockMutex(&mutex, &e);
            if (done)
                return waits;
            platform->MyWaitCond(&cond, &mutex, &e, 10);
            ++waits;
        }
    });
    ASSERT_EQ(worker.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    // The flag was set before the worker started, so its first look finds it and it never waits.
    EXPECT_EQ(worker.get(), 0);
}

TEST_F(CondTest, SharedConditionCanBeMade)
{
    // TearDown does not know these two objects, so the test destroys them itself.
    pthread_cond_t shared;
    pthread_condattr_t sharedAttr;
    uint32_t error = 99;
    ASSERT_TRUE(platform->MyCreateCond(&shared, &sharedAttr, &error, true, "shared"));
    EXPECT_EQ(error, 0u);
    // A wait of 1 ms is enough to show that the new condition can be used, not only created.
    EXPECT_TRUE(platform->MyWaitCond(&shared, &mutex, &error, 1));
    platform->MyDestroyCond(&shared, &sharedAttr);
}

// ---- Files ----

std::string Bytes(size_t count, unsigned char first = 0)
{
    std::string bytes(count, '\0');
    // Neighbouring bytes differ, so data read from a wrong offset shows up. Bytes(37, 200) runs
    // from 200 to 236, and values past 255 start again at 0.
    for (size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<char>(static_cast<unsigned char>(first + i));
    return bytes;
}

struct ReadCase {
    const char* name;
    size_t fileSize;  // 0: no file at all
    uint32_t offset;
    uint32_t size;
    bool succeeds;
    // The step named in the log line of a failed read, or null when the read succeeds.
    const char* failingStep;
};

// GoogleTest finds this overload through the type's namespace and prints the case name instead of
// the raw bytes of the struct.
void PrintTo(const ReadCase& c, std::ostream* out) { *out << c.name; }

// InsideAtOffset ends exactly at the end of the file, 50 + 70 = 120. PastTheEnd asks for bytes up
// to 150: the 70 that exist are not enough, since a short read is a failure. An offset of 500 also
// fails at the read, because seeking past the end is allowed. A size of 0 succeeds without any
// file.
const ReadCase kReadCases[] = {
    {"WholeFile", 120, 0, 120, true, nullptr},
    {"InsideAtOffset", 120, 50, 70, true, nullptr},
    {"PastTheEnd", 120, 50, 100, false, "fread dwSize"},
    {"OffsetBeyondEnd", 120, 500, 1, false, "fread dwSize"},
    {"SizeZeroOnMissingFile", 0, 0, 0, true, nullptr},
    {"MissingFile", 0, 0, 10, false, "fopen"},
};

class ReadFromFileTable : public PlatformTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(ReadFromFileTable, ReadsExactlyOrFails)
{
    const ReadCase& c = GetParam();
    std::string path = PathOf("spool.raw");
    std::string content = Bytes(c.fileSize, 7);
    if (c.fileSize > 0)
        WriteWholeFile(path, content, 0400);  // reading needs no write permission
    // One byte more than requested acts as a guard. Its value 0xEE (238) does not occur in the
    // content, which runs from 7 to 126.
    std::string buffer(c.size + 1, '\xEE');

    bool read = platform->ReadFromFile(path.data(), c.offset, c.size, reinterpret_cast<unsigned char*>(&buffer[0]));

    EXPECT_EQ(read, c.succeeds);
    EXPECT_TRUE(Logged("CUnixPlatform::ReadFromFile, fullpath=" + path + ", dwSize = " + std::to_string(c.size)));
    if (c.succeeds) {
        // Stays inside the success branch because substr throws when the offset lies past the end,
        // as 500 does for 120 bytes.
        EXPECT_EQ(buffer.substr(0, c.size), content.substr(c.offset, c.size));
        EXPECT_EQ(buffer[c.size], '\xEE') << "nothing written past the size";
    } else {
        bool stepLogged = false;
        // rfind with position 0 tests whether the message starts with this text. The error number
        // and its wording after "error = " are left open.
        for (const std::string& m : log.Messages())
            stepLogged |= m.rfind(std::string("CUnixPlatform::ReadFromFile ") + c.failingStep + " error = ", 0) == 0;
        EXPECT_TRUE(stepLogged) << c.failingStep;
    }
}

// The case names become part of the test names, so they have to be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Platform, ReadFromFileTable, ::testing::ValuesIn(kReadCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PlatformTest, AppendsInOrderThenRefreshEmpties)
{
    std::string path = PathOf("KernDrvFront.raw");
    // The first block holds 1 to 100 and the second 200 to 236, so a swapped or overwritten block
    // would be seen in the 137 bytes.
    std::string first = Bytes(100, 1), second = Bytes(37, 200);

    EXPECT_TRUE(platform->WriteToFile(path.data(), 0, nullptr));
    EXPECT_FALSE(Exists(path)) << "size 0 touches nothing";
    ASSERT_TRUE(platform->WriteToFile(path.data(), 100, reinterpret_cast<unsigned char*>(first.data())));
    ASSERT_TRUE(platform->WriteToFile(path.data(), 37, reinterpret_cast<unsigned char*>(second.data())));
    EXPECT_EQ(ReadWholeFile(path), first + second);
    EXPECT_EQ(ModeOf(path), 0600u);
    EXPECT_TRUE(Logged("CUnixPlatform::WriteToFile, fullpath=" + path + ", dwSize = 37"));

    // Refreshing keeps the file and drops its content, unlike DeleteTheFile.
    EXPECT_TRUE(platform->RefreshTheFile(path.data()));
    EXPECT_TRUE(Exists(path));
    EXPECT_EQ(ReadWholeFile(path), "");
}

TEST_F(PlatformTest, CreateNewFileMakesOrEmpties)
{
    std::string path = PathOf("new.bmp");
    EXPECT_TRUE(platform->CreateNewFile(path.c_str()));
    EXPECT_EQ(ModeOf(path), 0600u);
    // Gives the file content, so that the second CreateNewFile has something to empty.
    WriteWholeFile(path, "old content", 0600);
    EXPECT_TRUE(platform->CreateNewFile(path.c_str()));
    EXPECT_EQ(ReadWholeFile(path), "");

    // The parent folder does not exist and is not created, so the call fails with ENOENT.
    EXPECT_FALSE(platform->CreateNewFile(PathOf("missing/new.bmp").c_str()));
    bool logged = false;
    for (const std::string& m : log.Messages())
        logged |= m.rfind("CreateNewFile error = " + std::to_string(ENOENT) + " - ", 0) == 0;
    EXPECT_TRUE(logged);
}

// Files are never opened through a link someone planted under their name.
TEST_F(PlatformTest, LinksAreNotFollowed)
{
    std::string victim = PathOf("victim");
    std::string link = PathOf("link.raw");
    // The target exists and its owner may read and write it, so the refusals below come from the
    // link and not from missing rights.
    WriteWholeFile(victim, "keep me", 0600);
    ASSERT_EQ(symlink(victim.c_str(), link.c_str()), 0);
    unsigned char data[4] = {1, 2, 3, 4};
    unsigned char buffer[4] = {};

    EXPECT_FALSE(platform->CreateNewFile(link.c_str()));
    EXPECT_FALSE(platform->RefreshTheFile(link.data()));
    EXPECT_FALSE(platform->WriteToFile(link.data(), 4, data));
    EXPECT_FALSE(platform->ReadFromFile(link.data(), 0, 4, buffer));

    // Shows that none of the refused calls had emptied or changed the target before it failed.
    EXPECT_EQ(ReadWholeFile(victim), "keep me");
}

TEST_F(PlatformTest, DeleteTheFile)
{
    std::string path = PathOf("gone.raw");
    WriteWholeFile(path, "x");
    platform->DeleteTheFile(path.data());
    EXPECT_FALSE(Exists(path));

    // Deleting a missing file has no result to check here, so the logged ENOENT is the evidence.
    platform->DeleteTheFile(path.data());
    EXPECT_TRUE(Logged("CUnixPlatform::DeleteTheFile false, error = " + std::to_string(ENOENT) + " - " +
                       strerror(ENOENT)));
}

// ---- Temporary file names ----

struct TempPathCase {
    const char* name;
    // Prepares the folder's path before the platform sees it. The lambdas in the table capture
    // nothing, so they convert to this plain function pointer.
    void (*plant)(const std::string& folderPath);
    bool makePrivate;
    uint32_t bufferSize;
    bool givesName;
};

void PrintTo(const TempPathCase& c, std::ostream* out) { *out << c.name; }

// With makePrivate, a missing folder is made, while one that is open to others or is a link gives
// no name. Without it, a folder of mode 0755 is accepted. NameDoesNotFit fails because 10 bytes
// cannot hold even the 16 characters of the file name.
const TempPathCase kTempPathCases[] = {
    {"PrivateFolderIsMade", [](const std::string&) {}, true, 256, true},
    {"ExistingPrivateFolder", [](const std::string& p) { mkdir(p.c_str(), 0700); }, true, 256, true},
    {"FolderOpenToOthers",
     [](const std::string& p) {
         mkdir(p.c_str(), 0700);
         // The umask can trim the mode given to mkdir, so chmod sets the open mode exactly.
         chmod(p.c_str(), 0777);
     },
     true, 256, false},
    {"FolderIsALink",
     [](const std::string& p) {
         std::string target = p + "-target";
         // The target is a private folder of mode 0700, so the link itself is the only reason for
         // the refusal.
         mkdir(target.c_str(), 0700);
         symlink(target.c_str(), p.c_str());
     },
     true, 256, false},
    {"GivenFolderTakenAsIs",
     [](const std::string& p) {
         mkdir(p.c_str(), 0700);
         chmod(p.c_str(), 0755);
     },
     false, 256, true},
    {"NameDoesNotFit", [](const std::string&) {}, true, 10, false},
};

class TempFilePathTable : public PlatformTest, public ::testing::WithParamInterface<TempPathCase> {};

TEST_P(TempFilePathTable, NameInsideTheTempFolder)
{
    const TempPathCase& c = GetParam();
    std::string tempFolder = PathOf("spool");
    c.plant(tempFolder);
    // Has to come after planting and before the name is asked for. The cast is needed because the
    // setter is called on CUnixPlatform.
    static_cast<CUnixPlatform*>(platform)->SetTempFolder(tempFolder, c.makePrivate);
    // Filled with 'z' and no terminator, so an empty result can only come from the call writing a
    // terminator at the front.
    std::vector<char> buffer(c.bufferSize, 'z');

    platform->GetTempFilePath(buffer.data(), c.bufferSize, "KernDrvFront.raw");

    std::string expected = c.givesName ? tempFolder + "/KernDrvFront.raw" : "";
    EXPECT_EQ(std::string(buffer.data()), expected);
    // Covers both the folder that the platform made itself and the private one that was already
    // there.
    if (c.givesName && c.makePrivate) {
        EXPECT_EQ(ModeOf(tempFolder), 0700u);
    }
}

INSTANTIATE_TEST_SUITE_P(Platform, TempFilePathTable, ::testing::ValuesIn(kTempPathCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Devices and memory ----

TEST_F(PlatformTest, NoUsbOrScsiDeviceAttached)
{
    // A host without devices, whatever this machine has plugged in.
    CMacPlatform::SetUsbHostForTesting(std::make_shared<qmsim::SimHost>());
    // A non-null start value and a count of 7 show that the call itself writes null and 0 when it
    // finds nothing.
    USB_DEVICELIST* usbList = reinterpret_cast<USB_DEVICELIST*>(this);
    uint32_t count = 7;
    platform->GetUSBDeviceList(&usbList, &count);
    EXPECT_EQ(usbList, nullptr);
    EXPECT_EQ(count, 0u);
    EXPECT_TRUE(Logged("CMacPlatform::GetDeviceList out, pdwCount = 0"));
    // The cast picks the overload, since a bare nullptr would fit both the USB and the SCSI device
    // list.
    EXPECT_FALSE(platform->InitializeDevice(static_cast<USB_DEVICELIST*>(nullptr)));
    // Takes the simulated host out again, so that later tests in this process do not get it.
    CMacPlatform::SetUsbHostForTesting(nullptr);

    SCSI_DEVICELIST* scsiList = nullptr;
    count = 0;
    platform->GetSCSIDeviceList(&scsiList, &count);
    EXPECT_EQ(scsiList, nullptr);
    EXPECT_EQ(count, 0u);
    EXPECT_FALSE(platform->InitializeDevice(static_cast<SCSI_DEVICELIST*>(nullptr)));
}

TEST_F(PlatformTest, TotalMemoryIsAQuarterOfPhysicalAndCanBeForced)
{
    // Physical pages times page size: a machine with 16 GiB has to report 4 GiB.
    uint64_t physical = static_cast<uint64_t>(sysconf(_SC_PHYS_PAGES)) * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
    EXPECT_EQ(platform->GetTotalMemory(), physical / 4);

    // The forced value, 8388608 bytes, comes back as given and is not divided by four. Setting 0
    // turns the override off again.
    CMacPlatform::SetTotalMemoryOverride(8u << 20);
    EXPECT_EQ(platform->GetTotalMemory(), 8u << 20);
    CMacPlatform::SetTotalMemoryOverride(0);
    EXPECT_EQ(platform->GetTotalMemory(), physical / 4);
}

}  // namespace
