#pragma once

// The write requests on posts of a session: POST "/web/likes/<media id>/
// like/" and ".../unlike/", whose outcome the post's later pages show (a
// switch makes likes not stick); POST "/web/comments/<media id>/add/" with
// the form field "comment_text", answered with the new comment; and POST
// "/web/comments/<media id>/delete/<comment id>/". Each route's next replies
// can be spoilt the ways the site spoils them.

#include <velquor/testkit/InstagramStandIn.h>
#include <velquor/testkit/InstagramStandInProfiles.h>

#include <memory>
#include <string>
#include <vector>

namespace velquor::testkit
{

enum class PostActionRoute
{
    Like,
    Comment,
    Delete,
};

enum class PostActionFault
{
    None,
    TooManyAsHtml, // 429 with an HTML page
    Fail,          // 200, "status": "fail"
    NoStatus,      // 200 without "status"
    Spam,          // 400, "spam": true
    Disabled,      // 400, comments disabled
    Leaky,         // 500 with a long page that shows the session's token
    LoginRequired, // 403, the session is no longer logged in
};

// The token a Leaky reply shows.
inline constexpr char kLeakedToken[] = "Lk7TokenValue0123456789abcdef";

// One comment added through the stand-in.
struct StandInAddedComment
{
    std::string mediaId;
    std::string id;
    std::string text; // decoded
};

class InstagramStandInPostActions
{
public:
    // checksCsrf: a POST without a matching "x-csrftoken" gets 403.
    InstagramStandInPostActions(InstagramStandIn& site, InstagramStandInProfiles& profiles,
                                bool checksCsrf = true);
    ~InstagramStandInPostActions();
    InstagramStandInPostActions(const InstagramStandInPostActions&) = delete;
    InstagramStandInPostActions& operator=(const InstagramStandInPostActions&) = delete;

    // Off: likes and unlikes answer "ok" and change nothing.
    void setLikesStick(bool stick);
    // The page of the post that follows the next like or unlike gets
    // `fault` once (a confirmation that cannot be read).
    void spoilPageAfterLike(RouteFault fault);
    // The route's next `times` replies.
    void setFault(PostActionRoute route, PostActionFault fault, std::size_t times = 1);
    std::vector<StandInAddedComment> addedComments() const;
    // (media id, comment id) of every delete answered "ok".
    std::vector<std::pair<std::string, std::string>> deletedComments() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace velquor::testkit
