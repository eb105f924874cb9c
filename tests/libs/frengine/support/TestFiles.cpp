/*
 * Gives the tests a temporary folder that goes away with its object, a way to run command-line
 * tools and capture their output, and whole-file reading and writing. A tool's standard output
 * travels through a pipe into the result, and its exit code is collected once the pipe has run
 * dry.
 */
#include "TestFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace fretest {
namespace {

void removeTree(const std::string& path) {
  if (DIR* dir = ::opendir(path.c_str())) {
    while (dirent* entry = ::readdir(dir)) {
      const std::string name = entry->d_name;
      if (name == "." || name == "..") continue;
      const std::string child = path + "/" + name;
      struct stat info {};
      // lstat does not follow links, so a link to a folder is itself unlinked and the folder it
      // points to keeps its contents.
      if (::lstat(child.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
        removeTree(child);
      } else {
        ::unlink(child.c_str());
      }
    }
    ::closedir(dir);
  }
  ::rmdir(path.c_str());
}

}  // namespace

TempFolder::TempFolder() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/frengine-test-XXXXXX";
  // mkdtemp replaces the six X's in the string's own buffer, so afterwards the pattern is the
  // folder's real path.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempFolder::~TempFolder() {
  if (std::getenv("FRENGINE_TEST_KEEP") == nullptr) removeTree(path_);  // kept on request, for a look
}

std::vector<std::string> TempFolder::entries() const {
  std::vector<std::string> names;
  if (DIR* dir = ::opendir(path_.c_str())) {
    while (dirent* entry = ::readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
  }
  std::sort(names.begin(), names.end());
  return names;
}

ToolResult runTool(const std::vector<std::string>& arguments, bool quiet) {
  ToolResult result;
  int pipeFds[2];
  // Close-on-exec: a tool run beside another from a second thread must not
  // hold this pipe open after its own output ends.
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) return result;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The copy made by dup2 does not inherit close-on-exec, so the tool keeps its standard output
  // while the original pipe ends close.
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
  if (quiet) posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  // The pointers borrow from the caller's strings, and the list must end with a null pointer for
  // the spawn call.
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[1]);
  if (spawned == 0) {
    char buffer[65536];
    ssize_t got;
    // Reading comes before waiting, since a tool that filled the pipe would block and never exit.
    // The loop ends only when no write end is left open, which is why the parent's own was closed
    // above.
    while ((got = ::read(pipeFds[0], buffer, sizeof buffer)) > 0)
      result.output.append(buffer, static_cast<size_t>(got));
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A tool ended by a signal has no exit code and is reported as -1.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  ::close(pipeFds[0]);
  return result;
}

bool fileExists(const std::string& path) {
  // stat follows links, so a link whose target is gone counts as missing, while a folder counts as
  // existing.
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void writeFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

}  // namespace fretest
