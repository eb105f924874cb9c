// The count of right frames of a sample, over all, on the frames a sheet
// feeder gives (black or gray backing, the sheet turned 3 degrees at the
// most) and by the frame's main factors; the wrong frames by what is wrong
// with them (a frame may count under several kinds); the sides' verdicts
// by what runs along them, apart for sides with backing that must go, may
// stay, or with none beyond; and the processor time per frame by
// resolution.
#ifndef IMGREFINE_BENCH_SAMPLESUMMARY_H
#define IMGREFINE_BENCH_SAMPLESUMMARY_H

#include "CropTrial.h"

#include <cstdio>
#include <map>
#include <string>

namespace imgrefine_bench {

class SampleSummary {
public:
    void add(const imgrefine_test::CropTrial& trial);
    void print(std::FILE* out, bool processTimes) const;

private:
    struct Count {
        int right = 0, total = 0;
    };
    struct Times {
        int frames = 0;
        double draw = 0, crop = 0, cropProcess = 0, judge = 0;
    };
    void count(const std::string& factor, const std::string& value, bool right);
    void countWrongKinds(const imgrefine_test::CropTrial& trial);

    Count all_;
    Count feeder_;
    std::map<std::string, int> wrongKinds_; // frames
    std::map<std::string, std::map<std::string, Count>> factors_;
    std::map<uint32_t, Times> times_;
};

} // namespace imgrefine_bench

#endif
