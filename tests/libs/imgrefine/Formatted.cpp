/*
 * Formats in two passes: the first measures the text, the second prints it into a buffer of that
 * size.
 */
#include "Formatted.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

namespace imgrefine_test {

std::string formatted(const char* pattern, ...)
{
    va_list args;
    va_start(args, pattern);
    // The measuring pass uses up args, so printing needs its own copy.
    va_list again;
    va_copy(again, args);
    const int length = std::vsnprintf(nullptr, 0, pattern, args);
    va_end(args);
    std::vector<char> text(std::size_t(length > 0 ? length : 0) + 1);
    std::vsnprintf(text.data(), text.size(), pattern, again);
    va_end(again);
    return text.data();
}

} // namespace imgrefine_test
