// The middle of a set of measures, which a speck of dust or a line of print
// among them does not move as it moves their mean.
#ifndef IMGREFINE_MEDIAN_H
#define IMGREFINE_MEDIAN_H

#include <algorithm>
#include <cstddef>
#include <vector>

namespace imgrefine {

// The standard deviation of normal noise per unit of its median absolute
// deviation.
constexpr double kSigmaPerMad = 1.4826;

// The median of `values` (the upper of the two middle ones of an even
// count), 0 for none.
inline double medianOf(std::vector<double> values)
{
    if (values.empty())
        return 0;
    const std::size_t mid = values.size() / 2;
    std::nth_element(values.begin(), values.begin() + long(mid), values.end());
    return values[mid];
}

} // namespace imgrefine

#endif
