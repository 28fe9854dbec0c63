// The post-list, user and comment readers, which read each list's nodes as
// the parse meets them, against the form they replaced (the whole document
// parsed, walked, and every list mapped from it): the same records, paging
// and errors, and the same outputs left behind by a failure, for every reply
// of the table and every cut of the stored replies.

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "details/ReaderText.h"
#include "velquor/instagram/DescriptionsJson.h"
#include "velquor/instagram/Readers.h"
#include "velquor/json/NlohmannJson.h"

using namespace std::string_literals;

namespace
{

using namespace velquor::instagram;
using nlohmann::json;

// --- the document form ------------------------------------------------------

void documentMedia(const std::string& text, SearchPhotosResults& lists)
{
    // Parses the whole text before anything is looked at, so malformed text throws while the lists
    // are still as they came.
    const json document = details::parseReply(text);
    velquor::json::iterate_recursive(document,
                                     [&](const std::string& name, const json& value)
                                     {
                                         SearchPhotosType kind;
                                         // Returning true lets the walk go on into the value;
                                         // returning false keeps it out of a list that has been
                                         // read, so lists nested in its posts are not taken as
                                         // lists of the reply.
                                         if (!details::postListKind(name, kind))
                                             return true;
                                         PageInfoDescription pageInfo;
                                         details::readListPaging(value, pageInfo);
                                         std::vector<InstagramElementDescription> posts;
                                         from_json(value, posts);
                                         // emplace does nothing when the kind is already there, so
                                         // the first list of a kind in walk order stays, and so
                                         // does an entry the caller brought along.
                                         lists.emplace(kind, std::make_pair(std::move(posts), pageInfo));
                                         return false;
                                     });
}

void documentUser(const std::string& text, UserDescription& user,
                  std::vector<InstagramElementDescription>& posts)
{
    {
        // The record is read into a local and moved out at the end, so a failure on the way leaves
        // the caller's user as it was. The block also frees the document before the text is parsed
        // a second time.
        const json document = details::parseReply(text);
        UserDescription read;
        from_json(document, read);
        user = std::move(read);
    }
    // Runs after the user has been replaced: an error thrown from here leaves the new user beside
    // the old posts, and the streaming reader has to leave the same.
    SearchPhotosResults lists;
    documentMedia(text, lists);
    const auto found = lists.find(SearchPhotosType::User);
    // A reply without a list of this kind leaves the caller's posts alone; they are not emptied.
    if (found != lists.end())
        posts = std::move(found->second.first);
}

void documentComments(const std::string& text, std::vector<CommentDescription>& comments,
                      PageInfoDescription& pageInfo)
{
    // Parsing comes before the clear, so malformed text leaves the old comments in place, while an
    // error later on leaves whatever had been gathered by then.
    const json document = details::parseReply(text);
    comments.clear();
    velquor::json::iterate_recursive(document,
                                     [&](const std::string& name, const json& value)
                                     {
                                         if (!details::isCommentList(name))
                                             return true;
                                         parseCommentsInner(value, comments);
                                         details::readListPaging(value, pageInfo);
                                         return false;
                                     });
    // Replies are gathered apart, because adding to the vector being walked could move its
    // elements under the loop. The loop covers the comments only, so it does not go on to the
    // threads of the replies it finds.
    std::vector<CommentDescription> replies;
    for (const CommentDescription& comment : comments)
        parseCommentsInner(comment.replies.get(), replies);
    comments.insert(comments.end(), replies.begin(), replies.end());
    // Stable, so equal times keep their order, with the comments of the lists ahead of the replies
    // added after them. A comment at 5 with a reply at 3 comes out after that reply.
    std::stable_sort(comments.begin(), comments.end(),
                     [](const CommentDescription& a, const CommentDescription& b)
                     { return a.createdAt < b.createdAt; });
}

// --- every field as text ----------------------------------------------------

class Text
{
public:
    // Writes name=value; and returns itself, so fields can be chained: a width of 3 under "w"
    // gives w=3; in the text.
    template <class T> Text& operator()(const char* name, const T& value)
    {
        out_ << name << '=';
        put(value);
        out_ << ';';
        return *this;
    }
    std::string str() const { return out_.str(); }

private:
    // Written as a quoted JSON string in plain ASCII, so a quote or semicolon in the text cannot
    // pass for the end of a field. Broken UTF-8 is replaced, because the default handling would
    // throw out of the comparison.
    void put(const std::string& v) { out_ << json(v).dump(-1, ' ', true, json::error_handler_t::replace); }
    // Takes what no other overload fits better, such as numbers and flags; a flag prints as 0 or
    // 1.
    template <class T> void put(const T& v) { out_ << v; }
    // An absent value prints a bare dash and an empty string prints two quotes, so the two stay
    // distinct.
    template <class T> void put(const boost::optional<T>& v)
    {
        if (v)
            put(*v);
        else
            out_ << "-";
    }
    // Every item is followed by a comma, the last one too, so a list of one empty string differs
    // from an empty list: ["",] against [].
    template <class T> void put(const std::vector<T>& list)
    {
        out_ << '[';
        for (const T& item : list)
            put(item), out_ << ',';
        out_ << ']';
    }
    void put(const UserDescription& u);
    void put(const SimpleLocation& l) { (*this)("id", l.id)("name", l.name)("slug", l.slug); }
    void put(const CommentDescription& c)
    {
        (*this)("id", c.id)("at", c.createdAt)("text", c.text)("user", c.userName)("uid", c.userId)(
            "pic", c.profilePicUrl);
        // The thread is kept as JSON and printed in full, so a difference inside it shows even
        // where the readers do not turn it into records.
        out_ << "replies=" << c.replies.get().dump() << ';';
    }
    void put(const InstagramElementDescription& p);
    void put(const PageInfoDescription& p)
    {
        (*this)("prev", p.hasPreviousPage)("next", p.hasNextPage)("start", p.startCursor)("end", p.endCursor)(
            "ok", p.ok)("count", p.count);
    }

    std::ostringstream out_;
};

void Text::put(const UserDescription& u)
{
    (*this)("name", u.userName)("id", u.userId)("full", u.fullName)("pic", u.profilePicUrl)(
        "picId", u.profilePicId)("picHD", u.profilePicUrlHD)("bio", u.biography)("media", u.mediaCount)(
        "url", u.externalUrl)("followers", u.followersCount)("follows", u.followsCount)(
        "followed", u.followedByMe)("requested", u.requestedByMe)("followsMe", u.followsMe)(
        "private", u.isPrivate)("verified", u.isVerified)("mutual", u.mutualFollowersCount)(
        "byline", u.byline)("social", u.socialContext)("searchSocial", u.searchSocialContext);
}

// The children, the owner and the comments go back through put, so a post is printed with
// everything nested in it.
void Text::put(const InstagramElementDescription& p)
{
    (*this)("code", p.shortcode)("id", p.id)("w", p.width)("h", p.height)("caption", p.caption)(
        "video", p.isVideo)("at", p.takenAt)("owner", p.ownerUserName)("ownerId", p.ownerId)(
        "location", p.location)("thumb", p.thumbnailUrl)("display", p.displayUrl)("videoUrl", p.videoUrl)(
        "url", p.url)("children", p.children)("type", p.typeName)("story", p.isStoryItem)(
        "sidecar", p.inSidecar)("likes", p.likesCount)("liked", p.likedByMe)("comments", p.commentsCount)(
        "commented", p.commentedByMe)("views", p.videoViewCount)("disabled", p.commentsDisabled)(
        "ownerRecord", p.owner)("commentList", p.comments);
}

// What a call did: its error or result, and then every output as it is after
// the call (outputs start from values a failure must leave as they were).
template <class F> std::string outcome(F&& call)
{
    // Only errors of the JSON library become text; any other exception passes through and fails
    // the test. The message is part of the text, and for a parse error it gives the position, so
    // both forms must fail at the same place with the same words.
    try
    {
        return "returned " + std::to_string(call());
    }
    catch (const json::exception& e)
    {
        return "threw " + std::to_string(e.id) + " " + e.what();
    }
}

// One text per reader, each holding the result of the call and then the outputs.
struct Outcomes
{
    std::string media, user, comments;
};

// Runs the three readers over one text, in the document form or the streaming one. Both forms
// start from the same prefilled outputs, so a difference in the texts comes from the reading.
Outcomes readAll(const std::string& text, bool document)
{
    Outcomes o;
    {
        SearchPhotosResults lists;
        // An entry with one blank post is there beforehand. It shows whether a failure leaves it
        // alone, and what a reader does with a saved list when that kind is already present.
        lists[SearchPhotosType::Saved].first.resize(1);
        const std::string result = outcome(
            [&]
            {
                if (document)
                    documentMedia(text, lists);
                else
                    parseMediaJson(text, lists);
                // outcome() prints the returned value, so a call that does not throw reads
                // "returned 1" in both forms.
                return true;
            });
        // The outputs are written after the call has ended, by error or not, so changes made
        // before an error are compared as well.
        Text t;
        for (const auto& list : lists)
            t("kind", static_cast<int>(list.first))("posts", list.second.first)("paging", list.second.second);
        o.media = result + " " + t.str();
    }
    {
        UserDescription user;
        // The name and the single blank post are marks: where they survive, the reader did not
        // touch that output.
        user.userName = "before";
        std::vector<InstagramElementDescription> posts(1);
        const std::string result = outcome(
            [&]
            {
                if (document)
                    documentUser(text, user, posts);
                else
                    parseUserJson(text, user, posts);
                return true;
            });
        o.user = result + " " + Text()("user", user)("posts", posts).str();
    }
    {
        // A blank comment with a known id, and below it a known cursor, show separately whether
        // the comments and the paging were touched.
        std::vector<CommentDescription> comments(1);
        comments[0].id = "before";
        PageInfoDescription pageInfo;
        pageInfo.endCursor = "before";
        const std::string result = outcome(
            [&]
            {
                if (document)
                    documentComments(text, comments, pageInfo);
                else
                    parseCommentsJson(text, comments, pageInfo);
                return true;
            });
        o.comments = result + " " + Text()("comments", comments)("paging", pageInfo).str();
    }
    return o;
}

// The checks do not stop at the first difference, so one reply can show which of the three readers
// disagree.
void expectSameAsDocument(const std::string& text, const std::string& label)
{
    const Outcomes streamed = readAll(text, false);
    const Outcomes whole = readAll(text, true);
    EXPECT_EQ(streamed.media, whole.media) << label;
    EXPECT_EQ(streamed.user, whole.user) << label;
    EXPECT_EQ(streamed.comments, whole.comments) << label;
}

// Opened as binary so that the bytes, and with them the cut positions, are the same on every
// platform. A file that cannot be opened gives an empty string, which the test below rejects.
std::string stored(const char* name)
{
    std::ifstream in(std::string(VELQUOR_REPLIES_DIR) + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every one of these goes through all three readers, whatever kind of reply it is, so a reader
// also meets replies that were not meant for it.
const char* const kStored[] = {"hashtag_page.json", "profile_user.json",   "post_comments.json",
                               "post_sidecar.json", "followers_page.json", "activity_feed.json",
                               "top_search.json",   "story_item_web.json", "configure_photo.json"};

const std::string kPost = R"({"node":{"id":"1","shortcode":"Ab","display_url":"d","taken_at_timestamp":7}})";
// The reply in the thread is older than its comment, 3 against 5, so the sort has to change their
// order.
const std::string kComment =
    R"({"node":{"id":"c1","text":"hi","created_at":5,"owner":{"id":"9","username":"u"},)"
    R"("edge_threaded_comments":{"edges":[{"node":{"id":"r1","text":"re","created_at":3}}]}}})";

// Nested arrays: 2 gives [[]]. The object around them adds a level, so in the table 254 makes 255
// levels and 256 makes 257. The count must not be negative, as it is used as a string length.
std::string deep(int levels)
{
    return std::string(levels, '[') + std::string(levels, ']');
}

// Replies made to reach the corners: kinds of input, list shapes, repeated
// names, walk order, numbers, text.
const std::vector<std::string>& made()
{
    // Built once, at the first call. The repeated names are hard for a streaming reader: with
    // "edges" given first with a post and then empty, the post has already been read when the
    // second value arrives and must be dropped, since the document keeps the last. The entry with
    // a zero byte uses the s suffix, because a plain literal would end at that byte.
    static const std::vector<std::string> replies = {
        "",
        "   ",
        "null",
        "1",
        "\"text\"",
        "[]",
        "{}",
        "{",
        "{\"a\":1} trailing",
        "\xEF\xBB\xBF{\"edge_saved_media\":{\"edges\":[" + kPost + "]}}",
        // list shapes
        R"({"edge_hashtag_to_media":null})",
        R"({"edge_hashtag_to_media":[1,2]})",
        R"({"edge_hashtag_to_media":{}})",
        R"({"edge_hashtag_to_media":{"edges":[]}})",
        R"({"edge_hashtag_to_media":{"edges":"x"}})",
        R"({"edge_hashtag_to_media":{"edges":null,"count":3}})",
        R"({"edge_hashtag_to_media":{"edges":{"b":)" + kPost + R"(,"a":{"node":{"id":"2"}}}}})",
        R"({"edge_hashtag_to_media":{"edges":[1,null,"s",[],[)" + kPost +
            R"(],{},{"node":null},{"node":5},)"
            R"({"node":[1]},{"node":{}},)" +
            kPost + R"(]}})",
        R"({"edge_hashtag_to_media":{"count":12,"page_info":{"has_next_page":true,"end_cursor":"E"},"edges":[)" +
            kPost + "," + kPost + "]}}",
        R"({"edge_hashtag_to_media":{"count":"x","edges":[)" + kPost + "]}}",
        R"({"edge_hashtag_to_media":{"count":1e10,"edges":[]}})",
        R"({"edge_hashtag_to_media":{"count":2.5,"page_info":"p","edges":[]}})",
        R"({"edge_media_to_comment":{"count":"x","edges":[)" + kComment + "]}}",
        // repeated names: the last value stays
        R"({"edge_hashtag_to_media":{"edges":[)" + kPost + R"(]},"edge_hashtag_to_media":{"edges":[]}})",
        R"({"edge_hashtag_to_media":{"edges":[)" + kPost + R"(]},"edge_hashtag_to_media":7})",
        R"({"edge_hashtag_to_media":{"edges":[)" + kPost + R"(],"edges":[{"node":{"id":"9"}}]}})",
        R"({"edge_hashtag_to_media":{"edges":[)" + kPost + R"(],"edges":{"k":)" + kPost + "}}}",
        R"({"edge_hashtag_to_media":{"edges":[)" + kPost + R"(],"edges":false}})",
        R"({"edge_hashtag_to_media":{"edges":[{"node":{"id":"1"},"node":{"id":"2"}}]}})",
        R"({"a":{"edge_hashtag_to_media":{"edges":[)" + kPost + R"(]}},"a":{"b":1}})",
        R"({"edge_media_to_comment":{"edges":[)" + kComment + R"(]},"edge_media_to_comment":{"edges":[]}})",
        // walk order: members by name, arrays by place, lists not entered
        R"({"z":{"edge_hashtag_to_media":{"edges":[{"node":{"id":"z"}}]}},)"
        R"("b":[{"edge_hashtag_to_media":{"edges":[{"node":{"id":"b"}}]}}],)"
        R"("EDGE_HASHTAG_TO_MEDIA":{"edges":[{"node":{"id":"upper"}}]}})",
        R"({"edge_x_media":{"edges":[{"node":{"id":"outer","edge_y_media":{"edges":[{"node":{"id":"inner"}}]}}}]},)"
        R"("edge_owner_to_timeline_media":{"edges":[{"node":{"id":"u","edge_hashtag_to_media":{"edges":[]}}}]}})",
        R"({"edge_a_media":{"edge_b_media":{"edges":[)" + kPost + R"(]},"edges":[]}})",
        R"({"edge_media":{"edges":[)" + kPost + R"(]},"edge_\"media":{"edges":[]}})",
        R"([{"edge_location_to_media":{"edges":[)" + kPost +
            R"(]}},{"edge_location_to_media":{"edges":[]}}])",
        // a post's own lists (sidecar, comments, owner) under a list
        R"({"edge_hashtag_to_media":{"edges":[{"node":{"id":"s","__typename":"GraphSidecar",)"
        R"("edge_sidecar_to_children":{"edges":[{"node":{"id":"c1"}},{"node":{"id":"c2","is_video":true,)"
        R"("video_url":"v"}}]},"edge_media_to_comment":{"count":2,"edges":[)" +
            kComment +
            R"(]},"owner":{"id":"o","username":"own","edge_owner_to_timeline_media":{"count":4,)"
            R"("edges":[)" +
            kPost +
            R"(]}},"edge_media_to_caption":{"edges":[{"node":{"text":"a"}},{"node":{"text":"b"}}]}}}]}})",
        // user replies
        R"({"username":"u","id":"1","edge_owner_to_timeline_media":{"count":2,"edges":[)" + kPost + "]}}",
        R"({"username":"u","edge_owner_to_timeline_media":{"count":"two","edges":[)" + kPost + "]}}",
        R"([{"edge_owner_to_timeline_media":{"edges":[)" + kPost + "]}}]",
        R"({"username":"u","edge_owner_to_timeline_media":{"count":1e400}})",
        // comments: threads, reply order, times equal and absent
        R"({"data":{"edge_media_to_parent_comment":{"count":3,"page_info":{"end_cursor":"c"},"edges":[)" +
            kComment +
            R"(,{"node":{"id":"c2","text":"no time","edge_threaded_comments":{"edges":[{"node":{"id":"r2",)"
            R"("edge_threaded_comments":{"edges":[{"node":{"id":"rr"}}]}}}]}}},)"
            R"({"node":{"id":"c3","created_time":5,"from":{"id":"8","profile_picture":"p"}}}]},)"
            R"("edge_media_preview_comment":{"edges":[{"node":{"id":"p1","created_at":1}}]}}})",
        R"({"edge_media_to_comment":{"edges":[{"node":{"id":"c","edge_threaded_comments":{}}},)"
        R"({"node":{"id":"d","edge_threaded_comments":[]}},{"node":{"id":"e","edge_threaded_comments":7}}]}})",
        R"({"edge_media_to_comment":{},"edge_liked_comment":null})",
        // a list's name inside a thread kept unread
        R"({"edge_media_to_comment":{"edges":[{"node":{"id":"c","edge_threaded_comments":{"edge_x_comment":)"
        R"({"edges":[)" +
            kComment + R"(]},"edges":[)" + kComment + "]}}}]}}",
        // numbers at and past the edges of their types
        R"({"edge_hashtag_to_media":{"edges":[{"node":{"id":"n","taken_at_timestamp":9223372036854775807,)"
        R"("video_view_count":2147483648,"dimensions":{"width":-2147483648,"height":1e300},)"
        R"("edge_liked_by":{"count":18446744073709551615}}}]}})",
        R"({"edge_hashtag_to_media":{"edges":[{"node":{"id":"n","taken_at_timestamp":18446744073709551616}}]}})",
        R"({"edge_hashtag_to_media":{"edges":[{"node":{"taken_at_timestamp":-9223372036854775809}}]}})",
        R"({"edge_hashtag_to_media":{"edges":[{"node":{"id":"n","taken_at_timestamp":1e400}}]}})",
        R"({"edge_hashtag_to_media":{"edges":[{"node":{"id":-0.0,"taken_at_timestamp":-0.0}}]}})",
        // text: non-ASCII, escapes, broken UTF-8
        R"({"edge_hashtag_to_media":{"edges":[{"node":{"id":"ü","shortcode":"Zoë用户😀",)"
        R"("edge_media_to_caption":{"edges":[{"node":{"text":"\u00e9\ud83d\ude00\n\"\u0000"}}]}}}]}})",
        R"({"édge_hashtag_to_media":{"edges":[)" + kPost + R"(]},"edge_ü_media":{"edges":[)" + kPost + "]}}",
        "{\"edge_hashtag_to_media\":{\"edges\":[{\"node\":{\"id\":\"\xC3\"}}]}}",
        "{\"edge_hashtag_to_media\":{\"edges\":[{\"node\":{\"id\":\"\xED\xA0\x80\"}}]}}",
        "{\"edge_hashtag_to_media\":{\"edges\":[{\"node\":{\"id\":\"\xC0\xAF\"}}]}}",
        R"({"edge_hashtag_to_media":{"edges":[{"node":{"id":"\ud800"}}]}})",
        "{\"edge_hashtag_to_media\":{\"edges\":[" + kPost + "]},\"x\":\"a\0b\"}"s,
        // nesting at and past the limit
        "{\"edge_hashtag_to_media\":{\"edges\":[" + kPost + "]},\"d\":" + deep(254) + "}",
        "{\"edge_hashtag_to_media\":{\"edges\":[" + kPost + "]},\"d\":" + deep(256) + "}",
        "{\"edge_hashtag_to_media\":{\"edges\":[{\"node\":" + deep(300) + "}]}}",
    };
    return replies;
}

TEST(ReplyListStream, MadeRepliesReadAsTheWholeDocumentReadsThem)
{
    // The label gives the index in the table and the first 120 bytes, enough to find an entry
    // among replies that look alike.
    for (std::size_t i = 0; i < made().size(); ++i)
        expectSameAsDocument(made()[i], "reply " + std::to_string(i) + ": " + made()[i].substr(0, 120));
}

// Each stored reply whole and cut short at every few bytes: cuts inside a
// list's node, between nodes and inside a name all fail as before.
TEST(ReplyListStream, StoredRepliesWholeAndCutReadAsTheWholeDocumentReadsThem)
{
    for (const char* name : kStored)
    {
        const std::string text = stored(name);
        // Stops here on a missing file; with an empty text the loop below would make no comparison
        // and the test would pass on very little.
        ASSERT_FALSE(text.empty()) << name;
        // Begins with the empty text. A file of 100 bytes would be cut at 0, 29, 58 and 87, and is
        // read whole after the loop. Every cut is parsed anew from its start, so a step of one
        // byte would cost 29 times as much.
        for (std::size_t cut = 0; cut < text.size(); cut += 29)
            expectSameAsDocument(text.substr(0, cut), std::string(name) + " cut at " + std::to_string(cut));
        expectSameAsDocument(text, name);
    }
}

} // namespace
