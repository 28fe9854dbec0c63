// The reply readers on generated 2 MB GraphQL-shaped replies, each beside a
// bare nlohmann::json::parse of the same text (what a caller would write
// instead), and the key-path readers beside the document readers. The
// "peak/text" counter is the most memory a call held at once over the text's
// size.

#include "velquor/instagram/Readers.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "support/CountingNew.h"
#include "support/ReplyGenerator.h"

#include "support/BenchMain.h"

namespace
{

using namespace velquor::instagram;
using bench::ReplyGenerator;

constexpr std::size_t kReplyBytes = 2 << 20;

const std::string& reply(int kind)
{
    static ReplyGenerator generator;
    static const std::string replies[] = {generator.hashtagPage(kReplyBytes), generator.user(kReplyBytes),
                                          generator.comments(kReplyBytes)};
    return replies[kind];
}

void BM_BareParse(benchmark::State& state)
{
    const std::string& text = reply(static_cast<int>(state.range(0)));
    bench::measureRead(state, text, [&] { benchmark::DoNotOptimize(nlohmann::json::parse(text)); });
}

void BM_ParseMediaJsonKinded(benchmark::State& state)
{
    const std::string& text = reply(0);
    bench::measureRead(state, text,
                       [&]
                       {
                           std::vector<InstagramElementDescription> posts;
                           PageInfoDescription pageInfo;
                           benchmark::DoNotOptimize(
                               parseMediaJson(text, SearchPhotosType::Tag, posts, pageInfo));
                       });
}

void BM_ParseMediaJsonV1(benchmark::State& state)
{
    const std::string& text = reply(0);
    bench::measureRead(state, text,
                       [&]
                       {
                           std::vector<InstagramElementDescription> posts;
                           PageInfoDescription pageInfo;
                           benchmark::DoNotOptimize(parseMediaJsonV1(text, posts, pageInfo));
                       });
}

void BM_ParseUserJsonWithPosts(benchmark::State& state)
{
    const std::string& text = reply(1);
    bench::measureRead(state, text,
                       [&]
                       {
                           UserDescription user;
                           std::vector<InstagramElementDescription> posts;
                           benchmark::DoNotOptimize(parseUserJson(text, user, posts));
                       });
}

void BM_ParseUserJsonV1(benchmark::State& state)
{
    const std::string& text = reply(1);
    bench::measureRead(state, text,
                       [&]
                       {
                           UserDescription user;
                           std::vector<InstagramElementDescription> posts;
                           benchmark::DoNotOptimize(parseUserJsonV1(text, user, posts));
                       });
}

void BM_ParseCommentsJson(benchmark::State& state)
{
    const std::string& text = reply(2);
    bench::measureRead(state, text,
                       [&]
                       {
                           std::vector<CommentDescription> comments;
                           PageInfoDescription pageInfo;
                           benchmark::DoNotOptimize(parseCommentsJson(text, comments, pageInfo));
                       });
}

void BM_ParseCommentsJsonV1(benchmark::State& state)
{
    const std::string& text = reply(2);
    bench::measureRead(state, text,
                       [&]
                       {
                           std::vector<CommentDescription> comments;
                           PageInfoDescription pageInfo;
                           benchmark::DoNotOptimize(parseCommentsJsonV1(text, comments, pageInfo));
                       });
}

} // namespace

// Arguments of the bare parse: 0 hashtag page, 1 user, 2 comments.
BENCHMARK(BM_BareParse)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseMediaJsonKinded)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseMediaJsonV1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseUserJsonWithPosts)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseUserJsonV1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseCommentsJson)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseCommentsJsonV1)->Unit(benchmark::kMillisecond);

VELQUOR_BENCHMARK_MAIN()
