#pragma once
// Counts the bytes held through operator new in a benchmark executable that
// links CountingNew.cpp: what is live now, and the most held since the peak
// was last reset.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string>

#include <benchmark/benchmark.h>

namespace bench
{

extern std::atomic<long long> liveBytes;
extern std::atomic<long long> peakBytes;

// Sets the peak to what is live now and returns that.
inline long long resetPeak()
{
    const long long now = liveBytes.load();
    peakBytes = now;
    return now;
}

// Times read() over text: bytes per second, and as "peak/text" the most it
// held at once over the text's size.
template <class F> void measureRead(benchmark::State& state, const std::string& text, F&& read)
{
    long long peak = 0;
    for (auto _ : state)
    {
        const long long before = resetPeak();
        read();
        peak = std::max(peak, peakBytes.load() - before);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    state.counters["peak/text"] = static_cast<double>(peak) / static_cast<double>(text.size());
}

} // namespace bench
