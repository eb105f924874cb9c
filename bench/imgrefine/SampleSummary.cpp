/*
 * Turns crop trials into tallies and prints them as tables. Each add() sorts one trial's verdict
 * into running counters keyed by text, and into time sums keyed by resolution; print() only reads
 * these, working out percentages and means at that moment, so it may be called between adds. The
 * keys double as the printed row labels, and the maps' order is the order of the rows.
 */
#include "SampleSummary.h"

#include <cmath>
#include <set>

using namespace imgrefine_test;

namespace imgrefine_bench {

namespace {

// The sign is dropped and each bucket includes its lower bound: -0.6 gives "under 1", and exactly
// 3 gives "3-6", although feederFrame() still accepts 3. Everything from 6 upwards lands in the
// last bucket.
std::string skewBucket(double degrees)
{
    const double turn = degrees < 0 ? -degrees : degrees;
    return turn == 0 ? "0" : turn < 1 ? "under 1" : turn < 3 ? "1-3" : turn < 6 ? "3-6" : "6-10";
}

// The enum's value is the index, so the names must keep the order of EndKind, and a new kind needs
// a name here.
const char* nameOf(EndKind kind)
{
    const char* const names[] = {"backing", "flush", "cut"};
    return names[int(kind)];
}

// The frames a sheet feeder gives: black or gray backing, the sheet
// turned 3 degrees at the most.
bool feederFrame(const FrameSpec& spec)
{
    const bool backing = spec.backingKind == BackingKind::Black || spec.backingKind == BackingKind::Gray;
    return backing && std::fabs(spec.skewDegrees) <= 3;
}

} // namespace

void SampleSummary::count(const std::string& factor, const std::string& value, bool right)
{
    // The first use of a factor or value creates its counter at zero, so rows need no registration
    // and only values that occurred are printed.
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
    if (feederFrame(spec)) {
        feeder_.right += v.right;
        ++feeder_.total;
    }
    if (!v.right)
        countWrongKinds(trial);
    count("dpi", std::to_string(spec.dpi), v.right);
    count("scan", spec.colour ? "colour" : "gray", v.right);
    // The shadow splits a backing's row only where lightBacking() holds; elsewhere frames with and
    // without it share one row.
    count("backing", std::string(nameOf(spec.backingKind)) + (spec.shadow && lightBacking(spec) ? " shadow" : ""),
          v.right);
    count("skew (deg)", skewBucket(spec.skewDegrees), v.right);
    count("sheet", spec.sheetName, v.right);
    count("top end", nameOf(spec.top.kind), v.right);
    count("bottom end", nameOf(spec.bottom.kind), v.right);
    count("jpeg", spec.jpegQuality > 0 ? "yes" : "no", v.right);
    // Without a successful call and a page found, the frame is left out of the per-side
    // right/total rows and gets a single "wrong for" entry instead.
    const bool judged = v.returned == 0 && v.registration.found;
    if (!judged)
        count("wrong for", "call failed or page not found", false);
    for (Border side : kBorders) {
        const SideVerdict& s = v.sides[side];
        // One millimetre in pixels, about 11.8 at 300 dpi; a narrower strip counts as no backing
        // beyond.
        const double leastBacking = spec.dpi / kMmPerInch;
        // mustGo is tested first, so such a side stays in its group whatever the width of its
        // backing.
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

void SampleSummary::countWrongKinds(const CropTrial& trial)
{
    const FrameSpec& spec = trial.spec;
    const CropVerdict& v = trial.verdict;
    // The set makes a frame count once per kind: three cut sides add one to "a side cut" here, but
    // three to the "wrong for" rows in add().
    std::set<std::string> kinds;
    if (v.returned != 0 || !v.registration.found)
        kinds.insert("the call failed or the page is not found on the sheet");
    if (v.status == 1 || v.status == 2)
        kinds.insert("the whole frame returned (status 1 or 2)");
    for (Border side : kBorders) {
        const SideVerdict& s = v.sides[side];
        if (s.keptWrong)
            kinds.insert(s.shadow ? "backing kept where the sheet's shadow shows it" : "backing kept past a step");
        if (s.cutWrong) {
            kinds.insert("a side cut");
            kinds.insert(std::string("a side cut, along it: ") + nameOf(spec.edges[side].kind));
        }
    }
    for (const std::string& kind : kinds)
        ++wrongKinds_[kind];
}

void SampleSummary::print(std::FILE* out, bool processTimes) const
{
    // An empty summary prints 0.0 % instead of dividing by zero.
    std::fprintf(out, "right %d / %d (%.1f %%)\n", all_.right, all_.total,
                 all_.total ? 100.0 * all_.right / all_.total : 0.0);
    std::fprintf(out, "feeder frames (black or gray backing, turned 3 degrees at the most): right %d / %d (%.1f %%)\n",
                 feeder_.right, feeder_.total, feeder_.total ? 100.0 * feeder_.right / feeder_.total : 0.0);
    std::fprintf(out, "wrong frames by kind (a frame may count under several):\n");
    for (const auto& [kind, frames] : wrongKinds_)
        std::fprintf(out, "  %-56s %5d frames\n", kind.c_str(), frames);
    // Keys sort as text, so a dpi row "1200" comes before "300"; the time table below has numeric
    // keys and puts 300 first.
    for (const auto& [factor, values] : factors_) {
        std::fprintf(out, "%s:\n", factor.c_str());
        for (const auto& [value, c] : values) {
            // These entries are always counted with right = false, so only the total says
            // anything.
            if (factor == "wrong for")
                std::fprintf(out, "  %-48s %d sides\n", value.c_str(), c.total);
            else
                std::fprintf(out, "  %-48s %5d / %-5d\n", value.c_str(), c.right, c.total);
        }
    }
    std::fprintf(out, "processor time per frame, ms (%s):\n",
                 processTimes ? "crop on all its threads" : "crop on the calling thread only");
    std::fprintf(out, "  dpi    frames    draw    crop   judge\n");
    // An entry exists only once add() has counted a frame in it, so the divisor is at least 1. Two
    // frames of 0.3 s and 0.5 s crop time print as 400.
    for (const auto& [dpi, t] : times_)
        std::fprintf(out, "  %4u  %7d  %6.0f  %6.0f  %6.0f\n", dpi, t.frames, 1000 * t.draw / t.frames,
                     1000 * (processTimes ? t.cropProcess : t.crop) / t.frames, 1000 * t.judge / t.frames);
}

} // namespace imgrefine_bench
