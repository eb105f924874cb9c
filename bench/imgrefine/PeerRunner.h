// Runs a peer tool as a child process (no shell) and times it.
#ifndef IMGREFINE_BENCH_PEERRUNNER_H
#define IMGREFINE_BENCH_PEERRUNNER_H

#include <string>
#include <vector>

namespace imgrefine_bench {

// Full path of a program, or empty when it is not installed.
std::string findProgram(const std::vector<std::string>& candidates);

// Median wall time in milliseconds of `runs` runs, or a negative value when
// the program failed.
double timeProgram(const std::vector<std::string>& argv, int runs);

} // namespace imgrefine_bench

#endif
