/*
 * Serves made-up profile and post pages through an InstagramStandIn, and their pictures from a
 * loopback server of its own. addProfile and addPostPage register routes on the site; when a page
 * is asked for, the handler takes the current data from State, builds JSON with profileJson or
 * postJson, and pageReply turns it into the JSON or HTML form in the chosen shape. The setters
 * change State under its mutex, so the next page load shows the new like or relationship.
 */
#include <velquor/testkit/InstagramStandInProfiles.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>

#include <jpeglib.h>
#include <nlohmann/json.hpp>
#include <zlib.h>

namespace velquor::testkit
{

namespace
{

using Json = nlohmann::json;

// Compresses a 16 by 16 RGB pattern in memory. libjpeg allocates the output itself because buffer
// starts out null, and it may move the block as the data grows.
std::string makeJpeg()
{
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = 16;
    cinfo.image_height = 16;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    unsigned char row[16 * 3];
    while (cinfo.next_scanline < cinfo.image_height)
    {
        // The sum passes 255 for some bytes and the cast wraps it: x = 47 in row 15 gives 235 +
        // 135 = 370, stored as 114.
        for (unsigned x = 0; x < 16 * 3; ++x)
            row[x] = static_cast<unsigned char>(x * 5 + cinfo.next_scanline * 9);
        JSAMPROW pointer = row;
        jpeg_write_scanlines(&cinfo, &pointer, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    // buffer and size are final only after jpeg_finish_compress, and destroying the compressor
    // leaves the buffer with the caller. The bytes are therefore copied out here and the block is
    // released with free, which matches libjpeg's malloc.
    std::string out(reinterpret_cast<const char*>(buffer), size);
    std::free(buffer);
    return out;
}

// Appends one PNG chunk: length, four-letter type, data, checksum. The length counts the data
// alone while the CRC covers type and data, which is why those two are joined first. An IEND chunk
// so gets length 0 and a CRC over four bytes.
void pngChunk(std::string& png, const char* type, const std::string& data)
{
    const auto be32 = [&png](unsigned long v)
    {
        // PNG numbers are big-endian, so the top byte goes first: 13 is written as 0, 0, 0, 13.
        for (int shift = 24; shift >= 0; shift -= 8)
            png += static_cast<char>((v >> shift) & 0xFF);
    };
    be32(data.size());
    const std::string body = std::string(type, 4) + data;
    png += body;
    be32(crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size())));
}

// One white RGB pixel.
std::string makePng()
{
    std::string png("\x89PNG\r\n\x1a\n", 8);
    // The explicit length is needed because the literal contains zero bytes, at which a conversion
    // from a plain C string would stop.
    pngChunk(png, "IHDR", std::string("\0\0\0\1\0\0\0\1\x08\x02\0\0\0", 13));
    // Each PNG row starts with a filter byte, here 0 for no filter, ahead of its colour bytes.
    const std::string raw("\0\xFF\xFF\xFF", 4);
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    std::string packed(size, '\0');
    compress(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
             static_cast<uLong>(raw.size()));
    // compress has lowered size from the upper bound to the bytes really written; without this cut
    // the chunk would end in padding.
    packed.resize(size);
    pngChunk(png, "IDAT", packed);
    pngChunk(png, "IEND", "");
    return png;
}

// Builds the user object for a profile page, and also the owner object inside postJson. The
// requested flag is a separate argument because StandInProfile's own data supplies only the
// followed flag here.
Json profileJson(const StandInProfile& profile, bool requestedByViewer = false)
{
    const StandInUser& user = profile.user;
    const std::string& id = user.id;
    Json posts = Json::array();
    // At most twelve posts are listed, while the count further down keeps the full number: a user
    // with 30 posts gets a count of 30 and 12 edges, each an hour older than the one before.
    for (std::size_t i = 0; i < user.posts && i < 12; ++i)
        posts.push_back({{"node",
                          {{"id", id + std::to_string(100 + i)},
                           {"shortcode", "P" + id + "x" + std::to_string(i)},
                           {"taken_at_timestamp",
                            profile.lastPostTime.value_or(1600000000) - static_cast<long long>(i) * 3600}}}});
    Json json{{"id", id},
              {"username", user.userName},
              {"full_name", user.fullName},
              {"biography", profile.biography},
              {"is_private", user.isPrivate},
              {"followed_by_viewer", profile.followedByViewer},
              {"requested_by_viewer", requestedByViewer},
              {"edge_followed_by", {{"count", user.followers}}},
              {"edge_follow", {{"count", user.following}}},
              {"edge_owner_to_timeline_media", {{"count", user.posts}, {"edges", posts}}}};
    // A picture URL of "-" leaves both picture keys out, an empty one is replaced by an address on
    // the picture host made from the user id, and other text is used as it stands.
    if (profile.pictureUrl != "-")
    {
        const std::string url =
            profile.pictureUrl.empty()
                ? "https://" + InstagramStandInProfiles::pictureHost() + "/p/" + id + ".jpg"
                : profile.pictureUrl;
        json["profile_pic_url"] = url;
        json["profile_pic_url_hd"] = url;
    }
    return json;
}

// Builds the media object of a post page. Comment ids join the post id and the index, so post 9001
// has 9001c0 and 9001c1. The comment count comes from post.comments and not from the listed
// authors, so a page can announce more comments than it shows.
Json postJson(const StandInPostPage& post)
{
    Json comments = Json::array();
    for (std::size_t i = 0; i < post.commentAuthors.size(); ++i)
        comments.push_back(
            {{"node",
              {{"id", post.id + "c" + std::to_string(i)},
               {"text", "comment " + std::to_string(i)},
               {"created_at", 1600000000 + static_cast<long long>(i)},
               {"owner", {{"id", post.commentAuthors[i]}, {"username", "u" + post.commentAuthors[i]}}}}}});
    Json json{
        {"__typename", post.isVideo ? "GraphVideo" : "GraphImage"},
        {"id", post.id},
        {"shortcode", post.shortCode},
        {"display_url", "https://" + InstagramStandInProfiles::pictureHost() + "/p/" + post.id + ".jpg"},
        {"is_video", post.isVideo},
        {"taken_at_timestamp", 1600000000},
        {"comments_disabled", post.commentsDisabled},
        {"viewer_has_liked", post.likedByViewer},
        {"edge_media_to_caption", {{"edges", Json::array({{{"node", {{"text", post.caption}}}}})}}},
        {"edge_media_preview_like", {{"count", post.likes}, {"edges", Json::array()}}},
        {"edge_media_to_parent_comment", {{"count", post.comments}, {"edges", comments}}},
        {"owner", profileJson(post.owner)}};
    if (post.isVideo)
        json["video_url"] = "https://" + InstagramStandInProfiles::pictureHost() + "/v/" + post.id + ".mp4";
    return json;
}

// The page of one profile or post: `data` is the object under "graphql",
// `entry` the shared data's name for such a page.
Reply pageReply(StandInExchange& exchange, const Json& data, const char* entry, ProfileShape shape)
{
    const std::string text = data.dump();
    // The request's query decides between bare JSON and an HTML page with the data embedded; the
    // test is a plain text search, so the parameter may stand at any position.
    const bool jsonForm = exchange.request().query().find("__a=1") != std::string::npos;
    std::string body;
    switch (shape)
    {
    // NoId is treated like Normal because the profile handler has already erased the id from the
    // data.
    case ProfileShape::Normal:
    case ProfileShape::NoId:
        body = jsonForm ? text
                        : exchange.site().sharedDataPage(exchange, Json{{entry, Json::array({data})}}.dump());
        break;
    case ProfileShape::EmptyBody:
        break;
    case ProfileShape::CutJson:
        body = text.substr(0, text.size() / 2);
        break;
    case ProfileShape::NoJson:
        body = "<!DOCTYPE html><html><body><p>Sorry, this page isn't available.</p></body></html>";
        break;
    }
    // NoJson stays HTML even when JSON was asked for. The empty and the cut body keep the content
    // type of the requested form.
    if (jsonForm && shape != ProfileShape::NoJson)
        return InstagramStandIn::jsonReply(body);
    return Reply::withBody(body).header("Content-Type", "text/html; charset=utf-8");
}

} // namespace

// Shared by the object and, through weak pointers, by the route handlers. The mutex guards both
// maps, which tests change while handlers read them.
struct InstagramStandInProfiles::State
{
    InstagramStandIn* site = nullptr;
    LoopbackServer pictures{ServerOptions{true}};
    // The viewer's relationship by user name, once set: (followed, requested).
    std::mutex mutex;
    std::map<std::string, std::pair<bool, bool>> viewer;
    // Post pages by short code, as they are now shown.
    std::map<std::string, StandInPostPage> posts;
};

InstagramStandInProfiles::InstagramStandInProfiles(InstagramStandIn& site) : state_(std::make_shared<State>())
{
    state_->site = &site;
    // The file name plays no part beyond its ending: a path ending in .png gets the PNG, and the
    // rest under /p/ get the same JPEG.
    state_->pictures.on("GET", "/p/*",
                        [](const RecordedRequest& request)
                        {
                            const std::string path = request.path();
                            if (path.size() > 4 && path.compare(path.size() - 4, 4, ".png") == 0)
                                return Reply::withBody(png()).header("Content-Type", "image/png");
                            return Reply::withBody(jpeg()).header("Content-Type", "image/jpeg");
                        });
}

InstagramStandInProfiles::~InstagramStandInProfiles() = default;

// Registers the user and a route for the profile page. The handler keeps its own copy of the
// profile, so only the viewer's relationship can change afterwards, by way of State.
void InstagramStandInProfiles::addProfile(StandInProfile profile)
{
    state_->site->addUser(profile.user);
    // With the id the site gave it.
    if (const auto added = state_->site->user(profile.user.userName))
        profile.user = *added;
    const std::string path = "/" + profile.user.userName + "/";
    // A weak pointer lets State and its picture server go away with this object although the site
    // still holds the handler. The page is then shown with the relationship given at registration.
    const std::weak_ptr<State> weak = state_;
    state_->site->route(
        "GET", path,
        [profile, weak](StandInExchange& exchange)
        {
            StandInProfile shown = profile;
            bool requested = false;
            if (const std::shared_ptr<State> state = weak.lock())
            {
                std::lock_guard<std::mutex> lock(state->mutex);
                const auto found = state->viewer.find(profile.user.userName);
                // An entry set by setViewerRelationship wins over the followed flag the profile
                // was registered with.
                if (found != state->viewer.end())
                {
                    shown.followedByViewer = found->second.first;
                    requested = found->second.second;
                }
            }
            exchange.renewCsrfToken();
            Json user = profileJson(shown, requested);
            if (profile.shape == ProfileShape::NoId)
                user.erase("id");
            return pageReply(exchange, Json{{"graphql", {{"user", user}}}}, "ProfilePage", profile.shape);
        },
        RouteOptions{false, false});
}

// Registers the owner's profile page and then the post page. Adding a post with a short code
// already in use replaces the stored page.
void InstagramStandInProfiles::addPostPage(StandInPostPage post)
{
    addProfile(post.owner);
    // Must follow addProfile: the site has to know the user by now, and the copy read back carries
    // the id it was given.
    post.owner.user = *state_->site->user(post.owner.user.userName);
    // A missing id is derived from the short code, so it stays the same within a run: a hash of
    // 1234567890123 leaves 567890123 and gives "9567890123".
    if (post.id.empty())
        post.id = "9" + std::to_string(std::hash<std::string>()(post.shortCode) % 1000000000);
    const std::string code = post.shortCode;
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->posts[code] = post;
    }
    const std::weak_ptr<State> weak = state_;
    state_->site->route(
        "GET", "/p/" + code + "/",
        [code, weak](StandInExchange& exchange)
        {
            StandInPostPage shown;
            if (const std::shared_ptr<State> state = weak.lock())
            {
                std::lock_guard<std::mutex> lock(state->mutex);
                // Read at request time and not captured, so that a like set through setPostLiked
                // shows on the next load.
                shown = state->posts[code];
            }
            if (shown.renewsCsrfToken)
                exchange.renewCsrfToken();
            return pageReply(exchange, Json{{"graphql", {{"shortcode_media", postJson(shown)}}}}, "PostPage",
                             shown.shape);
        },
        RouteOptions{false, false});
}

// Sets the viewer's like and returns false when no post has the id. The search walks all posts
// because the map is keyed by short code.
bool InstagramStandInProfiles::setPostLiked(const std::string& mediaId, bool liked)
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    for (auto& entry : state_->posts)
        if (entry.second.id == mediaId)
        {
            StandInPostPage& post = entry.second;
            // The count moves only when the flag flips, so repeating a call changes nothing: 5
            // likes become 6 on the first like and stay 6 on the second. It stops at 0.
            if (post.likedByViewer != liked)
            {
                if (liked)
                    ++post.likes;
                else if (post.likes > 0)
                    --post.likes;
            }
            post.likedByViewer = liked;
            return true;
        }
    return false;
}

// Returns a copy, which later likes do not change; an unknown id gives nullopt.
std::optional<StandInPostPage> InstagramStandInProfiles::postById(const std::string& mediaId) const
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    for (const auto& entry : state_->posts)
        if (entry.second.id == mediaId)
            return entry.second;
    return std::nullopt;
}

void InstagramStandInProfiles::setViewerRelationship(const std::string& userName, bool followed,
                                                     bool requested)
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->viewer[userName] = {followed, requested};
}

// Reports only what setViewerRelationship stored. A user without an entry gives false for both,
// whatever flag the profile was registered with.
std::pair<bool, bool> InstagramStandInProfiles::viewerRelationship(const std::string& userName) const
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    const auto found = state_->viewer.find(userName);
    return found == state_->viewer.end() ? std::pair<bool, bool>(false, false) : found->second;
}

// Picture URLs name pictureHost(), so a client needs this address and port to reach the local
// server in its place.
std::string InstagramStandInProfiles::pictureConnectTo() const
{
    return "127.0.0.1:" + std::to_string(state_->pictures.port());
}

LoopbackServer& InstagramStandInProfiles::pictures()
{
    return state_->pictures;
}

// The bytes are made on the first call and kept for the rest of the program, so the reference
// stays valid and tests can compare downloads with it.
const std::string& InstagramStandInProfiles::jpeg()
{
    static const std::string bytes = makeJpeg();
    return bytes;
}

const std::string& InstagramStandInProfiles::png()
{
    static const std::string bytes = makePng();
    return bytes;
}

} // namespace velquor::testkit
