/*
 * Runs the registered benchmarks, repeated and interleaved unless the caller sets those flags, and
 * closes with a median and range for each case. runBenchmarks puts missing defaults before the
 * caller's arguments and gives the library a SpreadReporter. ReportRuns collects times there as
 * results arrive, and Finalize sorts and prints them at the end.
 */
#include "BenchMain.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

namespace bench
{
namespace
{

const char* const kDefaults[] = {"--benchmark_enable_random_interleaving=true", "--benchmark_repetitions=10"};

bool given(int argc, char** argv, const std::string& flag)
{
    // Compares just the part before '=', so --benchmark_repetitions=3 from the caller keeps out
    // the default of 10.
    const std::string name = flag.substr(0, flag.find('='));
    for (int i = 1; i < argc; ++i)
    {
        const std::string argument = argv[i];
        if (argument.compare(0, name.size(), name) == 0)
            return true;
    }
    return false;
}

// Shows the aggregates (and any failed or single repetition) as the console
// reporter does, and ends with one line per case: median (min-max) of the
// repetitions' real time per iteration.
class SpreadReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        std::vector<Run> shown;
        for (const Run& run : runs)
        {
            // Single repetitions are hidden when there are several, but their times are still
            // collected below.
            if (run.run_type == Run::RT_Aggregate || run.error_occurred || run.repetitions <= 1)
                shown.push_back(run);
            if (run.run_type != Run::RT_Iteration || run.error_occurred)
                continue;
            // Repetitions of a case share this key, so they meet in one series even when other
            // cases ran in between.
            Series& series = series_[{run.family_index, run.per_family_instance_index}];
            series.name = run.benchmark_name();
            series.unit = run.time_unit;
            series.times.push_back(run.GetAdjustedRealTime());
        }
        if (!shown.empty())
            ConsoleReporter::ReportRuns(shown);
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        std::printf("\nmedian (min-max) real time over the repetitions, interleaved:\n");
        // In the order the program declares its cases, whatever order they ran in.
        for (auto& entry : series_)
        {
            Series& series = entry.second;
            std::vector<double>& times = series.times;
            std::sort(times.begin(), times.end());
            const std::size_t n = times.size();
            // With 10 times this is the mean of times[4] and times[5]. A series is created
            // together with its first time, so n is at least 1.
            const double median = n % 2 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2;
            std::printf("%-60s %12.4g %s (%.4g-%.4g) %zu runs\n", series.name.c_str(), median,
                        benchmark::GetTimeUnitString(series.unit), times.front(), times.back(), n);
        }
    }

private:
    struct Series
    {
        std::string name;
        benchmark::TimeUnit unit = benchmark::kNanosecond;
        std::vector<double> times;
    };
    // By family and instance: the declaration order.
    std::map<std::pair<int64_t, int64_t>, Series> series_;
};

} // namespace

int runBenchmarks(int argc, char** argv)
{
    std::vector<char*> arguments(argv, argv + argc);
    for (const char* flag : kDefaults)
    {
        // Goes in right after the program name, which has to stay first.
        if (!given(argc, argv, flag))
            arguments.insert(arguments.begin() + 1, const_cast<char*>(flag));
    }
    // Counted before the closing null is added, as argc does not count the one in argv.
    int count = static_cast<int>(arguments.size());
    arguments.push_back(nullptr);
    benchmark::Initialize(&count, arguments.data());
    // Initialize has removed the flags it knows, so whatever is left is a mistake and nothing is
    // run.
    if (benchmark::ReportUnrecognizedArguments(count, arguments.data()))
        return 1;
    SpreadReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

} // namespace bench
