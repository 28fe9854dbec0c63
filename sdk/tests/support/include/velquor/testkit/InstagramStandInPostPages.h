#pragma once
// Post pages written by the test: the posts of a user, a hashtag or a place
// served by "/graphql/query/" exactly as given, page by page, with the
// paging record in any of the forms the site has been seen to send (no
// "has_next_page", a next page with no cursor, a "null" text or a JSON null
// as cursor). Each page answers the "after" value it is set up for. Other
// subjects and queries go to the stand-in's generated lists.

#include <velquor/testkit/InstagramStandIn.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velquor::testkit
{

struct StandInListedPost
{
    std::string id;
    std::string caption;
    std::optional<std::int64_t> takenAt; // nullopt leaves "taken_at_timestamp" out
    std::string ownerId;
    std::string ownerName;              // "" leaves "username" out
    std::optional<std::string> placeId; // nullopt: no "location"
    std::string placeName;
    std::optional<int> comments; // "edge_media_to_comment" count; nullopt leaves it out
};

// One user of a likers list.
struct StandInLiker
{
    std::string id;
    std::string userName;
};

struct StandInListPage
{
    // The "after" this page answers; "" for the first page (no "after").
    std::string after;
    std::vector<StandInListedPost> posts;
    // Top posts of a hashtag or place, served after the page's own.
    std::vector<StandInListedPost> top;
    std::optional<bool> hasNextPage;      // nullopt leaves "has_next_page" out
    std::optional<std::string> endCursor; // nullopt leaves "end_cursor" out
    bool nullEndCursor = false;           // "end_cursor": null
};

class InstagramStandInPostPages
{
public:
    // Requests of "/graphql/query/" that are not for pages held here go to
    // `others` (by default the stand-in's generated lists).
    explicit InstagramStandInPostPages(InstagramStandIn& site, InstagramStandIn::RouteHandler others = {});
    ~InstagramStandInPostPages();
    InstagramStandInPostPages(const InstagramStandInPostPages&) = delete;
    InstagramStandInPostPages& operator=(const InstagramStandInPostPages&) = delete;

    // `list` is UserPosts (subject: the user id), TagPosts (the tag name) or
    // PlacePosts (the place id). A page asked for with an unknown "after" is a 400.
    void setPages(GraphList list, const std::string& subject, std::vector<StandInListPage> pages);
    // The "after" values asked for the subject so far, in order ("" for none).
    std::vector<std::string> asked(GraphList list, const std::string& subject) const;
    // The likers of the post with this short code, served as one page.
    void setLikers(const std::string& shortCode, std::vector<StandInLiker> likers);

    // Consecutive posts "<prefix><i>" of `owner`, newest first a minute
    // apart from `newest`, with `caption`.
    static std::vector<StandInListedPost> posts(const std::string& prefix, std::size_t count,
                                                std::int64_t newest, const std::string& ownerId,
                                                const std::string& caption = {});

private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace velquor::testkit
