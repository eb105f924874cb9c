// The driver's log written by several threads while its private folder is
// removed under it (as a /tmp cleaner does): the folder is made again, every
// line that is written stays whole, and no thread uses a folder another
// thread gave up.
#include "PlatformTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

using namespace qmtest;

namespace {

TEST(LogFolderThreadTest, ThreadsLogWhileTheFolderIsRemoved)
{
    TempFolder folder;
    CDebug log(LogOptionsIn(folder, {{"DEBUGLEVEL", "3"}}));
    const int threads = 4, perThread = 200;
    const std::string body(100, '#');
    std::atomic<int> started{0};
    std::vector<std::thread> writers;
    for (int t = 0; t < threads; ++t)
        writers.emplace_back([&] {
            started++;
            for (int i = 0; i < perThread; ++i)
                log.DbgPrintf(3, "%s", body.c_str());
        });
    while (started < threads)
        std::this_thread::yield();
    for (int removal = 0; removal < 5; ++removal) {
        std::error_code ignored;
        std::filesystem::remove_all(folder / "private", ignored);
        std::this_thread::yield();
    }
    for (std::thread& writer : writers)
        writer.join();
    log.DbgPrintf(3, "%s", body.c_str());

    EXPECT_EQ(ModeOf(folder / "private"), 0700u);
    // Lines written into a folder that was just removed are lost with it;
    // every line that arrived is whole (the banner lines hold no '#').
    int whole = 0;
    for (const std::string& message : LogMessages(log.szLogFile)) {
        if (message.find('#') == std::string::npos)
            continue;
        EXPECT_EQ(message, body);
        ++whole;
    }
    EXPECT_GE(whole, 1);
}

}  // namespace
