// Conditions under which writing fails, for tests that show a writer
// reporting the failure and leaving nothing half-written behind.
//
// The test bodies run in a child process of a death test, under conditions a
// test must not impose on itself: without the rights of root (which would
// ignore a folder's mode) or with a small limit on the size of files, as on
// a full file system. The body returns what it found wrong; the child exits
// with 0 when that is nothing, else it prints the problems and exits with 1.
//
// A folder that takes new files but no renames or removals (the append-only
// attribute, chattr +a) comes two ways: the attribute itself, which needs
// root and a file system that keeps it, or a system-call filter that refuses
// every rename and removal of a thread, which works without root.
#pragma once

#include <QString>
#include <QStringList>

#include <sys/resource.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using Problems = std::vector<std::string>;

[[noreturn]] void finishChild(const Problems& problems);
[[noreturn]] void runWithoutRootRights(const std::function<Problems()>& body);
[[noreturn]] void runWithFileSizeLimit(rlim_t limit, const std::function<Problems()>& body);

// Names of everything in `folder` but the files expected there (hidden ones
// included), separated by blanks.
std::string unexpectedFiles(const QString& folder, const QStringList& expected);

// --- Folders that take new files but no renames or removals ---

enum class AppendOnlyWay {
    Attribute,      // the append-only attribute on the folder
    RefusedCalls,   // renames and removals of the engaging thread refused
};
const char* appendOnlyWayName(AppendOnlyWay way);

// Sets or clears the append-only attribute of `folder` (chattr +a, -a);
// false where that cannot be done (not root, a file system without it).
bool setAppendOnlyAttribute(const QString& folder, bool on);

// From now on every rename and removal of the calling thread, and of the
// threads it starts afterwards, fails with EPERM ("Operation not
// permitted"), as in an append-only folder. A system-call filter cannot be
// taken back: engage it on a thread of the test's own or in a child process.
bool refuseRenamesAndRemovals();

// --- Folders that refuse one step of putting a file in place ---

enum class RefusedStep {
    Removals,           // every removal of a name
    RenamesOverNames,   // a rename onto a name that something has; onto a free name it goes through
};
const char* refusedStepName(RefusedStep step);

// Like refuseRenamesAndRemovals(), for one step only: the calls of that
// step fail with EPERM for the thread that engages it and the threads it
// starts afterwards. Whether a rename's new name is taken is decided by a
// thread of this object's own, started before the filter, which the
// filtered calls wait for.
class StepRefusal {
public:
    explicit StepRefusal(RefusedStep step);
    ~StepRefusal();
    StepRefusal(const StepRefusal&) = delete;
    StepRefusal& operator=(const StepRefusal&) = delete;

    // Why it cannot be used here (a test skips then); empty when it can.
    std::string unavailable() const { return whyNot; }
    // On the thread whose calls are to be refused.
    bool engage();

private:
    void answerRenames();

    RefusedStep step;
    std::string whyNot;
    // The filter's listener goes to the answering thread through the pipe;
    // closing its writing end stops that thread.
    int handOver[2] = {-1, -1};
    std::thread answerer;
};

// `folder` made append-only one of the two ways while this lives.
class AppendOnlyFolder {
public:
    AppendOnlyFolder(AppendOnlyWay way, QString folder);
    // Takes the attribute off again.
    ~AppendOnlyFolder();
    AppendOnlyFolder(const AppendOnlyFolder&) = delete;
    AppendOnlyFolder& operator=(const AppendOnlyFolder&) = delete;

    // Why the way cannot be used here (a test skips then); empty when it can.
    std::string unavailable() const { return whyNot; }
    // From now on the folder takes no renames or removals: for everyone
    // (Attribute), or for the calling thread and its later threads in
    // every folder (RefusedCalls).
    bool engage();

private:
    AppendOnlyWay way;
    QString folder;
    std::string whyNot;
    bool attributeSet = false;
};

// A thread started before refuseRenamesAndRemovals(), which its filter does
// not reach: it removes the folders of a child process that can no longer
// remove anything itself.
class FolderRemover {
public:
    FolderRemover();
    ~FolderRemover();
    FolderRemover(const FolderRemover&) = delete;
    FolderRemover& operator=(const FolderRemover&) = delete;

    // Removes the folders with everything in them; returns when done.
    void remove(const QStringList& folders);

private:
    void run();

    std::mutex mutex;
    std::condition_variable changed;
    QStringList pending;   // guarded by mutex
    bool working = false;  // guarded by mutex
    bool ending = false;   // guarded by mutex
    std::thread worker;
};
