// The search sources' state rows, rewritten after every result on the
// engine main thread: a post traversal that met 100,000 users, and a merged
// post search of 1,000 workers, each beside nlohmann::json building and
// dumping the same data. Run the pairs alternating and repeated:
//   taskset -c 4,5 search_state_bench --benchmark_repetitions=10 \
//     --benchmark_enable_random_interleaving=true

#include <chrono>
#include <string>
#include <unordered_set>
#include <vector>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <velquor/KeyValueMap.h>
#include <velquor/instagramcommunity/services/geo/GeoBoundary.h>
#include <velquor/instagramcommunity/services/search/SearchPhotosAsync3.h>
#include <velquor/instagramcommunity/services/search/SearchPostsTraversalAsync.h>
#include <velquor/instagramcommunity/services/search/SearchTaskSettings.h>

#include "support/BenchMain.h"

namespace
{

using namespace velquor::instagramcommunity;
using velquor::KeyValueMap;

constexpr std::size_t kSeen = 100000;
constexpr std::size_t kWorkers = 1000;

// Gives 100,000 different names: 1000003 is prime and larger than kSeen, so i * 7919 % 1000003
// does not repeat for i below kSeen. For i = 127 the product is 1005713 and the name ends in 5710.
// A repeated name would collapse in the set that traversal() fills and fail the size check in
// TraversalWriteState.
std::vector<std::string> names()
{
    std::vector<std::string> out;
    for (std::size_t i = 0; i < kSeen; ++i)
        out.push_back("user.name_" + std::to_string(i * 7919 % 1000003));
    return out;
}

// Hands the names over as a saved state row made by writeUsers, so the source gets its users by
// reading that row back, the way a resumed search would.
boost::shared_ptr<SearchPostsTraversalAsync> traversal()
{
    std::unordered_set<std::string> seen;
    for (const std::string& name : names())
        seen.insert(name);
    KeyValueMap state;
    state.set(SearchPostsTraversalAsync::kUsersKey, SearchPostsTraversalAsync::writeUsers(seen));
    return SearchPostsTraversalAsync::create(nullptr, nullptr, "nina", SearchPostsTraversalAsync::Likers,
                                             false, state);
}

void TraversalWriteState(benchmark::State& state)
{
    const auto source = traversal();
    std::size_t bytes = 0;
    for (auto _ : state)
    {
        // A fresh map each time, so no iteration overwrites the row left by the one before.
        KeyValueMap written;
        source->writeState(written);
        bytes = written.get(SearchPostsTraversalAsync::kUsersKey).size();
        benchmark::DoNotOptimize(bytes);
    }
    // Checked once after the timing: a row that lost names on the way in would make the write look
    // faster than it is for kSeen users.
    if (source->seenUsers().size() != kSeen)
        state.SkipWithError("not every name was read back");
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(TraversalWriteState)->Unit(benchmark::kMillisecond);

void TraversalNlohmannDump(benchmark::State& state)
{
    const auto source = traversal();
    // Walks the source's set instead of the names() vector, so the JSON side pays for hash set
    // iteration as well.
    const std::unordered_set<std::string>& seen = source->seenUsers();
    std::size_t bytes = 0;
    for (auto _ : state)
    {
        // Made an array explicitly, since a default json value is null. The inner braces below
        // turn each name into an object of its own, such as {"u":"user.name_5710"}.
        nlohmann::json users = nlohmann::json::array();
        for (const std::string& name : seen)
            users.push_back({{"u", name}});
        // Moving the array into the outer object spares a copy of 100,000 small objects, which
        // would otherwise be timed too.
        const std::string text = nlohmann::json{{"users", std::move(users)}}.dump();
        bytes = text.size();
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(TraversalNlohmannDump)->Unit(benchmark::kMillisecond);

std::vector<std::string> tags()
{
    std::vector<std::string> out;
    for (std::size_t i = 0; i < kWorkers; ++i)
        out.push_back("tag" + std::to_string(i));
    return out;
}

void MergedWriteState(benchmark::State& state)
{
    // Created once outside the loop, so the timing covers writeState and the count of its rows,
    // not the setup of 1,000 workers.
    const auto search = SearchPhotosAsync3::create(nullptr, nullptr, tags(), {}, GeoBoundary(),
                                                   std::chrono::system_clock::time_point(), KeyValueMap());
    std::size_t rows = 0;
    for (auto _ : state)
    {
        KeyValueMap written;
        search->writeState(written);
        // Reset in each iteration, so the check after the loop sees the count of the last write
        // and not a running total.
        rows = 0;
        for (const auto& entry : written)
            rows += entry.second.empty() ? 0 : 1;
        benchmark::DoNotOptimize(rows);
    }
    // Expects 1,001 non-empty values: one for each worker and one more. Empty values were left out
    // of the count.
    if (rows != kWorkers + 1)
        state.SkipWithError("not every worker was written");
}
BENCHMARK(MergedWriteState)->Unit(benchmark::kMillisecond);

// The same records as nested JSON, one document, no Base64.
void MergedNlohmannDump(benchmark::State& state)
{
    const std::vector<std::string> all = tags();
    std::size_t bytes = 0;
    for (auto _ : state)
    {
        // Starting with one pair makes the document an object, which the string keys below need.
        // With keys "0" to "999" it ends with 1,001 top-level entries, and worker 7 becomes
        // "7":{"state":{"search.photos.lastId":""},"tag":"tag7","type":"photo"}.
        nlohmann::json document{{"version", "1"}};
        for (std::size_t p = 0; p < all.size(); ++p)
            document[std::to_string(p)] = {
                {"state", {{"search.photos.lastId", ""}}}, {"tag", all[p]}, {"type", "photo"}};
        const std::string text = document.dump();
        bytes = text.size();
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(MergedNlohmannDump)->Unit(benchmark::kMillisecond);

} // namespace

VELQUOR_BENCHMARK_MAIN()
