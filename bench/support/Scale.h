#pragma once
// VELQUOR_BENCH_SCALE=<n> divides a benchmark's data sizes by n: the test
// suite's smoke runs take a hundredth, enough to prove that the benchmark
// still runs and checks its answers.

#include <algorithm>
#include <cstdlib>

namespace bench
{

inline int scaled(int count)
{
    static const int divisor = []
    {
        const char* value = std::getenv("VELQUOR_BENCH_SCALE");
        return std::max(1, value ? std::atoi(value) : 1);
    }();
    return std::max(1, count / divisor);
}

} // namespace bench
