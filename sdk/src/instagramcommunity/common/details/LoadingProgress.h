#pragma once

// The loading stages' share of the progress: each stage walks its items
// from one value to the next and reports only every divider-th item, so a
// long list reports about as often as its interval has points.

namespace velquor
{
namespace instagramcommunity
{

// Raises progress to value, never past 100 and never down.
inline unsigned trySetProgress(unsigned value, unsigned& progress)
{
    if (value <= 100 && value > progress)
        progress = value;
    return progress;
}

inline unsigned tryIncreaseProgress(unsigned step, unsigned& progress, unsigned upper)
{
    progress = progress + step < upper ? progress + step : upper;
    return progress;
}

// Each of count items' share of [from, to]; at least 1.
inline unsigned calcProgressStep(unsigned from, unsigned to, unsigned count)
{
    if (to < from || count == 0)
        return 1;
    const unsigned step = (to - from) / count;
    return step == 0 ? 1 : step;
}

// How many items make one report.
inline unsigned calcSimpleDividerForProgressInterval(unsigned from, unsigned to, unsigned count,
                                                     unsigned step)
{
    if (count == 0 || step == 0 || to <= from)
        return 1;
    const double span = to - from;
    const double total = static_cast<double>(count) * step;
    return 2 * span < total ? static_cast<unsigned>(total / span) : 1;
}

} // namespace instagramcommunity
} // namespace velquor
