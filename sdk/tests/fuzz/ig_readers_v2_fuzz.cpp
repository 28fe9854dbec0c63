// The document readers on arbitrary text: the only errors that leave them
// are the JSON library's, and a reader that fails leaves its outputs as they
// were. The record mappings of the story forms run on every parsed value.

#include "velquor/instagram/DescriptionsJson.h"
#include "velquor/instagram/Readers.h"

#include <cstdint>
#include <cstdlib>
#include <string>

#include <nlohmann/json.hpp>

namespace
{

using namespace velquor::instagram;

// True when the reader returned, false when it threw the library's error.
template <class F> bool completes(F&& read)
{
    try
    {
        read();
        return true;
    }
    catch (const nlohmann::json::exception&)
    {
        return false;
    }
    catch (...)
    {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);

    StatusDescription status;
    status.message = "\x01";
    if (!completes([&] { parseStatusJson(text, status); }) && status.message != "\x01")
        std::abort();

    UserDescription user;
    user.userName = "\x01";
    if (!completes([&] { parseUserJson(text, user); }) && user.userName != "\x01")
        std::abort();
    std::vector<InstagramElementDescription> posts(1);
    completes([&] { parseUserJson(text, user, posts); });

    std::vector<UserDescription> users;
    PageInfoDescription pageInfo;
    completes([&] { parseUsersJson(text, users, pageInfo); });

    InstagramElementDescription post;
    post.id = "\x01";
    const bool postRead = completes([&] { parseElementJson(text, post, true, true); });
    if (!postRead && post.id != "\x01")
        std::abort();
    if (postRead && !post.children.empty() && !post.inSidecar)
        std::abort();

    SearchPhotosResults lists;
    completes([&] { parseMediaJson(text, lists); });
    completes([&] { parseMediaJson(text, SearchPhotosType::User, posts, pageInfo); });

    CommentDescription comment;
    completes([&] { parseCommentJson(text, comment); });
    std::vector<CommentDescription> comments;
    if (completes([&] { parseCommentsJson(text, comments, pageInfo); }))
        for (std::size_t i = 1; i < comments.size(); ++i)
            if (comments[i].createdAt < comments[i - 1].createdAt)
                std::abort();
    completes([&] { parsePageInfo(text, pageInfo); });

    ActivityFeedDescription feed;
    if (!completes([&] { parseAcitityFeed(text, feed); }) && feed.filled)
        std::abort();

    std::vector<PlaceDescription> places;
    std::vector<TagDescription> tags;
    completes([&] { parseSearhResponseJson(text, places, users, tags); });

    // The story forms are reached only through a parsed value.
    nlohmann::json document;
    if (!completes([&] { document = nlohmann::json::parse(text); }))
        return 0;
    try
    {
        InstagramElementDescription item;
        from_json(document, item);
        if (item.displayUrl.empty())
            std::abort();
    }
    catch (const nlohmann::json::exception&)
    {
    }
    catch (const ParseStoryElementError&)
    {
    }
    completes(
        [&]
        {
            InstagramStoryElementDescription item;
            from_json(document, item);
        });
    return 0;
}
