#include <velquor/testkit/InstagramStandInFriendships.h>

#include <map>
#include <mutex>

#include <nlohmann/json.hpp>

namespace velquor::testkit
{

struct InstagramStandInFriendships::State
{
    InstagramStandIn* site = nullptr;
    InstagramStandInProfiles* profiles = nullptr;
    std::mutex mutex;
    // User id -> the profile as added.
    std::map<std::string, StandInProfile> targets;
    FriendshipFault fault = FriendshipFault::None;
    std::size_t faultTimes = 0;
};

namespace
{

// A follow of a private account becomes a request, that of a public one takes effect at once.
// Unfollow and block both clear the relationship, unblock reports ok without changing it, and
// other verbs, the empty one included, give 404.
Reply friendshipReply(InstagramStandInProfiles& profiles, const StandInProfile& target,
                      const std::string& verb)
{
    const std::string& name = target.user.userName;
    nlohmann::json body{{"status", "ok"}};
    if (verb == "follow")
    {
        const bool requested = target.user.isPrivate;
        profiles.setViewerRelationship(name, !requested, requested);
        body["result"] = requested ? "requested" : "following";
    }
    else if (verb == "unfollow" || verb == "block")
        profiles.setViewerRelationship(name, false, false);
    else if (verb != "unblock")
        return InstagramStandIn::jsonReply(R"({"message":"unknown action","status":"fail"})", 404);
    return InstagramStandIn::jsonReply(body.dump());
}

Reply faultReply(FriendshipFault fault)
{
    switch (fault)
    {
    case FriendshipFault::MaxLimit:
        return InstagramStandIn::jsonReply(
            R"({"message":"Sorry, you've reached the MAX LIMIT OF ACCOUNTS you can follow.","status":"fail"})",
            400);
    case FriendshipFault::TooManyAsHtml:
        return Reply::withBody("<!DOCTYPE html><html><body>Please wait a few minutes</body></html>", 429)
            .header("Content-Type", "text/html; charset=utf-8");
    // Fail and NoStatus pass no HTTP status, so jsonReply's default applies and a client has to
    // find the failure in the body.
    case FriendshipFault::Fail:
        return InstagramStandIn::jsonReply(R"({"message":"feedback_required","status":"fail"})");
    case FriendshipFault::NoStatus:
        return InstagramStandIn::jsonReply(R"({"result":"following"})");
    case FriendshipFault::Spam:
        return InstagramStandIn::jsonReply(R"({"message":"action blocked","spam":true,"status":"fail"})",
                                           400);
    case FriendshipFault::None:
        break;
    }
    return InstagramStandIn::jsonReply("{}");
}

} // namespace

InstagramStandInFriendships::InstagramStandInFriendships(InstagramStandIn& site,
                                                         InstagramStandInProfiles& profiles, bool checksCsrf)
    : state_(std::make_shared<State>())
{
    state_->site = &site;
    state_->profiles = &profiles;
    const std::weak_ptr<State> weak = state_;
    site.route(
        "POST", "/web/friendships/*",
        [weak](StandInExchange& exchange)
        {
            const std::shared_ptr<State> state = weak.lock();
            if (!state)
                return InstagramStandIn::jsonReply("{}", 500);
            // "/web/friendships/<id>/<verb>/"
            const std::string rest =
                exchange.request().path().substr(std::string("/web/friendships/").size());
            // For "/web/friendships/42/follow/" the rest is "42/follow/", with slashes at 2 and 9,
            // so the id is "42" and the verb has 9 - 2 - 1 = 6 characters. Without the last slash,
            // substr stops at the end of the path.
            const std::size_t slash = rest.find('/');
            const std::string id = rest.substr(0, slash);
            const std::string verb = slash == std::string::npos
                                         ? std::string()
                                         : rest.substr(slash + 1, rest.find('/', slash + 1) - slash - 1);
            StandInProfile target;
            {
                std::lock_guard<std::mutex> lock(state->mutex);
                // Faults come before the target lookup, so a post for an unknown id uses one up
                // too.
                if (state->faultTimes > 0)
                {
                    --state->faultTimes;
                    return faultReply(state->fault);
                }
                const auto found = state->targets.find(id);
                if (found == state->targets.end())
                    return InstagramStandIn::jsonReply(R"({"message":"user not found","status":"fail"})",
                                                       404);
                target = found->second;
            }
            return friendshipReply(*state->profiles, target, verb);
        },
        RouteOptions{true, checksCsrf});
}

InstagramStandInFriendships::~InstagramStandInFriendships() = default;

void InstagramStandInFriendships::addTarget(const StandInProfile& profile)
{
    state_->profiles->addProfile(profile);
    StandInProfile added = profile;
    // The site's own record replaces the one passed in, because the id it holds is the key that
    // the route looks up.
    if (const auto user = state_->site->user(profile.user.userName))
        added.user = *user;
    if (profile.followedByViewer)
        state_->profiles->setViewerRelationship(added.user.userName, true, false);
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->targets[added.user.id] = added;
}

// Replaces any fault still pending. Pass times 0 to switch faults off: None with times 2 makes the
// next two posts answer "{}" instead of acting.
void InstagramStandInFriendships::setFault(FriendshipFault fault, std::size_t times)
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->fault = fault;
    state_->faultTimes = times;
}

} // namespace velquor::testkit
