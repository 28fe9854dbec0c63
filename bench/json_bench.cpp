// The JSON event reader against nlohmann-json's own SAX parser on replies
// shaped like pages of Instagram posts: a 2 MB page of large carousel items
// and a flat page of 600 single-photo posts (long arrays are where a reader
// that scans back at each closing bracket goes quadratic).

#include "velquor/json/JsmpParseJsonResponse.h"

#include <cstdint>
#include <random>
#include <string>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "support/BenchMain.h"

namespace
{

// A page holds a few dozen feed items; each item is a carousel of photos,
// each photo offered in a dozen sizes, so the items are tens of kilobytes.
class PageGenerator
{
public:
    // Adds carousel items of 3 to 10 photos until the list reaches bytes - 200, which leaves room
    // for the wrapper. The size is tested before an item is added, so the page can overshoot by
    // nearly one item. bytes must be at least 200: the subtraction is unsigned and would wrap to a
    // huge target.
    std::string page(std::size_t bytes)
    {
        std::string items;
        int n = 0;
        // n is declared outside the loop because it ends as the number of items, which wrap()
        // writes as num_results. A comma goes before every item but number 0.
        for (; items.size() < bytes - 200; ++n)
            items += (n ? "," : "") + item(n, 3 + static_cast<int>(rng_() % 8));
        return wrap(items, n);
    }

    // Fixes the number of items and not the size: one photo per item gives many short elements in
    // one long array. A count of 0 gives an empty but valid items array.
    std::string posts(int count)
    {
        std::string items;
        for (int n = 0; n < count; ++n)
            items += (n ? "," : "") + item(n, 1);
        return wrap(items, count);
    }

private:
    static std::string wrap(const std::string& items, int n)
    {
        return R"({"items":[)" + items + R"(],"num_results":)" + std::to_string(n) +
               R"(,"more_available":true,"next_max_id":"QVFCa1pM","auto_load_more_enabled":true,"status":"ok"})";
    }

    // A 32-bit random value in decimal, from 0 to 4294967295. It has no leading zeros, so it is
    // valid as a bare JSON number, inside quotes, and as the digits after "0." in a tag position.
    std::string number() { return std::to_string(rng_()); }

    // Joins 5 to 44 random words, with a space after each. The text goes between JSON quotes as it
    // is, so the words must already be escaped.
    std::string caption()
    {
        static const char* const words[] = {
            "sunset",         "#travel",          "@friend", "beach", "caf\xC3\xA9", "\\u00e9t\\u00e9",
            "\\ud83d\\ude0d", "\xF0\x9F\x8C\x85", "day",     "\\n",   "with",        "\\\"love\\\""};
        std::string s;
        // The length is drawn once, in the initializer, and counted down. As a loop condition it
        // would be drawn again on each pass.
        for (int i = 5 + static_cast<int>(rng_() % 40); i > 0; --i)
            s += std::string(words[rng_() % 12]) + " ";
        return s;
    }

    std::string user(std::uint64_t pk)
    {
        const std::string id = std::to_string(pk);
        return R"({"pk":)" + id + R"(,"pk_id":")" + id + R"(","username":"user_)" + id +
               R"(","full_name":"Name \u00c5sa )" + number() + R"(","is_private":false,"is_verified":)" +
               (rng_() % 7 == 0 ? "true" : "false") + R"(,"profile_pic_id":")" + number() + "_" + id +
               R"(","profile_pic_url":")" + url() +
               R"(","friendship_status":{"following":false,"outgoing_request":false,"is_bestie":false},)"
               R"("has_anonymous_profile_picture":false,"account_badges":[],"latest_reel_media":0})";
    }

    // The slashes of the path are written as \/, which JSON allows, so a parser has to unescape
    // each address and cannot take it over unchanged.
    std::string url()
    {
        return "https:\\/\\/scontent-ams4-1.cdninstagram.com\\/v\\/t51.2885-15\\/" + number() + "_" +
               number() +
               "_n.jpg?stp=dst-jpg_e35_p1080x1080&_nc_ht=scontent-ams4-1.cdninstagram.com&_nc_cat=1&_nc_"
               "ohc=" +
               number() + "&edm=ABfd0MgBAAAA&ccb=7-5&oh=00_AfB" + number() + "&oe=65A1B2C3&_nc_sid=7bff83";
    }

    // Offers the photo in 12 sizes and tags 0 to 2 users. Heights are 5/4 of the width in whole
    // numbers: 1440 gives 1800, the original_height below, and 750 gives 937.
    std::string photo(std::uint64_t pk, std::uint64_t owner)
    {
        std::string candidates;
        for (int w : {1440, 1080, 828, 750, 640, 480, 320, 240, 150, 1080, 750, 640})
            candidates += std::string(candidates.empty() ? "" : ",") + R"({"width":)" + std::to_string(w) +
                          R"(,"height":)" + std::to_string(w * 5 / 4) + R"(,"url":")" + url() +
                          R"(","scans_profile":"e35"})";
        std::string tags;
        for (int i = static_cast<int>(rng_() % 3); i > 0; --i)
            tags += std::string(tags.empty() ? "" : ",") + R"({"user":)" + user(rng_()) +
                    R"(,"position":[0.)" + number() + ",0." + number() +
                    R"(],"start_time_in_video_in_sec":null})";
        const std::string id = std::to_string(pk);
        return R"({"id":")" + id + "_" + std::to_string(owner) + R"(","pk":)" + id +
               R"(,"media_type":1,"image_versions2":{"candidates":[)" + candidates +
               R"(]},"original_width":1440,"original_height":1800,"accessibility_caption":"Photo by user_)" +
               std::to_string(owner) +
               R"( on May 05, 2024. May be an image of 2 people, beach and text.",)"
               R"("usertags":{"in":[)" +
               tags + R"(]},"carousel_parent_id":")" + id + R"(","commerciality_status":"not_commercial"})";
    }

    // Builds one feed item with the given number of carousel photos, three preview comments, a
    // caption and a location. n only shifts the timestamps; the rest comes from the generator.
    std::string item(int n, int photos)
    {
        // Comes to 19 digits: it fits a signed 64-bit integer but lies far beyond 2^53, up to
        // which a double holds every integer exactly.
        const std::uint64_t pk = 3000000000000000000ULL + rng_();
        const std::uint64_t owner = 1000000 + rng_() % 90000000;
        const std::string id = std::to_string(pk);
        std::string carousel;
        // The photos get the ids pk + photos down to pk + 1, so none repeats another or the id of
        // the item.
        for (int i = photos; i > 0; --i)
            carousel += std::string(carousel.empty() ? "" : ",") + photo(pk + i, owner);
        std::string comments;
        for (int i = 0; i < 3; ++i)
            comments += std::string(comments.empty() ? "" : ",") + R"({"pk":")" + number() +
                        R"(","user_id":)" + number() + R"(,"text":")" + caption() +
                        R"(","type":0,"created_at":)" + std::to_string(1700000000 + n) + R"(,"user":)" +
                        user(rng_()) + R"(,"comment_like_count":)" + std::to_string(rng_() % 50) + "}";
        // Items are an hour apart: item 599 gets 1700000000 + 2156400 = 1702156400, still within a
        // 32-bit int.
        return R"({"taken_at":)" + std::to_string(1700000000 + n * 3600) + R"(,"pk":)" + id + R"(,"id":")" +
               id + "_" + std::to_string(owner) + R"(","device_timestamp":)" + number() +
               R"(,"media_type":8,"code":"C)" + number() +
               R"(","client_cache_key":"MzA1NjQ3ODk5.2","filter_type":0,"is_unified_video":false,)"
               R"("should_request_ads":false,"caption_is_edited":false,"like_and_view_counts_disabled":false,)"
               R"("comment_likes_enabled":true,"comment_count":)" +
               std::to_string(rng_() % 500) + R"(,"like_count":)" + std::to_string(rng_() % 100000) +
               R"(,"has_liked":false,"photo_of_you":false,"can_viewer_save":true,"user":)" + user(owner) +
               R"(,"carousel_media_count":3,"carousel_media":[)" + carousel + R"(],"location":{"pk":)" +
               number() + R"(,"name":"Caf\u00e9 du Monde","address":"","city":"","lng":)" +
               std::to_string(-90.0 + (rng_() % 18000) / 100.0) + R"(,"lat":)" +
               std::to_string(-45.0 + (rng_() % 9000) / 100.0) + R"(,"facebook_places_id":)" + number() +
               R"(},"caption":{"pk":")" + number() + R"(","user_id":)" + std::to_string(owner) +
               R"(,"text":")" + caption() + R"(","type":1,"created_at":)" + std::to_string(1700000000 + n) +
               R"(,"content_type":"comment","status":"Active","bit_flags":0,"did_report_as_spam":false,)"
               R"("share_enabled":false,"is_covered":false,"media_id":)" +
               id + R"(,"private_reply_status":0},"preview_comments":[)" + comments +
               R"(],"organic_tracking_token":"eyJ2ZXJzaW9uIjo1LCJwYXlsb2FkIjp7ImlzX2FuYWx5dGljc190cmFja2VkIjp0cnVlfX0=",)"
               R"("top_likers":[],"facepile_top_likers":[],"comments":[],"product_type":"carousel_container",)"
               R"("is_paid_partnership":false,"music_metadata":null,"integrity_review_decision":"pending"})";
    }

    // The fixed seed makes each new generator start the same sequence, so a build produces the
    // same pages on every run. Adding or moving a draw changes the text that follows it.
    std::mt19937 rng_{42};
};

// Builds both pages on the first call, whichever is asked for, and keeps them for the whole run,
// so both parsers read the very same text. 0 is the large page; any other value gives the flat
// one.
const std::string& page(std::int64_t which)
{
    static const std::string large = PageGenerator().page(2 * 1024 * 1024);
    static const std::string flat = PageGenerator().posts(600);
    return which == 0 ? large : flat;
}

// Must choose as page() does, or the results would carry the wrong name.
void pageLabel(benchmark::State& state)
{
    state.SetLabel(state.range(0) == 0 ? "2 MB page" : "600 posts");
}

void EventReader(benchmark::State& state)
{
    const std::string& text = page(state.range(0));
    pageLabel(state);
    // Runs on over all iterations and is not reset; it exists to give the callback an effect that
    // the compiler has to keep.
    std::size_t elements = 0;
    // Built once before the loop, so constructing the parser and its callbacks is not timed.
    velquor::jsmn::ParseJsonResponse parser([&elements](const std::string&, const velquor::jsmn::JsonValue&)
                                            { ++elements; },
                                            velquor::jsmn::ObjectHandler());
    for (auto _ : state)
    {
        if (!parser.parse(text))
            state.SkipWithError("the page did not parse");
    }
    benchmark::DoNotOptimize(elements);
    // Text size times iterations: 100 passes over a 2 MB page count as 200 MB. The library divides
    // this by the time to report throughput.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(EventReader)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Accepts each event and keeps nothing, so the time measured is that of the parser. Returning true
// tells nlohmann to go on; false would stop the parse.
struct NoOpSax : nlohmann::json_sax<nlohmann::json>
{
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    // Belongs to binary formats such as CBOR and is not called for JSON text, but it is pure
    // virtual in the base and has to be defined.
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override { return true; }
    bool key(string_t&) override { return true; }
    bool end_object() override { return true; }
    bool start_array(std::size_t) override { return true; }
    bool end_array() override { return true; }
    // The false returned here becomes the result of sax_parse, which the loop below checks.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override
    {
        return false;
    }
};

void NlohmannSax(benchmark::State& state)
{
    const std::string& text = page(state.range(0));
    pageLabel(state);
    NoOpSax sax;
    // Validates the page once, outside the timing, and returns before the loop so that no figure
    // is reported for text this parser refuses.
    if (!nlohmann::json::accept(text))
    {
        state.SkipWithError("the page is not strict JSON");
        return;
    }
    for (auto _ : state)
    {
        if (!nlohmann::json::sax_parse(text, &sax))
            state.SkipWithError("the page did not parse");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
// The same arguments as for EventReader, so the rows of the two parsers pair up.
BENCHMARK(NlohmannSax)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace

VELQUOR_BENCHMARK_MAIN()
