/*
 * Answers GraphQL queries for post lists and likers from pages that a test has laid out, and
 * passes the rest on. The handler maps the query hash to a list, reads the subject and cursor from
 * the JSON variables, and looks up the matching page in State. A query it cannot read, or whose
 * subject was not set up, goes to the handler given to the constructor or, without one, to the
 * site's generated reply. Cursors asked of a known subject are logged, so a test can check how a
 * client pages. One mutex guards the pages, the likers and the log.
 */
#include <velquor/testkit/InstagramStandInPostPages.h>

#include <map>
#include <mutex>
#include <utility>

#include <nlohmann/json.hpp>

namespace velquor::testkit
{

namespace
{

using ListJson = nlohmann::ordered_json;

// Optional fields are left out when unset instead of being written as null, so a test can present
// posts with missing data. A post with id "7" gets the shortcode "S7" and picture names "7.jpg"
// and "7_640.jpg". ListJson keeps keys in the order they are inserted here.
ListJson listedPostJson(const StandInListedPost& post)
{
    ListJson owner{{"id", post.ownerId}};
    if (!post.ownerName.empty())
        owner["username"] = post.ownerName;
    ListJson node{
        {"__typename", "GraphImage"},
        {"id", post.id},
        {"shortcode", "S" + post.id},
        {"edge_media_to_caption", {{"edges", ListJson::array({{{"node", {{"text", post.caption}}}}})}}},
        {"display_url", "https://cdn.instagram.test/m/" + post.id + ".jpg"},
        {"thumbnail_src", "https://cdn.instagram.test/m/" + post.id + "_640.jpg"},
        {"owner", std::move(owner)},
        {"is_video", false}};
    if (post.takenAt)
        node["taken_at_timestamp"] = *post.takenAt;
    if (post.comments)
        node["edge_media_to_comment"] = {{"count", *post.comments}};
    if (post.placeId)
        node["location"] = {{"id", *post.placeId}, {"name", post.placeName}};
    return ListJson{{"node", std::move(node)}};
}

ListJson listedEdges(const std::vector<StandInListedPost>& posts)
{
    ListJson edges = ListJson::array();
    for (const StandInListedPost& post : posts)
        edges.push_back(listedPostJson(post));
    return edges;
}

ListJson listPageJson(const StandInListPage& page)
{
    // Starts as an explicit object, so page_info is {} and not null when neither field is set.
    ListJson info = ListJson::object();
    if (page.hasNextPage)
        info["has_next_page"] = *page.hasNextPage;
    // The cursor has three forms: null when nullEndCursor is set, even if endCursor has a value
    // too, the value itself, or no key at all.
    if (page.nullEndCursor)
        info["end_cursor"] = nullptr;
    else if (page.endCursor)
        info["end_cursor"] = *page.endCursor;
    // The count is the number of posts on this page, not a total over the subject's pages.
    return ListJson{
        {"count", page.posts.size()}, {"page_info", std::move(info)}, {"edges", listedEdges(page.posts)}};
}

} // namespace

struct InstagramStandInPostPages::State
{
    std::mutex mutex;
    std::map<std::pair<GraphList, std::string>, std::vector<StandInListPage>> pages;
    std::map<std::pair<GraphList, std::string>, std::vector<std::string>> asked;
    std::map<std::string, std::vector<StandInLiker>> likers;

    // Gives the whole list as one final page and ignores paging variables. An unknown short code
    // yields nullopt and so falls through to the next handler, whereas a known one with no likers
    // is answered with a count of 0. It takes the mutex itself, so the caller must not hold it.
    std::optional<Reply> likersPage(const std::string& shortCode)
    {
        std::lock_guard<std::mutex> lock(mutex);
        const auto found = likers.find(shortCode);
        if (found == likers.end())
            return std::nullopt;
        ListJson edges = ListJson::array();
        for (const StandInLiker& liker : found->second)
            edges.push_back({{"node",
                              {{"id", liker.id},
                               {"username", liker.userName},
                               {"full_name", ""},
                               {"profile_pic_url", "https://cdn.instagram.test/p/" + liker.id + ".jpg"},
                               {"is_private", false},
                               {"is_verified", false}}}});
        const ListJson data{{"shortcode_media",
                             {{"shortcode", shortCode},
                              {"edge_liked_by",
                               {{"count", found->second.size()},
                                {"page_info", {{"has_next_page", false}, {"end_cursor", nullptr}}},
                                {"edges", std::move(edges)}}}}}};
        return InstagramStandIn::jsonReply(ListJson{{"data", data}, {"status", "ok"}}.dump());
    }

    // nullopt: not a post query of a subject held here.
    std::optional<Reply> answer(StandInExchange& exchange)
    {
        const std::string query = exchange.request().query();
        // A missing hash is looked up as an empty string, so both cases go through the same check
        // for a list that is not handled here.
        const auto list = exchange.site().listOf(queryParameter(query, "query_hash").value_or(""));
        if (list == GraphList::Likers)
        {
            ListJson variables;
            try
            {
                // Missing variables become an empty text, which fails to parse and takes the same
                // way out as malformed JSON.
                variables = ListJson::parse(queryParameter(query, "variables").value_or(""));
            }
            catch (const ListJson::exception&)
            {
                return std::nullopt;
            }
            if (!variables.is_object() || !variables.contains("shortcode") ||
                !variables["shortcode"].is_string())
                return std::nullopt;
            // Called before this method takes the lock below, because the mutex is not recursive
            // and likersPage() locks it.
            return likersPage(variables["shortcode"].get<std::string>());
        }
        if (!list ||
            (*list != GraphList::UserPosts && *list != GraphList::TagPosts && *list != GraphList::PlacePosts))
            return std::nullopt;
        ListJson variables;
        try
        {
            variables = ListJson::parse(queryParameter(query, "variables").value_or(""));
        }
        catch (const ListJson::exception&)
        {
            return std::nullopt;
        }
        // Hashtags are identified by name, users and places by id. The value must be a string: a
        // numeric id is not answered here.
        const char* key = *list == GraphList::TagPosts ? "tag_name" : "id";
        if (!variables.is_object() || !variables.contains(key) || !variables[key].is_string())
            return std::nullopt;
        const std::string subject = variables[key].get<std::string>();
        // A missing or null cursor counts as empty, which is how the first page is asked for; that
        // page must have an empty "after" to be found.
        const std::string after = variables.contains("after") && variables["after"].is_string()
                                      ? variables["after"].get<std::string>()
                                      : std::string();
        std::lock_guard<std::mutex> lock(mutex);
        const auto found = pages.find({*list, subject});
        if (found == pages.end())
            return std::nullopt;
        // Logged before the page lookup, so a cursor that ends in the 400 below is still recorded.
        // Queries for subjects not held here are not.
        asked[{*list, subject}].push_back(after);
        const StandInListPage* page = nullptr;
        // There is no break, so the last page wins if two have the same cursor. The pointer refers
        // into the stored vector and is valid while the lock is held.
        for (const StandInListPage& candidate : found->second)
            if (candidate.after == after)
                page = &candidate;
        if (!page)
            return InstagramStandIn::jsonReply(R"({"message":"invalid cursor","status":"fail"})", 400);

        ListJson data;
        // The check above lets through just three lists, so the default case is the place list.
        // Tags and places carry their top posts beside the page, outside its count; user lists
        // have none.
        switch (*list)
        {
        case GraphList::UserPosts:
            data = {{"user", {{"edge_owner_to_timeline_media", listPageJson(*page)}}}};
            break;
        case GraphList::TagPosts:
            data = {{"hashtag",
                     {{"name", subject},
                      {"edge_hashtag_to_media", listPageJson(*page)},
                      {"edge_hashtag_to_top_posts", {{"edges", listedEdges(page->top)}}}}}};
            break;
        default:
            data = {{"location",
                     {{"id", subject},
                      {"edge_location_to_media", listPageJson(*page)},
                      {"edge_location_to_top_posts", {{"edges", listedEdges(page->top)}}}}}};
            break;
        }
        return InstagramStandIn::jsonReply(ListJson{{"data", std::move(data)}, {"status", "ok"}}.dump());
    }
};

InstagramStandInPostPages::InstagramStandInPostPages(InstagramStandIn& site,
                                                     InstagramStandIn::RouteHandler others)
    : state_(std::make_shared<State>())
{
    std::weak_ptr<State> weak = state_;
    site.route("GET", "/graphql/query/",
               [weak, others](StandInExchange& exchange)
               {
                   // An expired State is treated like an unanswered query, so the route keeps
                   // working after this object is gone.
                   if (const auto state = weak.lock())
                       if (auto reply = state->answer(exchange))
                           return std::move(*reply);
                   return others ? others(exchange) : exchange.site().generatedGraphql(exchange);
               });
}

InstagramStandInPostPages::~InstagramStandInPostPages() = default;

void InstagramStandInPostPages::setPages(GraphList list, const std::string& subject,
                                         std::vector<StandInListPage> pages)
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    // Replaces the subject's pages and forgets its logged cursors, so asked() covers just the
    // queries made since this call. An empty list still claims the subject: its queries then get
    // the 400 reply and are not passed on.
    state_->pages[{list, subject}] = std::move(pages);
    state_->asked.erase({list, subject});
}

std::vector<std::string> InstagramStandInPostPages::asked(GraphList list, const std::string& subject) const
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    // Cursors are in order of arrival, with an empty string for a first page. A subject nobody
    // asked about gives an empty list.
    const auto found = state_->asked.find({list, subject});
    return found == state_->asked.end() ? std::vector<std::string>() : found->second;
}

void InstagramStandInPostPages::setLikers(const std::string& shortCode, std::vector<StandInLiker> likers)
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->likers[shortCode] = std::move(likers);
}

std::vector<StandInListedPost> InstagramStandInPostPages::posts(const std::string& prefix, std::size_t count,
                                                                std::int64_t newest,
                                                                const std::string& ownerId,
                                                                const std::string& caption)
{
    // Builds posts newest first, one minute apart: with newest 1000, the post at index 2 has the
    // time 880 and its id is the prefix followed by 2. Lists built with the same prefix repeat
    // ids, so pages that should not overlap need different prefixes.
    std::vector<StandInListedPost> out;
    for (std::size_t i = 0; i < count; ++i)
    {
        StandInListedPost post;
        post.id = prefix + std::to_string(i);
        post.caption = caption;
        post.takenAt = newest - static_cast<std::int64_t>(i) * 60;
        post.ownerId = ownerId;
        out.push_back(std::move(post));
    }
    return out;
}

} // namespace velquor::testkit
