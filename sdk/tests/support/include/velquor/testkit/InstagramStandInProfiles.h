#pragma once
// Profile and post pages for refreshes, as a visitor without a session gets
// them: "/<name>/" as an HTML page whose script data holds
// "graphql": {"user": …}, "/<name>/?__a=1" as that JSON alone; "/p/<code>/"
// holding "graphql": {"shortcode_media": …} the same two ways; and the
// pictures they point at on a second TLS server reached as
// https://cdn.instagram.test ("/p/<id>.jpg" a JPEG made with libjpeg,
// "/p/<id>.png" a PNG). Faults of the pages come from the stand-in's
// `setFault`; a page's `shape` spoils its body.

#include <velquor/testkit/InstagramStandIn.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velquor::testkit
{

enum class ProfileShape
{
    Normal,
    EmptyBody, // 200 with nothing
    CutJson,   // the user object cut in half
    NoJson,    // an HTML page without the data
    NoId,      // the user object without "id"
};

struct StandInProfile
{
    StandInUser user;
    std::string biography;
    bool followedByViewer = false;
    // "" gives "https://cdn.instagram.test/p/<id>.jpg"; "-" none at all.
    std::string pictureUrl;
    ProfileShape shape = ProfileShape::Normal;
    // The time of the newest of the posts shown (the others an hour apart
    // before it); unset: 1600000000.
    std::optional<std::int64_t> lastPostTime;
};

struct StandInPostPage
{
    std::string shortCode;
    std::string id; // "" makes one from the code
    // Added to the site; its id is the post's owner id.
    StandInProfile owner;
    std::string caption;
    bool isVideo = false;
    std::size_t likes = 0;
    bool likedByViewer = false;
    std::size_t comments = 0;
    // Authors (user ids) of the first comments the page shows; all of them
    // when there are `comments` of them.
    std::vector<std::string> commentAuthors;
    ProfileShape shape = ProfileShape::Normal;
    bool commentsDisabled = false;
    // The page hands out a new "csrftoken", as the site's pages do for a
    // session; the session's POSTs must then carry it.
    bool renewsCsrfToken = false;
};

class InstagramStandInProfiles
{
public:
    explicit InstagramStandInProfiles(InstagramStandIn& site);
    ~InstagramStandInProfiles();
    InstagramStandInProfiles(const InstagramStandInProfiles&) = delete;
    InstagramStandInProfiles& operator=(const InstagramStandInProfiles&) = delete;

    // Adds the user to the site and serves its pages without a session.
    void addProfile(StandInProfile profile);
    // Adds the owner's profile too. Added again, the post's later pages
    // show the new values.
    void addPostPage(StandInPostPage post);
    // What later pages of the post with this media id show as the viewer's
    // like (the count follows); false for an unknown id.
    bool setPostLiked(const std::string& mediaId, bool liked);
    // The post with this media id as its pages now show it.
    std::optional<StandInPostPage> postById(const std::string& mediaId) const;

    // What the user's later profile pages say of the viewer: followed and
    // requested ("followed_by_viewer", "requested_by_viewer").
    void setViewerRelationship(const std::string& userName, bool followed, bool requested);
    std::pair<bool, bool> viewerRelationship(const std::string& userName) const;

    static std::string pictureHost() { return "cdn.instagram.test"; }
    // "127.0.0.1:<port>" of the picture server, for the connect-to map.
    std::string pictureConnectTo() const;
    LoopbackServer& pictures();
    // The JPEG and PNG the picture server answers with.
    static const std::string& jpeg();
    static const std::string& png();

private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace velquor::testkit
