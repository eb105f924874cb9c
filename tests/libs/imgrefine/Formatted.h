// printf into a string, for the one-line descriptions and verdicts.
#ifndef IMGREFINE_TEST_FORMATTED_H
#define IMGREFINE_TEST_FORMATTED_H

#include <string>

namespace imgrefine_test {

__attribute__((format(printf, 1, 2))) std::string formatted(const char* pattern, ...);

} // namespace imgrefine_test

#endif
