// The readers on the document parser: the reply is parsed, the lists are
// found by member name and the records mapped by from_json. The post and
// comment lists are mapped node by node during the parse (ListStream), so
// their documents are never held whole.

#include "velquor/instagram/Readers.h"

#include "details/ReaderText.h"
#include "velquor/instagram/DescriptionsJson.h"
#include "velquor/json/NlohmannJsonImpl.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace velquor
{
namespace instagram
{
namespace
{

using nlohmann::json;
using velquor::json::iterate_recursive;

bool isUserList(const std::string& name)
{
    return details::equalsNoCase(name, "edge_follow") || details::equalsNoCase(name, "edge_followed_by") ||
           details::equalsNoCase(name, "edge_liked_by");
}

// One element of a list's "edges": its "node", read into a record, is kept;
// a node that fails to read is dropped and the rest of the list still counts.
template <class Record, class Read>
void readEdge(const json& element, std::vector<Record>& records, const Read& read)
{
    const json* node = velquor::json::details::member(element, "node");
    if (node == nullptr)
        return;
    try
    {
        Record record;
        read(*node, record);
        records.push_back(std::move(record));
    }
    catch (const json::exception&)
    {
    }
}

// Parses the reply into the document the library's own parse builds, except
// that the "edges" array of each list the readers' walk will stop at is read
// element by element as each one ends. Only the records stay, behind a
// binary value (which no JSON text yields) whose subtype numbers them. The
// whole document of a long list is never held at once, and the rest of the
// document (the paging, other members, repeated names) is as before.
template <class Record, class Read> class ListStream
{
public:
    using IsList = bool (*)(const std::string&);

    ListStream(IsList isList, Read read) : isList_(isList), read_(std::move(read)) {}

    json parse(const std::string& text)
    {
        details::checkReplyDepth(text);
        json document;
        root_ = &document;
        json::sax_parse(text, this);
        return document;
    }

    // The records of a list value the walk stopped at, as the record
    // mapping of the whole list would have read them.
    std::vector<Record> take(const json& list)
    {
        std::vector<Record> records;
        const json* edges = velquor::json::details::member(list, "edges");
        if (edges == nullptr)
            return records;
        if (edges->is_binary())
            return std::move(lists_.at(static_cast<std::size_t>(edges->get_binary().subtype())));
        if (edges->is_structured())
            for (const json& element : *edges)
                readEdge(element, records, read_);
        return records;
    }

    // --- the parser's events
    bool null() { return value(nullptr); }
    bool boolean(bool v) { return value(v); }
    bool number_integer(json::number_integer_t v) { return value(v); }
    bool number_unsigned(json::number_unsigned_t v) { return value(v); }
    bool number_float(json::number_float_t v, const json::string_t&) { return value(v); }
    bool string(json::string_t& v) { return value(std::move(v)); }
    bool binary(json::binary_t& v) { return value(std::move(v)); }
    bool start_object(std::size_t) { return open(json::value_t::object); }
    bool start_array(std::size_t) { return open(json::value_t::array); }

    bool key(json::string_t& name)
    {
        Level& parent = levels_.back();
        pending_ = &(*parent.value)[name];
        if (parent.role == Role::Plain)
            pendingRole_ = isList_(name) ? Role::List : Role::Plain;
        else if (parent.role == Role::List && name == "edges")
            pendingRole_ = Role::Edges;
        else
            pendingRole_ = Role::Inside;
        return true;
    }

    bool end_object() { return close(); }

    bool end_array()
    {
        Level& level = levels_.back();
        if (level.role == Role::Edges)
        {
            *level.value = json::binary(json::binary_t::container_type(), lists_.size());
            lists_.push_back(std::move(current_));
            current_.clear();
        }
        return close();
    }

    template <class Exception> bool parse_error(std::size_t, const std::string&, const Exception& error)
    {
        throw error;
    }

private:
    // Plain: the walk reads on through it. List: a value the walk stops at.
    // Edges: that list's "edges" array, read as it goes. Inside: anything
    // below a list or an element, left to the record mappings.
    enum class Role
    {
        Plain,
        List,
        Edges,
        Inside
    };
    struct Level
    {
        json* value;
        Role role;
    };

    // Where the next value goes and what it is to the walk, as the
    // library's parse places it: the root, the member just named (a
    // repeated name replaces the earlier value) or the array's end.
    json* place(json&& v, Role& role)
    {
        if (levels_.empty())
        {
            *root_ = std::move(v);
            role = Role::Plain;
            return root_;
        }
        Level& parent = levels_.back();
        if (parent.value->is_object())
        {
            role = pendingRole_;
            if (role == Role::Edges && !v.is_array())
                role = Role::Inside;
            *pending_ = std::move(v);
            return pending_;
        }
        role = parent.role == Role::Plain ? Role::Plain : Role::Inside;
        parent.value->push_back(std::move(v));
        return &parent.value->back();
    }

    template <class T> bool value(T&& v)
    {
        // A plain element of a list's edges holds no node: nothing to keep.
        if (!levels_.empty() && levels_.back().role == Role::Edges)
            return true;
        Role role;
        place(json(std::forward<T>(v)), role);
        return true;
    }

    bool open(json::value_t type)
    {
        Role role;
        json* placed = place(json(type), role);
        levels_.push_back(Level{placed, role});
        return true;
    }

    bool close()
    {
        levels_.pop_back();
        if (!levels_.empty() && levels_.back().role == Role::Edges)
        {
            // An element of a list's edges has ended: read it, then drop it.
            json& edges = *levels_.back().value;
            readEdge(edges.back(), current_, read_);
            edges.erase(edges.size() - 1);
        }
        return true;
    }

    IsList isList_;
    Read read_;
    json* root_ = nullptr;
    std::vector<Level> levels_;
    json* pending_ = nullptr;
    Role pendingRole_ = Role::Plain;
    std::vector<Record> current_;
    std::vector<std::vector<Record>> lists_;
};

template <class Record, class Read>
ListStream<Record, Read> makeListStream(bool (*isList)(const std::string&), Read read)
{
    return ListStream<Record, Read>(isList, std::move(read));
}

bool isPostList(const std::string& name)
{
    SearchPhotosType kind;
    return details::postListKind(name, kind);
}

void readPost(const json& node, InstagramElementDescription& post)
{
    from_json(node, post, false, false);
}

// A comment of a list with its threaded replies, read as it is met.
struct CommentThread
{
    CommentDescription comment;
    std::vector<CommentDescription> replies;
};

void readCommentThread(const json& node, CommentThread& thread)
{
    from_json(node, thread.comment);
    parseCommentsInner(thread.comment.replies.get(), thread.replies);
}

template <class Stream>
void collectPostLists(const json& document, Stream& stream, SearchPhotosResults& lists)
{
    iterate_recursive(document,
                      [&](const std::string& name, const json& value)
                      {
                          SearchPhotosType kind;
                          if (!details::postListKind(name, kind))
                              return true;
                          PageInfoDescription pageInfo;
                          details::readListPaging(value, pageInfo);
                          std::vector<InstagramElementDescription> posts = stream.take(value);
                          // Of two lists of one kind the first in walk order wins.
                          lists.emplace(kind, std::make_pair(std::move(posts), std::move(pageInfo)));
                          return false;
                      });
}

template <class Record, class Keep>
void readSearchEntries(const json& root, const char* listKey, const char* entryKey, std::vector<Record>& out,
                       Keep keep)
{
    const auto list = root.find(listKey);
    if (list == root.end() || !list->is_structured())
        return;
    for (const json& entry : *list)
    {
        if (!entry.is_object())
            continue;
        const auto value = entry.find(entryKey);
        if (value == entry.end())
            continue;
        try
        {
            Record record;
            from_json(*value, record);
            if (keep(record))
                out.push_back(std::move(record));
        }
        catch (const json::exception&)
        {
        }
    }
}

} // namespace

bool parseStatusJson(const std::string& text, StatusDescription& status)
{
    return parseStatusJsonV2(text, status);
}

bool parseStatusJsonV2(const std::string& text, StatusDescription& status)
{
    const json document = details::parseReply(text);
    StatusDescription read;
    from_json(document, read);
    status = std::move(read);
    return true;
}

bool parseUserJson(const std::string& text, UserDescription& user)
{
    return parseUserJsonV2(text, user);
}

bool parseUserJson(const std::string& text, UserDescription& user,
                   std::vector<InstagramElementDescription>& posts)
{
    return parseUserJsonV2(text, user, posts);
}

bool parseUserJsonV2(const std::string& text, UserDescription& user)
{
    const json document = details::parseReply(text);
    UserDescription read;
    from_json(document, read);
    user = std::move(read);
    return true;
}

bool parseUserJsonV2(const std::string& text, UserDescription& user,
                     std::vector<InstagramElementDescription>& posts)
{
    auto stream = makeListStream<InstagramElementDescription>(isPostList, readPost);
    const json document = stream.parse(text);
    UserDescription read;
    from_json(document, read);
    user = std::move(read);
    SearchPhotosResults lists;
    collectPostLists(document, stream, lists);
    const auto found = lists.find(SearchPhotosType::User);
    if (found != lists.end())
        posts = std::move(found->second.first);
    return true;
}

bool parseUsersJson(const std::string& text, std::vector<UserDescription>& users,
                    PageInfoDescription& pageInfo)
{
    const json document = details::parseReply(text);
    iterate_recursive(document,
                      [&](const std::string& name, const json& value)
                      {
                          if (!isUserList(name))
                              return true;
                          from_json(value, users);
                          details::readListPaging(value, pageInfo);
                          return false;
                      });
    boost::optional<std::string> status;
    velquor::json::tryGet(document, "status", status);
    if (status)
        pageInfo.ok = details::equalsNoCase(*status, "ok");
    return true;
}

bool parseElementJson(const std::string& text, InstagramElementDescription& post)
{
    return parseElementJsonV2(text, post);
}

bool parseElementJson(const std::string& text, InstagramElementDescription& post, bool update,
                      bool thumbnailFromDisplay)
{
    return parseElementJsonV2(text, post, update, thumbnailFromDisplay);
}

bool parseElementJsonV2(const std::string& text, InstagramElementDescription& post)
{
    return parseElementJsonV2(text, post, false, false);
}

bool parseElementJsonV2(const std::string& text, InstagramElementDescription& post, bool update,
                        bool thumbnailFromDisplay)
{
    const json document = details::parseReply(text);
    from_json(document, post, update, thumbnailFromDisplay);
    return true;
}

bool parseMediaJson(const std::string& text, SearchPhotosResults& lists)
{
    auto stream = makeListStream<InstagramElementDescription>(isPostList, readPost);
    const json document = stream.parse(text);
    collectPostLists(document, stream, lists);
    return true;
}

bool parseMediaJson(const std::string& text, const SearchPhotosType& kind,
                    std::vector<InstagramElementDescription>& posts, PageInfoDescription& pageInfo)
{
    SearchPhotosResults lists;
    parseMediaJson(text, lists);
    const auto found = lists.find(kind);
    if (found == lists.end())
        return false;
    posts = std::move(found->second.first);
    pageInfo = std::move(found->second.second);
    return true;
}

bool parseCommentJson(const std::string& text, CommentDescription& comment)
{
    return parseCommentJsonV2(text, comment);
}

bool parseCommentJsonV2(const std::string& text, CommentDescription& comment)
{
    const json document = details::parseReply(text);
    CommentDescription read;
    from_json(document, read);
    comment = std::move(read);
    return true;
}

bool parseCommentsJson(const std::string& text, std::vector<CommentDescription>& comments,
                       PageInfoDescription& pageInfo)
{
    return parseCommentsJsonV2(text, comments, pageInfo);
}

bool parseCommentsJsonV2(const std::string& text, std::vector<CommentDescription>& comments,
                         PageInfoDescription& pageInfo)
{
    auto stream = makeListStream<CommentThread>(details::isCommentList, readCommentThread);
    const json document = stream.parse(text);
    comments.clear();
    // One level of threaded replies, of the comments the walk found only,
    // after all of them.
    std::vector<CommentDescription> replies;
    iterate_recursive(document,
                      [&](const std::string& name, const json& value)
                      {
                          if (!details::isCommentList(name))
                              return true;
                          if (!value.is_null() && !(value.is_structured() && value.empty()))
                              for (CommentThread& thread : stream.take(value))
                              {
                                  comments.push_back(std::move(thread.comment));
                                  replies.insert(replies.end(),
                                                 std::make_move_iterator(thread.replies.begin()),
                                                 std::make_move_iterator(thread.replies.end()));
                              }
                          details::readListPaging(value, pageInfo);
                          return false;
                      });
    comments.insert(comments.end(), std::make_move_iterator(replies.begin()),
                    std::make_move_iterator(replies.end()));

    // Stable, so that comments of equal or no time keep the reply's order.
    std::stable_sort(comments.begin(), comments.end(),
                     [](const CommentDescription& a, const CommentDescription& b)
                     { return a.createdAt < b.createdAt; });
    return true;
}

void parseCommentsInner(const json& value, std::vector<CommentDescription>& comments)
{
    if (value.is_null() || (value.is_structured() && value.empty()))
        return;
    std::vector<CommentDescription> list;
    from_json(value, list);
    comments.insert(comments.end(), std::make_move_iterator(list.begin()),
                    std::make_move_iterator(list.end()));
}

bool parsePageInfo(const std::string& text, PageInfoDescription& pageInfo)
{
    return parsePageInfoV2(text, pageInfo);
}

bool parsePageInfoV2(const std::string& text, PageInfoDescription& pageInfo)
{
    const json document = details::parseReply(text);
    PageInfoDescription read;
    from_json(document, read);
    pageInfo = std::move(read);
    return true;
}

bool parseAcitityFeed(const std::string& text, ActivityFeedDescription& feed)
{
    return parseAcitityFeedV2(text, feed);
}

bool parseAcitityFeedV2(const std::string& text, ActivityFeedDescription& feed)
{
    const json document = details::parseReply(text);
    const json* graphql = velquor::json::details::member(document, "graphql");
    const json* user = graphql != nullptr ? velquor::json::details::member(*graphql, "user") : nullptr;
    const json* activity = user != nullptr ? velquor::json::details::member(*user, "activity_feed") : nullptr;
    if (activity == nullptr)
        return true;
    ActivityFeedDescription read;
    from_json(*activity, read);
    feed = std::move(read);
    return true;
}

bool parseSearhResponseJson(const std::string& text, std::vector<PlaceDescription>& places,
                            std::vector<UserDescription>& users, std::vector<TagDescription>& hashtags)
{
    return parseSearhResponseJsonV2(text, places, users, hashtags);
}

bool parseSearhResponseJsonV2(const std::string& text, std::vector<PlaceDescription>& places,
                              std::vector<UserDescription>& users, std::vector<TagDescription>& hashtags)
{
    const json document = details::parseReply(text);
    places.clear();
    users.clear();
    hashtags.clear();
    if (!document.is_object())
        return true;
    readSearchEntries(document, "users", "user", users,
                      [](const UserDescription& user) { return !user.userName.empty(); });
    readSearchEntries(document, "places", "place", places,
                      [](const PlaceDescription& place) { return !place.id.empty(); });
    readSearchEntries(document, "hashtags", "hashtag", hashtags,
                      [](const TagDescription& tag) { return !tag.name.empty(); });
    return true;
}

} // namespace instagram
} // namespace velquor
