#pragma once

// An Instagram comment as the engine keeps it: an immutable copy of the
// reply's description, plus the readers that turn comment replies into
// descriptions and records.

#include <cstdint>
#include <string>
#include <vector>

#include <boost/optional/optional.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

#include <velquor/instagram/Descriptions.h>

namespace velquor
{
namespace instagramcommunity
{

class Account;
class RecordServices;
class User;

class Comment
{
public:
    virtual std::string id() const = 0;
    // Seconds since 1970 (UTC) as the reply gave them; empty without a time.
    virtual boost::optional<long long> timestamp() const = 0;
    virtual std::string text() const = 0;
    // The author, looked up (or made) in the account's user cache at each call.
    virtual boost::shared_ptr<User> fromUser() const = 0;
    virtual ~Comment();
};

class CommentImpl : public Comment
{
public:
    // Core and account may be empty.
    static boost::shared_ptr<CommentImpl> create(const boost::shared_ptr<RecordServices>& services,
                                                 const boost::shared_ptr<Account>& account,
                                                 const instagram::CommentDescription& description);
    // A comment known only by its id (the one to remove, say).
    static boost::shared_ptr<CommentImpl> create(const boost::shared_ptr<RecordServices>& services,
                                                 const boost::shared_ptr<Account>& account,
                                                 const std::string& commentId);

    CommentImpl(const boost::shared_ptr<RecordServices>& services, const boost::shared_ptr<Account>& account,
                const instagram::CommentDescription& description);
    ~CommentImpl() override;

    std::string id() const override;
    boost::optional<long long> timestamp() const override;
    std::string text() const override;
    boost::shared_ptr<User> fromUser() const override;

    const instagram::CommentDescription& description() const { return description_; }

private:
    const instagram::CommentDescription description_;
    const boost::weak_ptr<RecordServices> services_;
    const boost::weak_ptr<Account> account_;
};

// The reply to posting a comment. Empty when the reader refuses the text;
// the reader's exception (text that is not JSON) is logged and thrown on.
boost::shared_ptr<Comment> parseComment(const boost::shared_ptr<RecordServices>& services,
                                        const boost::shared_ptr<Account>& account, const std::string& text);

// One page of a post's comments: the comments (threaded replies included,
// oldest first, undated first) replace `comments`. Throws on text that is
// not JSON.
bool parseCommentsResponse(const std::string& text, std::vector<instagram::CommentDescription>& comments,
                           instagram::PageInfoDescription& pageInfo);
// Append the comments of every object whose key path ends (any letter case)
// with ".shortcode_media.edge_media_to_comment", respectively ".comments".
void parseCommentsResponseGraphql(const std::string& text,
                                  std::vector<instagram::CommentDescription>& comments,
                                  instagram::PageInfoDescription& pageInfo);
void parseCommentsResponseOld(const std::string& text, std::vector<instagram::CommentDescription>& comments,
                              instagram::PageInfoDescription& pageInfo);

} // namespace instagramcommunity
} // namespace velquor
