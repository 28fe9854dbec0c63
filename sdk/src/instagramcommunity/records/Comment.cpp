/*
 * Turns comment JSON into plain descriptions and wraps a single one in a record that hands out its
 * fields. Lists stay as descriptions in the caller's vector, while one comment goes through
 * parseComment and the CommentImpl factories. A record holds its services and account weakly, so
 * it keeps neither alive and has to lock both when it builds the author.
 */
#include <velquor/instagramcommunity/records/Comment.h>

#include <boost/algorithm/string/predicate.hpp>
#include <boost/exception/diagnostic_information.hpp>
#include <boost/format.hpp>
#include <boost/make_shared.hpp>

#include "records/details/UserImpl.h"
#include <velquor/Log.h>
#include <velquor/instagram/Readers.h>
#include <velquor/instagramcommunity/common/Account.h>
#include <velquor/instagramcommunity/common/RecordServices.h>
#include <velquor/instagramcommunity/records/User.h>
#include <velquor/json/JsmpParseJsonResponse.h>

namespace velquor
{
namespace instagramcommunity
{

namespace
{

// Hands the text of every object whose path ends with suffix to the raw
// comment-list reader, which appends.
void parseCommentLists(const std::string& text, const char* suffix,
                       std::vector<instagram::CommentDescription>& comments,
                       instagram::PageInfoDescription& pageInfo)
{
    jsmn::ParseJsonResponse parser(
        jsmn::ParseJsonResponse::ElementHandler(),
        [&](const std::string& path, int begin, int end)
        {
            // The offsets are tested while still signed, since a negative value cast to size_t
            // would turn huge. An end equal to the text size is accepted, because end is one past
            // the last character: 10 and 25 give 15 characters.
            if (begin < 0 || end <= begin || static_cast<std::size_t>(end) > text.size())
                return;
            // The match ignores case and looks only at the tail, so the depth of the object does
            // not matter. The dot belongs to the suffix: "data.comments" fits ".comments",
            // "data.my_comments" does not.
            if (boost::algorithm::iends_with(path, suffix))
                instagram::parseCommentsJson(text.data() + begin, end - begin, comments, pageInfo);
        });
    parser.parse(text);
}

} // namespace

Comment::~Comment() = default;

boost::shared_ptr<CommentImpl> CommentImpl::create(const boost::shared_ptr<RecordServices>& services,
                                                   const boost::shared_ptr<Account>& account,
                                                   const instagram::CommentDescription& description)
{
    return boost::make_shared<CommentImpl>(services, account, description);
}

// Makes a record that knows only its id; the other fields stay as a fresh description has them.
boost::shared_ptr<CommentImpl> CommentImpl::create(const boost::shared_ptr<RecordServices>& services,
                                                   const boost::shared_ptr<Account>& account,
                                                   const std::string& commentId)
{
    instagram::CommentDescription description;
    description.id = commentId;
    return create(services, account, description);
}

CommentImpl::CommentImpl(const boost::shared_ptr<RecordServices>& services,
                         const boost::shared_ptr<Account>& account,
                         const instagram::CommentDescription& description)
    : description_(description), services_(services), account_(account)
{
}

CommentImpl::~CommentImpl() = default;

std::string CommentImpl::id() const
{
    return description_.id;
}

boost::optional<long long> CommentImpl::timestamp() const
{
    // An unset creation time stays unset instead of turning into 0, which would read as a real
    // date.
    if (!description_.createdAt)
        return boost::none;
    return static_cast<long long>(*description_.createdAt);
}

std::string CommentImpl::text() const
{
    return description_.text;
}

// Builds the author anew on each call from the three user fields of the comment. The weak pointers
// are locked here, so null is passed on for whichever of the services or account is gone.
boost::shared_ptr<User> CommentImpl::fromUser() const
{
    instagram::UserDescription author;
    author.userName = description_.userName;
    author.userId = description_.userId;
    author.profilePicUrl = description_.profilePicUrl;
    return User::create(UserImpl::create(services_.lock(), account_.lock(), author, true));
}

// Has two ways to fail: text the reader turns down gives a null pointer, while an exception is
// logged together with the text and thrown on to the caller.
boost::shared_ptr<Comment> parseComment(const boost::shared_ptr<RecordServices>& services,
                                        const boost::shared_ptr<Account>& account, const std::string& text)
{
    try
    {
        instagram::CommentDescription description;
        if (!instagram::parseCommentJson(text, description))
            return boost::shared_ptr<Comment>();
        return CommentImpl::create(services, account, description);
    }
    catch (...)
    {
        if (services)
            services->log()->write(LogLevel::Error, "parseComment",
                                   boost::format("error, json: %1%, exception: %2%") % text %
                                       boost::current_exception_diagnostic_information());
        throw;
    }
}

bool parseCommentsResponse(const std::string& text, std::vector<instagram::CommentDescription>& comments,
                           instagram::PageInfoDescription& pageInfo)
{
    return instagram::parseCommentsJson(text, comments, pageInfo);
}

// When no path in the text matches, both output arguments stay as the caller passed them.
void parseCommentsResponseGraphql(const std::string& text,
                                  std::vector<instagram::CommentDescription>& comments,
                                  instagram::PageInfoDescription& pageInfo)
{
    parseCommentLists(text, ".shortcode_media.edge_media_to_comment", comments, pageInfo);
}

void parseCommentsResponseOld(const std::string& text, std::vector<instagram::CommentDescription>& comments,
                              instagram::PageInfoDescription& pageInfo)
{
    parseCommentLists(text, ".comments", comments, pageInfo);
}

} // namespace instagramcommunity
} // namespace velquor
