#include <velquor/testkit/InstagramStandInActivity.h>

#include <deque>
#include <mutex>

#include <nlohmann/json.hpp>

namespace velquor::testkit
{

namespace
{

using Json = nlohmann::json;

const char* typeName(int type)
{
    switch (type)
    {
    case 1:
        return "GraphLikeAggregatedStory";
    case 2:
        return "GraphCommentMediaStory";
    case 3:
        return "GraphFollowAggregatedStory";
    default:
        return "GraphMentionStory";
    }
}

Json entryJson(const StandInActivity& entry)
{
    Json node{{"__typename", typeName(entry.type)},
              {"id", entry.id},
              {"timestamp", entry.timestamp},
              {"type", entry.type}};
    // An entry without a user name gets no "user" key at all. A missing id is made from the name:
    // "anna" without an id becomes "uanna".
    if (!entry.userName.empty())
        node["user"] = Json{{"id", entry.userId.empty() ? "u" + entry.userName : entry.userId},
                            {"username", entry.userName},
                            {"profile_pic_url", "https://cdn.instagram.test/p/" + entry.userName + ".jpg"},
                            {"followed_by_viewer", false},
                            {"requested_by_viewer", false},
                            {"is_verified", false}};
    if (!entry.mediaId.empty())
        node["media"] = Json{{"id", entry.mediaId},
                             {"shortcode", entry.shortCode},
                             {"thumbnail_src", "https://cdn.instagram.test/m/" + entry.mediaId + ".jpg"}};
    if (!entry.text.empty())
        node["text"] = entry.text;
    return Json{{"node", node}};
}

} // namespace

struct InstagramStandInActivity::State
{
    std::mutex mutex;
    std::vector<StandInActivity> entries;
    std::deque<std::string> raw;
    std::size_t requests = 0;
};

InstagramStandInActivity::InstagramStandInActivity(InstagramStandIn& site) : state_(std::make_shared<State>())
{
    std::weak_ptr<State> weak = state_;
    site.route("GET", "/accounts/activity/",
               [weak](StandInExchange& exchange)
               {
                   const auto state = weak.lock();
                   if (!state)
                       return Reply::withStatus(404);
                   // The lock is declared after state and so released before it; in the other
                   // order the mutex could be destroyed while still held.
                   std::lock_guard<std::mutex> lock(state->mutex);
                   // Counted before the checks below, so raw replies and the 400 answer show up in
                   // feedRequests() too.
                   ++state->requests;
                   // Raw bodies go out even when the query lacks __a=1.
                   if (!state->raw.empty())
                   {
                       std::string body = std::move(state->raw.front());
                       state->raw.pop_front();
                       return InstagramStandIn::jsonReply(std::move(body));
                   }
                   if (queryParameter(exchange.request().query(), "__a") != std::optional<std::string>("1"))
                       return InstagramStandIn::jsonReply(R"({"message":"page only","status":"fail"})", 400);
                   return InstagramStandIn::jsonReply(feedBody(state->entries));
               });
}

InstagramStandInActivity::~InstagramStandInActivity() = default;

std::string InstagramStandInActivity::feedBody(const std::vector<StandInActivity>& entries, double timestamp)
{
    // Starts as an array so that no entries give [] with a count of 0; a default Json would be
    // written as null.
    Json edges = Json::array();
    for (const StandInActivity& entry : entries)
        edges.push_back(entryJson(entry));
    Json feed{{"timestamp", timestamp},
              {"edge_web_activity_feed", Json{{"count", entries.size()}, {"edges", edges}}}};
    return Json{{"graphql", Json{{"user", Json{{"id", "1702004"}, {"activity_feed", feed}}}}}}.dump();
}

void InstagramStandInActivity::setEntries(std::vector<StandInActivity> entries)
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->entries = std::move(entries);
}

// Adds to the queue without clearing it: calls with times 2 and then 1 give three raw replies, in
// call order, before the entries are served again.
void InstagramStandInActivity::setRawReply(std::string body, std::size_t times)
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    for (std::size_t i = 0; i < times; ++i)
        state_->raw.push_back(body);
}

std::size_t InstagramStandInActivity::feedRequests() const
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->requests;
}

} // namespace velquor::testkit
