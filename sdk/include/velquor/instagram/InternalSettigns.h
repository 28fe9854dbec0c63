#pragma once

// The GraphQL query parameters and page sizes the site's lists are read
// with. The site changes its query hashes now and then, so a newer set can
// arrive as a remote JSON file; until then the built-in set serves.
// Immutable once built, so any thread may read it.

#include <string>

#include <boost/shared_ptr.hpp>

namespace velquor
{
namespace instagram
{

class InternalSettigns
{
public:
    // Each query text is one URL parameter, "query_hash=" and 32 hex digits.
    virtual std::string getLikesQuery() const = 0;
    virtual std::string getTagPostsQuery() const = 0;
    virtual std::string getLocationPostsQuery() const = 0;
    virtual std::string getUserPostsQuery() const = 0;
    virtual std::string getSavedPostQuery() const = 0;
    virtual std::string getCommentsQuery() const = 0;
    virtual int getUserPostsPageSize() const = 0;
    virtual int getTagsPageSize() const = 0;
    virtual int getLocationsPageSize() const = 0;
    virtual int getRelationshipPageSize() const = 0;
    virtual int getFollowersPageSize() const = 0;
    virtual int getCommentsPageSize() const = 0;
    virtual std::string getFollowingQuery() const = 0;
    virtual std::string getFollowersQuery() const = 0;
    virtual std::string getReceiveAllRelsQuery() const = 0;
    virtual std::string getReceiveRelsContentQuery() const = 0;
    virtual ~InternalSettigns() = default;

    static boost::shared_ptr<InternalSettigns> createDefault();
    // Throws the JSON parser's exception for text that is not one JSON
    // document.
    static boost::shared_ptr<InternalSettigns> createFromJson(const std::string& json);
};

typedef boost::shared_ptr<InternalSettigns> InternalSettignsPtr;

class InternalSettignsFromJson : public InternalSettigns
{
public:
    // Built-in values for "{}"; a present string query or a readable page
    // size replaces its built-in value.
    explicit InternalSettignsFromJson(const std::string& json);

    std::string getLikesQuery() const override { return likes_; }
    std::string getTagPostsQuery() const override { return tagPosts_; }
    std::string getLocationPostsQuery() const override { return locationPosts_; }
    std::string getUserPostsQuery() const override { return userPosts_; }
    std::string getSavedPostQuery() const override { return savedPosts_; }
    std::string getCommentsQuery() const override { return comments_; }
    int getUserPostsPageSize() const override { return userPostsPageSize_; }
    int getTagsPageSize() const override { return tagsPageSize_; }
    int getLocationsPageSize() const override { return locationsPageSize_; }
    int getRelationshipPageSize() const override { return relationshipPageSize_; }
    int getFollowersPageSize() const override { return followersPageSize_; }
    int getCommentsPageSize() const override { return commentsPageSize_; }
    std::string getFollowingQuery() const override { return following_; }
    std::string getFollowersQuery() const override { return followers_; }
    std::string getReceiveAllRelsQuery() const override { return allRels_; }
    std::string getReceiveRelsContentQuery() const override { return relsContent_; }

private:
    std::string likes_;
    std::string tagPosts_;
    std::string locationPosts_;
    std::string userPosts_;
    std::string savedPosts_;
    std::string comments_;
    std::string following_;
    std::string followers_;
    std::string allRels_;
    std::string relsContent_;
    int userPostsPageSize_;
    int tagsPageSize_;
    int locationsPageSize_;
    int relationshipPageSize_;
    int commentsPageSize_;
    int followersPageSize_;
};

namespace details
{
// The query text put into GraphQL addresses: the given text when it is one
// "name=value" of letters, digits, "_", "." and "-", else the fallback. A
// remote file must not be able to add parameters or change the path.
std::string sanitizeQueryText(const std::string& text, const std::string& fallback);
} // namespace details

} // namespace instagram
} // namespace velquor
