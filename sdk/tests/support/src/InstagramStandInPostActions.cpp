/*
 * Answers the like, unlike, comment and delete requests of a post, and lets a test make them fail
 * in chosen ways. Two POST routes split the path into segments, consume a pending fault if there
 * is one, look up the post in the profiles and then carry out or record the action. Likes are
 * written through to the profiles, while added and deleted comments are just logged in State for
 * the test to read back. The routes hold State weakly and answer 500 after the object is
 * destroyed. State keeps plain pointers to the site and the profiles, which must therefore outlive
 * the requests.
 */
#include <velquor/testkit/InstagramStandInPostActions.h>

#include <map>
#include <mutex>

#include <nlohmann/json.hpp>

namespace velquor::testkit
{

// Settings and logs shared by the routes and the test's calls. The mutex guards the members below
// it; the two pointers are set in the constructor before the routes are registered and are not
// changed afterwards.
struct InstagramStandInPostActions::State
{
    InstagramStandIn* site = nullptr;
    InstagramStandInProfiles* profiles = nullptr;
    mutable std::mutex mutex;
    bool likesStick = true;
    std::optional<RouteFault> pageAfterLike;
    std::map<PostActionRoute, std::pair<PostActionFault, std::size_t>> faults;
    std::vector<StandInAddedComment> added;
    std::vector<std::pair<std::string, std::string>> deleted;
    // Counts up by one for each comment added, so ids do not repeat within one object. The start
    // value needs a 64-bit size_t.
    std::size_t nextCommentId = 178000000000000000;

    // The fault of the route's next reply, counted down.
    PostActionFault takeFault(PostActionRoute route)
    {
        std::lock_guard<std::mutex> lock(mutex);
        // With a count of 2, two calls return the fault and the third returns None. The spent
        // entry stays in the map at 0, and that is why a zero count is tested as well as a missing
        // entry.
        auto found = faults.find(route);
        if (found == faults.end() || found->second.second == 0)
            return PostActionFault::None;
        --found->second.second;
        return found->second.first;
    }
};

namespace
{

// Turns a fault into its reply. The bodies differ on purpose in form: some are HTML, some lack a
// "status" field, and Fail reports failure in the body without passing an HTTP status of its own.
// None is not expected here, since the callers test for it first, and would give an empty object.
Reply faultReply(PostActionFault fault)
{
    switch (fault)
    {
    case PostActionFault::TooManyAsHtml:
        return Reply::withBody("<!DOCTYPE html><html><body>Please wait a few minutes</body></html>", 429)
            .header("Content-Type", "text/html; charset=utf-8");
    case PostActionFault::Fail:
        return InstagramStandIn::jsonReply(R"({"message":"feedback_required","status":"fail"})");
    case PostActionFault::NoStatus:
        return InstagramStandIn::jsonReply(R"({"result":"done"})");
    case PostActionFault::Spam:
        return InstagramStandIn::jsonReply(R"({"message":"action blocked","spam":true,"status":"fail"})",
                                           400);
    case PostActionFault::Disabled:
        return InstagramStandIn::jsonReply(
            R"({"message":"Comments on this post have been limited","status":"fail"})", 400);
    case PostActionFault::Leaky:
        // The token is placed ahead of 1000 filler characters, so it lies near the start of a long
        // error body.
        return Reply::withBody("{\"csrf_token\":\"" + std::string(kLeakedToken) + "\",\"page\":\"" +
                                   std::string(1000, 'x') + "\"}",
                               500)
            .header("Content-Type", "application/json; charset=utf-8");
    case PostActionFault::LoginRequired:
        return InstagramStandIn::jsonReply(R"({"message":"login_required"})", 403);
    case PostActionFault::None:
        break;
    }
    return InstagramStandIn::jsonReply("{}");
}

// The path's segments after "/web/<area>/".
std::vector<std::string> segments(const std::string& path, const std::string& prefix)
{
    std::vector<std::string> parts;
    // Uses just the length of the prefix, so the caller must pass the one its route matched.
    // "/web/comments/5/delete/9/" gives "5", "delete" and "9". A trailing slash adds no empty
    // segment, but a doubled slash inside the path does.
    std::string rest = path.substr(prefix.size());
    std::size_t start = 0;
    while (start < rest.size())
    {
        const std::size_t slash = rest.find('/', start);
        parts.push_back(rest.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
        if (slash == std::string::npos)
            break;
        start = slash + 1;
    }
    return parts;
}

const Reply notFound()
{
    return InstagramStandIn::jsonReply(R"({"message":"media not found","status":"fail"})", 404);
}

} // namespace

InstagramStandInPostActions::InstagramStandInPostActions(InstagramStandIn& site,
                                                         InstagramStandInProfiles& profiles, bool checksCsrf)
    : state_(std::make_shared<State>())
{
    state_->site = &site;
    state_->profiles = &profiles;
    // Weak, so that the routes stored in the site do not keep State alive once this object is
    // gone.
    const std::weak_ptr<State> weak = state_;
    const RouteOptions options{true, checksCsrf};
    site.route(
        "POST", "/web/likes/*",
        [weak](StandInExchange& exchange)
        {
            const std::shared_ptr<State> state = weak.lock();
            if (!state)
                return InstagramStandIn::jsonReply("{}", 500);
            // The fault is taken before the path is checked, so even a like with a malformed path
            // or an unknown post uses one up.
            const PostActionFault fault = state->takeFault(PostActionRoute::Like);
            if (fault != PostActionFault::None)
                return faultReply(fault);
            const auto parts = segments(exchange.request().path(), "/web/likes/");
            if (parts.size() < 2 || (parts[1] != "like" && parts[1] != "unlike"))
                return notFound();
            if (!state->profiles->postById(parts[0]))
                return notFound();
            // Both settings are read under one lock, which is released before the calls into the
            // profiles and the site. The swap empties the pending page fault, so two likes at the
            // same time cannot both take it.
            bool stick;
            std::optional<RouteFault> spoil;
            {
                std::lock_guard<std::mutex> lock(state->mutex);
                stick = state->likesStick;
                spoil.swap(state->pageAfterLike);
            }
            // Armed before the reply goes out, so the client's next read of the post's page
            // already meets the fault, and it is set for one use. An unlike triggers this too.
            if (spoil)
                if (const auto post = state->profiles->postById(parts[0]))
                    state->site->setFault("GET", "/p/" + post->shortCode + "/", *spoil, 1);
            // When likes do not stick, the reply still says ok but the profiles keep the old
            // state, as if the site had dropped the action silently.
            if (stick)
                state->profiles->setPostLiked(parts[0], parts[1] == "like");
            return InstagramStandIn::jsonReply(R"({"status":"ok"})");
        },
        options);
    site.route(
        "POST", "/web/comments/*",
        [weak](StandInExchange& exchange)
        {
            const std::shared_ptr<State> state = weak.lock();
            if (!state)
                return InstagramStandIn::jsonReply("{}", 500);
            // Parsed before the fault is taken, because the path decides whether the Comment or
            // the Delete fault applies. A malformed path therefore uses up neither.
            const auto parts = segments(exchange.request().path(), "/web/comments/");
            const bool add = parts.size() >= 2 && parts[1] == "add";
            const bool remove = parts.size() >= 3 && parts[1] == "delete";
            if (!add && !remove)
                return notFound();
            const PostActionFault fault =
                state->takeFault(add ? PostActionRoute::Comment : PostActionRoute::Delete);
            if (fault != PostActionFault::None)
                return faultReply(fault);
            const auto post = state->profiles->postById(parts[0]);
            if (!post)
                return notFound();
            // Handled ahead of the commentsDisabled check, so deleting works on a post closed to
            // comments. The id is logged as sent, without checking that such a comment exists, and
            // the log of added comments is left alone.
            if (remove)
            {
                std::lock_guard<std::mutex> lock(state->mutex);
                state->deleted.emplace_back(parts[0], parts[2]);
                return InstagramStandIn::jsonReply(R"({"status":"ok"})");
            }
            if (post->commentsDisabled)
                return faultReply(PostActionFault::Disabled);
            // The form body has the same key=value shape as a query string, so the query parser
            // reads it.
            const std::optional<std::string> text = queryParameter(exchange.request().body, "comment_text");
            if (!text)
                return InstagramStandIn::jsonReply(R"({"message":"empty comment","status":"fail"})", 400);
            StandInAddedComment comment;
            comment.mediaId = parts[0];
            comment.text = *text;
            {
                std::lock_guard<std::mutex> lock(state->mutex);
                // The id is assigned and the comment logged under one lock, so the log is in id
                // order even when comments arrive together.
                comment.id = std::to_string(state->nextCommentId++);
                state->added.push_back(comment);
            }
            const std::optional<StandInSession>& session = exchange.session();
            // The author is taken from the session, with empty strings if there is none. The
            // creation time is a constant, which keeps replies repeatable.
            const nlohmann::json reply{
                {"id", comment.id},
                {"text", comment.text},
                {"created_time", 1600000000},
                {"from",
                 {{"id", session ? session->userId : std::string()},
                  {"username", session ? session->userName : std::string()},
                  {"full_name", ""},
                  {"profile_picture", "https://" + InstagramStandInProfiles::pictureHost() + "/p/me.jpg"}}},
                {"status", "ok"}};
            return InstagramStandIn::jsonReply(reply.dump());
        },
        options);
}

InstagramStandInPostActions::~InstagramStandInPostActions() = default;

void InstagramStandInPostActions::setLikesStick(bool stick)
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->likesStick = stick;
}

void InstagramStandInPostActions::spoilPageAfterLike(RouteFault fault)
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    // Replaces a page fault that is still pending; they do not queue up.
    state_->pageAfterLike = fault;
}

void InstagramStandInPostActions::setFault(PostActionRoute route, PostActionFault fault, std::size_t times)
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    // Overwrites what is left of the route's earlier fault, count included, so times 0 cancels it.
    state_->faults[route] = {fault, times};
}

std::vector<StandInAddedComment> InstagramStandInPostActions::addedComments() const
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->added;
}

std::vector<std::pair<std::string, std::string>> InstagramStandInPostActions::deletedComments() const
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->deleted;
}

} // namespace velquor::testkit
