#pragma once

// The friendship requests of a session: POST
// "/web/friendships/<id>/<verb>/" for "follow", "unfollow", "block" and
// "unblock", whose outcome the users' later profile pages show (a private
// user's follow stays "requested"). The next reply can be spoilt the ways
// the site spoils them.

#include <velquor/testkit/InstagramStandIn.h>
#include <velquor/testkit/InstagramStandInProfiles.h>

#include <memory>
#include <string>

namespace velquor::testkit
{

enum class FriendshipFault
{
    None,
    MaxLimit,      // 400 JSON whose message holds "max limit of accounts"
    TooManyAsHtml, // 429 with an HTML page
    Fail,          // 200, "status": "fail"
    NoStatus,      // 200 without "status"
    Spam,          // 400, "spam": true
};

class InstagramStandInFriendships
{
public:
    // checksCsrf: a POST without a matching "x-csrftoken" gets 403.
    InstagramStandInFriendships(InstagramStandIn& site, InstagramStandInProfiles& profiles,
                                bool checksCsrf = true);
    ~InstagramStandInFriendships();
    InstagramStandInFriendships(const InstagramStandInFriendships&) = delete;
    InstagramStandInFriendships& operator=(const InstagramStandInFriendships&) = delete;

    // Adds the profile and lets the friendship routes find it by id.
    void addTarget(const StandInProfile& profile);
    // The next `times` friendship replies.
    void setFault(FriendshipFault fault, std::size_t times = 1);

private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace velquor::testkit
