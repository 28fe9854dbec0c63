#pragma once
// The one main of the Google Benchmark programs. A comparison is only fair
// when its two sides meet the same machine load, so unless the command line
// says otherwise every program runs its cases interleaved in random order,
// ten repetitions each, and prints per case the median with its spread
// (lowest and highest repetition) beside Google Benchmark's aggregates.
// Programs with work of their own before the run (a Qt application) call
// runBenchmarks from their main; the others end with VELQUOR_BENCHMARK_MAIN().

namespace bench
{

int runBenchmarks(int argc, char** argv);

} // namespace bench

#define VELQUOR_BENCHMARK_MAIN()                                                                             \
    int main(int argc, char** argv)                                                                          \
    {                                                                                                        \
        return bench::runBenchmarks(argc, argv);                                                             \
    }
