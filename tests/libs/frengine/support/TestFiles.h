// Temporary folders and external tools for the engine tests.
#ifndef FRENGINE_TEST_TESTFILES_H
#define FRENGINE_TEST_TESTFILES_H

#include <string>
#include <vector>

namespace fretest {

// A private folder (mkdtemp, 0700) under TMPDIR or /tmp, removed with its
// content when the object goes.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  std::vector<std::string> entries() const;  // names, sorted

 private:
  std::string path_;
};

struct ToolResult {
  int exitCode = -1;
  std::string output;  // standard output
};
// Runs a program found on PATH with the arguments as given (no shell);
// its standard error goes to /dev/null when quiet is set.
ToolResult runTool(const std::vector<std::string>& arguments, bool quiet = false);

bool fileExists(const std::string& path);
std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& content);

}  // namespace fretest

#endif  // FRENGINE_TEST_TESTFILES_H
