/*
 * Computes the geometry of a ruler without painting it: a baseline, major ticks with four minor
 * ticks after each, and number labels, gathered in a RulerDrawing. One loop walks along the ruler
 * in steps of pixelsPerTick, counting ticks and adding up the value to show. Positions are kept in
 * 64 bits and cut to int only when a line or rectangle is made.
 */
#include "rulerlayout.h"

#include <algorithm>
#include <climits>
#include <cstdint>

namespace {

constexpr int kMinorTicks = 4;
constexpr int kMinorDivisions = kMinorTicks + 1;

// Horizontal form: tick lengths counted up from the bottom row, label box
// above the ticks.
constexpr int kHorizontalMajor = 10;
constexpr int kHorizontalMinor = 6;
constexpr int kHorizontalLabelGap = 12;
// Vertical form: tick lengths counted in from the right-hand column.
constexpr int kVerticalMajor = 11;
constexpr int kVerticalMinor = 7;
constexpr int kVerticalLabelGap = 12;

int toCoordinate(int64_t value)
{
    // Half the int range leaves room for QRect to add a position and a size without overflow.
    return static_cast<int>(std::clamp<int64_t>(value, INT_MIN / 2, INT_MAX / 2));
}

QString labelText(int64_t value)
{
    return QStringLiteral("%1").arg(static_cast<qlonglong>(value), 0, 10, QLatin1Char(' '));
}

} // namespace

RulerDrawing rulerDrawing(bool horizontal, int width, int height, const RulerScaleValues& scale)
{
    const int w = width;
    const int h = height;
    RulerDrawing drawing;
    drawing.baseline = horizontal ? QLine(0, h - 1, w, h - 1) : QLine(w - 1, 0, w - 1, h - 1);
    // A step below 1 would keep the loop from advancing, so just the baseline is drawn.
    if (scale.pixelsPerTick < 1)
        return drawing;

    const int64_t step = scale.pixelsPerTick;
    // At least 1, since it divides the tick count below; labelEvery affects only the horizontal
    // form.
    const int64_t every = std::max(scale.labelEvery, 1);
    const int64_t end = horizontal ? w : h;
    int64_t value = 0;
    int64_t tick = 0;
    for (int64_t pos = 0; pos <= end; pos += step) {
        const int p = toCoordinate(pos);
        if (horizontal) {
            drawing.majorTicks.emplace_back(p, h - kHorizontalMajor, p, h - 1);
            if (value != 0 && tick % every == 0) {
                // The box spans the distance between two labels, so neighbours do not overlap:
                // step 10 and every 5 give 50 pixels, starting at 26 for the tick at 50.
                const int64_t box = step * every;
                drawing.labels.push_back({QRect(toCoordinate(pos - box / 2 + 1), 0, toCoordinate(box),
                                                h - kHorizontalLabelGap),
                                          Qt::AlignCenter | Qt::AlignBottom, labelText(value)});
            }
        } else {
            drawing.majorTicks.emplace_back(w - 1, p, w - kVerticalMajor, p);
            if (value != 0)
                drawing.labels.push_back({QRect(0, toCoordinate(pos - step / 2), w - kVerticalLabelGap,
                                                toCoordinate(step)),
                                          Qt::AlignRight | Qt::AlignVCenter, labelText(value)});
        }
        ++tick;
        value += scale.valuePerTick;
        for (int i = 1; i <= kMinorTicks; ++i) {
            // Multiplying before dividing spreads the rounding: a step of 8 gives offsets 1, 3, 4
            // and 6, not 1, 2, 3 and 4.
            const int m = toCoordinate(pos + step * i / kMinorDivisions);
            if (horizontal)
                drawing.minorTicks.emplace_back(m, h - kHorizontalMinor, m, h - 1);
            else
                drawing.minorTicks.emplace_back(w - 1, m, w - kVerticalMinor, m);
        }
    }
    return drawing;
}
