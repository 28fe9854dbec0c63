#pragma once
// A stand-in for Instagram's web site on a TLS loopback server, reached as
// https://www.instagram.test through a connection's connect-to map. It keeps
// sessions (the "sessionid", "csrftoken" and "ds_user_id" cookies, the claim
// header, the CSRF check of POSTs), serves the start page and the subject
// pages with their shared data, and pages through generated posts, users and
// comments on "/graphql/query/". Routes can be faulted one by one, and later
// areas add their own routes (login, uploads) through `route`.

#include <velquor/testkit/LoopbackServer.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velquor::testkit
{

// A user of the site. Lists are generated: `posts` posts, `followers`
// followers and so on, paged by the GraphQL queries.
struct StandInUser
{
    StandInUser() = default;
    explicit StandInUser(std::string userName, std::string id = {}, std::string fullName = {})
        : userName(std::move(userName)), id(std::move(id)), fullName(std::move(fullName))
    {
    }

    std::string userName;
    std::string id; // "" makes one from the name
    std::string fullName;
    bool isPrivate = false;
    std::size_t posts = 0;
    std::size_t saved = 0;
    std::size_t followers = 0;
    std::size_t following = 0;
};

// One logged-in session.
struct StandInSession
{
    std::string id; // the "sessionid" cookie
    std::string userName;
    std::string userId;
    std::string csrfToken;
};

// The lists "/graphql/query/" serves, each named by its query hash.
enum class GraphList
{
    UserPosts,  // variables "id": edge_owner_to_timeline_media
    TagPosts,   // "tag_name": edge_hashtag_to_media (+ edge_hashtag_to_top_posts on the first page)
    PlacePosts, // "id": edge_location_to_media (+ edge_location_to_top_posts on the first page)
    SavedPosts, // "id" (the session's own user only): edge_saved_media
    Followers,  // "id": edge_followed_by
    Following,  // "id": edge_follow; of the session's own user its users are followed by the viewer
    Likers,     // "shortcode": edge_liked_by
    Comments,   // "shortcode": edge_media_to_comment
};

// What a faulted route does instead of answering normally.
enum class RouteFault
{
    NotFound,        // 404 HTML page
    BadRequest,      // 400 JSON
    TooManyRequests, // 429 JSON
    ServerError,     // 500 HTML page
    Stall,           // request read, nothing sent, connection left open
    Reset,           // request read, then a TCP reset
    CutBody,         // the normal reply, closed after half of its body
    HtmlAsJson,      // 200 with an HTML page where JSON was asked for
    HugeJson,        // 200 JSON of 100 MiB, generated piece by piece (never held)
};

class InstagramStandIn;

// The form-decoded value of `key` in a query string; nullopt when absent.
std::optional<std::string> queryParameter(std::string_view query, std::string_view key);

// One request as a route handler sees it. The stand-in adds the session's
// cookies and the claim to whatever reply the handler returns.
class StandInExchange
{
public:
    const RecordedRequest& request() const { return request_; }
    // The valid session of the reply: the request's, or one begun or ended here.
    const std::optional<StandInSession>& session() const { return session_; }
    // The token the reply's "csrftoken" cookie carries and pages show.
    const std::string& csrfToken() const { return csrfToken_; }
    InstagramStandIn& site() { return site_; }

    // Issues a session for `userName` and sets its cookies on this reply.
    const StandInSession& beginSession(const std::string& userName);
    // Ends the request's session; the reply clears the "sessionid" cookie.
    void endSession();
    // A new token for this reply's "csrftoken" cookie and page, as the
    // profile pages of InstagramStandInProfiles hand out; the session's
    // POSTs must then carry it.
    void renewCsrfToken();

private:
    friend class InstagramStandIn;
    StandInExchange(InstagramStandIn& site, const RecordedRequest& request) : site_(site), request_(request)
    {
    }

    InstagramStandIn& site_;
    const RecordedRequest& request_;
    std::optional<StandInSession> session_;
    std::string csrfToken_;
    bool sessionBegun_ = false;
    bool sessionEnded_ = false;
    bool csrfRenewed_ = false;
};

struct RouteOptions
{
    // Without a valid session: 302 to the login page with "next".
    bool needsSession = true;
    // POSTs whose "x-csrftoken" is missing or is not the newest token: 403.
    // The newest is the last one the session was handed, or without a
    // session the request's csrftoken cookie.
    bool checksCsrf = true;
};

class InstagramStandIn
{
public:
    static constexpr std::size_t kAlways = std::numeric_limits<std::size_t>::max();
    using RouteHandler = std::function<Reply(StandInExchange&)>;

    InstagramStandIn();
    ~InstagramStandIn();
    InstagramStandIn(const InstagramStandIn&) = delete;
    InstagramStandIn& operator=(const InstagramStandIn&) = delete;

    // The TLS server underneath: its own routes bypass the stand-in.
    LoopbackServer& server();
    static std::string host() { return "www.instagram.test"; }
    static std::string domain() { return "instagram.test"; }
    // "127.0.0.1:<port>", the value of the connect-to map for host().
    std::string connectTo() const;
    // "https://www.instagram.test" followed by `path`.
    static std::string url(std::string_view path = "/");

    // --- content ---
    void addUser(StandInUser user);
    std::optional<StandInUser> user(const std::string& userName) const;
    void addTag(const std::string& name, std::size_t posts, std::size_t topPosts = 9);
    void addPlace(const std::string& id, const std::string& name, std::size_t posts,
                  std::size_t topPosts = 9);
    void addPost(const std::string& shortCode, std::size_t likers, std::size_t comments);
    // The id of item `index` (0-based, in the order served) of a generated
    // list; `subject` is the user id, the tag name, the place id or the short
    // code the list belongs to. Posts are newest first, comments oldest first.
    static std::string itemId(GraphList list, std::string_view subject, std::size_t index);
    // Replaces the query hash (32 hex digits) that names `list`.
    void setQueryHash(GraphList list, const std::string& hash);
    // The list a query hash names; nullopt for an unknown hash.
    std::optional<GraphList> listOf(const std::string& hash) const;
    void setRolloutHash(const std::string& hash);
    std::string rolloutHash() const;

    // --- sessions ---
    // A new session for `userName` (added with generated values when unknown).
    StandInSession issueSession(const std::string& userName);
    void endSession(const std::string& sessionId);
    // Every valid session, and one issued by an earlier stand-in made valid
    // here (its user added when unknown): a program restarted against a new
    // stand-in keeps its login.
    std::vector<StandInSession> sessions() const;
    void restoreSession(const StandInSession& session);
    // The valid session a request carries in its "sessionid" cookie.
    std::optional<StandInSession> sessionOf(const RecordedRequest& request) const;
    // Replies of a valid session set "ds_user_id" unless this is off.
    void setUserIdCookie(bool on);
    // With this on, every HTML page a valid session loads hands it a new
    // token in its "csrftoken" cookie, as the site does under load: a POST
    // sent with a token taken before another page of the session came back
    // is refused. The page's own copy is the one it was drawn with.
    void setTokenRenewedByEveryPage(bool on);

    // --- faults ---
    // The next `times` requests of `method` ("*" any) on `path` (a trailing
    // "*" matches any rest) get `fault`. Later faults win.
    void setFault(std::string method, std::string path, RouteFault fault, std::size_t times = kAlways);
    void clearFaults();
    // The next request of `method` ("*" any) on `path` (a trailing "*"
    // matches any rest) is answered as at its arrival, but its reply waits
    // until the returned cue is released: the late answer of a slow site.
    std::shared_ptr<ReplyCue> holdNext(std::string method, std::string path);

    // --- extension ---
    // Adds a route; later routes win over earlier ones and over the built-in ones.
    void route(std::string method, std::string path, RouteHandler handler, RouteOptions options = {});
    // The site's HTML page whose window._sharedData has "config" (csrf_token,
    // viewer), "rollout_hash" and `entryData` (a JSON object text) as "entry_data".
    std::string sharedDataPage(const StandInExchange& exchange, const std::string& entryData = "{}") const;
    // A JSON reply ("Content-Type: application/json; charset=utf-8").
    static Reply jsonReply(std::string body, unsigned status = 200);
    // The 302 to the login page with "next" set to the request's target.
    static Reply loginRedirect(const RecordedRequest& request);
    // What "/graphql/query/" answers from the generated lists, for a route
    // that serves only some of its queries.
    Reply generatedGraphql(StandInExchange& exchange) { return graphql(exchange); }

private:
    friend class StandInExchange;
    class Impl;

    Reply handle(const RecordedRequest& request);
    // What handle() sends, before any hold.
    Reply answer(const RecordedRequest& request);
    Reply profilePage(StandInExchange& exchange);
    Reply tagPage(StandInExchange& exchange);
    Reply placePage(StandInExchange& exchange);
    Reply graphql(StandInExchange& exchange);

    std::unique_ptr<Impl> impl_;
};

} // namespace velquor::testkit
