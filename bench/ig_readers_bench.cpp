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

// 2 << 20 is 2,097,152 bytes, the size asked of the generator for all three replies, so that the
// readers' figures can be set side by side.
constexpr std::size_t kReplyBytes = 2 << 20;

// Gives the generated text by kind: 0 hashtag page, 1 user, 2 comments. The kind indexes the array
// unchecked, so a new kind needs its entry there first. The first call builds all three replies,
// whichever is asked for, and the reference stays good until the program ends.
const std::string& reply(int kind)
{
    static ReplyGenerator generator;
    static const std::string replies[] = {generator.hashtagPage(kReplyBytes), generator.user(kReplyBytes),
                                          generator.comments(kReplyBytes)};
    return replies[kind];
}

void BM_BareParse(benchmark::State& state)
{
    // Fetched before the measured call, so generating the text is not counted as reading it.
    const std::string& text = reply(static_cast<int>(state.range(0)));
    bench::measureRead(state, text, [&] { benchmark::DoNotOptimize(nlohmann::json::parse(text)); });
}

void BM_ParseMediaJsonKinded(benchmark::State& state)
{
    const std::string& text = reply(0);
    bench::measureRead(state, text,
                       [&]
                       {
                           // Made inside the lambda so that one call starts from empty results and
                           // also pays for freeing them. Held outside, they would carry memory
                           // from one call into the next and flatter the reader beside the bare
                           // parse.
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
                           // The text and the fresh outputs are those of
                           // BM_ParseUserJsonWithPosts, so the two benchmarks differ just in the
                           // reader called.
                           UserDescription user;
                           std::vector<InstagramElementDescription> posts;
                           benchmark::DoNotOptimize(parseUserJsonV1(text, user, posts));
                       });
}

// What a comments reader must have read from the generated reply, as
// nlohmann::json reads it: every comment with one level of its threaded
// replies (in any order), the list's paging, and every field of a sample:
// the first, a middle and the last comment, and a reply. Empty when it did.
// The first-generation reader takes the paging of the last "page_info" in
// the text, a thread's here, so its paging is not compared.
std::string commentsMismatch(const std::vector<CommentDescription>& comments,
                             const PageInfoDescription& pageInfo, bool listPaging)
{
    // Parsed once, as both comments benchmarks check against it. The subtree is copied out of the
    // temporary document, and the rest of that document is freed at the end of the statement.
    static const nlohmann::json parent =
        nlohmann::json::parse(reply(2))["data"]["shortcode_media"]["edge_media_to_parent_comment"];
    const nlohmann::json& edges = parent["edges"];
    // These point into the static document and so stay valid. front() and back() need a non-empty
    // list. With 5 comments the sample is the indices 0, 2 and 4.
    std::vector<const nlohmann::json*> sample = {&edges.front()["node"], &edges[edges.size() / 2]["node"],
                                                 &edges.back()["node"]};
    std::size_t expected = edges.size();
    for (const nlohmann::json& edge : edges)
    {
        const nlohmann::json& replies = edge["node"]["edge_threaded_comments"]["edges"];
        // Top-level comments plus their direct replies: 3 comments with 2, 0 and 1 replies make 6.
        expected += replies.size();
        // A size of 3 means no reply has been sampled yet. The first thread that has replies adds
        // one, the size becomes 4, and later threads only add to the count.
        if (sample.size() == 3 && !replies.empty())
            sample.push_back(&replies.front()["node"]);
    }
    // Checked before the fields, because the lookups by id below would not notice surplus or
    // doubled comments.
    if (comments.size() != expected)
        return "read " + std::to_string(comments.size()) + " comments of " + std::to_string(expected);
    if (listPaging && (pageInfo.hasNextPage != true ||
                       pageInfo.endCursor != parent["page_info"]["end_cursor"].get<std::string>()))
        return "the paging was read otherwise";
    for (const nlohmann::json* node : sample)
    {
        const std::string id = (*node)["id"].get<std::string>();
        // Found by id and not by position, since the readers are free to place the replies where
        // they like.
        const auto c = std::find_if(comments.begin(), comments.end(),
                                    [&](const CommentDescription& comment) { return comment.id == id; });
        if (c == comments.end())
            return "comment " + id + " was not read";
        if (c->text != (*node)["text"].get<std::string>() ||
            c->createdAt != (*node)["created_at"].get<std::int64_t>() ||
            c->userName != (*node)["owner"]["username"].get<std::string>() ||
            c->userId != (*node)["owner"]["id"].get<std::string>() ||
            c->profilePicUrl != (*node)["owner"]["profile_pic_url"].get<std::string>())
            return "comment " + id + " was read otherwise";
    }
    return {};
}

// Runs one read outside the measurement and compares it with nlohmann::json, so a reader that
// drops or garbles data is reported as an error and gets no timing. The reader is a template
// parameter, which lets the compiler call it directly.
template <class Reader> void measureCommentsRead(benchmark::State& state, bool listPaging, Reader read)
{
    const std::string& text = reply(2);
    std::vector<CommentDescription> comments;
    PageInfoDescription pageInfo;
    // SkipWithError only marks the run as failed and does not leave the function, hence the
    // return.
    if (!read(text, comments, pageInfo))
        return state.SkipWithError("the reply did not parse");
    if (const std::string mismatch = commentsMismatch(comments, pageInfo, listPaging); !mismatch.empty())
        return state.SkipWithError(mismatch.c_str());
    // The count has just been verified, so the measured calls can compare against this one number
    // instead of repeating the costly field check.
    const std::size_t expected = comments.size();
    bench::measureRead(state, text,
                       [&]
                       {
                           std::vector<CommentDescription> held;
                           PageInfoDescription page;
                           if (!read(text, held, page) || held.size() != expected)
                               state.SkipWithError("a read held another number of comments");
                       });
}

void BM_ParseCommentsJson(benchmark::State& state)
{
    measureCommentsRead(
        state, true,
        [](const std::string& text, std::vector<CommentDescription>& comments, PageInfoDescription& pageInfo)
        { return parseCommentsJson(text, comments, pageInfo); });
}

// Passes false for listPaging, so the paging this reader returns is left out of the comparison.
void BM_ParseCommentsJsonV1(benchmark::State& state)
{
    measureCommentsRead(
        state, false,
        [](const std::string& text, std::vector<CommentDescription>& comments, PageInfoDescription& pageInfo)
        { return parseCommentsJsonV1(text, comments, pageInfo); });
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
