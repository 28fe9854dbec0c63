#include <velquor/testkit/InstagramStandInComments.h>

#include <deque>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include <nlohmann/json.hpp>

namespace velquor::testkit
{

namespace
{

using Json = nlohmann::json;

const std::int64_t kFirstTime = 1600000000;

// Binary mode keeps the file's line endings. A file that cannot be opened gives an empty string,
// not an error, so a wrong VELQUOR_STANDIN_REPLIES path shows up as an empty post page.
std::string readReply(const std::string& name)
{
    std::ifstream in(std::string(VELQUOR_STANDIN_REPLIES) + "/" + name, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

// The search resumes behind the inserted text, so a replacement that contains the searched text is
// not replaced again. The searched text must not be empty: it would match at every position and
// the loop would not end.
void replaceAll(std::string& text, const std::string& from, const std::string& to)
{
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// Calls itself for the replies with withReplies false, so threads are one level deep: replies of a
// reply are left out, and a reply has no edge_threaded_comments key.
Json commentNode(const StandInComment& comment, bool withReplies)
{
    Json node{{"id", comment.id},
              {"text", comment.text},
              {"created_at", comment.createdAt},
              {"did_report_as_spam", false},
              {"owner",
               {{"id", comment.authorId},
                {"is_verified", false},
                {"profile_pic_url", "https://cdn.instagram.test/p/" + comment.authorId + ".jpg"},
                {"username", comment.authorName}}},
              {"viewer_has_liked", false},
              {"edge_liked_by", {{"count", 0}}}};
    // Takes the key out altogether, so a client meets a comment without a time rather than one
    // with a time of 0.
    if (comment.timeless)
        node.erase("created_at");
    if (withReplies)
    {
        Json edges = Json::array();
        for (const StandInComment& reply : comment.replies)
            edges.push_back({{"node", commentNode(reply, false)}});
        // All replies come at once, hence no next page and a null cursor.
        node["edge_threaded_comments"] = {{"count", comment.replies.size()},
                                          {"page_info", {{"has_next_page", false}, {"end_cursor", nullptr}}},
                                          {"edges", std::move(edges)}};
    }
    return node;
}

Reply htmlReply(std::string body, unsigned status = 200)
{
    return Reply::withBody(std::move(body), status).header("Content-Type", "text/html; charset=utf-8");
}

} // namespace

// State shared by the two routes and the setters. Its methods take the mutex themselves, so they
// must not be called with it held.
struct InstagramStandInComments::State
{
    mutable std::mutex mutex;
    std::map<std::string, std::vector<StandInComment>> posts;
    std::map<std::string, std::string> postPages;
    std::string cursorPrefix = "cursor:";
    // Bodies that stand in for the next comments pages, oldest first.
    std::deque<std::string> raw;
    bool dropEndCursor = false;
    std::vector<StandInCommentsQuery> queries;
    std::size_t postPageRequests = 0;

    Reply postPage(StandInExchange& exchange)
    {
        const std::string path = exchange.request().path();
        // "/p/<code>/"
        std::string code = path.substr(3);
        // "/p/abc/" is cut to "abc/" above and to "abc" here, so the path works with or without
        // its last slash.
        if (!code.empty() && code.back() == '/')
            code.pop_back();
        std::lock_guard<std::mutex> lock(mutex);
        ++postPageRequests;
        // A custom page wins over the comment list, needs no list to exist, and is sent as it is,
        // without filling placeholders.
        const auto custom = postPages.find(code);
        if (custom != postPages.end())
            return htmlReply(custom->second);
        const auto found = posts.find(code);
        if (found == posts.end())
            return htmlReply("<html><body><h2>Sorry, this page isn't available.</h2></body></html>", 404);
        // The date is 1600000000 - 3600 = 1599996400, an hour before the first comment that
        // generate() makes. The comment count covers top-level comments, not their replies.
        const Json media{{"__typename", "GraphImage"},
                         {"id", std::to_string(900000 + code.size())},
                         {"code", code},
                         {"caption", "post " + code},
                         {"date", kFirstTime - 3600},
                         {"display_src", "https://cdn.instagram.test/m/" + code + ".jpg"},
                         {"owner", {{"id", "6001"}, {"username", "poster"}}},
                         {"comments", {{"count", found->second.size()}}},
                         {"likes", {{"count", 3}}},
                         {"is_video", false}};
        std::string page = readReply("post_page.html");
        replaceAll(page, "@CODE@", code);
        replaceAll(page, "@CSRF@", exchange.csrfToken());
        // The media JSON goes in last so that its own text is not searched for the other two
        // placeholders.
        replaceAll(page, "@MEDIA@", media.dump());
        return htmlReply(page);
    }

    // nullopt: not a comments query of a post held here.
    std::optional<Reply> commentsPage(StandInExchange& exchange)
    {
        Json variables;
        try
        {
            // A query without variables is parsed as an empty string, which throws and so ends as
            // nullopt like any malformed JSON.
            variables = Json::parse(queryParameter(exchange.request().query(), "variables").value_or(""));
        }
        catch (const Json::exception&)
        {
            return std::nullopt;
        }
        if (!variables.is_object() || !variables.contains("shortcode") || !variables["shortcode"].is_string())
            return std::nullopt;
        StandInCommentsQuery query;
        query.shortCode = variables["shortcode"].get<std::string>();
        // Held until the reply is built, because found and the list taken from it below point into
        // the map that setComments() changes.
        std::lock_guard<std::mutex> lock(mutex);
        const auto found = posts.find(query.shortCode);
        if (found == posts.end())
            return std::nullopt;
        // The post is known from here on, so bad variables are answered with 400 instead of being
        // passed on. An "after" of null counts as bad; a first page must leave the key out.
        if (!variables.contains("first") || !variables["first"].is_number_integer() ||
            (variables.contains("after") && !variables["after"].is_string()))
            return InstagramStandIn::jsonReply(R"({"message":"invalid variables","status":"fail"})", 400);
        query.first = variables["first"].get<std::int64_t>();
        if (variables.contains("after"))
            query.after = variables["after"].get<std::string>();
        // Recorded before the raw queue and the cursor are looked at, so queries() also lists
        // those answered with a raw body or refused for their cursor.
        queries.push_back(query);
        if (!raw.empty())
        {
            std::string body = std::move(raw.front());
            raw.pop_front();
            return InstagramStandIn::jsonReply(std::move(body));
        }

        std::size_t offset = 0;
        if (query.after)
        {
            const std::string& after = *query.after;
            // A cursor shorter than the prefix compares unequal as well, so the substr below stays
            // in range.
            if (after.compare(0, cursorPrefix.size(), cursorPrefix) != 0)
                return InstagramStandIn::jsonReply(R"({"message":"invalid cursor","status":"fail"})", 400);
            // stoul throws when nothing numeric follows the prefix or the number is too large;
            // both become a 400.
            try
            {
                offset = std::stoul(after.substr(cursorPrefix.size()));
            }
            catch (const std::exception&)
            {
                return InstagramStandIn::jsonReply(R"({"message":"invalid cursor","status":"fail"})", 400);
            }
        }
        const std::vector<StandInComment>& all = found->second;
        // A negative "first" is taken as 0 and gives an empty page.
        const std::size_t first = query.first < 0 ? 0 : static_cast<std::size_t>(query.first);
        // With 5 comments and "first" 2, the pages cover positions 0-1, 2-3 and 4, with the
        // cursors "cursor:2", "cursor:4" and null. A position past the list, such as 9, makes end
        // 5, so the loop adds nothing and there is no next page.
        const std::size_t end = std::min(all.size(), offset + first);
        Json edges = Json::array();
        for (std::size_t i = offset; i < end; ++i)
            edges.push_back({{"node", commentNode(all[i], true)}});
        const bool next = end < all.size();
        Json pageInfo{{"has_next_page", next}};
        // When dropped, the key is absent while has_next_page may still be true.
        if (!dropEndCursor)
            pageInfo["end_cursor"] = next ? Json(cursorPrefix + std::to_string(end)) : Json();
        const Json data{
            {"shortcode_media",
             {{"shortcode", query.shortCode},
              {"edge_media_to_comment",
               {{"count", all.size()}, {"page_info", std::move(pageInfo)}, {"edges", std::move(edges)}}}}}};
        return InstagramStandIn::jsonReply(Json{{"data", data}, {"status", "ok"}}.dump());
    }
};

InstagramStandInComments::InstagramStandInComments(InstagramStandIn& site) : state_(std::make_shared<State>())
{
    std::weak_ptr<State> weak = state_;
    RouteOptions open;
    open.needsSession = false;
    site.route(
        "GET", "/p/*",
        [weak](StandInExchange& exchange)
        {
            const auto state = weak.lock();
            return state ? state->postPage(exchange) : Reply::withStatus(404);
        },
        open);
    site.route("GET", "/graphql/query/",
               [weak](StandInExchange& exchange)
               {
                   // The handler's own reference keeps the state alive for the whole call, even if
                   // the object is destroyed meanwhile. With no state or no matching post, the
                   // site generates the answer.
                   const auto state = weak.lock();
                   if (state)
                       if (auto page = state->commentsPage(exchange))
                           return std::move(*page);
                   return exchange.site().generatedGraphql(exchange);
               });
}

InstagramStandInComments::~InstagramStandInComments() = default;

std::vector<StandInComment> InstagramStandInComments::generate(const std::string& shortCode,
                                                               std::size_t count, std::size_t authors)
{
    std::vector<StandInComment> comments;
    for (std::size_t i = 0; i < count; ++i)
    {
        StandInComment comment;
        comment.id = shortCode + "-" + std::to_string(i);
        comment.text = "comment " + std::to_string(i);
        comment.createdAt = kFirstTime + static_cast<std::int64_t>(i) * 60;
        // Authors take turns: with 2 authors the ids run 7001, 7002, 7001 and so on. An author
        // count of 0 is treated as 1, as the remainder by zero is undefined.
        const std::string author = std::to_string(7001 + i % (authors ? authors : 1));
        comment.authorId = author;
        comment.authorName = "author" + author;
        comments.push_back(std::move(comment));
    }
    return comments;
}

// Replaces the post's whole list. Cursors hold bare positions, so one handed out earlier is
// applied to the new list.
void InstagramStandInComments::setComments(const std::string& shortCode, std::vector<StandInComment> comments)
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->posts[shortCode] = std::move(comments);
}

// Cursors already handed out are refused with 400 if they do not start with the new prefix.
void InstagramStandInComments::setCursorPrefix(std::string prefix)
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->cursorPrefix = std::move(prefix);
}

void InstagramStandInComments::setRawPage(std::string body, std::size_t times)
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    for (std::size_t i = 0; i < times; ++i)
        state_->raw.push_back(body);
}

// An empty page removes the custom one, and the post is served from its comment list again.
void InstagramStandInComments::setPostPage(const std::string& shortCode, std::string html)
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    if (html.empty())
        state_->postPages.erase(shortCode);
    else
        state_->postPages[shortCode] = std::move(html);
}

void InstagramStandInComments::setDropEndCursor(bool on)
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->dropEndCursor = on;
}

// Runs the same code as the route, so it also records the query and may use up a raw body. It
// returns nullopt when the query is not for a post held here.
std::optional<Reply> InstagramStandInComments::answer(StandInExchange& exchange)
{
    return state_->commentsPage(exchange);
}

std::vector<StandInCommentsQuery> InstagramStandInComments::queries() const
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->queries;
}

std::size_t InstagramStandInComments::postPageRequests() const
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->postPageRequests;
}

} // namespace velquor::testkit
