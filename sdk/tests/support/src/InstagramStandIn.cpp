// The stand-in's core: sessions, routing with faults, the start and subject
// pages and the GraphQL lists. Routes of later areas live in files of their
// own and come in through InstagramStandIn::route.

#include <velquor/testkit/InstagramStandIn.h>

#include "details/Routes.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <map>
#include <mutex>
#include <random>
#include <vector>

namespace velquor::testkit
{

namespace
{

using OrderedJson = nlohmann::ordered_json;

// Post 0 carries this time and each later index is 60 seconds older, so lists run from newest to
// oldest. Comments count upwards from kFirstCommentTime instead.
constexpr std::int64_t kNewestPostTime = 1700000000;
constexpr std::int64_t kFirstCommentTime = 1600000000;
// Number of items a page embeds before the client has to go on through GraphQL.
constexpr std::size_t kPagePreview = 12;

// `name` goes into cursors and item ids, so changing it changes every generated id of that list.
// `hash` is only the starting value: setQueryHash() replaces it in the site's own table, not here.
struct ListInfo
{
    GraphList list;
    const char* name;
    const char* hash;
};

// The site's own hashes, as the built-in query settings name them.
const ListInfo kLists[] = {
    {GraphList::UserPosts, "user-posts", "58b6785bea111c67129decbe6a448951"},
    {GraphList::TagPosts, "tag-posts", "174a5243287c5f3a7de741089750ab3b"},
    {GraphList::PlacePosts, "place-posts", "1b84447a4d8b6d6d0426fefb34514485"},
    {GraphList::SavedPosts, "saved-posts", "8c86fed24fa03a8a2eea2a70a80c7b6b"},
    {GraphList::Followers, "followers", "c76146de99bb02f6415203be841dd25a"},
    {GraphList::Following, "following", "d04b0a864b4b54837c0d870b0e77e076"},
    {GraphList::Likers, "likers", "d5d763b1e2acf209d62d22d184488e57"},
    {GraphList::Comments, "comments", "97b41c52301f77ce508f55e66d17620e"},
};

// Throws for a list without a row in kLists, so a new GraphList value needs a row before ids or
// cursors can be made for it.
const ListInfo& info(GraphList list)
{
    for (const ListInfo& i : kLists)
        if (i.list == list)
            return i;
    throw std::logic_error("unknown GraphQL list");
}

// Passing an earlier result as `hash` continues it, as if both texts were hashed as one. It
// depends on nothing but its input, so derived ids are the same in every run.
std::uint64_t fnv1a(std::string_view text, std::uint64_t hash = 1469598103934665603ull)
{
    for (const char c : text)
    {
        // Without the cast, a byte above 0x7F could be sign-extended and flip the upper bits as
        // well.
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    return hash;
}

std::string lower(std::string text)
{
    // std::tolower() is undefined for negative values other than EOF, hence the cast through
    // unsigned char.
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Form decoding of a query value: "%XX" and "+" for a space.
std::string percentDecode(std::string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        // Bad escapes are kept as they are: "100%" stays "100%". In "%41" the digits give 4 * 16 +
        // 1 = 65, which is "A". The bound on i + 2 makes sure that both digits exist.
        if (text[i] == '+')
            out += ' ';
        else if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 &&
                 hexValue(text[i + 2]) >= 0)
        {
            out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
        }
        else
            out += text[i];
    }
    return out;
}

// Characters in `keep` pass unescaped besides letters, digits and "-._~". With "/" kept, "/a b?"
// becomes "/a%20b%3F"; a space turns into "%20" here, never "+", which percentDecode() would also
// accept.
std::string percentEncode(std::string_view text, std::string_view keep)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : text)
    {
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) || std::string_view("-._~").find(c) != std::string_view::npos ||
            keep.find(c) != std::string_view::npos)
            out += c;
        else
        {
            out += '%';
            out += digits[byte >> 4];
            out += digits[byte & 15];
        }
    }
    return out;
}

// The value of `key` in a query string, decoded; nullopt when absent.
std::optional<std::string> queryValue(std::string_view query, std::string_view key)
{
    while (!query.empty())
    {
        // The first pair with the key wins. A key without "=" counts as present with an empty
        // value, so "a=1&b" asked for "b" gives an empty string, not nullopt. Keys are decoded
        // before the comparison, so an escaped key matches too.
        const auto amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        const auto eq = pair.find('=');
        if (percentDecode(pair.substr(0, eq)) == key)
            return eq == std::string_view::npos ? std::string() : percentDecode(pair.substr(eq + 1));
        if (amp == std::string_view::npos)
            break;
        query.remove_prefix(amp + 1);
    }
    return std::nullopt;
}

// A HEAD gets what the GET route answers (the server leaves the body out), as
// on the site, whose start page a reachability probe asks this way.
bool methodMatches(std::string_view pattern, std::string_view method)
{
    return pattern == "*" || pattern == method || (pattern == "GET" && method == "HEAD");
}

// An HTML page, as a browser would load it (not a JSON or XHR answer).
bool isPage(const Reply& reply)
{
    // rfind() at position 0 is a prefix test, which lets the charset after the media type pass.
    for (const auto& field : reply.headers)
        if (field.name == "Content-Type" && field.value.rfind("text/html", 0) == 0)
            return true;
    return false;
}

// --- cursors: opaque to the client, checked by the server ------------------

const char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Whole groups of three bytes give four characters, and a rest of one or two bytes is padded: "Ma"
// becomes "TWE=".
std::string base64(std::string_view data)
{
    std::string out;
    std::size_t i = 0;
    // Written as i + 2 < size because size - 2 would wrap around for input shorter than two bytes.
    for (; i + 2 < data.size(); i += 3)
    {
        const std::uint32_t n = static_cast<unsigned char>(data[i]) << 16 |
                                static_cast<unsigned char>(data[i + 1]) << 8 |
                                static_cast<unsigned char>(data[i + 2]);
        for (int shift = 18; shift >= 0; shift -= 6)
            out += kBase64[(n >> shift) & 63];
    }
    if (i < data.size())
    {
        std::uint32_t n = static_cast<unsigned char>(data[i]) << 16;
        if (i + 1 < data.size())
            n |= static_cast<unsigned char>(data[i + 1]) << 8;
        out += kBase64[(n >> 18) & 63];
        out += kBase64[(n >> 12) & 63];
        out += i + 1 < data.size() ? kBase64[(n >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

// Each character adds 6 bits and a byte is taken off as soon as 8 are there, so `count` runs 6, 4,
// 2, 0 over four characters and yields three bytes. Decoding ends at the first "="; bits left over
// are dropped.
std::optional<std::string> unbase64(std::string_view text)
{
    std::string out;
    std::uint32_t bits = 0;
    int count = 0;
    for (const char c : text)
    {
        if (c == '=')
            break;
        const char* at = std::strchr(kBase64, c);
        // strchr() also finds the terminating zero of kBase64, so a zero byte in the input has to
        // be refused separately.
        if (at == nullptr || c == '\0')
            return std::nullopt;
        // Bits of bytes already written move out at the top; the unsigned shift and the 0xFF mask
        // make that harmless.
        bits = bits << 6 | static_cast<std::uint32_t>(at - kBase64);
        count += 6;
        if (count >= 8)
        {
            count -= 8;
            out += static_cast<char>((bits >> count) & 0xFF);
        }
    }
    return out;
}

// Three bytes that encode to "+/+/": every cursor holds characters that
// need escaping in JSON writers and URLs.
const std::string kCursorLead = "\xfb\xff\xbf";

// For user posts of subject "123" at offset 12 the text after the lead is "user-posts|123|12". The
// lead fills exactly one base64 group, so its four characters don't depend on what follows.
std::string makeCursor(GraphList list, std::string_view subject, std::size_t offset)
{
    return base64(kCursorLead + info(list).name + "|" + std::string(subject) + "|" + std::to_string(offset));
}

// Accepts a cursor only for the list and subject it was made for. The "|" closing the prefix keeps
// subject "12" from accepting a cursor of "123".
std::optional<std::size_t> readCursor(GraphList list, std::string_view subject, const std::string& cursor)
{
    const auto text = unbase64(cursor);
    const std::string prefix = kCursorLead + info(list).name + "|" + std::string(subject) + "|";
    // The last test refuses a cursor that ends right after the prefix, which would otherwise read
    // as offset 0.
    if (!text || text->compare(0, prefix.size(), prefix) != 0 || text->size() == prefix.size())
        return std::nullopt;
    std::size_t offset = 0;
    for (std::size_t i = prefix.size(); i < text->size(); ++i)
    {
        if (!std::isdigit(static_cast<unsigned char>((*text)[i])))
            return std::nullopt;
        offset = offset * 10 + static_cast<std::size_t>((*text)[i] - '0');
    }
    return offset;
}

// Title and body are inserted unchanged, so callers pass finished HTML, as with the "&bull;" in
// the title for a missing page.
std::string htmlPage(const std::string& title, const std::string& body)
{
    return "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>" + title +
           "</title></head>\n<body>" + body + "</body></html>\n";
}

Reply htmlReply(std::string body, unsigned status = 200)
{
    return Reply::withBody(std::move(body), status).header("Content-Type", "text/html; charset=utf-8");
}

// Builds the replies that replace a route's own. CutBody has none, since answer() applies it to
// the reply the route gave; passing it here throws.
Reply faultReply(RouteFault fault)
{
    switch (fault)
    {
    case RouteFault::NotFound:
        return htmlReply(
            htmlPage("Page Not Found &bull; Instagram", "<h2>Sorry, this page isn't available.</h2>"), 404);
    case RouteFault::BadRequest:
        return InstagramStandIn::jsonReply(R"({"message":"Sorry, something went wrong.","status":"fail"})",
                                           400);
    case RouteFault::TooManyRequests:
        return InstagramStandIn::jsonReply(
            R"({"message":"Please wait a few minutes before you try again.","status":"fail"})", 429);
    case RouteFault::ServerError:
        return htmlReply(htmlPage("Error", "<h1>Oops, an error occurred.</h1>"), 500);
    // Status 200 with HTML, so a client expecting JSON finds out only from the content type or by
    // failing to parse.
    case RouteFault::HtmlAsJson:
        return htmlReply(htmlPage("Instagram", "<div id=\"react-root\"></div>"));
    case RouteFault::Stall:
    {
        Reply r;
        r.fault = Fault::StallBeforeReply;
        return r;
    }
    case RouteFault::Reset:
    {
        Reply r;
        r.fault = Fault::ResetBeforeReply;
        return r;
    }
    case RouteFault::HugeJson:
    {
        Reply r = InstagramStandIn::jsonReply("{}");
        // 100 << 20 is 104857600 bytes. Only the number is stored; the body string itself stays
        // "{}".
        r.generatedSize = std::uint64_t(100) << 20;
        return r;
    }
    case RouteFault::CutBody:
        break;
    }
    throw std::logic_error("no reply of its own for this fault");
}

OrderedJson failJson(const std::string& message)
{
    return OrderedJson{{"message", message}, {"status", "fail"}};
}

} // namespace

// ---------------------------------------------------------------------------

class InstagramStandIn::Impl
{
public:
    struct Route
    {
        std::string method;
        std::string path;
        RouteHandler handler;
        RouteOptions options;
    };
    // `remaining` counts the requests still to be hit; kAlways is never counted down. Used-up
    // entries stay in the list with 0 and are skipped.
    struct FaultEntry
    {
        std::string method;
        std::string path;
        RouteFault fault;
        std::size_t remaining;
    };
    // Good for one request: handle() removes the entry when it claims the cue, and the test keeps
    // its own share of it.
    struct Hold
    {
        std::string method;
        std::string path;
        std::shared_ptr<ReplyCue> cue;
    };
    struct Tag
    {
        std::string name;
        std::size_t posts;
        std::size_t top;
    };
    struct Place
    {
        std::string id;
        std::string name;
        std::size_t posts;
        std::size_t top;
    };
    // Only the counts are stored. Likers and comments are generated from the short code and index
    // when a page of them is asked for.
    struct Post
    {
        std::size_t likers;
        std::size_t comments;
    };

    // Guards the members below except `server`. It isn't recursive, and the public methods take it
    // themselves, so none of those may be called while it is held. Route handlers run without it.
    mutable std::mutex mutex;
    std::map<std::string, StandInUser> users; // by name
    std::map<std::string, Tag> tags;          // by lower-case name
    std::map<std::string, Place> places;      // by id
    std::map<std::string, Post> posts;        // by short code
    // Several hashes could name one list, but setQueryHash() leaves just one for the list it sets.
    std::map<std::string, GraphList> hashes;  // query hash to list
    std::map<std::string, StandInSession> sessions;
    // Searched from the back, so a route added later overrides earlier ones that match the same
    // request. `faults` is searched the same way, `holds` from the front.
    std::vector<Route> routes;
    std::vector<FaultEntry> faults;
    std::vector<Hold> holds;
    bool userIdCookie = true;
    bool tokenPerPage = false;
    std::string rolloutHash = "8f3e2a91c4d7";
    std::uint64_t claims = 0;
    std::mt19937_64 random{std::random_device{}()};
    // Last: its thread runs the routes, which use everything above.
    LoopbackServer server{ServerOptions{true}};

    // Uses the shared generator, so the caller must hold the mutex.
    std::string token(std::size_t length)
    {
        static const char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
        std::string out;
        // The - 1 leaves out the terminating zero, so 62 characters can be drawn.
        for (std::size_t i = 0; i < length; ++i)
            out += alphabet[random() % (sizeof alphabet - 1)];
        return out;
    }

    // Searches all users because the map is keyed by name while GraphQL asks by id. The caller
    // must hold the mutex.
    std::optional<StandInUser> userById(const std::string& id) const
    {
        for (const auto& entry : users)
            if (entry.second.id == id)
                return entry.second;
        return std::nullopt;
    }
};

// ---------------------------------------------------------------------------
// Exchange

const StandInSession& StandInExchange::beginSession(const std::string& userName)
{
    // Takes a copy of the issued session; the returned reference points to that copy and lasts
    // until the session is ended or another begun. The flags make answer() send the session cookie
    // once the handler has returned. Clearing sessionEnded_ means that a handler which ends one
    // session and begins another sends only the new cookie.
    session_ = site_.issueSession(userName);
    csrfToken_ = session_->csrfToken;
    sessionBegun_ = true;
    sessionEnded_ = false;
    return *session_;
}

void StandInExchange::renewCsrfToken()
{
    // The token has to change in the site's table as well as in this exchange: the next POST is
    // checked against the stored session, and the client will by then hold the new cookie.
    std::lock_guard<std::mutex> lock(site_.impl_->mutex);
    csrfToken_ = site_.impl_->token(32);
    csrfRenewed_ = true;
    if (!session_)
        return;
    session_->csrfToken = csrfToken_;
    // Looked up rather than assigned by key, so a session ended in the meantime on another thread
    // isn't brought back.
    const auto stored = site_.impl_->sessions.find(session_->id);
    if (stored != site_.impl_->sessions.end())
        stored->second.csrfToken = csrfToken_;
}

void StandInExchange::endSession()
{
    // The id is needed to remove the site's entry, so the local copy is reset afterwards. Without
    // a session the flag is still set, and the reply still expires the client's cookie.
    if (session_)
        site_.endSession(session_->id);
    session_.reset();
    sessionBegun_ = false;
    sessionEnded_ = true;
}

// ---------------------------------------------------------------------------
// Generated lists

namespace
{

// Spreads the posts of a subject over seven owners: posts 0 and 7 have the same one. The "owner:"
// prefix gives these ids a subject of their own, apart from the subject's real following list.
std::string ownerIdOf(std::string_view subject, std::size_t index)
{
    return InstagramStandIn::itemId(GraphList::Following, std::string("owner:") + std::string(subject),
                                    index % 7);
}

// Everything follows from list, subject and index, so a post looks the same on a page and in
// GraphQL. Post 53 has 53 % 50 = 3 likes and post 2 is dated 1700000000 - 120. An empty `owner`
// means a generated one.
OrderedJson postNode(GraphList list, std::string_view subject, std::size_t index, const std::string& owner)
{
    const std::string id = InstagramStandIn::itemId(list, subject, index);
    const auto likes = static_cast<std::int64_t>(index % 50);
    const std::string owned = owner.empty() ? ownerIdOf(subject, index) : owner;
    return OrderedJson{
        {"node",
         {{"__typename", "GraphImage"},
          {"id", id},
          {"shortcode", "P" + id},
          {"edge_media_to_caption",
           {{"edges", OrderedJson::array({{{"node",
                                            {{"text", "post " + std::to_string(index) + " of " +
                                                          std::string(subject)}}}}})}}},
          {"edge_media_to_comment", {{"count", 0}}},
          {"comments_disabled", false},
          {"taken_at_timestamp", kNewestPostTime - static_cast<std::int64_t>(index) * 60},
          {"dimensions", {{"height", 1080}, {"width", 1080}}},
          {"display_url", "https://cdn.instagram.test/m/" + id + ".jpg"},
          {"thumbnail_src", "https://cdn.instagram.test/m/" + id + "_640.jpg"},
          {"edge_liked_by", {{"count", likes}}},
          {"edge_media_preview_like", {{"count", likes}}},
          {"owner", {{"id", owned}}},
          {"is_video", false}}}};
}

// `followed`: the viewer follows the user, as in the viewer's own following list.
OrderedJson userNode(GraphList list, std::string_view subject, std::size_t index, bool followed)
{
    // Private accounts are those at index 4, 9, 14 and so on. These users exist only as list
    // items: their profile page is not found unless a test adds a user of that name.
    const std::string id = InstagramStandIn::itemId(list, subject, index);
    return OrderedJson{{"node",
                        {{"id", id},
                         {"username", "u" + id},
                         {"full_name", "User " + std::to_string(index)},
                         {"profile_pic_url", "https://cdn.instagram.test/p/" + id + ".jpg"},
                         {"is_private", index % 5 == 4},
                         {"is_verified", false},
                         {"followed_by_viewer", followed},
                         {"requested_by_viewer", false}}}};
}

OrderedJson commentNode(std::string_view subject, std::size_t index)
{
    const std::string id = InstagramStandIn::itemId(GraphList::Comments, subject, index);
    // Eleven authors take turns, so comments 0 and 11 come from the same one. Their ids are those
    // of the follower list for the same subject.
    const std::string author = InstagramStandIn::itemId(GraphList::Followers, subject, index % 11);
    return OrderedJson{{"node",
                        {{"id", id},
                         {"text", "comment " + std::to_string(index)},
                         {"created_at", kFirstCommentTime + static_cast<std::int64_t>(index) * 60},
                         {"owner",
                          {{"id", author},
                           {"username", "u" + author},
                           {"profile_pic_url", "https://cdn.instagram.test/p/" + author + ".jpg"}}},
                         {"viewer_has_liked", false}}}};
}

OrderedJson nodeOf(GraphList list, std::string_view subject, std::size_t index, const std::string& owner,
                   bool own)
{
    switch (list)
    {
    case GraphList::Followers:
    case GraphList::Following:
    case GraphList::Likers:
        return userNode(list, subject, index, own && list == GraphList::Following);
    case GraphList::Comments:
        return commentNode(subject, index);
    // The post lists end up here, so a new list of users or comments needs a case of its own
    // above.
    default:
        return postNode(list, subject, index, owner);
    }
}

// One page of `total` items from `offset`.
// `own`: the subject is the viewer.
OrderedJson page(GraphList list, std::string_view subject, std::size_t total, std::size_t offset,
                 std::size_t first, const std::string& owner = {}, bool own = false)
{
    // With 30 items and pages of 12, offset 12 ends at 24 and gives a cursor for 24; the next page
    // ends at 30 with a null cursor. An offset past the total gives no edges and no next page.
    // With `first` 0 there are no edges either, and the cursor repeats the offset.
    const std::size_t end = std::min(total, offset + first);
    OrderedJson edges = OrderedJson::array();
    for (std::size_t i = offset; i < end; ++i)
        edges.push_back(nodeOf(list, subject, i, owner, own));
    const bool next = end < total;
    return OrderedJson{{"count", total},
                       {"page_info",
                        {{"has_next_page", next},
                         {"end_cursor", next ? OrderedJson(makeCursor(list, subject, end)) : OrderedJson()}}},
                       {"edges", std::move(edges)}};
}

// The "top:" prefix gives these posts ids and captions apart from the normal list. There is no
// paging information, as the whole set comes at once.
OrderedJson topPosts(GraphList list, std::string_view subject, std::size_t count)
{
    OrderedJson edges = OrderedJson::array();
    for (std::size_t i = 0; i < count; ++i)
        edges.push_back(postNode(list, "top:" + std::string(subject), i, {}));
    return OrderedJson{{"edges", std::move(edges)}};
}

// Common part of the viewer in the page config and the user of a profile page; profilePage() adds
// the counts and the timeline.
OrderedJson userObject(const StandInUser& user)
{
    return OrderedJson{{"id", user.id},
                       {"username", user.userName},
                       {"full_name", user.fullName},
                       {"profile_pic_url", "https://cdn.instagram.test/p/" + user.id + ".jpg"},
                       {"is_private", user.isPrivate}};
}

} // namespace

// ---------------------------------------------------------------------------

InstagramStandIn::InstagramStandIn() : impl_(std::make_unique<Impl>())
{
    for (const ListInfo& i : kLists)
        impl_->hashes[i.hash] = i.list;

    // Every request goes through handle(); routes of the server added later
    // by a test win over it.
    impl_->server.on("*", "/*", [this](const RecordedRequest& request) { return handle(request); });

    // The catch-all has to be added first. answer() takes the newest matching route, so added last
    // it would swallow the start page, tags, places and GraphQL.
    route("GET", "/*", [this](StandInExchange& exchange) { return profilePage(exchange); });
    route(
        "GET", "/", [this](StandInExchange& exchange) { return htmlReply(sharedDataPage(exchange)); },
        RouteOptions{false, true});
    route("GET", "/explore/tags/*", [this](StandInExchange& exchange) { return tagPage(exchange); });
    route("GET", "/explore/locations/*", [this](StandInExchange& exchange) { return placePage(exchange); });
    route("GET", "/graphql/query/", [this](StandInExchange& exchange) { return graphql(exchange); });
}

InstagramStandIn::~InstagramStandIn() = default;

LoopbackServer& InstagramStandIn::server()
{
    return impl_->server;
}

std::string InstagramStandIn::connectTo() const
{
    // The address to connect to, while url() names the site's host; a client under test has to be
    // pointed from one to the other.
    return "127.0.0.1:" + std::to_string(impl_->server.port());
}

std::string InstagramStandIn::url(std::string_view path)
{
    return "https://" + host() + std::string(path);
}

void InstagramStandIn::addUser(StandInUser user)
{
    // Gives a seven-digit id from 1000000 to 9999999 that depends only on the name, so a user
    // without an explicit id keeps it from run to run.
    if (user.id.empty())
        user.id = std::to_string(1000000 + fnv1a(user.userName) % 9000000);
    std::lock_guard<std::mutex> lock(impl_->mutex);
    // A second user of the same name replaces the first. Sessions already issued keep the user id
    // they were given.
    impl_->users[user.userName] = std::move(user);
}

std::optional<StandInUser> InstagramStandIn::user(const std::string& userName) const
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    const auto found = impl_->users.find(userName);
    if (found == impl_->users.end())
        return std::nullopt;
    // Returned as a copy, so the caller can use it after the lock is gone.
    return found->second;
}

void InstagramStandIn::addTag(const std::string& name, std::size_t posts, std::size_t topPosts)
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    // Both key and stored name are lower case, which lets tagPage() and graphql() find the tag in
    // any spelling.
    impl_->tags[lower(name)] = {lower(name), posts, topPosts};
}

void InstagramStandIn::addPlace(const std::string& id, const std::string& name, std::size_t posts,
                                std::size_t topPosts)
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->places[id] = {id, name, posts, topPosts};
}

void InstagramStandIn::addPost(const std::string& shortCode, std::size_t likers, std::size_t comments)
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->posts[shortCode] = {likers, comments};
}

// Joins an eight-digit base, taken from list and subject, with the index padded to six digits:
// index 7 ends in "000007". Ids have 14 digits up to index 999999 and grow longer after that.
// Nothing is stored, so the same arguments must go on giving the same id.
std::string InstagramStandIn::itemId(GraphList list, std::string_view subject, std::size_t index)
{
    const std::uint64_t base = fnv1a(subject, fnv1a(info(list).name)) % 90000000 + 10000000;
    std::string number = std::to_string(index);
    return std::to_string(base) + std::string(number.size() < 6 ? 6 - number.size() : 0, '0') + number;
}

void InstagramStandIn::setQueryHash(GraphList list, const std::string& hash)
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    // The old hashes of the list are dropped first, so a client still using one gets "invalid
    // query_hash". erase() returns the next entry, which keeps the iterator valid. A hash that
    // belonged to another list is taken over from it.
    for (auto it = impl_->hashes.begin(); it != impl_->hashes.end();)
        it = it->second == list ? impl_->hashes.erase(it) : std::next(it);
    impl_->hashes[hash] = list;
}

std::optional<GraphList> InstagramStandIn::listOf(const std::string& hash) const
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    const auto found = impl_->hashes.find(hash);
    if (found == impl_->hashes.end())
        return std::nullopt;
    return found->second;
}

// Shows up in the shared data of pages rendered from now on.
void InstagramStandIn::setRolloutHash(const std::string& hash)
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->rolloutHash = hash;
}

std::string InstagramStandIn::rolloutHash() const
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->rolloutHash;
}

StandInSession InstagramStandIn::issueSession(const std::string& userName)
{
    // user() and addUser() lock the mutex themselves, so both come before the lock below.
    if (!user(userName))
        addUser(StandInUser(userName));
    std::lock_guard<std::mutex> lock(impl_->mutex);
    // at() finds the user, since users are added or replaced but never removed.
    const StandInUser& known = impl_->users.at(userName);
    // The id reads "<user id>%3A<14 random characters>%3A<0 to 29>". The colons are stored in
    // escaped form, because this very text is both the cookie value and the key of the table.
    StandInSession session{known.id + "%3A" + impl_->token(14) + "%3A" +
                               std::to_string(impl_->sessions.size() % 30),
                           known.userName, known.id, impl_->token(32)};
    impl_->sessions[session.id] = session;
    return session;
}

void InstagramStandIn::endSession(const std::string& sessionId)
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->sessions.erase(sessionId);
}

std::vector<StandInSession> InstagramStandIn::sessions() const
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    std::vector<StandInSession> all;
    for (const auto& entry : impl_->sessions)
        all.push_back(entry.second);
    return all;
}

void InstagramStandIn::restoreSession(const StandInSession& session)
{
    if (!user(session.userName))
        addUser(StandInUser(session.userName, session.userId));
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->sessions[session.id] = session;
}

std::optional<StandInSession> InstagramStandIn::sessionOf(const RecordedRequest& request) const
{
    const std::string id = request.cookie("sessionid");
    std::lock_guard<std::mutex> lock(impl_->mutex);
    const auto found = impl_->sessions.find(id);
    // An absent cookie must never count as a session, whatever the table holds.
    if (id.empty() || found == impl_->sessions.end())
        return std::nullopt;
    return found->second;
}

void InstagramStandIn::setUserIdCookie(bool on)
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->userIdCookie = on;
}

void InstagramStandIn::setTokenRenewedByEveryPage(bool on)
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->tokenPerPage = on;
}

// Of several faults matching a request the newest one with hits left applies, and only that one is
// counted down.
void InstagramStandIn::setFault(std::string method, std::string path, RouteFault fault, std::size_t times)
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->faults.push_back({std::move(method), std::move(path), fault, times});
}

void InstagramStandIn::clearFaults()
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->faults.clear();
}

// Holds on the same path are used up oldest first, one per matching request, so two calls hold two
// requests. clearFaults() doesn't remove them.
std::shared_ptr<ReplyCue> InstagramStandIn::holdNext(std::string method, std::string path)
{
    const auto cue = std::make_shared<ReplyCue>();
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->holds.push_back({std::move(method), std::move(path), cue});
    return cue;
}

// Handlers may be added while the server is running, since answer() works on its own copy of the
// route it picked.
void InstagramStandIn::route(std::string method, std::string path, RouteHandler handler, RouteOptions options)
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->routes.push_back({std::move(method), std::move(path), std::move(handler), options});
}

// `entryData` must be valid JSON text already, because it is spliced in as it is. The method locks
// the mutex through user() and rolloutHash(), so it can't be called with it held.
std::string InstagramStandIn::sharedDataPage(const StandInExchange& exchange,
                                             const std::string& entryData) const
{
    // Both stay JSON null without a session, which is how the page shows a viewer who isn't logged
    // in.
    OrderedJson viewer;
    OrderedJson viewerId;
    if (exchange.session())
    {
        const auto known = user(exchange.session()->userName);
        viewer = userObject(known ? *known
                                  : StandInUser(exchange.session()->userName, exchange.session()->userId));
        viewerId = exchange.session()->userId;
    }
    const OrderedJson config{
        {"csrf_token", exchange.csrfToken()}, {"viewer", viewer}, {"viewerId", viewerId}};
    // Dumping the hash as a JSON value adds the quotes and escapes whatever a test has set.
    const std::string shared = "{\"config\":" + config.dump() +
                               ",\"rollout_hash\":" + OrderedJson(rolloutHash()).dump() +
                               ",\"entry_data\":" + entryData + "}";
    return htmlPage("Instagram",
                    "<script type=\"text/javascript\">window._sharedData = " + shared + ";</script>");
}

Reply InstagramStandIn::jsonReply(std::string body, unsigned status)
{
    return Reply::withBody(std::move(body), status).header("Content-Type", "application/json; charset=utf-8");
}

Reply InstagramStandIn::loginRedirect(const RecordedRequest& request)
{
    const std::string query = request.query();
    // The query is escaped as part of the target, so it can't mix with the login page's own:
    // "/p/x/?a=1" becomes "next=/p/x/%3Fa%3D1".
    const std::string target = request.path() + (query.empty() ? "" : "?" + query);
    return Reply::redirect(302, url("/accounts/login/?next=" + percentEncode(target, "/")));
}

// ---------------------------------------------------------------------------
// Dispatch

Reply InstagramStandIn::handle(const RecordedRequest& request)
{
    // The hold is claimed before the route runs, but the route doesn't wait for the cue: its
    // effects on sessions and fault counts are in place when the reply is handed over.
    std::shared_ptr<ReplyCue> cue;
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        auto& holds = impl_->holds;
        const auto held = std::find_if(holds.begin(), holds.end(),
                                       [&](const Impl::Hold& h) {
                                           return methodMatches(h.method, request.method) &&
                                                  details::routeMatches(h.path, request.path());
                                       });
        if (held != holds.end())
        {
            cue = held->cue;
            // Erased under the same lock that found it, so two requests at once can't claim one
            // hold.
            holds.erase(held);
        }
    }
    Reply reply = answer(request);
    reply.heldUntil = cue;
    return reply;
}

Reply InstagramStandIn::answer(const RecordedRequest& request)
{
    const std::string path = request.path();
    // A copy, because the handler runs after the lock is released and a route added meanwhile may
    // move the vector's elements.
    std::optional<Impl::Route> found;
    std::optional<RouteFault> fault;
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        for (auto it = impl_->routes.rbegin(); it != impl_->routes.rend() && !found; ++it)
            if (methodMatches(it->method, request.method) && details::routeMatches(it->path, path))
                found = *it;
        for (auto it = impl_->faults.rbegin(); it != impl_->faults.rend(); ++it)
            if (it->remaining > 0 && methodMatches(it->method, request.method) &&
                details::routeMatches(it->path, path))
            {
                // Counted when the request arrives, even if no route matches or the request would
                // have been sent to the login page.
                if (it->remaining != kAlways)
                    --it->remaining;
                fault = it->fault;
                break;
            }
    }

    StandInExchange exchange(*this, request);
    // The exchange works on a copy of the session; methods such as renewCsrfToken() write changes
    // back to the table.
    exchange.session_ = sessionOf(request);
    if (exchange.session_)
        exchange.csrfToken_ = exchange.session_->csrfToken;
    else
    {
        // Without a session the client's cookie is the token. A new one is made when it has none,
        // and the cookie set further down then carries it.
        exchange.csrfToken_ = request.cookie("csrftoken");
        if (exchange.csrfToken_.empty())
        {
            std::lock_guard<std::mutex> lock(impl_->mutex);
            exchange.csrfToken_ = impl_->token(32);
        }
    }

    Reply reply;
    // The order decides which answer wins: fault, missing route, login redirect, token check,
    // handler. CutBody passes through, as it needs a reply to cut. An empty x-csrftoken is refused
    // before the comparison; otherwise a request with neither header nor cookie would pass by
    // matching empty with empty.
    if (fault && *fault != RouteFault::CutBody)
        reply = faultReply(*fault);
    else if (!found)
        reply = faultReply(RouteFault::NotFound);
    else if (found->options.needsSession && !exchange.session_)
        reply = loginRedirect(request);
    else if (request.method == "POST" && found->options.checksCsrf &&
             (request.header("x-csrftoken").empty() ||
              request.header("x-csrftoken") !=
                  (exchange.session_ ? exchange.session_->csrfToken : request.cookie("csrftoken"))))
        reply = jsonReply(failJson("CSRF token missing or incorrect").dump(), 403);
    else
        reply = found->handler(exchange);

    if (fault == RouteFault::CutBody)
    {
        // A body of 1000 bytes is cut after 500.
        reply.fault = Fault::Truncate;
        reply.faultAfter = reply.body.size() / 2;
    }
    // These faults send no reply, so cookies and a renewed token would never reach the client.
    if (reply.fault == Fault::StallBeforeReply || reply.fault == Fault::ResetBeforeReply)
        return reply;
    // Only the flag is read under the lock, since renewCsrfToken() takes the same mutex. The
    // renewal has to come before the csrftoken cookie is written, or that cookie would carry the
    // old value. HTML error pages count as pages here too.
    bool tokenPerPage = false;
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        tokenPerPage = impl_->tokenPerPage;
    }
    if (tokenPerPage && request.method == "GET" && exchange.session_ && isPage(reply))
        exchange.renewCsrfToken();

    // What every reply of the site carries.
    if (exchange.sessionEnded_)
        reply.header("Set-Cookie",
                     "sessionid=\"\"; expires=Thu, 01 Jan 1970 00:00:00 GMT; Max-Age=0; Path=/; "
                     "Secure; HttpOnly");
    if (exchange.session_ && exchange.sessionBegun_)
        reply.header("Set-Cookie", "sessionid=" + exchange.session_->id +
                                       "; Max-Age=31536000; Path=/; Secure; "
                                       "HttpOnly");
    // Sent again with every reply in a session, after a renewal, and to clients that came without
    // the cookie; others keep the one they have.
    if (exchange.session_ || exchange.csrfRenewed_ || request.cookie("csrftoken").empty())
        reply.header("Set-Cookie", "csrftoken=" + exchange.csrfToken_ + "; Max-Age=31449600; Path=/; Secure");
    bool userIdCookie = false;
    std::string claim;
    {
        // Held for the claim as well: both the counter and token() need it. The first claim has
        // the number 1000001, so no two claims share one.
        std::lock_guard<std::mutex> lock(impl_->mutex);
        userIdCookie = impl_->userIdCookie;
        if (!request.header("x-ig-www-claim").empty())
            claim = "hmac.AR" + std::to_string(1000000 + ++impl_->claims) + impl_->token(8);
    }
    if (exchange.session_ && userIdCookie)
        reply.header("Set-Cookie",
                     "ds_user_id=" + exchange.session_->userId + "; Max-Age=7776000; Path=/; Secure");
    if (!claim.empty())
        reply.header("x-ig-set-www-claim", claim);
    return reply;
}

// ---------------------------------------------------------------------------
// Pages

Reply InstagramStandIn::profilePage(StandInExchange& exchange)
{
    // Only "/name/" counts as a profile path. Without the closing slash, or with another slash
    // inside, the answer is the page for a missing user. As the catch-all route, this also answers
    // GET requests no other route takes.
    const std::string path = exchange.request().path();
    // One segment between slashes.
    const std::string name =
        path.size() > 2 && path.back() == '/' ? path.substr(1, path.size() - 2) : std::string();
    const auto known = name.find('/') == std::string::npos ? user(name) : std::nullopt;
    if (!known)
        return faultReply(RouteFault::NotFound);
    OrderedJson profile = userObject(*known);
    profile["biography"] = "";
    profile["followed_by_viewer"] = false;
    profile["requested_by_viewer"] = false;
    profile["edge_followed_by"] = {{"count", known->followers}};
    profile["edge_follow"] = {{"count", known->following}};
    // The user's id is the subject, the same value GraphQL expects in "id", so the cursor on this
    // page works there for item 12 onwards. Passing it as the owner too makes the posts the user's
    // own.
    profile["edge_owner_to_timeline_media"] =
        page(GraphList::UserPosts, known->id, known->posts, 0, kPagePreview, known->id);
    const OrderedJson entry{
        {"ProfilePage", OrderedJson::array({{{"logging_page_id", "profilePage_" + known->id},
                                             {"graphql", {{"user", std::move(profile)}}}}})}};
    return htmlReply(sharedDataPage(exchange, entry.dump()));
}

Reply InstagramStandIn::tagPage(StandInExchange& exchange)
{
    // Relies on the route pattern: substr() throws if the path is shorter than the prefix.
    std::string name = percentDecode(exchange.request().path().substr(std::string("/explore/tags/").size()));
    if (!name.empty() && name.back() == '/')
        name.pop_back();
    std::optional<Impl::Tag> tag;
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        const auto found = impl_->tags.find(lower(name));
        if (found != impl_->tags.end())
            tag = found->second;
    }
    if (!tag)
        return faultReply(RouteFault::NotFound);
    // The id is computed the same way in graphql(), so both places must change together.
    const OrderedJson hashtag{
        {"id", std::to_string(fnv1a(tag->name) % 100000000000ull)},
        {"name", tag->name},
        {"allow_following", true},
        {"is_following", false},
        {"edge_hashtag_to_media", page(GraphList::TagPosts, tag->name, tag->posts, 0, kPagePreview)},
        {"edge_hashtag_to_top_posts", topPosts(GraphList::TagPosts, tag->name, tag->top)}};
    const OrderedJson entry{{"TagPage", OrderedJson::array({{{"graphql", {{"hashtag", hashtag}}}}})}};
    return htmlReply(sharedDataPage(exchange, entry.dump()));
}

Reply InstagramStandIn::placePage(StandInExchange& exchange)
{
    // "/explore/locations/<id>/…", the id and slug possibly percent-encoded as one.
    const std::string rest =
        percentDecode(exchange.request().path().substr(std::string("/explore/locations/").size()));
    // Decoding came first, so "12%2Fcafe" and "12/cafe" both give the id "12". The slug isn't
    // compared with the place's name.
    const std::string id = rest.substr(0, rest.find('/'));
    std::optional<Impl::Place> place;
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        const auto found = impl_->places.find(id);
        if (found != impl_->places.end())
            place = found->second;
    }
    if (!place)
        return faultReply(RouteFault::NotFound);
    const OrderedJson location{
        {"id", place->id},
        {"name", place->name},
        {"slug", lower(place->name)},
        {"edge_location_to_media", page(GraphList::PlacePosts, place->id, place->posts, 0, kPagePreview)},
        {"edge_location_to_top_posts", topPosts(GraphList::PlacePosts, place->id, place->top)}};
    const OrderedJson entry{{"LocationsPage", OrderedJson::array({{{"location", location}}})}};
    return htmlReply(sharedDataPage(exchange, entry.dump()));
}

// ---------------------------------------------------------------------------
// GraphQL

Reply InstagramStandIn::graphql(StandInExchange& exchange)
{
    // Checks run from hash to variables to cursor, each failing with status 400. An unknown
    // subject is no error: it gives status 200 with a null object.
    const std::string query = exchange.request().query();
    const std::string hash = queryValue(query, "query_hash").value_or("");
    std::optional<GraphList> list;
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        const auto found = impl_->hashes.find(hash);
        if (found != impl_->hashes.end())
            list = found->second;
    }
    if (!list)
        return jsonReply(failJson("invalid query_hash").dump(), 400);

    OrderedJson variables;
    try
    {
        // Malformed text makes parse() throw, which the handler below turns into a 400.
        variables = OrderedJson::parse(queryValue(query, "variables").value_or(""));
    }
    catch (const OrderedJson::exception&)
    {
        return jsonReply(failJson("invalid variables").dump(), 400);
    }
    // The variable that names the subject depends on the list: tags go by name, likers and
    // comments by the post's short code, the rest by id.
    const char* subjectKey = *list == GraphList::TagPosts                                 ? "tag_name"
                             : *list == GraphList::Likers || *list == GraphList::Comments ? "shortcode"
                                                                                          : "id";
    // Presence and type are checked before each value is read. A negative "first" must be refused
    // here, because reading it as size_t would turn it into a huge count. "after" has to be left
    // out for the first page; null is refused.
    if (!variables.is_object() || !variables.contains(subjectKey) || !variables[subjectKey].is_string() ||
        !variables.contains("first") || !variables["first"].is_number_integer() || variables["first"] < 0 ||
        (variables.contains("after") && !variables["after"].is_string()))
        return jsonReply(failJson("invalid variables").dump(), 400);
    const std::string subject = variables[subjectKey].get<std::string>();
    const auto first = variables["first"].get<std::size_t>();
    std::size_t offset = 0;
    if (variables.contains("after"))
    {
        // Bound to list and subject, so a cursor from one user's followers fails for another
        // user's.
        const auto read = readCursor(*list, subject, variables["after"].get<std::string>());
        if (!read)
            return jsonReply(failJson("invalid cursor").dump(), 400);
        offset = *read;
    }

    OrderedJson data;
    // Held until the answer is built, since the cases use userById() and references into the
    // tables. Nothing called below may lock it again, which rules out user() and sessionOf().
    std::lock_guard<std::mutex> lock(impl_->mutex);
    switch (*list)
    {
    case GraphList::UserPosts:
    case GraphList::SavedPosts:
    case GraphList::Followers:
    case GraphList::Following:
    {
        const auto known = impl_->userById(subject);
        // True when the session's user asks about themselves. Saved posts are shown to nobody
        // else, and in the following list it sets "followed_by_viewer".
        const bool own = exchange.session() && exchange.session()->userId == subject;
        if (!known || (*list == GraphList::SavedPosts && !own))
        {
            data = {{"user", nullptr}};
            break;
        }
        // Gives each list its field name and total. A list added to the case labels above needs an
        // entry here too, or at() throws.
        const std::map<GraphList, std::pair<const char*, std::size_t>> edges = {
            {GraphList::UserPosts, {"edge_owner_to_timeline_media", known->posts}},
            {GraphList::SavedPosts, {"edge_saved_media", known->saved}},
            {GraphList::Followers, {"edge_followed_by", known->followers}},
            {GraphList::Following, {"edge_follow", known->following}}};
        const auto& edge = edges.at(*list);
        data = {{"user",
                 {{edge.first, page(*list, subject, edge.second, offset, first,
                                    *list == GraphList::UserPosts ? known->id : std::string(), own)}}}};
        break;
    }
    case GraphList::TagPosts:
    {
        const auto found = impl_->tags.find(lower(subject));
        if (found == impl_->tags.end())
        {
            data = {{"hashtag", nullptr}};
            break;
        }
        const Impl::Tag& tag = found->second;
        // Top posts come only with offset 0; later pages have the field with no edges, so a client
        // that collects them doesn't get them twice.
        data = {{"hashtag",
                 {{"id", std::to_string(fnv1a(tag.name) % 100000000000ull)},
                  {"name", tag.name},
                  {"edge_hashtag_to_media", page(*list, tag.name, tag.posts, offset, first)},
                  {"edge_hashtag_to_top_posts", topPosts(*list, tag.name, offset == 0 ? tag.top : 0)}}}};
        break;
    }
    case GraphList::PlacePosts:
    {
        const auto found = impl_->places.find(subject);
        if (found == impl_->places.end())
        {
            data = {{"location", nullptr}};
            break;
        }
        const Impl::Place& place = found->second;
        data = {{"location",
                 {{"id", place.id},
                  {"name", place.name},
                  {"edge_location_to_media", page(*list, place.id, place.posts, offset, first)},
                  {"edge_location_to_top_posts", topPosts(*list, place.id, offset == 0 ? place.top : 0)}}}};
        break;
    }
    case GraphList::Likers:
    case GraphList::Comments:
    {
        // Only posts given to addPost() are known. The short codes on generated posts aren't
        // registered, so a test has to add one before asking for its likers or comments.
        const auto found = impl_->posts.find(subject);
        if (found == impl_->posts.end())
        {
            data = {{"shortcode_media", nullptr}};
            break;
        }
        // Both lists share one shape and differ only in field name and count.
        const bool likers = *list == GraphList::Likers;
        data = {{"shortcode_media",
                 {{"shortcode", subject},
                  {likers ? "edge_liked_by" : "edge_media_to_comment",
                   page(*list, subject, likers ? found->second.likers : found->second.comments, offset,
                        first)}}}};
        break;
    }
    }
    return jsonReply(OrderedJson{{"data", std::move(data)}, {"status", "ok"}}.dump());
}

// Makes queryValue(), which is local to this source, available to other sources, so routes defined
// elsewhere read parameters by the same rules.
std::optional<std::string> queryParameter(std::string_view query, std::string_view key)
{
    return queryValue(query, key);
}

} // namespace velquor::testkit
