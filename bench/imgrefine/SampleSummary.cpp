#include "SampleSummary.h"

using namespace imgrefine_test;

namespace imgrefine_bench {

namespace {

std::string skewBucket(double degrees)
{
    const double turn = degrees < 0 ? -degrees : degrees;
    return turn == 0 ? "0" : turn < 1 ? "under 1" : turn < 3 ? "1-3" : turn < 6 ? "3-6" : "6-10";
}

const char* nameOf(EndKind kind)
{
    const char* const names[] = {"backing", "flush", "cut"};
    return names[int(kind)];
}

} // namespace

void SampleSummary::count(const std::string& factor, const std::string& value, bool right)
{
    Count& c = factors_[factor][value];
    c.right += right;
    ++c.total;
}

void SampleSummary::add(const CropTrial& trial)
{
    const FrameSpec& spec = trial.spec;
    const CropVerdict& v = trial.verdict;
    all_.right += v.right;
    ++all_.total;
    count("dpi", std::to_string(spec.dpi), v.right);
    count("scan", spec.colour ? "colour" : "gray", v.right);
    count("backing", std::string(nameOf(spec.backingKind)) + (spec.shadow && lightBacking(spec) ? " shadow" : ""),
          v.right);
    count("skew (deg)", skewBucket(spec.skewDegrees), v.right);
    count("sheet", spec.sheetName, v.right);
    count("top end", nameOf(spec.top.kind), v.right);
    count("bottom end", nameOf(spec.bottom.kind), v.right);
    count("jpeg", spec.jpegQuality > 0 ? "yes" : "no", v.right);
    const bool judged = v.returned == 0 && v.registration.found;
    if (!judged)
        count("wrong for", "call failed or page not found", false);
    for (Border side : kBorders) {
        const SideVerdict& s = v.sides[side];
        const double leastBacking = spec.dpi / kMmPerInch;
        const char* where = s.mustGo                    ? "side with backing that must go, by what runs along it"
                            : s.backing >= leastBacking ? "side with backing that may stay, by what runs along it"
                                                        : "side with no backing beyond, by what runs along it";
        if (judged)
            count(where, nameOf(spec.edges[side].kind), !s.cutWrong && !s.keptWrong);
        if (s.cutWrong)
            count("wrong for",
                  s.backing >= leastBacking ? "cut at a side with backing beyond"
                                            : "cut at a side with no backing beyond",
                  false);
        if (s.keptWrong)
            count("wrong for", s.shadow ? "backing kept where the shadow shows it" : "backing kept past a step", false);
    }
    Times& t = times_[spec.dpi];
    ++t.frames;
    t.draw += trial.drawSeconds;
    t.crop += trial.cropSeconds;
    t.cropProcess += trial.cropProcessSeconds;
    t.judge += trial.judgeSeconds;
}

void SampleSummary::print(std::FILE* out, bool processTimes) const
{
    std::fprintf(out, "right %d / %d (%.1f %%)\n", all_.right, all_.total,
                 all_.total ? 100.0 * all_.right / all_.total : 0.0);
    for (const auto& [factor, values] : factors_) {
        std::fprintf(out, "%s:\n", factor.c_str());
        for (const auto& [value, c] : values) {
            if (factor == "wrong for")
                std::fprintf(out, "  %-48s %d sides\n", value.c_str(), c.total);
            else
                std::fprintf(out, "  %-48s %5d / %-5d\n", value.c_str(), c.right, c.total);
        }
    }
    std::fprintf(out, "processor time per frame, ms (%s):\n",
                 processTimes ? "crop on all its threads" : "crop on the calling thread only");
    std::fprintf(out, "  dpi    frames    draw    crop   judge\n");
    for (const auto& [dpi, t] : times_)
        std::fprintf(out, "  %4u  %7d  %6.0f  %6.0f  %6.0f\n", dpi, t.frames, 1000 * t.draw / t.frames,
                     1000 * (processTimes ? t.cropProcess : t.crop) / t.frames, 1000 * t.judge / t.frames);
}

} // namespace imgrefine_bench
