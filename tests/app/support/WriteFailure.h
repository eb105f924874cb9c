// Conditions under which writing fails, for tests that show a writer
// reporting the failure and leaving nothing half-written behind.
//
// The test bodies run in a child process of a death test, under conditions a
// test must not impose on itself: without the rights of root (which would
// ignore a folder's mode) or with a small limit on the size of files, as on
// a full file system. The body returns what it found wrong; the child exits
// with 0 when that is nothing, else it prints the problems and exits with 1.
#pragma once

#include <QString>
#include <QStringList>

#include <sys/resource.h>

#include <functional>
#include <string>
#include <vector>

using Problems = std::vector<std::string>;

[[noreturn]] void finishChild(const Problems& problems);
[[noreturn]] void runWithoutRootRights(const std::function<Problems()>& body);
[[noreturn]] void runWithFileSizeLimit(rlim_t limit, const std::function<Problems()>& body);

// Names of everything in `folder` but the files expected there (hidden ones
// included), separated by blanks.
std::string unexpectedFiles(const QString& folder, const QStringList& expected);
