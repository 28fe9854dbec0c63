// The key-path readers on arbitrary bytes: they throw nothing, read only the
// bytes they are given (libFuzzer's buffer has no terminator), and keep
// their documented limits.

#include "velquor/instagram/Readers.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace
{

using namespace velquor::instagram;

// Runs one input through the pointer-and-length readers in turn, all inside a single guarded call,
// so an exception from one reader ends the run before the later ones are tried. Results are mostly
// ignored; a few are checked against fixed limits, and a broken limit aborts just as an exception
// does. The post list and the page info are carried from reader to reader, so the place of each
// check matters.
template <class F> void noThrow(F&& read)
{
    try
    {
        read();
    }
    catch (...)
    {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const char* text = reinterpret_cast<const char*>(data);
    const int length = static_cast<int>(size);

    noThrow(
        [&]
        {
            StatusDescription status;
            parseStatusJson(text, length, status);
            TagDescription tag;
            parseTagJson(text, length, tag);
            PlaceDescription place;
            parsePlaceJson(text, length, place);
            if (place.type != 0)
                std::abort();

            UserDescription user;
            std::vector<InstagramElementDescription> posts;
            parseUserJson(text, length, user, posts);
            // Twelve posts pass and thirteen abort. This has to come before parseMediaJson, which
            // gets the same vector and is not held to this limit.
            if (posts.size() > 12)
                std::abort();

            InstagramElementDescription post;
            parseElementJsonGraphql(text, length, post, false, true);
            // One direction only: a post marked inSidecar with no children is accepted.
            if (!post.children.empty() && !post.inSidecar)
                std::abort();

            PageInfoDescription pageInfo;
            parseMediaJson(text, length, posts, pageInfo);
            CommentDescription comment;
            parseCommentJson(text, length, comment);
            std::vector<CommentDescription> comments;
            parseCommentsJson(text, length, comments, pageInfo);
            for (const CommentDescription& c : comments)
                if (c.text.empty())
                    std::abort();
            parsePageInfo(text, length, pageInfo);
            // The same pageInfo has been through parseMediaJson and parseCommentsJson too, so a
            // count or ok set by any of the three aborts here.
            if (pageInfo.count || pageInfo.ok)
                std::abort();

            ActivityElementDescription item;
            parseActivityElement(text, length, item);
            std::vector<PlaceDescription> places;
            std::vector<UserDescription> users;
            std::vector<TagDescription> tags;
            parseSearhResponseJson(text, length, places, users, tags);

            parseAcitityFeedV1(std::string(text, size));
        });
    return 0;
}
