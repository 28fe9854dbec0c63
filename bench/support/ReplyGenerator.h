/*
 * Builds JSON text in memory: a hashtag page, a user profile and a page of comments. Each public
 * method puts fixed fields around lists that grow by one post or comment at a time until they
 * reach the size asked for. Ids, captions, addresses and some counts are drawn from one random
 * engine, so what a call returns depends on the calls made before it on the same object.
 */
#pragma once
// Generated GraphQL-shaped replies of a given size, the same on every run.

#include <cstddef>
#include <random>
#include <string>

namespace bench
{

class ReplyGenerator
{
public:
    // Nine tenths of the size go to the first list and one tenth to the second: 100000 gives 90000
    // and 10000. The division rounds down, so below 10 the second list stays empty.
    std::string hashtagPage(std::size_t bytes)
    {
        return R"({"graphql":{"hashtag":{"id":"17843853986012345","name":"sunset","edge_hashtag_to_media":)" +
               postList(bytes * 9 / 10, 1204331) + R"(,"edge_hashtag_to_top_posts":)" +
               postList(bytes / 10, 9) + "}}}";
    }

    std::string user(std::size_t bytes)
    {
        return R"({"biography":"Coffee and film","edge_followed_by":{"count":1534},"edge_follow":{"count":287},)"
               R"("full_name":"Mira Holm","id":"1702004","is_private":false,"username":"mira.holm",)"
               R"("edge_owner_to_timeline_media":)" +
               postList(bytes, 4000) + "}";
    }

    std::string comments(std::size_t bytes)
    {
        std::string edges;
        for (int n = 0; edges.size() < bytes; ++n)
        {
            std::string replies;
            for (int r = static_cast<int>(rng_() % 3); r > 0; --r)
                replies += (replies.empty() ? "" : ",") + std::string(R"({"node":)") + comment() + "}";
            std::string node = comment();
            // Takes off the comment's closing brace so that its replies can follow as one more
            // member; the "]}}" below closes the array, the threaded object and the comment. This
            // needs comment() to end with its own brace.
            node.pop_back();
            node +=
                R"(,"edge_threaded_comments":{"count":3,"page_info":{"has_next_page":false,"end_cursor":null},)"
                R"("edges":[)" +
                replies + "]}}";
            edges += (n ? "," : "") + std::string(R"({"node":)") + node + "}";
        }
        return R"({"data":{"shortcode_media":{"edge_media_to_parent_comment":{"count":90000,)"
               R"("page_info":{"has_next_page":true,"end_cursor":"QVFD"},"edges":[)" +
               edges + "]}}},\"status\":\"ok\"}";
    }

private:
    std::string number() { return std::to_string(rng_()); }

    // The slashes are written as \/, an escape JSON allows, so a reader has to unescape the
    // address.
    std::string url()
    {
        return "https:\\/\\/scontent-ams4-1.cdninstagram.com\\/v\\/t51.2885-15\\/" + number() +
               "_n.jpg?_nc_ht=x&oh=" + number();
    }

    std::string caption()
    {
        static const char* const words[] = {"sunset",      "#travel",         "@friend",
                                            "caf\xC3\xA9", "\\u00e9t\\u00e9", "day"};
        std::string s;
        for (int i = 5 + static_cast<int>(rng_() % 30); i > 0; --i)
            s += std::string(words[rng_() % 6]) + " ";
        return s;
    }

    std::string post()
    {
        const std::string id = number();
        return R"({"__typename":"GraphImage","id":")" + id + R"(","shortcode":"C)" + id.substr(0, 9) +
               R"(","dimensions":{"height":1080,"width":1080},"display_url":")" + url() +
               R"(","edge_media_to_caption":{"edges":[{"node":{"text":")" + caption() +
               R"("}}]},"edge_media_to_comment":{"count":)" + std::to_string(rng_() % 500) +
               R"(},"comments_disabled":false,"taken_at_timestamp":1600000000,"edge_liked_by":{"count":)" +
               std::to_string(rng_() % 9000) + R"(},"edge_media_preview_like":{"count":12},"owner":{"id":")" +
               number() + R"("},"thumbnail_src":")" + url() + R"(","thumbnail_resources":[{"src":")" + url() +
               R"(","config_width":150,"config_height":150},{"src":")" + url() +
               R"(","config_width":640,"config_height":640}],"is_video":false,"accessibility_caption":"Photo"})";
    }

    // The size is tested before each post, so the edges end at or just past it, and 0 gives an
    // empty list. count is the total the reply claims, not the number of edges written.
    std::string postList(std::size_t bytes, int count)
    {
        std::string edges;
        for (int n = 0; edges.size() < bytes; ++n)
            edges += (n ? "," : "") + std::string(R"({"node":)") + post() + "}";
        return R"({"count":)" + std::to_string(count) +
               R"(,"page_info":{"has_next_page":true,"end_cursor":"QVFDa2V5"},"edges":[)" + edges + "]}";
    }

    std::string comment()
    {
        const std::string id = number();
        return R"({"id":")" + id + R"(","text":")" + caption() + R"(","created_at":)" +
               std::to_string(1600000000 + rng_() % 100000) +
               R"(,"did_report_as_spam":false,"owner":{"id":")" + number() +
               R"(","is_verified":false,"profile_pic_url":")" + url() + R"(","username":"user_)" + id +
               R"("},"viewer_has_liked":false,"edge_liked_by":{"count":)" + std::to_string(rng_() % 50) +
               "}}";
    }

    std::mt19937_64 rng_{42};
};

} // namespace bench
